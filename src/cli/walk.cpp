#include "walk.h"

#include "joblog/logfile.h"
#include "joblog/logtext.h"
#include "joblog/sysio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// What one pass over a log keeps from block to block, and what it makes of each block: the
// same whether the lines come from one reader or from the readers of the log's pieces in turn.
class Walk {
public:
    explicit Walk(const WalkHandlers& handlers) : handlers_(handlers) {}

    void onBlock(const joblog::SessionBlock& block, const std::optional<TimedSession>& timed,
                 const std::string& headerPath, std::optional<std::string_view> prepared);
    void onProblem(const joblog::LogProblem& problem);
    void report(Finding::Kind kind, std::int64_t line, std::string message)
    {
        if (handlers_.onFinding)
            handlers_.onFinding({kind, line, std::move(message)});
    }

    // Where the block before ended, when its stamps could be read: the order of the blocks
    // decides between two readings of a session in the repeated autumn hour.
    const std::optional<std::int64_t>& previousStop() const { return previousStop_; }

    WalkOutcome outcome;

private:
    std::optional<std::int64_t> previousStop_;
    const WalkHandlers& handlers_;
    // The running total as the blocks read so far carry it; nothing after a broken block.
    std::optional<JobTotal> carried_ = JobTotal{};
    std::string prepared_;
};

void Walk::onBlock(const joblog::SessionBlock& block, const std::optional<TimedSession>& timed,
                   const std::string& headerPath, std::optional<std::string_view> prepared)
{
    ++outcome.sessions;
    previousStop_ = timed ? std::optional<std::int64_t>(timed->stopUtc) : std::nullopt;
    const JobTotal added =
        joblog::addSession(carried_.value_or(JobTotal{}), block.sessionHours, block.sessionMinutes);
    if (!block.total) {
        report(Finding::Kind::TotalUnreadable, block.totalLine,
               "the total line holds no readable total");
        carried_ = carried_ ? std::optional<JobTotal>(added) : std::nullopt;
    } else {
        if (carried_ && *block.total != added)
            report(Finding::Kind::TotalWrong, block.totalLine,
                   "the total is " + totalText(*block.total) +
                       ", but the total before it and this session make " + totalText(added));
        carried_ = block.total;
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
    if (!handlers_.onSession)
        return;
    const WalkedSession session{block, timed, headerPath};
    if (handlers_.prepareSession && !prepared) {
        prepared_.clear();
        handlers_.prepareSession(session, prepared_);
        prepared = prepared_;
    }
    handlers_.onSession({block, timed, headerPath, prepared});
}

void Walk::onProblem(const joblog::LogProblem& problem)
{
    using Kind = joblog::LogProblem::Kind;
    switch (problem.kind) {
    case Kind::Header:
        report(Finding::Kind::Header, problem.line, problem.message);
        break;
    case Kind::Malformed:
        carried_.reset();
        report(Finding::Kind::Malformed, problem.line, problem.message);
        break;
    case Kind::StrayLine:
        report(Finding::Kind::StrayLine, problem.line, problem.message);
        break;
    case Kind::HiddenText:
        report(Finding::Kind::HiddenText, problem.line, problem.message);
        break;
    }
}

ReadingPlan& currentPlan()
{
    static ReadingPlan plan;
    return plan;
}

bool sameReading(const std::optional<TimedSession>& a, const std::optional<TimedSession>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->startUtc == b->startUtc && a->stopUtc == b->stopUtc &&
           a->startOffset == b->startOffset && a->stopOffset == b->stopOffset &&
           a->startInGap == b->startInGap && a->stopInGap == b->stopInGap &&
           a->stampSeconds == b->stampSeconds && a->secondsOff == b->secondsOff;
}

// Whether the stop of the block before can change how the session is read: two readings fit
// its session line equally well (a session wholly inside the repeated autumn hour). `read` is
// its reading after some block; the earliest of equal readings is the one taken after none.
bool placedByTheBlockBefore(const joblog::SessionBlock& block, const TimedSession& read,
                            LocalZone& zone)
{
    const auto first = timeSession(block, zone, std::nullopt);
    if (!first || !sameReading(first, read))
        return true;
    // A stop just after the earliest reading's start prefers any equal one that starts later.
    return !sameReading(timeSession(block, zone, first->startUtc + 1), first);
}

// A log read in pieces on several threads. A piece begins right after an empty line (after
// "\r\n\r\n", where every reader of the format stands between blocks, whatever came before),
// so that a reader of its own, told how many lines came before, reads it exactly as the one
// reader of the whole log would; the piece's blocks and problems are then handed over in the
// log's order. Only the carried total and the handlers run in order, on this thread.
class PieceWalk {
public:
    PieceWalk(int fd, std::int64_t size, const ReadingPlan& plan, const LocaleTexts& locale,
              const WalkHandlers& handlers)
        : fd_(fd), size_(size), plan_(plan), locale_(locale), handlers_(handlers)
    {
    }
    // Nothing when the log is better read by one reader: small, holding a Ctrl-Z, without
    // pieces, or (with `skipForeign`) not a log at all. Nothing has been handed over then.
    std::optional<Result<WalkOutcome>> run(bool skipForeign, Walk& walk, LocalZone& zone);

private:
    struct Event {
        bool isBlock = false;
        joblog::LogProblem problem;
        joblog::SessionBlock block;
        std::optional<TimedSession> timed;
        // The stop of the block before, as the piece's reader knew it: nothing known for the
        // first block of a piece after the first.
        bool previousKnown = true;
        std::optional<std::int64_t> previousStop;
        std::size_t preparedBegin = 0; // its part of the piece's `prepared`
        std::size_t preparedEnd = 0;
    };
    // A stretch of pieceBytes of the log, and the piece that begins in it, if one does: one
    // for each stretch of the log, so kept small.
    struct Piece {
        std::int64_t begin = -1; // -1: no piece begins in this stretch
        std::int64_t end = 0;
        std::int64_t lineEndsBefore = 0; // CRs in the stretch before `begin` (every CR ends a line)
        std::int64_t lineEnds = 0;       // CRs from `begin` to the end of the stretch, then of
                                         // the piece
        bool endOfText = false;          // the stretch holds a Ctrl-Z
        bool unreadable = false;
    };
    // What a piece's reader made of it, until it is handed over; a few of them, each used again
    // by the pieces after, so that their memory stays the same however long the log is.
    struct Reading {
        std::vector<Event> events;
        std::string prepared; // what prepareSession made of its blocks, one after the other
        bool read = false;
        std::optional<Failure> failure;
    };

    void survey(std::size_t index);
    void readPiece(const Piece& piece, Reading& into, std::int64_t linesBefore, LocalZone& zone,
                   bool last);

    const int fd_;
    const std::int64_t size_;
    const ReadingPlan plan_;
    const LocaleTexts& locale_;
    const WalkHandlers& handlers_;
    std::vector<Piece> pieces_;
    std::vector<Reading> readings_; // piece i's is readings_[i % readings_.size()]
    bool sawTitle_ = false;
    std::string headerPath_;
};

// Where in stretch `index` the first piece begins, if one does, and the line ends on either
// side of it. Each stretch is read once, whatever the log holds.
void PieceWalk::survey(std::size_t index)
{
    static const std::string kBetweenBlocks = "\r\n\r\n" + std::string(joblog::kStartLabel);
    constexpr std::int64_t kBefore = 4; // a piece begins after "\r\n\r\n"
    Piece& piece = pieces_[index];
    const auto stretchBegin = static_cast<std::int64_t>(index * plan_.pieceBytes);
    const std::int64_t stretchEnd =
        std::min<std::int64_t>(size_, stretchBegin + static_cast<std::int64_t>(plan_.pieceBytes));
    // From kBefore bytes before the stretch to the end of a pattern that begins a piece in it.
    const std::int64_t from = std::max<std::int64_t>(0, stretchBegin - kBefore);
    const std::int64_t to = std::min<std::int64_t>(
        size_, stretchEnd - kBefore + static_cast<std::int64_t>(kBetweenBlocks.size()));
    std::vector<char> buffer(static_cast<std::size_t>(to - from));
    for (std::size_t have = 0; have < buffer.size();) {
        const ssize_t got = joblog::readAt(fd_, buffer.data() + have, buffer.size() - have,
                                           from + static_cast<std::int64_t>(have));
        if (got <= 0) {
            piece.unreadable = true; // the one reader then says why
            return;
        }
        have += static_cast<std::size_t>(got);
    }
    const std::string_view bytes(buffer.data(), buffer.size());
    if (index == 0) {
        piece.begin = 0;
    } else {
        for (std::size_t at = bytes.find(kBetweenBlocks); at != std::string_view::npos;
             at = bytes.find(kBetweenBlocks, at + 1)) {
            const std::int64_t begin = from + static_cast<std::int64_t>(at) + kBefore;
            if (begin >= stretchEnd)
                break;
            if (begin >= stretchBegin) {
                piece.begin = begin;
                break;
            }
        }
    }
    const auto stretch = bytes.substr(static_cast<std::size_t>(stretchBegin - from),
                                      static_cast<std::size_t>(stretchEnd - stretchBegin));
    const std::size_t split =
        piece.begin < 0 ? stretch.size() : static_cast<std::size_t>(piece.begin - stretchBegin);
    piece.lineEndsBefore = std::count(stretch.begin(), stretch.begin() + split, '\r');
    piece.lineEnds = std::count(stretch.begin() + split, stretch.end(), '\r');
    piece.endOfText = stretch.find(joblog::kEndOfText) != std::string_view::npos;
}

void PieceWalk::readPiece(const Piece& piece, Reading& into, std::int64_t linesBefore,
                          LocalZone& zone, bool last)
{
    const bool first = &piece == &pieces_.front();
    if (!first && piece.begin == piece.end)
        return; // a stretch in which no piece begins
    const joblog::BlockReader* reading = nullptr;
    bool previousKnown = first;
    std::optional<std::int64_t> previousStop;
    joblog::BlockReader reader(
        locale_,
        [&](const joblog::SessionBlock& block) {
            Event& event = into.events.emplace_back();
            event.isBlock = true;
            event.previousKnown = previousKnown;
            event.previousStop = previousStop;
            event.timed = timeSession(block, zone, previousStop);
            previousKnown = true;
            previousStop =
                event.timed ? std::optional<std::int64_t>(event.timed->stopUtc) : std::nullopt;
            if (handlers_.onSession && handlers_.prepareSession) {
                event.preparedBegin = into.prepared.size();
                handlers_.prepareSession({block, event.timed, reading->headerPath()},
                                         into.prepared);
                event.preparedEnd = into.prepared.size();
            }
            // The texts, which take memory of their own, only where something reads them: the
            // messages of a stamp that cannot be read, and the record made again of a session
            // that the block before places otherwise than the piece's reader assumed.
            if (handlers_.sessionTexts || !block.stampsRead() ||
                (handlers_.prepareSession && event.timed &&
                 placedByTheBlockBefore(block, *event.timed, zone))) {
                event.block = block;
                return;
            }
            event.block.startLine = block.startLine;
            event.block.start = block.start;
            event.block.stop = block.stop;
            event.block.paused = block.paused;
            event.block.sessionHours = block.sessionHours;
            event.block.sessionMinutes = block.sessionMinutes;
            event.block.totalLine = block.totalLine;
            event.block.total = block.total;
        },
        [&](const joblog::LogProblem& problem) { into.events.emplace_back().problem = problem; });
    reading = &reader;
    if (!first)
        reader.resumeAfterEmptyLine(linesBefore, sawTitle_, headerPath_);
    // Lines bounded as the one reader bounds them.
    joblog::LineReader lines([&](std::string_view line) { reader.feedLine(line); },
                             joblog::LastLineScanner::kLongestKeptLine);
    std::vector<char> buffer(plan_.pieceBytes);
    for (std::int64_t at = piece.begin; at < piece.end;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(piece.end - at, plan_.pieceBytes));
        const ssize_t got = joblog::readAt(fd_, buffer.data(), want, at);
        if (got <= 0) {
            into.failure = got < 0 ? joblog::fileFailure(errno)
                                   : Failure{EIO, "the log became shorter while it was read"};
            break;
        }
        lines.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += got;
    }
    if (last) {
        lines.finish();
        reader.finish();
    }
    if (first) {
        sawTitle_ = reader.sawTitle();
        headerPath_ = reader.headerPath();
    }
}

std::optional<Result<WalkOutcome>> PieceWalk::run(bool skipForeign, Walk& walk, LocalZone& zone)
{
    if (size_ < static_cast<std::int64_t>(plan_.smallestInPieces) || plan_.pieceBytes < 64)
        return std::nullopt;
    pieces_.resize(
        static_cast<std::size_t>((size_ + static_cast<std::int64_t>(plan_.pieceBytes) - 1) /
                                 static_cast<std::int64_t>(plan_.pieceBytes)));
    unsigned threads = plan_.threads != 0 ? plan_.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 4u);
    const auto onThreads = [&](const std::function<void(unsigned)>& work) {
        std::vector<std::thread> running;
        for (unsigned t = 1; t < threads; ++t)
            running.emplace_back(work, t);
        work(0);
        for (std::thread& thread : running)
            thread.join();
    };

    // First where each piece begins and how many lines come before it.
    std::atomic<std::size_t> nextSurvey{0};
    onThreads([&](unsigned) {
        for (std::size_t i; (i = nextSurvey++) < pieces_.size();)
            survey(i);
    });
    for (const Piece& piece : pieces_) {
        if (piece.unreadable || piece.endOfText)
            return std::nullopt;
    }
    // Each piece ends where the next begins; the stretches in which none begins are parts of
    // the piece before them, and their line ends count to it.
    std::vector<std::size_t> starts; // the stretches in which a piece begins
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        Piece& piece = pieces_[i];
        if (piece.begin < 0) {
            pieces_[starts.back()].lineEnds += piece.lineEnds + piece.lineEndsBefore;
            continue;
        }
        if (!starts.empty())
            pieces_[starts.back()].lineEnds += piece.lineEndsBefore;
        starts.push_back(i);
    }
    for (std::size_t k = 0; k < starts.size(); ++k)
        pieces_[starts[k]].end = k + 1 < starts.size() ? pieces_[starts[k + 1]].begin : size_;
    // The first piece must reach past the header, where an empty line is the one between blocks.
    if (starts.size() < 2 || pieces_.front().lineEnds < 4)
        return std::nullopt;
    std::vector<std::int64_t> linesBefore(pieces_.size(), 0);
    for (std::size_t k = 1; k < starts.size(); ++k)
        linesBefore[starts[k]] = linesBefore[starts[k - 1]] + pieces_[starts[k - 1]].lineEnds;
    const std::size_t last = starts.back(); // the piece that ends the log
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (pieces_[i].begin < 0)
            pieces_[i].begin = pieces_[i].end = 0; // nothing to read, nothing to hand over
    }

    // The pieces on the threads, a few ahead of the one handed over, so that the memory they
    // take stays the same however long the log is.
    const std::size_t ahead = 2 * static_cast<std::size_t>(threads);
    readings_.resize(ahead);
    const auto readingOf = [this](std::size_t piece) -> Reading& {
        return readings_[piece % readings_.size()];
    };
    std::vector<LocalZone> zones(threads);
    readPiece(pieces_.front(), readingOf(0), 0, zones.front(), last == 0);
    if (skipForeign && !sawTitle_)
        return std::nullopt; // the one reader's way with a file that is not a log
    readingOf(0).read = true;

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t handedOver = 0; // the pieces handed over, whose readings are free again
    std::atomic<std::size_t> nextPiece{1};
    std::atomic<bool> stop{false};
    std::thread reading([&] {
        onThreads([&](unsigned t) {
            for (std::size_t i; !stop && (i = nextPiece++) < pieces_.size();) {
                {
                    std::unique_lock lock(mutex);
                    // Until the piece that used its reading before has been handed over.
                    changed.wait(lock, [&] { return stop || i < handedOver + ahead; });
                }
                if (stop)
                    break;
                readPiece(pieces_[i], readingOf(i), linesBefore[i], zones[t], i == last);
                {
                    std::lock_guard lock(mutex);
                    readingOf(i).read = true;
                }
                changed.notify_all();
            }
        });
    });

    std::optional<Failure> failure;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        if (i > 0) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return readingOf(i).read; });
        }
        Reading& piece = readingOf(i);
        for (const Event& event : piece.events) {
            if (!event.isBlock) {
                walk.onProblem(event.problem);
                continue;
            }
            // Read again where the piece's reader did not know the stop of the block before
            // as it is: the first block of a piece, and a block after one read again otherwise.
            if (!event.previousKnown || event.previousStop != walk.previousStop()) {
                const auto timed = timeSession(event.block, zone, walk.previousStop());
                if (!sameReading(timed, event.timed)) {
                    walk.onBlock(event.block, timed, headerPath_, std::nullopt);
                    continue;
                }
            }
            walk.onBlock(
                event.block, event.timed, headerPath_,
                handlers_.prepareSession
                    ? std::optional<std::string_view>(
                          std::string_view(piece.prepared)
                              .substr(event.preparedBegin, event.preparedEnd - event.preparedBegin))
                    : std::nullopt);
        }
        // Emptied with its memory kept, for the piece that reads into it next.
        piece.events.clear();
        piece.prepared.clear();
        if (piece.failure) {
            failure = piece.failure;
            break;
        }
        {
            std::lock_guard lock(mutex);
            piece.read = false;
            handedOver = i + 1;
        }
        changed.notify_all();
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    reading.join();
    if (failure)
        return Result<WalkOutcome>(*failure);

    // The total a pick reads: the last line that holds something lies in the last piece (its
    // first line is a start line), and the first piece tells whether it is a header's line.
    joblog::LastLineScanner lastLine;
    std::vector<char> buffer(plan_.pieceBytes);
    for (const Piece* piece : {&pieces_.front(), &pieces_[last]}) {
        for (std::int64_t at = piece->begin; at < piece->end;) {
            const auto want =
                static_cast<std::size_t>(std::min<std::int64_t>(piece->end - at, plan_.pieceBytes));
            const ssize_t got = joblog::readAt(fd_, buffer.data(), want, at);
            if (got <= 0)
                return Result<WalkOutcome>(
                    got < 0 ? joblog::fileFailure(errno)
                            : Failure{EIO, "the log became shorter while it was read"});
            lastLine.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            at += got;
        }
        if (last == 0)
            break;
    }
    lastLine.finish();
    WalkOutcome& outcome = walk.outcome;
    outcome.looksLikeJobLog = sawTitle_;
    outcome.lastTotal = joblog::priorTotal(lastLine);
    return Result<WalkOutcome>(outcome);
}

} // namespace

void setReadingPlan(const ReadingPlan& plan)
{
    currentPlan() = plan;
}

ReadingPlan readingPlan()
{
    return currentPlan();
}

namespace {

using ReadBlocks = std::function<Result<joblog::EndOfTextMark>(joblog::BlockReader&)>;

// The log read by one reader, on this thread.
Result<WalkOutcome> walkInOne(const ReadBlocks& readBlocks, const LocaleTexts& locale,
                              LocalZone& zone, Walk& walk)
{
    const joblog::BlockReader* reading = nullptr; // set before the first line is fed
    joblog::BlockReader reader(
        locale,
        [&](const joblog::SessionBlock& block) {
            walk.onBlock(block, timeSession(block, zone, walk.previousStop()),
                         reading->headerPath(), std::nullopt);
        },
        [&](const joblog::LogProblem& problem) { walk.onProblem(problem); });
    reading = &reader;
    const auto read = readBlocks(reader);
    if (!read)
        return read.failure();
    WalkOutcome& outcome = walk.outcome;
    if (read.value().foreign) {
        outcome.looksLikeJobLog = false;
        outcome.lineFeedsAlone = read.value().lineFeedsAlone;
        return outcome;
    }
    outcome.looksLikeJobLog = reader.sawTitle() || reader.linesRead() == 0;
    outcome.lastTotal = read.value().lastTotal;
    if (read.value().hidesText)
        walk.report(Finding::Kind::HiddenText, read.value().line,
                    "a Ctrl-Z (code 26) ends the log's text here and hides what follows it");
    return outcome;
}

// The log open in `fd` read in pieces where it is large enough; nothing where it is not.
std::optional<Result<WalkOutcome>> walkInPieces(int fd, const LocaleTexts& locale, LocalZone& zone,
                                                const WalkHandlers& handlers, bool skipForeign,
                                                Walk& walk)
{
    const ReadingPlan plan = currentPlan();
    struct stat info {};
    if (plan.smallestInPieces == 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(plan.smallestInPieces))
        return std::nullopt;
    PieceWalk pieces(fd, info.st_size, plan, locale, handlers);
    return pieces.run(skipForeign, walk, zone);
}

} // namespace

Result<WalkOutcome> walkLog(const std::string& path, const LocaleTexts& locale, LocalZone& zone,
                            const WalkHandlers& handlers, bool skipForeign)
{
    Walk walk(handlers);
    const ReadingPlan plan = currentPlan();
    struct stat info {};
    if (plan.smallestInPieces > 0 && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size >= static_cast<off_t>(plan.smallestInPieces)) {
        const auto opened = joblog::openLogForReading(path); // under the pick's shared lock
        if (!opened)
            return opened.failure();
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{opened.value()};
        if (auto walked = walkInPieces(closer.fd, locale, zone, handlers, skipForeign, walk))
            return *walked;
    }
    return walkInOne(
        [&](joblog::BlockReader& reader) { return joblog::readBlocks(path, reader, skipForeign); },
        locale, zone, walk);
}

Result<WalkOutcome> walkHeldLog(int fd, const LocaleTexts& locale, LocalZone& zone,
                                const WalkHandlers& handlers)
{
    Walk walk(handlers);
    if (auto walked = walkInPieces(fd, locale, zone, handlers, false, walk))
        return *walked;
    return walkInOne(
        [&](joblog::BlockReader& reader) { return joblog::readBlocksFrom(fd, reader); }, locale,
        zone, walk);
}

} // namespace tavrino::cli
