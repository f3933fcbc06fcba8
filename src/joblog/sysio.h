#pragma once

// System calls as the file layer and the session record use them: retried on EINTR, every
// byte checked, and the result 0 or the errno.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace tavrino::joblog {

// Opens `name` in the folder `folder` (AT_FDCWD: the working folder, or an absolute name), never
// handed on to a program started later; the descriptor, or -1 with errno set.
inline int openAt(int folder, const char* name, int flags, mode_t mode = 0)
{
    int fd;
    do {
        // A name alone goes through open(2), where whatever wraps the system calls looks for it.
        fd = folder == AT_FDCWD ? ::open(name, flags | O_CLOEXEC, mode)
                                : ::openat(folder, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

inline int openAt(int folder, const std::string& name, int flags, mode_t mode = 0)
{
    return openAt(folder, name.c_str(), flags, mode);
}

inline int openFile(const std::string& path, int flags, mode_t mode = 0)
{
    return openAt(AT_FDCWD, path.c_str(), flags, mode);
}

inline int syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

inline int truncateFile(int fd, off_t size)
{
    while (::ftruncate(fd, size) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes every byte, through short writes. `written` counts what got there.
inline int writeAll(int fd, std::string_view bytes, std::size_t* written = nullptr)
{
    if (written != nullptr)
        *written = 0;
    while (!bytes.empty()) {
        const ssize_t got = ::write(fd, bytes.data(), bytes.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return ENOSPC; // no progress and no reason given: the device takes no more
        bytes.remove_prefix(static_cast<std::size_t>(got));
        if (written != nullptr)
            *written += static_cast<std::size_t>(got);
    }
    return 0;
}

// Reads up to `size` bytes at `offset`; the count, or -1 with errno set.
inline ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Reads `size` bytes at `offset` into `bytes`, fewer where the file ends first; 0 or the errno.
inline int readBytes(int fd, off_t offset, std::size_t size, std::string& bytes)
{
    bytes.resize(size);
    std::size_t have = 0;
    while (have < size) {
        const ssize_t got =
            readAt(fd, bytes.data() + have, size - have, offset + static_cast<off_t>(have));
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return 0;
}

// EINTR leaves the descriptor closed on Linux and, with the data already flushed by fsync where
// it matters, is no failure.
inline int closeFile(int fd)
{
    if (::close(fd) != 0 && errno != EINTR)
        return errno;
    return 0;
}

// Closes the descriptor it owns unless it was closed on purpose, with its result checked.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over to a new owner.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // 0, or the errno of a failed close.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return closeFile(fd);
    }

private:
    int fd_;
};

} // namespace tavrino::joblog
