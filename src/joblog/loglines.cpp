/*
 * Reads a log under a shared lock and hands it out as whole lines or bounded pieces of lines. Both
 * readings go through appendPiece, which uses up a buffer and calls fillBuffer when nothing is
 * left in it. The read position, a CR just passed, an unfinished line and the end of the text are
 * kept in members, because a line may span several reads and a CR LF may be split between two.
 */
#include "loglines.h"

#include "fileerror.h"
#include "logformat.h"
#include "logopen.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tavrino::joblog {

Result<LogLineSource> LogLineSource::open(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDONLY, LOCK_SH, info))
        return openFailure(error);
    return Result<LogLineSource>(LogLineSource(file.release()));
}

LogLineSource::LogLineSource(int fd) : fd_(fd) {}

LogLineSource::LogLineSource(LogLineSource&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), offset_(other.offset_),
      atEnd_(other.atEnd_), afterCarriageReturn_(other.afterCarriageReturn_), inLine_(other.inLine_)
{
    // The descriptor has one owner: without the -1, the destructor of the moved-from source would
    // close the file this one reads.
    other.fd_ = -1;
}

LogLineSource& LogLineSource::operator=(LogLineSource&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed before it is overwritten, or it would leak together
        // with its lock.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        offset_ = other.offset_;
        atEnd_ = other.atEnd_;
        afterCarriageReturn_ = other.afterCarriageReturn_;
        inLine_ = other.inLine_;
        other.fd_ = -1;
    }
    return *this;
}

LogLineSource::~LogLineSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<Done> LogLineSource::fillBuffer()
{
    buffer_.resize(kReadBytes);
    ssize_t got;
    do {
        got = ::read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        // With the buffer empty and the offset at 0, a later call reads again instead of handing
        // out stale bytes.
        buffer_.clear();
        offset_ = 0;
        return fileFailure(error);
    }
    buffer_.resize(static_cast<std::size_t>(got));
    offset_ = 0;
    if (got == 0)
        atEnd_ = true;
    if (const auto endOfText = buffer_.find(kEndOfText); endOfText != std::string::npos) {
        buffer_.resize(endOfText); // the text ends here; nothing after it is read
        atEnd_ = true;
    }
    return Done{};
}

// With `most` 4, the line "abcd" gives "abcd" with lineEnds false, since its CR has not been
// looked at yet; the next call finds the CR at once and gives an empty piece with lineEnds true.
Result<bool> LogLineSource::appendPiece(std::string& out, std::size_t most, bool& lineEnds)
{
    lineEnds = false;
    std::size_t taken = 0;
    for (;;) {
        if (offset_ == buffer_.size()) {
            if (atEnd_) {
                // A last line without a line end is still a line; a line end at the very end
                // adds no empty line.
                if (!inLine_ && taken == 0)
                    return false;
                inLine_ = false;
                lineEnds = true;
                return true;
            }
            if (auto filled = fillBuffer(); !filled)
                return filled.failure();
            continue;
        }
        // Checked only once a byte is at hand, so a CR that ends one read still takes in the LF
        // that opens the next; otherwise that LF would begin the following line.
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (buffer_[offset_] == '\n') {
                ++offset_;
                continue;
            }
        }
        const std::size_t span = std::min(buffer_.size() - offset_, most - taken);
        const char* from = buffer_.data() + offset_;
        if (const void* found = std::memchr(from, '\r', span)) {
            const std::size_t length =
                static_cast<std::size_t>(static_cast<const char*>(found) - from);
            out.append(from, length);
            offset_ += length + 1;
            afterCarriageReturn_ = true;
            inLine_ = false;
            lineEnds = true;
            return true;
        }
        out.append(from, span);
        offset_ += span;
        taken += span;
        if (taken == most) {
            inLine_ = true;
            return true;
        }
    }
}

Result<bool> LogLineSource::next(std::string& line)
{
    line.clear();
    bool lineEnds = false;
    // A limit of npos is never reached, so the piece always runs to the end of the line.
    return appendPiece(line, std::string::npos, lineEnds);
}

Result<bool> LogLineSource::nextPiece(std::string& piece, bool& lineEnds, std::size_t most)
{
    piece.clear();
    return appendPiece(piece, std::max<std::size_t>(most, 1), lineEnds);
}

} // namespace tavrino::joblog
