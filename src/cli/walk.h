#pragma once

// One pass over a job log for the commands: its blocks with their instants, and every place
// where the log does not hold together.

#include "joblog/blocks.h"
#include "localzone.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::cli {

// A session's stamps as instants, the offsets chosen so that stop - start - paused agrees
// best with the session line where a wall time comes twice.
struct TimedSession {
    std::int64_t startUtc = 0; // seconds since the epoch
    std::int64_t stopUtc = 0;
    std::int64_t startOffset = 0;
    std::int64_t stopOffset = 0;
    bool startInGap = false; // a wall time the clock jumped over; read with the earlier offset
    bool stopInGap = false;
    std::int64_t stampSeconds = 0; // stop - start - paused
    // How far the stamps' time lies outside the minute the session line counts.
    std::int64_t secondsOff = 0;
};

// Stamps and paused texts drop their fractions of a second, and the window measures a session
// on a clock of its own: a few seconds either way are no disagreement.
inline constexpr std::chrono::seconds kStampSlack{5};

// Where the stamps and the session line leave two readings equally good (a session wholly inside
// the hour that the autumn change repeats), the order of the blocks decides when it can: a
// session recorded after one that ended at `previousStopUtc` did not begin before that stop.
// Otherwise the earlier reading is taken.
std::optional<TimedSession> timeSession(const joblog::SessionBlock& block, LocalZone& zone,
                                        std::optional<std::int64_t> previousStopUtc = {});

struct Finding {
    enum class Kind {
        Header,
        Malformed,
        StrayLine,
        HiddenText,
        UnreadableStamp,
        StampGap,
        SessionDisagrees,
        TotalWrong,
        TotalUnreadable,
        LastLine,
    };
    Kind kind;
    std::int64_t line = 0; // 0: the file as a whole
    std::string message;
};

struct WalkedSession {
    const joblog::SessionBlock& block;
    const std::optional<TimedSession>& timed; // nothing when a stamp cannot be read
    const std::string& headerPath;            // the header's path line; empty without one
    // What prepareSession made of it, when that is set.
    std::optional<std::string_view> prepared = std::nullopt;
};

struct WalkHandlers {
    std::function<void(const WalkedSession&)> onSession;
    std::function<void(const Finding&)> onFinding;
    // Optional: makes what onSession is to write of a session, which then reaches it as
    // `prepared`. It may run on other threads, ahead of onSession and of other blocks, so it
    // may only read what stays the same during the walk.
    std::function<void(const WalkedSession&, std::string& prepared)> prepareSession;
    // Whether onSession reads the block's texts (its stamps and paused time as they stand).
    // Without it, a log read in pieces keeps them only where a stamp cannot be read.
    bool sessionTexts = true;
};

// How large a log must be to be read in pieces on several threads, how large a piece is, on
// how many threads (0: as many as the machine has, at most 4), and how many pieces ahead of the
// one handed over the log is looked through for where pieces begin. A size of 0 reads every log
// on one thread. Either way the findings and sessions are the same, in the same order.
struct ReadingPlan {
    std::size_t smallestInPieces = 8u << 20;
    std::size_t pieceBytes = 32u << 10;
    unsigned threads = 0;
    std::size_t piecesPlannedAhead = 16;
};
void setReadingPlan(const ReadingPlan& plan);
ReadingPlan readingPlan();

struct WalkOutcome {
    bool looksLikeJobLog = true; // the title line, or an empty file
    bool lineFeedsAlone = false; // not read on: the title ends in an LF alone
    std::int64_t sessions = 0;
    Result<joblog::JobTotal> lastTotal = joblog::JobTotal{}; // as a pick reads it
};

// Reads the log at `path` once, a block at a time.
// With `skipForeign`, a file whose first line is not a log's title is not read on; it does not
// look like a job log.
Result<WalkOutcome> walkLog(const std::string& path, const LocaleTexts& locale, LocalZone& zone,
                            const WalkHandlers& handlers, bool skipForeign = false);
// The same for a log already open and locked in `fd` (appendUnderLock's HeldLog).
Result<WalkOutcome> walkHeldLog(int fd, const LocaleTexts& locale, LocalZone& zone,
                                const WalkHandlers& handlers);

// "3 hours 05 minutes"
std::string hoursAndMinutes(std::int64_t minutes);

} // namespace tavrino::cli
