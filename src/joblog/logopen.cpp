/*
 * Opens a log through the link-checking path walk, refuses what is not a regular file, and takes
 * its flock lock. openLocked runs these steps in order and starts over when the name has come to
 * mean another file while it waited. Errors travel as errno values, which openFailure turns into a
 * message.
 */
#include "logopen.h"

#include "fileerror.h"
#include "pathwalk.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>

namespace tavrino::joblog {

namespace {

constexpr std::chrono::milliseconds kLockPoll{20};

} // namespace

Failure openFailure(int error)
{
    if (error == kForeignLinkError)
        return {5, "File access denied: the path leads through a link that another user made in "
                   "a folder where everyone may make files"};
    return fileFailure(error);
}

int openWalked(FileHandle& file, const std::string& path, int flags)
{
    int fd = -1;
    const int error = openWalkedPath(path, flags, fd);
    file.reset(fd);
    return error;
}

int lockFile(int fd, int operation, std::chrono::milliseconds patience)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + patience;
    for (;;) {
        // The lock is polled, since a blocking flock has no time limit. With a patience of 2000 ms
        // and pauses of 20 ms that is at most about 100 tries; a patience of zero still tries
        // once.
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUpAt)
            return errno;
        const timespec pause{0, std::chrono::nanoseconds(kLockPoll).count()};
        ::nanosleep(&pause, nullptr);
    }
}

int checkRegular(int fd, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        return errno;
    // EISDIR stands for everything that is not a regular file, FIFOs and devices included.
    return S_ISREG(info.st_mode) ? 0 : EISDIR;
}

bool sameFile(const struct stat& info, dev_t device, ino_t inode)
{
    // Inode numbers are unique only within one device, so both must match.
    return info.st_dev == device && info.st_ino == inode;
}

int openLocked(FileHandle& file, const std::string& path, int flags, int lock, struct stat& info,
               std::chrono::milliseconds patience)
{
    constexpr int kMostReopens = 8;
    for (int attempt = 0;; ++attempt) {
        // O_NONBLOCK keeps the open of a FIFO from waiting for its other end before checkRegular
        // can refuse it.
        if (const int error = openWalked(file, path, flags | O_NONBLOCK))
            return error;
        if (const int error = checkRegular(file.get(), info))
            return error;
        if (const int error = lockFile(file.get(), lock, patience))
            return error;
        // Asked again because the former holder may have changed the file's size during the wait.
        if (::fstat(file.get(), &info) != 0)
            return errno;
        struct stat named {};
        if (attempt == kMostReopens || ::stat(path.c_str(), &named) != 0 ||
            sameFile(named, info.st_dev, info.st_ino))
            return 0;
    }
}

} // namespace tavrino::joblog
