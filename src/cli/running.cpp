/*
 * Finds which sessions are being timed on a log and words them for a message. It lists the record
 * files in a folder, keeps those whose lock file is held, and compares the device and inode in
 * each record with the log's. A folder or record that cannot be opened or read adds nothing to the
 * result, so an empty list does not tell failure from absence.
 */
#include "running.h"

#include "joblog/sysio.h"
#include "recovery/record.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::cli {

namespace {

constexpr std::string_view kRecordSuffix = ".record";
constexpr std::string_view kLockSuffix = ".lock";

int openIn(int folder, const std::string& name, int flags)
{
    int fd;
    do {
        // O_NOFOLLOW refuses a name that is itself a symbolic link.
        fd = ::openat(folder, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// True when a running copy holds the lock of the record `base`.
bool lockHeld(int folder, const std::string& base)
{
    // O_NONBLOCK keeps the open from waiting if the name turns out to be a FIFO.
    const int fd = openIn(folder, base + std::string(kLockSuffix), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool held = false;
    // A shared request conflicts only with an exclusive lock, so two of these probes at once do
    // not take each other for a running copy. If it is granted, closing the descriptor gives it up
    // again.
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        held = errno == EWOULDBLOCK;
        break;
    }
    ::close(fd);
    return held;
}

std::optional<recovery::Record> readRecord(int folder, const std::string& name)
{
    const int fd = openIn(folder, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    // The checks use the open descriptor, so they describe the very file that is read. The size is
    // bounded before the text is allocated.
    bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                static_cast<std::size_t>(info.st_size) <= recovery::kLongestRecord;
    if (read) {
        text.resize(static_cast<std::size_t>(info.st_size));
        read = joblog::readAt(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    ::close(fd);
    if (!read)
        return std::nullopt;
    auto parsed = recovery::parseRecord(text);
    if (auto* record = std::get_if<recovery::Record>(&parsed))
        return std::move(*record);
    return std::nullopt;
}

std::string localStamp(Moment moment)
{
    // Floor rounds down before 1970 too: half a second before the epoch gives -1, not 0.
    const auto seconds = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count());
    std::tm local{};
    char text[32] = "?";
    if (::localtime_r(&seconds, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

} // namespace

std::vector<RunningSession> runningSessionsOn(const std::string& folder, dev_t device, ino_t inode)
{
    std::vector<RunningSession> found;
    if (folder.empty())
        return found;
    int folderFd;
    do {
        folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (folderFd < 0 && errno == EINTR);
    if (folderFd < 0)
        return found;
    // The listing needs its own descriptor: closedir closes it, while folderFd is still needed to
    // open the locks and records.
    const int listFd = openIn(folderFd, ".", O_RDONLY | O_DIRECTORY);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(folderFd);
        return found;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > kRecordSuffix.size() && name.ends_with(kRecordSuffix))
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        // "a.record" leads to "a.lock". A record whose lock nobody holds is skipped without being
        // read.
        if (!lockHeld(folderFd, name.substr(0, name.size() - kRecordSuffix.size())))
            continue;
        const auto record = readRecord(folderFd, name);
        // Comparing the file's identity finds the log even when the copy named it by another path.
        if (record && record->mark.device == device && record->mark.inode == inode)
            found.push_back({record->logPath, record->started, record->paused});
    }
    ::close(folderFd);
    return found;
}

std::string runningSentence(const std::vector<RunningSession>& sessions)
{
    std::string sentence = "a copy of Tavrino is timing a session on this log (";
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (i > 0)
            sentence += "; ";
        sentence += std::string(sessions[i].paused ? "paused, " : "") + "started " +
                    localStamp(sessions[i].started);
    }
    return sentence + "); stop it first";
}

} // namespace tavrino::cli
