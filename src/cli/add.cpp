// tavrino-cli add: a forgotten session appended as the window's stop appends one.

#include "commands.h"
#include "datewords.h"
#include "cli/report/formats.h"
#include "joblog/logfile.h"
#include "joblog/sessionparts.h"
#include "overlaps.h"
#include "recovery/discarded.h"
#include "recovery/live.h"
#include "recovery/store.h"
#include "walk.h"

#include <algorithm>
#include <ctime>

namespace tavrino::cli {

namespace {

// Far beyond any forgotten session, and far inside what the clock's spans can carry (its
// nanoseconds reach 292 years).
constexpr std::chrono::seconds kLongestSession = std::chrono::hours(100000);

// A session that a running copy of the program is timing on the log, and that the one to add
// would overlap: the window records it when it stops, so the time would count twice.
std::optional<std::string> liveSessionInTheWay(const joblog::HeldLog& held, std::int64_t addedStop,
                                               std::string& failure)
{
    // An unreadable set of records is not taken as "no session": it fills `failure` and returns
    // nothing, so after an empty result the caller has to look at `failure` before going on.
    const auto live = recovery::liveSessions();
    if (!live) {
        failure = "the records of running sessions cannot be read (" + live.failure().message +
                  "), so an overlap with a session being timed cannot be ruled out";
        return std::nullopt;
    }
    for (const recovery::LiveSession& session : live.value()) {
        // The start is rounded down to whole seconds, the unit of `addedStop`. Touching is no
        // overlap: against a session started at 10:00:00, an added stop of 10:00:00 passes and one
        // of 10:00:01 is in the way.
        const std::int64_t started =
            std::chrono::floor<std::chrono::seconds>(session.started).time_since_epoch().count();
        // Running or paused, the session goes on until its stop, which is still to come.
        if (!recovery::timesLog(session, held.device, held.inode) || addedStop <= started)
            continue;
        return std::string("a running copy of Tavrino is timing a session on this log since ") +
               localWallTime(session.started) + (session.paused ? " (paused now)" : "") +
               ", which the session to add would overlap; stop that session first, or add one "
               "that ends before it began";
    }
    return std::nullopt;
}

// Two ways lead to one append. With typed times, execute() checks them and builds the texts of the
// block; with --discarded, addDiscarded() takes times and texts from the kept record. Both end in
// recordSession(), where the log is read and written, so a rule on what the log already holds
// belongs there and a rule on the typed times in execute().
class Add : public Command {
public:
    std::string name() const override { return "add"; }
    std::string summary() const override { return "append a forgotten session to a job log"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli add JOB --start \"YYYY-MM-DD HH:MM[:SS]\"\n"
               "         --stop \"YYYY-MM-DD HH:MM[:SS]\" [--paused H:MM[:SS]]\n"
               "Appends one session block to the existing job log JOB, exactly as the window's\n"
               "stop appends one: the stamps in the locale's form, the paused time, the whole\n"
               "hours and minutes worked and the job's new total. The times are local; where\n"
               "the clock goes back and a time comes twice, the first is taken. It refuses,\n"
               "leaving the log as it was, a log that does not exist, a stop not after its\n"
               "start, a session longer than 100000 hours, a paused time not shorter than the\n"
               "session, a session under a minute, a session that overlaps a recorded one or\n"
               "one that a running copy of the window is timing on the log, a log whose last\n"
               "line is no total, and a session that ends after now, unless --allow-future is\n"
               "given.\n"
               "\n"
               "       tavrino-cli add --discarded ID\n"
               "Records a session closed away with \"Close without saving?\" (tavrino-cli\n"
               "discarded lists them) in its job's log, exactly as its stop would have, by the\n"
               "same rules.\n";
    }
    // The parser lets these names through and keeps their text unread; what the text has to look
    // like, and which names go together, is tested in execute().
    std::set<std::string> valueOptions() const override
    {
        return {"start", "stop", "paused", "discarded"};
    }
    std::set<std::string> flagOptions() const override { return {"allow-future"}; }
    int execute(const Arguments& arguments, Streams& streams) override;

private:
    int addDiscarded(const Arguments& arguments, Streams& streams);
};

// Appends the session from `startUtc` to `stopUtc` with these texts to the log at `path`,
// unless it overlaps a session the log holds; the exit status.
int recordSession(const std::string& path, std::int64_t startUtc, std::int64_t stopUtc,
                  const joblog::SessionParts& parts, LocalZone& zone, Streams& streams);

int Add::execute(const Arguments& arguments, Streams& streams)
{
    // A command line of the wrong shape ends here with the usage status. `refuse` below is for a
    // well-formed one whose values cannot be recorded, and gives the fault status.
    const auto usageError = [&](const std::string& message) {
        complain(streams, "add: " + message + " (see tavrino-cli add --help)");
        return kExitUsage;
    };
    if (arguments.values.contains("discarded")) {
        // This form has no JOB argument, so it is handled before the positional words are counted.
        // The one value allowed is `discarded` itself, hence the size of 1.
        if (!arguments.positional.empty() || arguments.values.size() != 1)
            return usageError("--discarded takes the job and the times from the discarded "
                              "session: give nothing else");
        return addDiscarded(arguments, streams);
    }
    if (arguments.positional.size() != 1)
        return usageError(arguments.positional.empty() ? "the job log is missing"
                                                       : "only one job log can be given");
    // The parser knows which options exist, not which are needed. The `at()` calls below rely on
    // this test, as they throw on a missing name.
    for (const char* needed : {"start", "stop"}) {
        if (!arguments.values.contains(needed))
            return usageError(std::string("--") + needed + " is missing");
    }
    const std::string& path = arguments.positional.front();
    const auto refuse = [&](const std::string& message) {
        complainAt(streams, path, 0, message + "; nothing was added");
        return kExitFault;
    };

    // The same zone object turns the typed times into instants here and serves the reading of the
    // recorded sessions in recordSession(), so both sides of the overlap test follow the same
    // clock rules.
    LocalZone zone;
    std::int64_t instants[2] = {0, 0};
    const char* names[2] = {"start", "stop"};
    for (int i = 0; i < 2; ++i) {
        const std::string& text = arguments.values.at(names[i]);
        const auto wall = parseWallTime(text);
        if (!wall)
            return refuse(std::string("the ") + names[i] + " '" + text +
                          "' is not a time YYYY-MM-DD HH:MM[:SS]");
        // A wall time can match no instant, one or two. None is refused rather than moved to a
        // neighbouring time, which also makes sure that `front()` below has an element.
        const WallInstants found = zone.instantsOf(*wall);
        if (found.count == 0)
            return refuse(std::string("the ") + names[i] + " '" + text +
                          "' does not exist in this time zone (the clock skips it)");
        // The instant is the wall time counted as if it were UTC, less the zone's offset: 12:00 at
        // an offset of 3600 seconds becomes 11:00 UTC.
        instants[i] = joblog::civilSeconds(*wall) - found.offsets.front();
    }
    std::int64_t paused = 0;
    if (const auto text = arguments.values.find("paused"); text != arguments.values.end()) {
        const auto seconds = parsePaused(text->second);
        if (!seconds)
            return refuse("the paused time '" + text->second + "' is not a time H:MM[:SS]");
        paused = *seconds;
    }
    // The difference of instants, not of wall times, so a change of the clock is allowed for:
    // 01:00 to 04:00 on a night that skips an hour is 7200 seconds, not 10800.
    const std::int64_t length = instants[1] - instants[0];
    if (length <= 0)
        return refuse("the stop is not after the start");
    // The limit is 360000000 seconds, and a session of exactly that length still passes.
    if (length > kLongestSession.count())
        return refuse("the session is longer than " +
                      std::to_string(
                          std::chrono::duration_cast<std::chrono::hours>(kLongestSession).count()) +
                      " hours, the most that add records");
    // A pause equal to the length is refused too, so `worked` below is at least one second.
    if (paused >= length)
        return refuse("the paused time is not shorter than the session");
    // From 09:00 to 10:30 with 0:20 paused, this is 5400 - 1200 = 4200 seconds, or 1 hour and 10
    // minutes.
    const Span worked = std::chrono::seconds(length - paused);
    // The minute is judged after the pause is taken out: ten minutes with 0:09:30 paused leave 30
    // seconds, which is refused.
    if (!countSession(worked).countsAMinute())
        return refuse("the session is shorter than a minute, which a stop records neither");
    // A stop at the present second passes. The start needs no test of its own, since it is already
    // known to lie before the stop.
    if (!arguments.flags.contains("allow-future") && instants[1] > systemClock()())
        return refuse("the session ends after now, at " + arguments.values.at("stop") +
                      "; give --allow-future for a planned one");

    const Moment start{std::chrono::seconds(instants[0])};
    const Moment stop{std::chrono::seconds(instants[1])};
    return recordSession(path, instants[0], instants[1],
                         joblog::sessionPartsOf(start, stop, std::chrono::seconds(paused), worked,
                                                LocaleTexts::fromSystem()),
                         zone, streams);
}

int recordSession(const std::string& path, std::int64_t startUtc, std::int64_t stopUtc,
                  const joblog::SessionParts& parts, LocalZone& zone, Streams& streams)
{
    // The test below answers either with the blocks to append or with a Failure, whose message is
    // printed at the end. It captures the streams, the zone and the parts by reference, so it must
    // not outlive this call.
    const std::int64_t instants[2] = {startUtc, stopUtc};
    // The log is read, tested and appended to under one hold of its lock, so that two adds
    // started together cannot both pass the test before either has written.
    const auto overlapTest =
        [&](const joblog::HeldLog& held) -> Result<std::vector<joblog::SessionParts>> {
        // No recorded session may share a moment with the new one.
        std::int64_t overlapping = 0;
        WalkHandlers handlers;
        handlers.onSession = [&](const WalkedSession& session) {
            // Only the first overlap is kept, as the refusal names a single line; zero means none
            // so far. A session without `timed` has no instants to compare and is passed over.
            if (overlapping == 0 && session.timed &&
                sharesTime(instants[0], instants[1], session.timed->startUtc,
                           session.timed->stopUtc))
                overlapping = session.block.startLine;
        };
        // An unreadable stamp brings a warning and no refusal, so one damaged block does not bar
        // the job from new sessions. Findings of other kinds are passed over in silence here;
        // check is the command that lists them.
        handlers.onFinding = [&](const Finding& finding) {
            if (finding.kind == Finding::Kind::UnreadableStamp)
                complainAt(streams, path, finding.line,
                           finding.message + "; that session is not checked for an overlap");
        };
        // Reads through the descriptor of the held log instead of opening `path` again, so that
        // the file tested is the very one that is locked.
        const auto walked = walkHeldLog(held.fd, LocaleTexts::fromSystem(), zone, handlers);
        if (!walked)
            return walked.failure();
        // Recorded sessions are judged before running ones, so when both are in the way the
        // message names the recorded line.
        if (overlapping != 0)
            return Failure{kExitFault, "the session overlaps the one recorded at line " +
                                           std::to_string(overlapping)};
        std::string failure;
        if (const auto inTheWay = liveSessionInTheWay(held, instants[1], failure))
            return Failure{kExitFault, *inTheWay};
        // Reached with no running session found in the way. A text here means that the records
        // could not be read, and the add is refused rather than let through on a guess.
        if (!failure.empty())
            return Failure{kExitFault, failure};
        return std::vector<joblog::SessionParts>{parts};
    };
    joblog::LeftBehind left;
    const auto appended = joblog::appendUnderLock(path, overlapTest, left);
    if (!appended) {
        // `left` tells whether a failed append has left some of its block in the log. "Nothing was
        // added" may be said only when it has not.
        if (left.any())
            complainAt(streams, path, 0,
                       appended.failure().message +
                           "; part of the session's block could not be taken out of the log "
                           "again");
        else
            complainAt(streams, path, 0, appended.failure().message + "; nothing was added");
        return kExitFault;
    }
    const joblog::JobTotal total = appended.value().total;
    // The worked time is handed over in minutes alone: 1 hour and 10 minutes go in as 70.
    streams.out << terminalText(path) << ": added "
                << hoursAndMinutes(parts.sessionHours * 60 + parts.sessionMinutes)
                << "; the job's total is " << total.hours << " hours " << total.minutes
                << " minutes\n";
    return kExitOk;
}

int Add::addDiscarded(const Arguments& arguments, Streams& streams)
{
    const std::string& id = arguments.values.at("discarded");
    const std::string folder = recovery::defaultFolder();
    const Moment now{std::chrono::seconds(systemClock()())};
    const recovery::DiscardedList list = recovery::listDiscarded(folder, now);
    // A list that could not be read is told apart from one that lacks the ID; otherwise a failure
    // to read would be reported as an unknown ID.
    if (list.failure) {
        complainAt(streams, folder, 0, list.failure->message + "; nothing was added");
        return kExitFault;
    }
    const auto found = std::find_if(list.sessions.begin(), list.sessions.end(),
                                    [&](const auto& session) { return session.id == id; });
    if (found == list.sessions.end()) {
        complain(streams, "add: no discarded session has the ID '" + id +
                              "' (tavrino-cli discarded lists them); nothing was added");
        return kExitFault;
    }
    const auto seconds = [](Moment moment) {
        return std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    };
    LocalZone zone;
    // The moment of discarding stands as the stop. The texts of the block come from the kept
    // record and are not built anew from the two times.
    const int status = recordSession(found->logPath, seconds(found->started),
                                     seconds(found->discarded), found->parts, zone, streams);
    // The record is forgotten only once the log has the session; the other way round, a failed
    // append would lose it in both places. If just the forgetting fails, that is told, but the
    // status stays that of success because the session is in the log.
    if (status == kExitOk) {
        if (auto forgotten = recovery::forgetDiscarded(folder, id); !forgotten)
            complainAt(streams, folder, 0,
                       "the discarded session " + id +
                           " is recorded but could not be removed: " + forgotten.failure().message);
    }
    return status;
}

} // namespace

std::unique_ptr<Command> makeAdd()
{
    return std::make_unique<Add>();
}

} // namespace tavrino::cli
