/*
 * Lets the commands treat a job log and its copies as one job. One function orders the logs so
 * that each is followed by its copies and announces them; a counter then filters the sessions
 * while the files are read in that order; a separate check compares each copy with its log and
 * prints what only the copy holds. Both paths get their plan from joblog::planCopies, so a file is
 * taken for a copy by the same rule in each.
 */
#include "copynotes.h"

#include "joblog/logfile.h"
#include "walk.h"

#include <map>
#include <set>

namespace tavrino::cli {

std::string copyReasonText(joblog::CopyReason reason)
{
    switch (reason) {
    case joblog::CopyReason::ByName:
        return " (by its conflict name)";
    case joblog::CopyReason::ByContent:
        return " (the same header and first session)";
    default:
        return {};
    }
}

std::vector<joblog::PlannedLog> planAndSayCopies(const std::vector<std::string>& logs,
                                                 const LocaleTexts& locale, Streams& streams)
{
    std::vector<joblog::PlannedLog> plan = joblog::planCopies(logs, locale);
    for (const joblog::PlannedLog& log : plan) {
        if (log.isCopy())
            complainAt(streams, log.path, 0,
                       "taken for a copy of " + plan[log.original].path +
                           copyReasonText(log.reason) + "; each session is counted once");
    }
    return plan;
}

// Must be called in plan order, before the file's first block: a log's own entry decides whether a
// union is kept, and the entries of its copies go on adding to that same union. Looking one entry
// ahead is enough because copies directly follow their log.
void OnceCounter::beginFile(std::size_t index)
{
    const joblog::PlannedLog& log = plan_[index];
    if (log.isCopy()) {
        if (union_)
            union_->beginFile();
        return;
    }
    const bool hasCopies = index + 1 < plan_.size() && plan_[index + 1].isCopy();
    // Drops the sessions of the previous log, so that equal sessions in two unrelated logs are
    // both counted.
    union_.reset();
    if (hasCopies)
        union_.emplace();
}

bool OnceCounter::counts(const joblog::SessionBlock& block)
{
    return !union_ || union_->add(block);
}

} // namespace tavrino::cli

namespace tavrino::cli {

std::string copySessionText(const joblog::CopySession& session)
{
    // Hours and minutes go in as one number of minutes: 3 hours 15 minutes is passed as 195.
    return session.startText + " to " + session.stopText + ", " +
           hoursAndMinutes(session.sessionHours * 60 + session.sessionMinutes);
}

bool checkCopies(const std::vector<std::string>& logs, const LocaleTexts& locale, Streams& streams)
{
    // The copies beside a log named alone, and the log beside a copy named alone.
    std::vector<std::string> all = logs;
    // Holds every path already in `all`, so a copy that is both named and found beside a log
    // enters the plan once.
    std::set<std::string> given(logs.begin(), logs.end());
    // Walks `logs` and not `all`, which grows inside the loop; files found here are not themselves
    // searched for more copies.
    for (const std::string& path : logs) {
        std::vector<std::string> beside = joblog::conflictCopiesBeside(path);
        const std::size_t slash = path.rfind('/');
        // Keeps the slash: "jobs/a.log" gives "jobs/", and a bare name gives an empty folder, so
        // folder + name is a usable path either way.
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        for (const std::string& name : joblog::conflictAncestry(path.substr(folder.size()))) {
            if (joblog::JobFileExists(folder + name))
                beside.push_back(folder + name);
        }
        for (const std::string& other : beside) {
            if (given.insert(other).second)
                all.push_back(other);
        }
    }
    const std::vector<joblog::PlannedLog> plan = joblog::planCopies(all, locale);
    bool holdsMore = false;
    // Keyed by the log's index in the plan, so one merge command names all the copies of a log
    // that hold more, and the commands come in plan order.
    std::map<std::size_t, std::vector<std::string>> toMerge;
    for (const joblog::PlannedLog& copy : plan) {
        if (!copy.isCopy())
            continue;
        const std::string& log = plan[copy.original].path;
        const auto compared = joblog::compareWithCopy(log, copy.path, locale);
        // A copy that cannot be compared counts as holding more, so the result is not false while
        // its sessions are unknown.
        if (!compared) {
            complainAt(streams, copy.path, 0, compared.failure().message);
            holdsMore = true;
            continue;
        }
        const auto& only = compared.value().onlyInCopy;
        streams.out << copy.path << ": a conflict copy of " << log << copyReasonText(copy.reason);
        if (only.empty()) {
            streams.out << "; it holds no session that the log lacks and may be removed\n";
            continue;
        }
        holdsMore = true;
        toMerge[copy.original].push_back(copy.path);
        streams.out << "; " << only.size()
                    << (only.size() == 1 ? " session only it holds:\n"
                                         : " sessions only it holds:\n");
        for (const joblog::CopySession& session : only)
            streams.out << copy.path << ':' << session.startLine
                        << ": only in the copy: " << copySessionText(session) << '\n';
    }
    for (const auto& [original, copies] : toMerge)
        streams.out << plan[original].path << ": to take the sessions only its copies hold into "
                    << "it, run " << joblog::mergeCommandLine(plan[original].path, copies)
                    << " and then remove the copies\n";
    return holdsMore;
}

} // namespace tavrino::cli
