#pragma once

// A log read by the reading rule, a line or a bounded piece of a line at a time.

#include "result.h"

#include <cstddef>
#include <string>

namespace tavrino::joblog {

// Reads a log by the reading rule, a line at a time or a bounded piece of a line at a time.
class LogLineSource {
public:
    // The most bytes nextPiece() hands over at once unless told otherwise.
    static constexpr std::size_t kMostPieceBytes = 64 * 1024;
    // How much of the log one read takes: as fast as more from the page cache, and all the
    // memory a source takes beside the line it hands over, however few lines are read.
    static constexpr std::size_t kReadBytes = 64 * 1024;

    static Result<LogLineSource> open(const std::string& path);
    LogLineSource(LogLineSource&& other) noexcept;
    LogLineSource& operator=(LogLineSource&& other) noexcept;
    LogLineSource(const LogLineSource&) = delete;
    LogLineSource& operator=(const LogLineSource&) = delete;
    ~LogLineSource();

    // The next line into `line`; false at the end of the text.
    Result<bool> next(std::string& line);
    // The next piece of a line into `piece`, at most `most` bytes of it (at least 1); `lineEnds` is
    // true when the piece is the last of its line (an empty line is one empty piece, and the last
    // piece of a longer line may be empty). False at the end of the text. The two readings may
    // be mixed only between lines.
    Result<bool> nextPiece(std::string& piece, bool& lineEnds, std::size_t most = kMostPieceBytes);

private:
    explicit LogLineSource(int fd);
    // Appends to `out` what follows of the line, up to `most` bytes or the line's end.
    Result<bool> appendPiece(std::string& out, std::size_t most, bool& lineEnds);
    Result<Done> fillBuffer();
    int fd_ = -1;
    std::string buffer_;
    std::size_t offset_ = 0;
    bool atEnd_ = false;
    bool afterCarriageReturn_ = false;
    bool inLine_ = false; // a piece of the current line has been handed over, not its last
};

} // namespace tavrino::joblog
