/*
 * Puts its own versions of some C library functions in front of the real ones, so that chosen
 * calls on chosen files fail or kill the process. A wrapper takes the one mutex, checks the path
 * against the target, counts a match and uses up the fault armed for that kind of call; otherwise
 * it forwards to the real function. write() does this bookkeeping itself, since it can also write
 * part of the data or raise SIGKILL.
 */
#include "syscallfaults.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

namespace tavrino::test {

namespace {

struct ArmedFault {
    CallFault fault;
    bool armed = false;
};

// killBudget means something only while killArmed is set, so a budget of 0 can stand for a kill at
// the first write to the target.
struct State {
    std::mutex lock;
    std::string target;
    std::array<ArmedFault, static_cast<std::size_t>(Call::Count)> faults{};
    std::array<int, static_cast<std::size_t>(Call::Count)> calls{};
    bool killArmed = false;
    std::size_t killBudget = 0;
};

State& state()
{
    static State instance;
    return instance;
}

// RTLD_NEXT skips this object and finds the next definition in search order; calling the function
// by name would come back here without end.
template <class Function> Function real(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// With the target "/t/a/", both "/t/a/log" and the folder "/t/a" match. An empty target is ruled
// out first because every string starts with it.
bool pathMatches(const State& s, const char* path)
{
    if (s.target.empty() || path == nullptr)
        return false;
    const std::string_view p(path);
    // A folder opened for a nameless file matches its own trailing-slash prefix.
    return p.starts_with(s.target) || (std::string(p) + '/') == s.target;
}

bool fdMatches(const State& s, int fd)
{
    if (s.target.empty() || fd < 0)
        return false;
    // The link of a nameless or deleted file still begins with its folder, so the prefix test
    // works for it. readlink() is not wrapped here, so it cannot wait for the mutex the caller
    // holds.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return pathMatches(s, target);
}

// Counts the call on the target and tells whether it fails; the fault's error when it does.
bool failsNow(State& s, Call call, int& error, CallFault* armed = nullptr)
{
    const auto index = static_cast<std::size_t>(call);
    ++s.calls[index];
    ArmedFault& slot = s.faults[index];
    if (!slot.armed)
        return false;
    if (armed != nullptr)
        *armed = slot.fault;
    // With skip 2 and times 1, the first two calls pass, the third fails and later ones pass
    // again; the slot stays armed but spent.
    if (slot.fault.skip > 0) {
        --slot.fault.skip;
        return false;
    }
    if (slot.fault.times <= 0)
        return false;
    --slot.fault.times;
    error = slot.fault.error;
    return true;
}

// Counts a call on a descriptor or a path of the target; true when it fails now, with errno set.
bool failsOnDescriptor(Call call, int fd)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    int error = 0;
    if (!fdMatches(s, fd) || !failsNow(s, call, error))
        return false;
    errno = error;
    return true;
}

bool failsOnPath(Call call, const char* path)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    int error = 0;
    if (!pathMatches(s, path) || !failsNow(s, call, error))
        return false;
    errno = error;
    return true;
}

int openWith(const char* name, const char* path, int flags, mode_t mode)
{
    using Open = int (*)(const char*, int, ...);
    static const Open realOpen = real<Open>(name);
    // O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; a plain non-zero test
    // would take opening a folder for it.
    const bool tmpFile = (flags & O_TMPFILE) == O_TMPFILE;
    if (failsOnPath(tmpFile ? Call::OpenTmpFile : Call::Open, path))
        return -1;
    return realOpen(path, flags, mode);
}

mode_t modeArgument(int flags, va_list arguments)
{
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(arguments, int));
    return 0;
}

} // namespace

// Zeroes the counts but keeps armed faults and the kill budget, so arming may come before or after
// it.
void setFaultTarget(const std::string& pathPrefix)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.target = pathPrefix;
    s.calls.fill(0);
}

void armFault(Call call, CallFault fault)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.faults[static_cast<std::size_t>(call)] = {fault, true};
}

void killAfterBytes(std::size_t bytes)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.killArmed = true;
    s.killBudget = bytes;
}

void clearFaults()
{
    State& s = state();
    std::lock_guard guard(s.lock);
    s.faults = {};
    s.killArmed = false;
    s.target.clear();
}

int callsMade(Call call)
{
    State& s = state();
    std::lock_guard guard(s.lock);
    return s.calls[static_cast<std::size_t>(call)];
}

} // namespace tavrino::test

using tavrino::test::Call;
using tavrino::test::state;

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = tavrino::test::modeArgument(flags, arguments);
    va_end(arguments);
    return tavrino::test::openWith("open", path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = tavrino::test::modeArgument(flags, arguments);
    va_end(arguments);
    return tavrino::test::openWith("open64", path, flags, mode);
}

ssize_t write(int fd, const void* buffer, size_t size)
{
    using Write = ssize_t (*)(int, const void*, size_t);
    static const Write realWrite = tavrino::test::real<Write>("write");
    auto& s = state();
    std::unique_lock guard(s.lock);
    // Other files are written with the mutex released, so a write that blocks does not hold up
    // other threads.
    if (!tavrino::test::fdMatches(s, fd)) {
        guard.unlock();
        return realWrite(fd, buffer, size);
    }
    if (s.killArmed) {
        // With a budget of 100, a write of 60 leaves 40, and a following write of 50 puts out 40
        // bytes and dies. Reaching the budget exactly is enough.
        if (size >= s.killBudget) {
            if (s.killBudget > 0)
                realWrite(fd, buffer, s.killBudget);
            ::raise(SIGKILL);
        }
        s.killBudget -= size;
    }
    auto& slot = s.faults[static_cast<std::size_t>(Call::Write)];
    ++s.calls[static_cast<std::size_t>(Call::Write)];
    if (slot.armed && slot.fault.skip == 0 && slot.fault.times > 0) {
        // With bytesFirst 10, a write of 30 returns 10, a short write; the caller's next try gets
        // the error. Short writes do not use up `times`.
        if (slot.fault.bytesFirst > 0) {
            const size_t take = size < slot.fault.bytesFirst ? size : slot.fault.bytesFirst;
            const ssize_t got = realWrite(fd, buffer, take);
            if (got > 0)
                slot.fault.bytesFirst -= static_cast<size_t>(got);
            return got;
        }
        --slot.fault.times;
        errno = slot.fault.error;
        return -1;
    }
    if (slot.armed && slot.fault.skip > 0)
        --slot.fault.skip;
    guard.unlock();
    return realWrite(fd, buffer, size);
}

int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync realFsync = tavrino::test::real<Fsync>("fsync");
    return tavrino::test::failsOnDescriptor(Call::Fsync, fd) ? -1 : realFsync(fd);
}

int ftruncate(int fd, off_t length) noexcept
{
    using Ftruncate = int (*)(int, off_t);
    static const Ftruncate realFtruncate = tavrino::test::real<Ftruncate>("ftruncate");
    return tavrino::test::failsOnDescriptor(Call::Ftruncate, fd) ? -1 : realFtruncate(fd, length);
}

int close(int fd)
{
    using Close = int (*)(int);
    static const Close realClose = tavrino::test::real<Close>("close");
    // Asked before the real close, while the descriptor still has a path to match.
    if (!tavrino::test::failsOnDescriptor(Call::Close, fd))
        return realClose(fd);
    // As on Linux, a close that fails has released the descriptor all the same.
    const int error = errno;
    realClose(fd);
    errno = error;
    return -1;
}

int link(const char* from, const char* to) noexcept
{
    using Link = int (*)(const char*, const char*);
    static const Link realLink = tavrino::test::real<Link>("link");
    return tavrino::test::failsOnPath(Call::Link, to) ? -1 : realLink(from, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
              unsigned flags) noexcept
{
    using Rename = int (*)(int, const char*, int, const char*, unsigned);
    // Only `to` is matched, as it is written: a name relative to toFolder is not resolved, so it
    // does not match an absolute target.
    static const Rename realRename = tavrino::test::real<Rename>("renameat2");
    return tavrino::test::failsOnPath(Call::Rename, to)
               ? -1
               : realRename(fromFolder, from, toFolder, to, flags);
}

} // extern "C"
