#include "walk.h"

#include <chrono>
#include <cstdio>

namespace tavrino::cli {

namespace {

using joblog::CivilTime;
using joblog::JobTotal;

struct Candidates {
    WallInstants instants;
    bool inGap = false;
    const std::int64_t* begin() const { return instants.offsets.data(); }
    const std::int64_t* end() const { return instants.offsets.data() + instants.count; }
};

// A wall time the clock skips is read with the offset in force before it.
Candidates candidatesOf(const CivilTime& time, LocalZone& zone)
{
    const WallInstants instants = zone.instantsOf(time);
    if (instants.count == 0)
        return {{{instants.offsetBefore, 0}, 1, instants.offsetBefore, instants.wall}, true};
    return {instants, false};
}

std::string totalText(const JobTotal& total)
{
    return std::to_string(total.hours) + " hours " + std::to_string(total.minutes) + " minutes";
}

std::string dateAndTime(const CivilTime& time)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

} // namespace

std::string hoursAndMinutes(std::int64_t minutes)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld hours %02lld minutes",
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return text;
}

std::optional<TimedSession> timeSession(const joblog::SessionBlock& block, LocalZone& zone,
                                        std::optional<std::int64_t> previousStopUtc)
{
    if (!block.stampsRead())
        return std::nullopt;
    const Candidates starts = candidatesOf(*block.start, zone);
    const Candidates stops = candidatesOf(*block.stop, zone);
    const std::int64_t startWall = starts.instants.wall;
    const std::int64_t stopWall = stops.instants.wall;
    const std::int64_t counted = block.workedMinutes() * 60;

    std::optional<TimedSession> best;
    const auto beforePrevious = [&](const TimedSession& timed) {
        return previousStopUtc && timed.startUtc < *previousStopUtc;
    };
    for (const std::int64_t startOffset : starts) {
        for (const std::int64_t stopOffset : stops) {
            TimedSession timed;
            timed.startUtc = startWall - startOffset;
            timed.stopUtc = stopWall - stopOffset;
            timed.startOffset = startOffset;
            timed.stopOffset = stopOffset;
            timed.startInGap = starts.inGap;
            timed.stopInGap = stops.inGap;
            timed.stampSeconds = timed.stopUtc - timed.startUtc - block.paused->count();
            // The session line drops the seconds: it counts [counted, counted + 60).
            timed.secondsOff = std::max<std::int64_t>(
                {0, counted - timed.stampSeconds, timed.stampSeconds - (counted + 60)});
            if (!best || timed.secondsOff < best->secondsOff ||
                (timed.secondsOff == best->secondsOff && beforePrevious(*best) &&
                 !beforePrevious(timed)))
                best = timed;
        }
    }
    return best;
}

namespace {

using ReadBlocks = std::function<Result<joblog::EndOfTextMark>(joblog::BlockReader&)>;

Result<WalkOutcome> walk(const ReadBlocks& readBlocks, const LocaleTexts& locale, LocalZone& zone,
                         const WalkHandlers& handlers)
{
    WalkOutcome outcome;
    const auto report = [&](Finding::Kind kind, std::int64_t line, std::string message) {
        if (handlers.onFinding)
            handlers.onFinding({kind, line, std::move(message)});
    };

    // The running total as the blocks read so far carry it; nothing after a broken block.
    std::optional<JobTotal> carried = JobTotal{};
    // Where the block before ended, when its stamps could be read.
    std::optional<std::int64_t> previousStop;
    const auto onBlock = [&](const joblog::SessionBlock& block) {
        ++outcome.sessions;
        const JobTotal added = joblog::addSession(carried.value_or(JobTotal{}), block.sessionHours,
                                                  block.sessionMinutes);
        if (!block.total) {
            report(Finding::Kind::TotalUnreadable, block.totalLine,
                   "the total line holds no readable total");
            carried = carried ? std::optional<JobTotal>(added) : std::nullopt;
        } else {
            if (carried && *block.total != added)
                report(Finding::Kind::TotalWrong, block.totalLine,
                       "the total is " + totalText(*block.total) +
                           ", but the total before it and this session make " + totalText(added));
            carried = block.total;
        }

        if (!block.start)
            report(Finding::Kind::UnreadableStamp, block.startLine,
                   "the start time cannot be read: '" + block.startText + "'");
        if (!block.stop)
            report(Finding::Kind::UnreadableStamp, block.startLine + 1,
                   "the stop time cannot be read: '" + block.stopText + "'");
        if (!block.paused)
            report(Finding::Kind::UnreadableStamp, block.startLine + 2,
                   "the paused time cannot be read: '" + block.pausedText + "'");
        const std::optional<TimedSession> timed = timeSession(block, zone, previousStop);
        previousStop = timed ? std::optional<std::int64_t>(timed->stopUtc) : std::nullopt;
        if (timed) {
            if (timed->startInGap)
                report(Finding::Kind::StampGap, block.startLine,
                       "the start time " + dateAndTime(*block.start) +
                           " does not exist in this time zone (the clock skips it)");
            if (timed->stopInGap)
                report(Finding::Kind::StampGap, block.startLine + 1,
                       "the stop time " + dateAndTime(*block.stop) +
                           " does not exist in this time zone (the clock skips it)");
            if (timed->secondsOff > kStampSlack.count())
                report(Finding::Kind::SessionDisagrees, block.startLine + 3,
                       "the session line counts " + hoursAndMinutes(block.workedMinutes()) +
                           ", but the stamps less the paused time make " +
                           hoursAndMinutes(std::max<std::int64_t>(0, timed->stampSeconds) / 60) +
                           (timed->stampSeconds < 0 ? " (the stop is before the start)" : ""));
        }
        if (handlers.onSession)
            handlers.onSession({block, timed});
    };
    const auto onProblem = [&](const joblog::LogProblem& problem) {
        using Kind = joblog::LogProblem::Kind;
        switch (problem.kind) {
        case Kind::Header:
            report(Finding::Kind::Header, problem.line, problem.message);
            break;
        case Kind::Malformed:
            carried.reset();
            report(Finding::Kind::Malformed, problem.line, problem.message);
            break;
        case Kind::StrayLine:
            report(Finding::Kind::StrayLine, problem.line, problem.message);
            break;
        case Kind::HiddenText:
            report(Finding::Kind::HiddenText, problem.line, problem.message);
            break;
        }
    };

    joblog::BlockReader reader(locale, onBlock, onProblem);
    const auto read = readBlocks(reader);
    if (!read)
        return read.failure();
    if (read.value().foreign) {
        outcome.looksLikeJobLog = false;
        outcome.lineFeedsAlone = read.value().lineFeedsAlone;
        return outcome;
    }
    outcome.looksLikeJobLog = reader.sawTitle() || reader.linesRead() == 0;
    outcome.lastTotal = read.value().lastTotal;
    if (read.value().hidesText)
        report(Finding::Kind::HiddenText, read.value().line,
               "a Ctrl-Z (code 26) ends the log's text here and hides what follows it");
    return outcome;
}

} // namespace

Result<WalkOutcome> walkLog(const std::string& path, const LocaleTexts& locale, LocalZone& zone,
                            const WalkHandlers& handlers, bool skipForeign)
{
    return walk(
        [&](joblog::BlockReader& reader) { return joblog::readBlocks(path, reader, skipForeign); },
        locale, zone, handlers);
}

Result<WalkOutcome> walkHeldLog(int fd, const LocaleTexts& locale, LocalZone& zone,
                                const WalkHandlers& handlers)
{
    return walk([&](joblog::BlockReader& reader) { return joblog::readBlocksFrom(fd, reader); },
                locale, zone, handlers);
}

} // namespace tavrino::cli
