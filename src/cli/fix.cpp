// tavrino-cli fix: every total line of a log made right by its session lines, the rest kept.

#include "commands.h"
#include "joblog/logfile.h"
#include "logedit.h"

namespace tavrino::cli {

namespace {

// The edit runs as a callback of joblog::rewriteLog: it is given the log's bytes and answers with
// a failure, with nothing to leave the file alone, or with the new bytes. What it finds goes into
// two vectors outside it, which execute prints once rewriteLog has returned.
class Fix : public Command {
public:
    std::string name() const override { return "fix"; }
    std::string summary() const override { return "make every total of a log right again"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli fix [--dry-run] [--trust-sessions] JOB\n"
               "Chains the job's totals again from its session lines, as the stops would have,\n"
               "and writes the log again with every total line right and every other byte as\n"
               "it was; prints each total it changed (line, old, new). The log is written under\n"
               "its lock into a new file beside it, flushed, and renamed over it; the log as it\n"
               "was stays as JOB~. Refused while a copy of Tavrino times a session on the job,\n"
               "for a log whose blocks cannot all be read, and for a log whose session lines\n"
               "disagree with their stamps (--trust-sessions takes the session lines as they\n"
               "stand). --dry-run prints the changes and writes nothing.\n";
    }
    std::set<std::string> valueOptions() const override { return {}; }
    std::set<std::string> flagOptions() const override { return {"dry-run", "trust-sessions"}; }
    int execute(const Arguments& arguments, Streams& streams) override;
};

int Fix::execute(const Arguments& arguments, Streams& streams)
{
    if (arguments.positional.size() != 1) {
        complain(streams, std::string("fix: ") +
                              (arguments.positional.empty() ? "the job log is missing"
                                                            : "only one job log can be given") +
                              " (see tavrino-cli fix --help)");
        return kExitUsage;
    }
    const std::string& path = arguments.positional.front();
    const bool dryRun = arguments.flags.contains("dry-run");
    const bool trustSessions = arguments.flags.contains("trust-sessions");
    const LocaleTexts locale = LocaleTexts::fromSystem();
    LocalZone zone;

    // Filled inside the callback but printed only after rewriteLog succeeds, so no total is
    // reported as changed when the write failed.
    std::vector<TotalChange> changes;
    std::vector<Finding> named; // the lines that stand in the way
    const auto rewritten = joblog::rewriteLog(
        path, [&](const std::string& bytes) -> Result<std::optional<std::string>> {
            // Asked before the bytes are parsed, so a session being timed refuses the edit
            // whatever the log holds, and a dry run is refused as well.
            if (auto refusal = refusalWhileTimed(path))
                return *refusal;
            const PlacedLog placed = placeBlocks(bytes, locale, zone);
            // Not lifted by --trust-sessions: the totals are chained from block to block, so one
            // that cannot be read leaves the totals after it without a known base.
            if (!placed.problems.empty()) {
                named = placed.problems;
                return Failure{kRefusedEdit, "its session blocks cannot all be read, so its "
                                             "totals cannot be chained"};
            }
            // Here the sessions can be read but two records of them differ, so the user may choose
            // the session lines with --trust-sessions; without it, the lines that disagree are
            // listed.
            if (!placed.disagreeing.empty() && !trustSessions) {
                named = placed.disagreeing;
                return Failure{kRefusedEdit,
                               "its session lines disagree with their stamps; correct them, or "
                               "give --trust-sessions to chain the totals from the session lines "
                               "as they stand"};
            }
            changes = totalsToChange(bytes, placed.blocks, 0, {});
            // An empty optional means there is nothing to write. The changes are worked out before
            // this test, so a dry run lists the same ones a real run would make.
            if (changes.empty() || dryRun)
                return std::optional<std::string>();
            return std::optional<std::string>(withChanges(bytes, changes));
        });
    // `named` is empty when the refusal came from a running session or the failure from rewriteLog
    // itself; then only the closing message is printed.
    if (!rewritten) {
        for (const Finding& finding : named)
            complainAt(streams, path, finding.line, finding.message);
        complainAt(streams, path, 0, rewritten.failure().message + "; nothing was written");
        return kExitFault;
    }
    for (const TotalChange& change : changes)
        streams.out << path << ':' << change.line << ": " << changeText(change) << '\n';
    // Tested before dryRun, so a dry run on a log with nothing to change says that every total is
    // right. In the last branch the callback returned new bytes, and the value of `rewritten`
    // names the log as it was.
    if (changes.empty())
        streams.out << path << ": every total is right; nothing was written\n";
    else if (dryRun)
        streams.out << path << ": " << changes.size()
                    << (changes.size() == 1 ? " total" : " totals")
                    << " to change; nothing was written (--dry-run)\n";
    else
        streams.out << path << ": " << changes.size()
                    << (changes.size() == 1 ? " total" : " totals")
                    << " changed; the log as it was is " << rewritten.value().value_or("") << '\n';
    // The status is the same whether totals were changed, only listed or already right; a script
    // must read the output to tell these apart.
    return kExitOk;
}

} // namespace

std::unique_ptr<Command> makeFix()
{
    return std::make_unique<Fix>();
}

} // namespace tavrino::cli
