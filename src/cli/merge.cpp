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
    std::string where; // "LOG:LINE", or the copy's session taken in before it
};

joblog::SessionBlock blockOf(const joblog::CopySession& session)
{
    joblog::SessionBlock block;
    block.startLine = session.startLine;
    block.startText = session.startText;
    block.stopText = session.stopText;
    block.pausedText = session.pausedText;
    block.start = session.start;
    block.stop = session.stop;
    block.paused = session.paused;
    block.sessionHours = session.sessionHours;
    block.sessionMinutes = session.sessionMinutes;
    return block;
}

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

    const auto picked = joblog::readLog(log);
    if (!picked) {
        complainAt(streams, log, 0, picked.failure().message + "; nothing was added");
        return kExitFault;
    }

    // What each copy holds that the log lacks; a session that two copies hold, once.
    std::vector<Candidate> candidates;
    std::map<std::string, std::int64_t> taken; // by session, how many times
    std::set<std::string> unread;
    for (const std::string& copy : copies) {
        const auto compared = joblog::compareWithCopy(log, copy, locale);
        if (!compared) {
            complainAt(streams, copy, 0, compared.failure().message + "; nothing taken from it");
            unread.insert(copy);
            continue;
        }
        if (!compared.value().samePathLine && !force) {
            complainAt(streams, copy, 0,
                       "not a copy of " + log +
                           ": its header names another path (--force takes its sessions all "
                           "the same); nothing was added");
            return kExitFault;
        }
        if (compared.value().copyLinesOutside > 0)
            complainAt(streams, copy, 0,
                       std::to_string(compared.value().copyLinesOutside) +
                           " lines outside any session block are not taken");
        std::map<std::string, std::int64_t> inThisCopy;
        for (const joblog::CopySession& session : compared.value().onlyInCopy) {
            const std::string key = joblog::sessionKey(blockOf(session));
            if (++inThisCopy[key] <= taken[key])
                continue;
            ++taken[key];
            candidates.push_back({copy, session, timeSession(blockOf(session), zone)});
        }
    }

    // The log's sessions in time, for the overlaps.
    std::vector<Interval> busy;
    WalkHandlers handlers;
    handlers.onSession = [&](const WalkedSession& walked) {
        if (walked.timed)
            busy.push_back({walked.timed->startUtc, walked.timed->stopUtc,
                            log + ':' + std::to_string(walked.block.startLine)});
    };
    if (const auto walked = walkLog(log, locale, zone, handlers); !walked) {
        complainAt(streams, log, 0, walked.failure().message + "; nothing was added");
        return kExitFault;
    }

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.timed.has_value() != b.timed.has_value())
                             return a.timed.has_value();
                         return a.timed && a.timed->startUtc < b.timed->startUtc;
                     });

    joblog::LogMark mark = picked.value().mark;
    joblog::JobTotal total = picked.value().total;
    std::int64_t added = 0;
    std::map<std::string, std::int64_t> leftOut; // by copy
    for (const Candidate& candidate : candidates) {
        const joblog::CopySession& session = candidate.session;
        const std::string where = candidate.copy + ':' + std::to_string(session.startLine);
        if (!candidate.timed) {
            complainAt(streams, where, 0,
                       "left out: " + copySessionText(session) + ": its stamps cannot be read");
            ++leftOut[candidate.copy];
            continue;
        }
        if (session.sessionHours * 60 + session.sessionMinutes <= 0) {
            complainAt(streams, where, 0,
                       "left out: " + copySessionText(session) + ": it counts no minute");
            ++leftOut[candidate.copy];
            continue;
        }
        const auto overlap = std::find_if(busy.begin(), busy.end(), [&](const Interval& other) {
            return other.start < candidate.timed->stopUtc && candidate.timed->startUtc < other.stop;
        });
        if (overlap != busy.end() && !allowOverlap) {
            complainAt(streams, where, 0,
                       "left out: " + copySessionText(session) + " overlaps the session at " +
                           overlap->where + " (--allow-overlap takes it in)");
            ++leftOut[candidate.copy];
            continue;
        }
        const joblog::SessionParts parts{session.startText, session.stopText, session.pausedText,
                                         session.sessionHours, session.sessionMinutes};
        joblog::LeftBehind left;
        const auto appended = joblog::appendSession(log, mark, total, parts, left);
        if (!appended) {
            complainAt(streams, log, 0,
                       appended.failure().message +
                           (left.any() ? "; part of a session's block could not be taken out of "
                                         "the log again"
                                       : "; the sessions after it were not added"));
            return kExitFault;
        }
        mark = appended.value().mark;
        total = appended.value().total;
        ++added;
        busy.push_back({candidate.timed->startUtc, candidate.timed->stopUtc, where});
        streams.out << log << ": added " << copySessionText(session) << " from " << where << '\n';
    }

    streams.out << log << ": " << added << (added == 1 ? " session" : " sessions") << " added";
    if (added > 0)
        streams.out << "; the job's total is " << total.hours << " hours " << total.minutes
                    << " minutes";
    streams.out << '\n';
    for (const std::string& copy : copies) {
        const auto left = leftOut.find(copy);
        if (unread.contains(copy))
            continue;
        if (left == leftOut.end())
            streams.out << copy << ": the log holds every session of it now; the copy may be "
                        << "removed\n";
        else
            streams.out << copy << ": " << left->second
                        << (left->second == 1 ? " session" : " sessions")
                        << " left out; keep the copy until they are settled\n";
    }
    return !unread.empty() || !leftOut.empty() ? kExitFault : kExitOk;
}

} // namespace

std::unique_ptr<Command> makeMerge()
{
    return std::make_unique<Merge>();
}

} // namespace tavrino::cli
