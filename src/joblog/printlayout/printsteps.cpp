#include "printsteps.h"

#include <utility>

namespace tavrino::joblog {

LogSteps::LogSteps(LogLineSource source, std::size_t pieceBytes)
    : source_(std::move(source)), pieceBytes_(pieceBytes > 0 ? pieceBytes : 1)
{
}

Result<LogSteps> LogSteps::open(const std::string& path, std::size_t pieceBytes)
{
    auto source = LogLineSource::open(path);
    if (!source)
        return source.failure();
    return LogSteps(std::move(source.value()), pieceBytes);
}

Result<bool> LogSteps::step(Clock::time_point deadline, const PieceHandler& onPiece)
{
    if (finished_)
        return false;
    do {
        bool lineEnds = false;
        auto more = source_.nextPiece(piece_, lineEnds, pieceBytes_);
        if (!more)
            return more.failure();
        if (!more.value()) {
            finished_ = true;
            return false;
        }
        bytesDone_ += piece_.size();
        if (!onPiece(piece_, lineEnds)) {
            finished_ = true;
            return false;
        }
    } while (Clock::now() < deadline);
    return true;
}

} // namespace tavrino::joblog
