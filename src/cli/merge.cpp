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

// A session that a copy holds beyond what the log has; `timed` is empty when its stamps give no
// time, and such a candidate ends up left out.
struct Candidate {
    std::string copy;
    joblog::CopySession session;
    std::optional<TimedSession> timed;
};

// A stretch of UTC seconds already taken, by a session of the log or by one accepted in this run.
// The stop itself is outside it.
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

// The work is done by `choose`, which appendUnderLock calls with the log held: it counts the log's
// sessions, gathers what the copies have beyond them, sorts that by start and returns the blocks
// to append. A failure it returns ends the merge before a block is handed over for writing. What
// it learns on the way goes into the vectors and the map outside it, and is reported after the
// append.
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

    // What the log lacks is decided under the lock that the append holds, so that no other
    // writer can add a session between the test and the write.
    std::vector<std::string> notes;     // what was left out, said once the log is let go
    // Filled in step with `appended`, so that the same index in both speaks of the same session.
    std::vector<std::string> addedFrom; // for each block appended, where it came from
    std::vector<joblog::CopySession> appended;
    std::map<std::string, std::int64_t> leftOut; // by copy
    const auto choose =
        [&](const joblog::HeldLog& held) -> Result<std::vector<joblog::SessionParts>> {
        // The log's sessions, counted, and their times, for the overlaps.
        const auto pathLine = joblog::pathLineFrom(held.fd);
        if (!pathLine)
            return pathLine.failure();
        // A count for each key and not a mere set, so that a session standing twice in a copy and
        // once in the log still lacks one.
        joblog::SessionCounts inLog;
        std::vector<Interval> busy;
        WalkHandlers handlers;
        handlers.onSession = [&](const WalkedSession& walked) {
            ++inLog[joblog::sessionKey(walked.block)];
            // A session without a time is counted above all the same, but it cannot take part in
            // the test for overlaps.
            if (walked.timed)
                busy.push_back({walked.timed->startUtc, walked.timed->stopUtc,
                                log + ':' + std::to_string(walked.block.startLine)});
        };
        if (const auto walked = walkHeldLog(held.fd, locale, zone, handlers); !walked)
            return walked.failure();

        // The copies are only read.
        std::vector<Candidate> candidates;
        std::map<std::string, std::int64_t> taken; // a session that two copies hold, once
        for (const std::string& copy : copies) {
            const auto compared = joblog::compareCopyWith(inLog, pathLine.value(), copy, locale);
            if (!compared)
                return Failure{compared.failure().code, copy + ": " + compared.failure().message};
            // One copy with another header refuses the whole merge, the copies before it included,
            // since nothing has been written yet.
            if (!compared.value().samePathLine && !force)
                return Failure{kExitFault, copy + " is not a copy of " + log +
                                               ": its header names another path (--force takes "
                                               "its sessions all the same)"};
            if (compared.value().copyLinesOutside > 0)
                notes.push_back(copy + ": " + std::to_string(compared.value().copyLinesOutside) +
                                " lines outside any session block are not taken");
            // For each key the copies together give the largest number that one of them lacks in
            // the log, not the sum. If the first copy has a session twice, `taken` becomes 2; if
            // the second has it three times, its first two are skipped (1 and 2 are not above 2)
            // and the third is taken.
            std::map<std::string, std::int64_t> inThisCopy;
            for (const joblog::CopySession& session : compared.value().onlyInCopy) {
                if (++inThisCopy[session.key] <= taken[session.key])
                    continue;
                ++taken[session.key];
                candidates.push_back({copy, session, timeSession(session.block(), zone)});
            }
        }
        // Candidates with a time come first, by their start; those without one go last. The sort
        // is stable, so equal starts keep the order of the copies on the command line and of the
        // sessions within a copy.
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
            // This test has to come first, because the overlap test below reads `timed`.
            if (!candidate.timed) {
                why = "its stamps cannot be read";
            } else if (session.sessionHours * 60 + session.sessionMinutes <= 0) {
                why = "it counts no whole minute";
            } else {
                const auto overlap =
                    std::find_if(busy.begin(), busy.end(), [&](const Interval& other) {
                        // Sessions that merely touch do not overlap: 09:00 to 10:00 and 10:00 to
                        // 11:00 both stand, while a start at 09:59 would clash with the first.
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
            // An accepted session joins the taken times, so a later candidate from another copy
            // that overlaps it is left out too. One that was left out blocks nothing.
            busy.push_back({candidate.timed->startUtc, candidate.timed->stopUtc, where});
            // The stamp and pause texts go over as the copy has them. The copy's own total is not
            // passed on, because the append carries the log's total forward.
            blocks.push_back({session.startText, session.stopText, session.pausedText,
                              session.sessionHours, session.sessionMinutes});
            appended.push_back(session);
            addedFrom.push_back(where);
        }
        return blocks;
    };

    joblog::LeftBehind left;
    // `left` tells, after a failure, whether parts of the new blocks are still in the log; the
    // message below depends on it.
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
    // Nothing to add is a success as well: the count is then 0 and the total is not mentioned.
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
    // Sessions left out decide the status; lines outside any block are noted but do not change it.
    return leftOut.empty() ? kExitOk : kExitFault;
}

} // namespace

std::unique_ptr<Command> makeMerge()
{
    return std::make_unique<Merge>();
}

} // namespace tavrino::cli
