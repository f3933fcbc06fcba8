// tavrino-cli add: a forgotten session appended as the window's stop appends one.

#include "commands.h"
#include "joblog/logfile.h"
#include "joblog/sessionparts.h"
#include "recovery/live.h"
#include "walk.h"

#include <ctime>

namespace tavrino::cli {

namespace {

bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "YYYY-MM-DD HH:MM[:SS]" as a wall time with a real date.
std::optional<joblog::CivilTime> parseWallTime(std::string_view text)
{
    joblog::CivilTime time;
    if ((text.size() != 16 && text.size() != 19) || text[4] != '-' || text[7] != '-' ||
        text[10] != ' ' || text[13] != ':' || (text.size() == 19 && text[16] != ':'))
        return std::nullopt;
    if (!digitsAt(text, 0, 4, time.year) || !digitsAt(text, 5, 2, time.month) ||
        !digitsAt(text, 8, 2, time.day) || !digitsAt(text, 11, 2, time.hour) ||
        !digitsAt(text, 14, 2, time.minute) ||
        (text.size() == 19 && !digitsAt(text, 17, 2, time.second)))
        return std::nullopt;
    if (time.year < 1 || time.month < 1 || time.month > 12 || time.hour > 23 || time.minute > 59 ||
        time.second > 59 || time.day < 1)
        return std::nullopt;
    // A day that does not exist in its month comes out as another date.
    const std::int64_t days = joblog::daysFromCivil(time.year, time.month, time.day);
    if (joblog::daysFromCivil(time.year, time.month, 1) + time.day - 1 != days ||
        (time.month < 12 && days >= joblog::daysFromCivil(time.year, time.month + 1, 1)) ||
        (time.month == 12 && days >= joblog::daysFromCivil(time.year + 1, 1, 1)))
        return std::nullopt;
    return time;
}

// "H:MM[:SS]", any number of hours.
std::optional<std::int64_t> parsePaused(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon > 6)
        return std::nullopt;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!digitsAt(text, 0, colon, hours) || !digitsAt(text, colon + 1, 2, minutes) || minutes > 59)
        return std::nullopt;
    const std::size_t rest = colon + 3;
    if (text.size() == rest + 3) {
        if (text[rest] != ':' || !digitsAt(text, rest + 1, 2, seconds) || seconds > 59)
            return std::nullopt;
    } else if (text.size() != rest) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(hours) * 3600 + minutes * 60 + seconds;
}

// "2024-03-04 16:56:02", the local wall time of a moment.
std::string localWallTime(Moment moment)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
    const auto time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    std::tm local{};
    char text[40] = "";
    if (localtime_r(&time, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// A session that a running copy of the program is timing on the log, and that the one to add
// would overlap: the window records it when it stops, so the time would count twice.
std::optional<std::string> liveSessionInTheWay(const joblog::HeldLog& held, std::int64_t addedStop,
                                               std::string& failure)
{
    const auto live = recovery::liveSessions();
    if (!live) {
        failure = "the records of running sessions cannot be read (" + live.failure().message +
                  "), so an overlap with a session being timed cannot be ruled out";
        return std::nullopt;
    }
    for (const recovery::LiveSession& session : live.value()) {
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
               "start, a paused time not shorter than the session, a session under a minute,\n"
               "a session that overlaps a recorded one or one that a running copy of the\n"
               "window is timing on the log, and a log whose last line is no total.\n";
    }
    std::set<std::string> valueOptions() const override { return {"start", "stop", "paused"}; }
    int execute(const Arguments& arguments, Streams& streams) override;
};

int Add::execute(const Arguments& arguments, Streams& streams)
{
    const auto usageError = [&](const std::string& message) {
        complain(streams, "add: " + message + " (see tavrino-cli add --help)");
        return kExitUsage;
    };
    if (arguments.positional.size() != 1)
        return usageError(arguments.positional.empty() ? "the job log is missing"
                                                       : "only one job log can be given");
    for (const char* needed : {"start", "stop"}) {
        if (!arguments.values.contains(needed))
            return usageError(std::string("--") + needed + " is missing");
    }
    const std::string& path = arguments.positional.front();
    const auto refuse = [&](const std::string& message) {
        complainAt(streams, path, 0, message + "; nothing was added");
        return kExitFault;
    };

    LocalZone zone;
    std::int64_t instants[2] = {0, 0};
    const char* names[2] = {"start", "stop"};
    for (int i = 0; i < 2; ++i) {
        const std::string& text = arguments.values.at(names[i]);
        const auto wall = parseWallTime(text);
        if (!wall)
            return refuse(std::string("the ") + names[i] + " '" + text +
                          "' is not a time YYYY-MM-DD HH:MM[:SS]");
        const WallInstants found = zone.instantsOf(*wall);
        if (found.count == 0)
            return refuse(std::string("the ") + names[i] + " '" + text +
                          "' does not exist in this time zone (the clock skips it)");
        instants[i] = joblog::civilSeconds(*wall) - found.offsets.front();
    }
    std::int64_t paused = 0;
    if (const auto text = arguments.values.find("paused"); text != arguments.values.end()) {
        const auto seconds = parsePaused(text->second);
        if (!seconds)
            return refuse("the paused time '" + text->second + "' is not a time H:MM[:SS]");
        paused = *seconds;
    }
    const std::int64_t length = instants[1] - instants[0];
    if (length <= 0)
        return refuse("the stop is not after the start");
    if (paused >= length)
        return refuse("the paused time is not shorter than the session");
    const Span worked = std::chrono::seconds(length - paused);
    if (!countSession(worked).countsAMinute())
        return refuse("the session is shorter than a minute, which a stop records neither");

    const Moment start{std::chrono::seconds(instants[0])};
    const Moment stop{std::chrono::seconds(instants[1])};
    const joblog::SessionParts parts = joblog::sessionPartsOf(
        start, stop, std::chrono::seconds(paused), worked, LocaleTexts::fromSystem());

    // The log is read, tested and appended to under one hold of its lock, so that two adds
    // started together cannot both pass the test before either has written.
    const auto overlapTest =
        [&](const joblog::HeldLog& held) -> Result<std::vector<joblog::SessionParts>> {
        // No recorded session may share a moment with the new one.
        std::int64_t overlapping = 0;
        WalkHandlers handlers;
        handlers.onSession = [&](const WalkedSession& session) {
            if (overlapping == 0 && session.timed && session.timed->startUtc < instants[1] &&
                instants[0] < session.timed->stopUtc)
                overlapping = session.block.startLine;
        };
        handlers.onFinding = [&](const Finding& finding) {
            if (finding.kind == Finding::Kind::UnreadableStamp)
                complainAt(streams, path, finding.line,
                           finding.message + "; that session is not checked for an overlap");
        };
        const auto walked = walkHeldLog(held.fd, LocaleTexts::fromSystem(), zone, handlers);
        if (!walked)
            return walked.failure();
        if (overlapping != 0)
            return Failure{kExitFault, "the session overlaps the one recorded at line " +
                                           std::to_string(overlapping)};
        std::string failure;
        if (const auto inTheWay = liveSessionInTheWay(held, instants[1], failure))
            return Failure{kExitFault, *inTheWay};
        if (!failure.empty())
            return Failure{kExitFault, failure};
        return std::vector<joblog::SessionParts>{parts};
    };
    joblog::LeftBehind left;
    const auto appended = joblog::appendUnderLock(path, overlapTest, left);
    if (!appended) {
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
    streams.out << path << ": added "
                << hoursAndMinutes(parts.sessionHours * 60 + parts.sessionMinutes)
                << "; the job's total is " << total.hours << " hours " << total.minutes
                << " minutes\n";
    return kExitOk;
}

} // namespace

std::unique_ptr<Command> makeAdd()
{
    return std::make_unique<Add>();
}

} // namespace tavrino::cli
