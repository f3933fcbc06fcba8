// tavrino-cli merge: the sessions that conflict copies hold and their log lacks, appended to the
// log as the window's stop appends a session. It never rewrites the log or touches a copy.

#include "commands.h"
#include "copynotes.h"
#include "joblog/logfile.h"
#include "walk.h"

#include <algorithm>
#include <map>

namespace tavrino::cli {

namespace {

struct Candidate {
    std::string copy;
    joblog::CopySession session;
    std::optional<TimedSession> timed;
};

struct Interval {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::string where; // "PATH:LINE"
};

class Merge : public Command {
public:
    std::string name() const override { return "merge"; }
    std::string summary() const override
    {
        return "take the sessions of conflict copies into their log";
    }
    std::string usage() const override
    {
        return "Usage: tavrino-cli merge [--force] [--allow-overlap] LOG COPY...\n"
               "Appends to the job log LOG every session that a COPY holds and LOG lacks (a\n"
               "conflict copy that a syncing tool left beside it), in the order of their start\n"
               "times, each as the window's stop appends one, with the job's total carried on.\n"
               "It never rewrites or shortens LOG and never changes a COPY; once it has run,\n"
               "the copies may be removed. Running it again adds nothing.\n"
               "A COPY whose header names another path is refused, LOG untouched, unless\n"
               "--force. A session that overlaps one of LOG in time is named and left out,\n"
               "unless --allow-overlap (two people may time one job).\n"
               "Exit status 0 when every session a COPY lacks in LOG is in it now, 1 when\n"
               "something was refused or left out.\n";
    }
    std::set<std::string> valueOptions() const override { return {}; }
    std::set<std::string> flagOptions() const override { return {"force", "allow-overlap"}; }
    int execute(const Arguments& arguments, Streams& streams) override;
};

int Merge::execute(const Arguments& arguments, Streams& streams)
{
    if (arguments.positional.size() < 2) {
        complain(streams, std::string("merge: ") +
                              (arguments.positional.empty() ? "the job log is missing"
                                                            : "a conflict copy is missing") +
                              " (see tavrino-cli merge --help)");
        return kExitUsage;
    }
    const bool force = arguments.flags.contains("force");
    const bool allowOverlap = arguments.flags.contains("allow-overlap");
    const std::string& log = arguments.positional.front();
    const std::vector<std::string> copies(arguments.positional.begin() + 1,
                                          arguments.positional.end());
    const LocaleTexts locale = LocaleTexts::fromSystem();
    LocalZone zone;

    // The copies are only read, before the log is locked.
    std::vector<joblog::LogSessions> copySessions;
    for (const std::string& copy : copies) {
        auto read = joblog::readLogSessions(copy, locale);
        if (!read) {
            complainAt(streams, copy, 0, read.failure().message + "; nothing was added");
            return kExitFault;
        }
        if (read.value().linesOutside > 0)
            complainAt(streams, copy, 0,
                       std::to_string(read.value().linesOutside) +
                           " lines outside any session block are not taken");
        copySessions.push_back(std::move(read.value()));
    }

    // What the log lacks is decided under the lock that the append holds, so that no other
    // writer can add a session between the test and the write.
    std::vector<std::string> notes;     // what was left out, said once the log is let go
    std::vector<std::string> addedFrom; // for each block appended, where it came from
    std::vector<joblog::CopySession> appended;
    std::map<std::string, std::int64_t> leftOut; // by copy
    const auto choose =
        [&](const joblog::HeldLog& held) -> Result<std::vector<joblog::SessionParts>> {
        const auto logSessions = joblog::readLogSessionsFrom(held.fd, locale);
        if (!logSessions)
            return logSessions.failure();
        std::vector<Candidate> candidates;
        std::map<std::string, std::int64_t> taken; // a session that two copies hold, once
        for (std::size_t i = 0; i < copies.size(); ++i) {
            if (copySessions[i].pathLine != logSessions.value().pathLine && !force)
                return Failure{kExitFault, copies[i] + " is not a copy of " + log +
                                               ": its header names another path (--force takes "
                                               "its sessions all the same)"};
            std::map<std::string, std::int64_t> inThisCopy;
            for (const joblog::CopySession& session :
                 joblog::sessionsOnlyIn(copySessions[i], logSessions.value())) {
                if (++inThisCopy[session.key] <= taken[session.key])
                    continue;
                ++taken[session.key];
                candidates.push_back({copies[i], session, timeSession(session.block(), zone)});
            }
        }
        std::vector<Interval> busy;
        for (const joblog::CopySession& session : logSessions.value().sessions) {
            if (const auto timed = timeSession(session.block(), zone))
                busy.push_back({timed->startUtc, timed->stopUtc,
                                log + ':' + std::to_string(session.startLine)});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const Candidate& a, const Candidate& b) {
                             if (a.timed.has_value() != b.timed.has_value())
                                 return a.timed.has_value();
                             return a.timed && a.timed->startUtc < b.timed->startUtc;
                         });
        std::vector<joblog::SessionParts> blocks;
        for (const Candidate& candidate : candidates) {
            const joblog::CopySession& session = candidate.session;
            const std::string where = candidate.copy + ':' + std::to_string(session.startLine);
            std::string why;
            if (!candidate.timed) {
                why = "its stamps cannot be read";
            } else if (session.sessionHours * 60 + session.sessionMinutes <= 0) {
                why = "it counts no whole minute";
            } else {
                const auto overlap =
                    std::find_if(busy.begin(), busy.end(), [&](const Interval& other) {
                        return other.start < candidate.timed->stopUtc &&
                               candidate.timed->startUtc < other.stop;
                    });
                if (overlap != busy.end() && !allowOverlap)
                    why = "it overlaps the session at " + overlap->where +
                          " (--allow-overlap takes it in)";
            }
            if (!why.empty()) {
                notes.push_back(where + ": left out: " + copySessionText(session) + ": " + why);
                ++leftOut[candidate.copy];
                continue;
            }
            busy.push_back({candidate.timed->startUtc, candidate.timed->stopUtc, where});
            blocks.push_back({session.startText, session.stopText, session.pausedText,
                              session.sessionHours, session.sessionMinutes});
            appended.push_back(session);
            addedFrom.push_back(where);
        }
        return blocks;
    };

    joblog::LeftBehind left;
    const auto merged = joblog::appendUnderLock(log, choose, left);
    if (!merged) {
        complainAt(streams, log, 0,
                   merged.failure().message +
                       (left.any() ? "; part of the sessions' blocks could not be taken out of "
                                     "the log again"
                                   : "; nothing was added"));
        return kExitFault;
    }
    for (const std::string& note : notes)
        complain(streams, note);
    for (std::size_t i = 0; i < appended.size(); ++i)
        streams.out << log << ": added " << copySessionText(appended[i]) << " from " << addedFrom[i]
                    << '\n';
    const std::size_t added = merged.value().count;
    const joblog::JobTotal total = merged.value().total;
    streams.out << log << ": " << added << (added == 1 ? " session" : " sessions") << " added";
    if (added > 0)
        streams.out << "; the job's total is " << total.hours << " hours " << total.minutes
                    << " minutes";
    streams.out << '\n';
    for (const std::string& copy : copies) {
        const auto leftHere = leftOut.find(copy);
        if (leftHere == leftOut.end())
            streams.out << copy << ": the log holds every session of it now; the copy may be "
                        << "removed\n";
        else
            streams.out << copy << ": " << leftHere->second
                        << (leftHere->second == 1 ? " session" : " sessions")
                        << " left out; keep the copy until they are settled\n";
    }
    return leftOut.empty() ? kExitOk : kExitFault;
}

} // namespace

std::unique_ptr<Command> makeMerge()
{
    return std::make_unique<Merge>();
}

} // namespace tavrino::cli
