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
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

using ReadBlocks = std::function<Result<joblog::EndOfTextMark>(joblog::BlockReader&)>;

// The log read by one reader, on this thread: from its start, or from where `readBlocks`
// resumes the reader.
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

// A log read in pieces on several threads. A piece begins right after an empty line (after
// "\r\n\r\n", where every reader of the format stands between blocks, whatever came before),
// so that a reader of its own, told how many lines came before, reads it exactly as the one
// reader of the whole log would; the piece's blocks and problems are then handed over in the
// log's order. Only the carried total and the handlers run in order, on this thread.
// Where the pieces begin is found on a thread of its own, a stretch of pieceBytes at a time and
// a few pieces ahead of those read, which are a few ahead of the one handed over: the memory a
// reading takes stays the same however long the log is.
class PieceWalk {
public:
    PieceWalk(int fd, std::int64_t size, const ReadingPlan& plan, const LocaleTexts& locale,
              const WalkHandlers& handlers)
        : fd_(fd), size_(size), plan_(plan), locale_(locale), handlers_(handlers)
    {
    }
    // Nothing when the log is better read by one reader: small, holding a Ctrl-Z before its
    // second piece, in a single piece, or (with `skipForeign`) not a log at all. Nothing has
    // been handed over then. After a Ctrl-Z later on, one reader reads on from the piece in
    // which it stands.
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
        // Whether the stop of the block before can change how it is read; known for the first
        // block of a piece, and wherever its record is made on the piece's thread.
        bool placedByTheBlockBefore = true;
        std::size_t preparedBegin = 0; // its part of the piece's `prepared`
        std::size_t preparedEnd = 0;
    };
    // Where in a stretch of pieceBytes the first piece begins, if one does, and the line ends
    // on either side of it.
    struct Stretch {
        std::int64_t begin = -1;         // -1: no piece begins in this stretch
        std::int64_t lineEndsBefore = 0; // CRs in the stretch before `begin` (every CR ends a line)
        std::int64_t lineEnds = 0;       // CRs from `begin` (or the start) to the stretch's end
        bool endOfText = false;          // the stretch holds a Ctrl-Z
        bool unreadable = false;
    };
    // From where a piece begins to where the next one does.
    struct Piece {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::int64_t linesBefore = 0; // the lines of the log before it
        std::int64_t lineEnds = 0;    // its own
        bool last = false;
        bool first() const { return begin == 0; }
    };
    // What a piece's reader made of it, until it is handed over; a few of them, each used again
    // by the pieces after.
    struct Reading {
        std::vector<Event> events;
        std::string prepared; // what prepareSession made of its blocks, one after the other
        bool read = false;
        std::optional<Failure> failure;
    };

    void onThreads(const std::function<void(unsigned)>& work) const;
    Stretch survey(std::size_t index); // on the planning thread
    // Surveys the stretches in order and adds each piece whose end they tell to `planned_`.
    void plan();
    void readPiece(const Piece& piece, Reading& into, unsigned thread);
    // Hands a read piece over to `walk` and empties its reading; the failure of the reading.
    std::optional<Failure> handOver(Reading& reading, Walk& walk, LocalZone& zone) const;
    // Hands the piece's bytes to `take`, through `buffer`; the failure of a read.
    std::optional<Failure> readThrough(const Piece& piece, std::vector<char>& buffer,
                                       const std::function<void(std::string_view)>& take) const;
    std::optional<Failure> feedLastLine(const Piece& piece, joblog::LastLineScanner& into) const;
    Reading& readingOf(std::size_t piece) { return readings_[piece % readings_.size()]; }
    // The pieces planned so far, handed over or not; under mutex_.
    std::size_t plannedCount() const { return handedOver_ + planned_.size(); }
    // Piece i handed over: its reading is free for piece i + readings_.size(), whose thread
    // alone waits for it.
    std::condition_variable& readingFree(std::size_t piece)
    {
        return readingsFree_[piece % readings_.size()];
    }

    const int fd_;
    const std::int64_t size_;
    const ReadingPlan plan_;
    const LocaleTexts& locale_;
    const WalkHandlers& handlers_;
    unsigned threads_ = 1;
    std::vector<Reading> readings_; // piece i's is readings_[i % readings_.size()]
    std::unique_ptr<std::condition_variable[]> readingsFree_;
    std::vector<LocalZone> zones_; // one for each thread
    // Each reading thread's buffer of pieceBytes, and the planning thread's: filled again for
    // each piece, as making one each time would clear it each time.
    std::vector<std::vector<char>> buffers_;
    std::vector<char> surveyed_;
    bool sawTitle_ = false;
    std::string headerPath_;

    // Between the planning thread, the reading threads and this one.
    std::mutex mutex_;
    std::condition_variable forPlanning_; // handed over as far as planningResumesAt_, or the end
    static constexpr std::size_t kNotWaiting = std::numeric_limits<std::size_t>::max();
    std::size_t planningResumesAt_ = kNotWaiting;
    std::condition_variable forReading_;     // a piece planned, or the end
    std::condition_variable forHandingOver_; // a piece read, the first planned, or all
    std::deque<Piece> planned_;              // the pieces planned and not yet handed over
    std::size_t handedOver_ = 0; // the pieces handed over: planned_ begins with this one
    bool plannedAll_ = false;
    std::optional<Piece> readOnFrom_; // where a stretch stopped the planning: one reader from here
    bool stop_ = false;
};

void PieceWalk::onThreads(const std::function<void(unsigned)>& work) const
{
    std::vector<std::thread> running;
    for (unsigned t = 1; t < threads_; ++t)
        running.emplace_back(work, t);
    work(0);
    for (std::thread& thread : running)
        thread.join();
}

PieceWalk::Stretch PieceWalk::survey(std::size_t index)
{
    static const std::string kBetweenBlocks = "\r\n\r\n" + std::string(joblog::kStartLabel);
    constexpr std::int64_t kBefore = 4; // a piece begins after "\r\n\r\n"
    Stretch stretch;
    const auto stretchBegin = static_cast<std::int64_t>(index * plan_.pieceBytes);
    const std::int64_t stretchEnd =
        std::min<std::int64_t>(size_, stretchBegin + static_cast<std::int64_t>(plan_.pieceBytes));
    // From kBefore bytes before the stretch to the end of a pattern that begins a piece in it.
    const std::int64_t from = std::max<std::int64_t>(0, stretchBegin - kBefore);
    const std::int64_t to = std::min<std::int64_t>(
        size_, stretchEnd - kBefore + static_cast<std::int64_t>(kBetweenBlocks.size()));
    std::vector<char>& buffer = surveyed_;
    buffer.resize(static_cast<std::size_t>(to - from));
    for (std::size_t have = 0; have < buffer.size();) {
        const ssize_t got = joblog::readAt(fd_, buffer.data() + have, buffer.size() - have,
                                           from + static_cast<std::int64_t>(have));
        if (got <= 0) {
            stretch.unreadable = true; // the one reader then says why
            return stretch;
        }
        have += static_cast<std::size_t>(got);
    }
    const std::string_view bytes(buffer.data(), buffer.size());
    if (index == 0) {
        stretch.begin = 0;
    } else {
        for (std::size_t at = bytes.find(kBetweenBlocks); at != std::string_view::npos;
             at = bytes.find(kBetweenBlocks, at + 1)) {
            const std::int64_t begin = from + static_cast<std::int64_t>(at) + kBefore;
            if (begin >= stretchEnd)
                break;
            if (begin >= stretchBegin) {
                stretch.begin = begin;
                break;
            }
        }
    }
    const auto text = bytes.substr(static_cast<std::size_t>(stretchBegin - from),
                                   static_cast<std::size_t>(stretchEnd - stretchBegin));
    const std::size_t split =
        stretch.begin < 0 ? text.size() : static_cast<std::size_t>(stretch.begin - stretchBegin);
    stretch.lineEndsBefore = std::count(text.begin(), text.begin() + split, '\r');
    stretch.lineEnds = std::count(text.begin() + split, text.end(), '\r');
    stretch.endOfText = text.find(joblog::kEndOfText) != std::string_view::npos;
    return stretch;
}

void PieceWalk::readPiece(const Piece& piece, Reading& into, unsigned thread)
{
    LocalZone& zone = zones_[thread];
    const joblog::BlockReader* reading = nullptr;
    bool previousKnown = piece.first();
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
            // Found out here, on the piece's thread, so that the handing over reads again only
            // the blocks whose reading can change.
            if (event.timed && (!event.previousKnown || handlers_.prepareSession))
                event.placedByTheBlockBefore = placedByTheBlockBefore(block, *event.timed, zone);
            // The texts, which take memory of their own, only where something reads them: the
            // messages of a stamp that cannot be read, and the record made again of a session
            // that the block before places otherwise than the piece's reader assumed.
            if (handlers_.sessionTexts || !block.stampsRead() ||
                (handlers_.prepareSession && event.placedByTheBlockBefore)) {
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
    if (!piece.first())
        reader.resumeAfterEmptyLine(piece.linesBefore, sawTitle_, headerPath_);
    // Lines bounded as the one reader bounds them.
    joblog::LineReader lines([&](std::string_view line) { reader.feedLine(line); },
                             joblog::LastLineScanner::kLongestKeptLine);
    into.failure =
        readThrough(piece, buffers_[thread], [&](std::string_view bytes) { lines.feed(bytes); });
    if (piece.last) {
        lines.finish();
        reader.finish();
    }
    if (piece.first()) {
        sawTitle_ = reader.sawTitle();
        headerPath_ = reader.headerPath();
    }
}

std::optional<Failure> PieceWalk::handOver(Reading& reading, Walk& walk, LocalZone& zone) const
{
    for (const Event& event : reading.events) {
        if (!event.isBlock) {
            walk.onProblem(event.problem);
            continue;
        }
        // Read again where the piece's reader did not know the stop of the block before as it
        // is: the first block of a piece, where that stop can change its reading, and a block
        // after one read again otherwise.
        if (event.previousKnown ? event.previousStop != walk.previousStop()
                                : event.placedByTheBlockBefore) {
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
                      std::string_view(reading.prepared)
                          .substr(event.preparedBegin, event.preparedEnd - event.preparedBegin))
                : std::nullopt);
    }
    // Emptied with its memory kept, for the piece that reads into it next.
    reading.events.clear();
    reading.prepared.clear();
    return std::exchange(reading.failure, std::nullopt);
}

std::optional<Failure>
PieceWalk::readThrough(const Piece& piece, std::vector<char>& buffer,
                       const std::function<void(std::string_view)>& take) const
{
    for (std::int64_t at = piece.begin; at < piece.end;) {
        const auto want =
            static_cast<std::size_t>(std::min<std::int64_t>(piece.end - at, plan_.pieceBytes));
        const ssize_t got = joblog::readAt(fd_, buffer.data(), want, at);
        if (got <= 0)
            return got < 0 ? joblog::fileFailure(errno)
                           : Failure{EIO, "the log became shorter while it was read"};
        take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += got;
    }
    return std::nullopt;
}

std::optional<Failure> PieceWalk::feedLastLine(const Piece& piece,
                                               joblog::LastLineScanner& into) const
{
    std::vector<char> buffer(plan_.pieceBytes); // the reading threads' may still be theirs
    return readThrough(piece, buffer, [&](std::string_view bytes) { into.feed(bytes); });
}

void PieceWalk::plan()
{
    const auto stretchCount =
        static_cast<std::size_t>((size_ + static_cast<std::int64_t>(plan_.pieceBytes) - 1) /
                                 static_cast<std::int64_t>(plan_.pieceBytes));
    const std::size_t ahead = std::max<std::size_t>(1, plan_.piecesPlannedAhead);
    Piece open; // the piece begun last, whose end the stretches surveyed so far do not tell
    const auto add = [&](const Piece& piece) {
        {
            std::lock_guard lock(mutex_);
            planned_.push_back(piece);
        }
        forReading_.notify_all();
        if (piece.first())
            forHandingOver_.notify_one();
    };
    const auto end = [&] {
        {
            std::lock_guard lock(mutex_);
            plannedAll_ = true;
        }
        forReading_.notify_all();
        forHandingOver_.notify_one();
    };
    for (std::size_t index = 0; index < stretchCount; ++index) {
        {
            std::unique_lock lock(mutex_);
            if (!stop_ && planned_.size() >= ahead) {
                // Planned far enough: on again once half of it has been handed over, rather
                // than woken for every piece.
                planningResumesAt_ = plannedCount() + std::max<std::size_t>(1, ahead / 2) - ahead;
                forPlanning_.wait(lock, [&] { return stop_ || handedOver_ >= planningResumesAt_; });
                planningResumesAt_ = kNotWaiting;
            }
            if (stop_)
                return;
        }
        const Stretch stretch = survey(index);
        if (stretch.unreadable || stretch.endOfText) {
            {
                std::lock_guard lock(mutex_);
                readOnFrom_ = open;
            }
            end();
            return;
        }
        // Each piece ends where the next begins; the stretches in which none begins are parts
        // of the piece before them, and their line ends count to it.
        if (index == 0) {
            open.lineEnds = stretch.lineEnds;
        } else if (stretch.begin < 0) {
            open.lineEnds += stretch.lineEndsBefore + stretch.lineEnds;
        } else {
            open.lineEnds += stretch.lineEndsBefore;
            open.end = stretch.begin;
            add(open);
            open = Piece{stretch.begin, 0, open.linesBefore + open.lineEnds, stretch.lineEnds};
        }
    }
    open.end = size_;
    open.last = true;
    add(open);
    end();
}

std::optional<Result<WalkOutcome>> PieceWalk::run(bool skipForeign, Walk& walk, LocalZone& zone)
{
    if (size_ < static_cast<std::int64_t>(plan_.smallestInPieces) || plan_.pieceBytes < 64)
        return std::nullopt;
    threads_ = std::clamp(plan_.threads != 0 ? plan_.threads : std::thread::hardware_concurrency(),
                          1u, 4u);
    // Two pieces for each thread: one read while the one before waits to be handed over.
    readings_.resize(2 * static_cast<std::size_t>(threads_));
    readingsFree_ = std::make_unique<std::condition_variable[]>(readings_.size());
    zones_.resize(threads_);
    buffers_.assign(threads_, std::vector<char>(plan_.pieceBytes));

    std::thread planning([this] { plan(); });
    std::optional<std::thread> reading;
    // Every thread stopped on every way out.
    struct Stopper {
        PieceWalk& walk;
        std::thread& planning;
        std::optional<std::thread>& reading;
        ~Stopper()
        {
            {
                std::lock_guard lock(walk.mutex_);
                walk.stop_ = true;
            }
            walk.forPlanning_.notify_all();
            walk.forReading_.notify_all();
            for (std::size_t i = 0; i < walk.readings_.size(); ++i)
                walk.readingFree(i).notify_all();
            planning.join();
            if (reading)
                reading->join();
        }
    } stopper{*this, planning, reading};

    // The first piece on this thread: whether the log is read in pieces at all.
    Piece first;
    {
        std::unique_lock lock(mutex_);
        forHandingOver_.wait(lock, [&] { return plannedCount() > 0 || plannedAll_; });
        if (plannedCount() == 0)
            return std::nullopt; // a Ctrl-Z or a failed read before the first piece ends
        first = planned_.front();
    }
    // The first piece must reach past the header, where an empty line is the one between blocks.
    if (first.last || first.lineEnds < 4)
        return std::nullopt;
    readPiece(first, readingOf(0), 0);
    if (skipForeign && !sawTitle_)
        return std::nullopt; // the one reader's way with a file that is not a log

    std::atomic<std::size_t> nextPiece{1};
    reading.emplace([&] {
        onThreads([&](unsigned t) {
            for (;;) {
                const std::size_t i = nextPiece++;
                Piece piece;
                {
                    std::unique_lock lock(mutex_);
                    // Until the piece is planned and the one that used its reading before has
                    // been handed over.
                    forReading_.wait(lock,
                                     [&] { return stop_ || plannedAll_ || i < plannedCount(); });
                    if (stop_ || i >= plannedCount())
                        return;
                    readingFree(i).wait(
                        lock, [&] { return stop_ || i < handedOver_ + readings_.size(); });
                    if (stop_)
                        return;
                    piece = planned_[i - handedOver_];
                }
                readPiece(piece, readingOf(i), t);
                {
                    std::lock_guard lock(mutex_);
                    readingOf(i).read = true;
                }
                forHandingOver_.notify_one();
            }
        });
    });

    Piece last = first;
    for (std::size_t i = 0;; ++i) {
        if (i > 0) {
            std::unique_lock lock(mutex_);
            forHandingOver_.wait(
                lock, [&] { return readingOf(i).read || (plannedAll_ && i >= plannedCount()); });
            if (!readingOf(i).read)
                break; // every planned piece handed over
            last = planned_.front();
        }
        const auto failure = handOver(readingOf(i), walk, zone);
        bool planningResumes = false;
        {
            std::lock_guard lock(mutex_);
            readingOf(i).read = false;
            planned_.pop_front();
            handedOver_ = i + 1;
            planningResumes = handedOver_ == planningResumesAt_;
        }
        if (planningResumes)
            forPlanning_.notify_one();
        readingFree(i).notify_all();
        if (failure)
            return Result<WalkOutcome>(*failure);
    }

    if (readOnFrom_) {
        // The rest by one reader, which knows a Ctrl-Z's ways and says why a read fails.
        const Piece from = *readOnFrom_;
        joblog::LastLineScanner lastLine;
        if (auto failure = feedLastLine(first, lastLine))
            return Result<WalkOutcome>(*failure);
        return walkInOne(
            [&](joblog::BlockReader& reader) {
                reader.resumeAfterEmptyLine(from.linesBefore, sawTitle_, headerPath_);
                return joblog::readBlocksOn(fd_, reader, from.begin, lastLine);
            },
            locale_, zone, walk);
    }
    // The total a pick reads: the last line that holds something lies in the last piece (its
    // first line is a start line), and the first piece tells whether it is a header's line.
    joblog::LastLineScanner lastLine;
    for (const Piece* piece : {&first, &last}) {
        if (auto failure = feedLastLine(*piece, lastLine))
            return Result<WalkOutcome>(*failure);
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
