// tavrino-cli check: where a log does not hold together. It never writes.

#include "commands.h"
#include "copynotes.h"
#include "cli/report/formats.h"
#include "overlaps.h"
#include "paths.h"
#include "walk.h"

namespace tavrino::cli {

namespace {

// Each log is walked once for its findings and overlaps, and again only when the overlap finder
// asks for it. Faults go to standard output behind the log's path; notes and logs that cannot be
// read go to standard error. `faults` counts within one log, while `failed` spans the whole run
// and decides the exit status.
class Check : public Command {
public:
    std::string name() const override { return "check"; }
    std::string summary() const override { return "the lines where a log does not hold together"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli check PATH...\n"
               "Reads every session block of the job logs the PATHs name (a folder stands for\n"
               "every *.job file in it and below) and names each line where a log does not\n"
               "hold together: a total that is not the total before it plus its session, a\n"
               "session line that disagrees with its stamps and paused time by a minute or\n"
               "more, two sessions that share time, a malformed block, a line outside the\n"
               "blocks, a Ctrl-Z that hides later text, the header, a last line that holds no\n"
               "total. It also names each conflict copy that a syncing tool left beside a\n"
               "log, with the sessions only the copy holds and the merge that takes them in.\n"
               "It never writes.\n"
               "Exit status 0 when every log holds together and no copy holds a session its\n"
               "log lacks, 1 otherwise.\n";
    }
    std::set<std::string> valueOptions() const override { return {}; }
    int execute(const Arguments& arguments, Streams& streams) override
    {
        if (arguments.positional.empty()) {
            complain(streams, "check: a job log or a folder of them is missing (see tavrino-cli "
                              "check --help)");
            return kExitUsage;
        }
        bool failed = false;
        // `failed` is handed over here and from then on is only ever set to true, so a good log
        // cannot undo what an earlier path brought up.
        const std::vector<std::string> logs = jobLogsIn(arguments.positional, streams, failed);
        const LocaleTexts locale = LocaleTexts::fromSystem();
        LocalZone zone;
        for (const std::string& path : logs) {
            const std::string shownPath = terminalText(path);
            std::int64_t faults = 0;
            WalkHandlers handlers;
            // A note returns before the count, so a log with nothing but notes still ends as one
            // that holds together.
            handlers.onFinding = [&](const Finding& finding) {
                if (finding.kind == Finding::Kind::StampGap) { // a note: nothing is wrong
                    complainAt(streams, path, finding.line, finding.message);
                    return;
                }
                ++faults;
                streams.out << shownPath << ':' << finding.line << ": "
                            << terminalText(finding.message) << '\n';
            };
            // One report counts as one fault, however many earlier lines it names. `more` says
            // that there are others beyond those in `earlier`.
            OverlapFinder overlaps([&](std::int64_t line, const std::vector<std::int64_t>& earlier,
                                       bool more) {
                ++faults;
                streams.out << shownPath << ':' << line << ": the session shares time with the one"
                            << (earlier.size() > 1 || more ? "s at lines " : " at line ");
                for (std::size_t i = 0; i < earlier.size(); ++i) {
                    const bool last = i + 1 == earlier.size();
                    if (i > 0)
                        streams.out << (last && !more ? " and " : ", ");
                    streams.out << earlier[i];
                }
                streams.out << (more ? " and more" : "") << ", so that time counts twice\n";
            });
            handlers.sessionTexts = false; // the lines and times alone
            // The finder gets instants, so a session without them takes no part in the overlap
            // test.
            handlers.onSession = [&](const WalkedSession& session) {
                if (session.timed)
                    overlaps.add(session.block.startLine, session.timed->startUtc,
                                 session.timed->stopUtc);
            };
            const auto walked = walkLog(path, locale, zone, handlers);
            // A log that cannot be read fails the run but does not end it; the logs after it are
            // still checked.
            if (!walked) {
                complainAt(streams, path, 0, walked.failure().message);
                failed = true;
                continue;
            }
            if (overlaps.needsSecondPass()) {
                // The second walk has a handler for sessions alone: with `onFinding` set again,
                // the findings of the first walk would be printed and counted twice. finishAgain()
                // waits until this walk has gone through the whole log, and a walk that fails
                // skips it.
                WalkHandlers again;
                again.onSession = [&](const WalkedSession& session) {
                    if (session.timed)
                        overlaps.addAgain(session.block.startLine, session.timed->startUtc,
                                          session.timed->stopUtc);
                };
                if (const auto reread = walkLog(path, locale, zone, again); !reread) {
                    complainAt(streams, path, 0, reread.failure().message);
                    failed = true;
                    continue;
                }
                overlaps.finishAgain();
            }
            // This leaves `faults` alone, since it tells what was not compared and not that
            // something is wrong.
            if (const std::int64_t unchecked = overlaps.uncheckedOutOfOrder(); unchecked > 0)
                complainAt(streams, path, 0,
                           std::to_string(unchecked) +
                               " sessions stand before earlier ones beyond the first " +
                               std::to_string(OverlapFinder::kMostOutOfOrder) +
                               " that do; those are not checked against the sessions before "
                               "them");
            // The total the window would pick up, by its own reading of the last line.
            const auto& picked = walked.value().lastTotal;
            // `picked` refers into `walked`, so it is good only within this pass of the loop. Its
            // message carries the path without a line number.
            if (!picked) {
                ++faults;
                streams.out << shownPath << ": the log's last line holds no job total: "
                            << terminalText(picked.failure().message) << '\n';
            }
            // Tested this late because the walk, the overlap finder and the missing total all add
            // to the count; the closing line is for a log with none.
            if (faults > 0) {
                failed = true;
                continue;
            }
            const std::int64_t sessions = walked.value().sessions;
            streams.out << shownPath << ": " << sessions
                        << (sessions == 1 ? " session" : " sessions")
                        << ", the log holds together\n";
        }
        // A conflict copy beside a log holds sessions that the log does not count.
        if (checkCopies(logs, locale, streams))
            failed = true;
        // One status covers the whole run: a fault in a single log out of many is enough for
        // kExitFault, and the printed lines tell which log it was.
        return failed ? kExitFault : kExitOk;
    }
};

} // namespace

std::unique_ptr<Command> makeCheck()
{
    return std::make_unique<Check>();
}

} // namespace tavrino::cli
