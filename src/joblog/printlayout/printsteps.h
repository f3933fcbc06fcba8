#pragma once

// A log gone through in steps of bounded time, so that a long print can let the event loop run
// between steps and keep the windows alive. Each step hands over pieces of the log's lines, in
// order and cut anywhere, until its deadline has passed or the text ends.

#include "joblog/logfile.h"
#include "joblog/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrino::joblog {

class LogSteps {
public:
    using Clock = std::chrono::steady_clock;
    // Receives the next piece of a line; `lineEnds` when it is the line's last. Answers false
    // to stop the walk there (a printer that failed).
    using PieceHandler = std::function<bool(std::string_view piece, bool lineEnds)>;

    // The bytes of a line handed over at a time: small enough that laying out one piece takes
    // a few milliseconds whatever the line holds.
    static constexpr std::size_t kStepPieceBytes = 8 * 1024;

    static Result<LogSteps> open(const std::string& path, std::size_t pieceBytes = kStepPieceBytes);

    // Hands pieces to `onPiece` until `deadline` has passed (one piece at least) or the text
    // ends or `onPiece` stops the walk. True while more of the log remains.
    Result<bool> step(Clock::time_point deadline, const PieceHandler& onPiece);

    // The bytes of line text handed over so far (line ends not counted).
    std::uint64_t bytesDone() const { return bytesDone_; }
    bool finished() const { return finished_; }

private:
    LogSteps(LogLineSource source, std::size_t pieceBytes);

    LogLineSource source_;
    std::size_t pieceBytes_;
    std::string piece_;
    std::uint64_t bytesDone_ = 0;
    bool finished_ = false;
};

} // namespace tavrino::joblog
