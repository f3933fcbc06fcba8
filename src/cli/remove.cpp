// tavrino-cli remove: one session block taken out of a log, the totals after it made right.

#include "commands.h"
#include "datewords.h"
#include "joblog/logfile.h"
#include "logedit.h"

#include <algorithm>
#include <cstdio>

namespace tavrino::cli {

namespace {

// Removes one session block from a job log and rewrites the totals that follow it. The arguments
// are checked before the log is touched; then a callback given to rewriteLog parses the bytes,
// picks the block by number or local start time, and returns the new text or a refusal. What the
// callback learns goes into locals of execute captured by reference, and the printing afterwards
// reads them, so it must come after the check that the rewrite succeeded.
std::string wallText(const joblog::CivilTime& time)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

// Hours are not wrapped into days, while minutes and seconds are kept below 60: 3725 seconds gives
// 1:02:05, and 360000 gives 100:00:00.
std::string pausedText(std::chrono::seconds paused)
{
    const auto seconds = paused.count();
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The blocks with their stamps in the order of their starts, as report --by session lists them.
std::vector<std::size_t> byStart(const std::vector<PlacedBlock>& blocks)
{
    // Holds positions in the given list, not blocks, so a session number can be turned back into a
    // place in the file. Blocks without stamps are left out and take up no number.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].timed)
            order.push_back(i);
    }
    // Stable, so that sessions with the same start keep their file order and the numbering does
    // not vary between runs.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return blocks[a].timed->startUtc < blocks[b].timed->startUtc;
    });
    return order;
}

class Remove : public Command {
public:
    std::string name() const override { return "remove"; }
    std::string summary() const override { return "take one session out of a job log"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli remove JOB --session N\n"
               "       tavrino-cli remove JOB --start \"YYYY-MM-DD HH:MM[:SS]\"\n"
               "Takes one session block out of the job log JOB, the Nth as tavrino-cli report\n"
               "--by session JOB numbers them, or the one that started at that local time, and\n"
               "makes every total after it right. The log is written as fix writes it (under\n"
               "its lock, a new file renamed over it, the old log kept as JOB~), and refused\n"
               "as fix is. The removed block is printed, with the add that puts it back.\n";
    }
    std::set<std::string> valueOptions() const override { return {"session", "start"}; }
    int execute(const Arguments& arguments, Streams& streams) override;
};

// Bad arguments end in kExitUsage; a refused or failed rewrite ends in kExitFault.
int Remove::execute(const Arguments& arguments, Streams& streams)
{
    const auto usageError = [&](const std::string& message) {
        complain(streams, "remove: " + message + " (see tavrino-cli remove --help)");
        return kExitUsage;
    };
    if (arguments.positional.size() != 1)
        return usageError(arguments.positional.empty() ? "the job log is missing"
                                                       : "only one job log can be given");
    const bool bySession = arguments.values.contains("session");
    // Equal flags mean that both options were given or neither was; exactly one is needed.
    if (bySession == arguments.values.contains("start"))
        return usageError("give either --session N or --start \"YYYY-MM-DD HH:MM\"");
    std::int64_t number = 0;
    std::optional<joblog::CivilTime> start;
    bool withSeconds = false;
    if (bySession) {
        const std::string& text = arguments.values.at("session");
        // The order of these tests matters: stoll throws on empty text or on a number out of
        // range, so it runs only on 1 to 12 digits, which fit. The last test turns away 0.
        if (text.empty() || text.size() > 12 ||
            text.find_first_not_of("0123456789") != std::string::npos ||
            (number = std::stoll(text)) < 1)
            return usageError("--session takes a number from 1, not '" + text + "'");
    } else {
        const std::string& text = arguments.values.at("start");
        start = parseWallTime(text);
        if (!start)
            return usageError("--start takes a time YYYY-MM-DD HH:MM[:SS], not '" + text + "'");
        // YYYY-MM-DD HH:MM is 16 characters, so longer text that parsed has seconds, and these
        // must then match too.
        withSeconds = text.size() > 16;
    }
    const std::string& path = arguments.positional.front();
    const LocaleTexts locale = LocaleTexts::fromSystem();
    LocalZone zone;

    // Filled by the callback, since a Failure carries one message while each finding has its own
    // line to report.
    std::vector<Finding> named;
    std::vector<TotalChange> changes;
    std::string removed;
    std::optional<PlacedBlock> taken;
    const auto rewritten = joblog::rewriteLog(
        path, [&](const std::string& bytes) -> Result<std::optional<std::string>> {
            if (auto refusal = refusalWhileTimed(path))
                return *refusal;
            const PlacedLog placed = placeBlocks(bytes, locale, zone);
            // One unreadable block anywhere refuses the whole edit, even if it is not the one to
            // be removed.
            if (!placed.problems.empty()) {
                named = placed.problems;
                return Failure{kRefusedEdit, "its session blocks cannot all be read, so the "
                                             "totals after the session cannot be chained"};
            }
            std::optional<std::size_t> which;
            if (bySession) {
                const std::vector<std::size_t> order = byStart(placed.blocks);
                if (number > static_cast<std::int64_t>(order.size()))
                    return Failure{kRefusedEdit, "it lists " + std::to_string(order.size()) +
                                                     " sessions by their start, not " +
                                                     std::to_string(number)};
                // The number counts in start order, but the result is a file position. With starts
                // 09:00, 07:00 and 08:00 in the file, the order is 1, 2, 0, so --session 1 picks
                // the second block.
                which = order[static_cast<std::size_t>(number - 1)];
            } else {
                // The search goes on after a match to find a second one: without seconds, 09:07
                // fits both 09:07:10 and 09:07:50, and guessing could remove the wrong session.
                for (std::size_t i = 0; i < placed.blocks.size(); ++i) {
                    const auto& at = placed.blocks[i].start;
                    if (!at || at->year != start->year || at->month != start->month ||
                        at->day != start->day || at->hour != start->hour ||
                        at->minute != start->minute || (withSeconds && at->second != start->second))
                        continue;
                    if (which)
                        return Failure{kRefusedEdit,
                                       "more than one session started then (lines " +
                                           std::to_string(placed.blocks[*which].startLine) +
                                           " and " + std::to_string(placed.blocks[i].startLine) +
                                           "); give the seconds too, or --session N"};
                    which = i;
                }
                if (!which)
                    return Failure{kRefusedEdit,
                                   "no session started at " + arguments.values.at("start")};
            }
            const PlacedBlock& block = placed.blocks[*which];
            // Copied because placed, which block refers to, is gone once the callback returns.
            taken = block;
            removed = bytes.substr(block.begin, block.end - block.begin);
            // The totals after it chain on from the one before it, as it stands.
            const joblog::JobTotal before =
                *which == 0 ? joblog::JobTotal{}
                            : placed.blocks[*which - 1].total.value_or(joblog::JobTotal{});
            changes = totalsToChange(bytes, placed.blocks, *which + 1, before);
            return std::optional<std::string>(withChanges(bytes, changes, block.begin, block.end));
        });
    if (!rewritten) {
        for (const Finding& finding : named)
            complainAt(streams, path, finding.line, finding.message);
        complainAt(streams, path, 0, rewritten.failure().message + "; nothing was written");
        return kExitFault;
    }
    streams.out << path << ": removed the session of line " << taken->startLine << ":\n";
    std::string shown;
    // Carriage returns go first, so that blank lines ahead of the block become bare line feeds,
    // which the next loop strips.
    for (const char c : removed) {
        if (c != '\r')
            shown.push_back(c);
    }
    while (shown.starts_with('\n'))
        shown.erase(0, 1);
    streams.out << shown;
    if (!shown.empty() && !shown.ends_with('\n'))
        streams.out << '\n';
    // The lines after the block have moved up by its length.
    const std::int64_t moved = taken->totalLine - taken->startLine + 2;
    for (const TotalChange& change : changes)
        streams.out << path << ':' << change.line - moved << ": " << changeText(change) << '\n';
    // The hint needs all three values; if one is absent it is left out rather than printed
    // incomplete.
    if (taken->start && taken->stop && taken->paused)
        streams.out << "To add it back: tavrino-cli add " << shellWord(path) << " --start \""
                    << wallText(*taken->start) << "\" --stop \"" << wallText(*taken->stop)
                    << "\" --paused " << pausedText(*taken->paused) << '\n';
    streams.out << path << ": the log as it was is " << rewritten.value().value_or("") << '\n';
    return kExitOk;
}

} // namespace

// Remove is in the unnamed namespace, so other source files can create it only through this
// function.
std::unique_ptr<Command> makeRemove()
{
    return std::make_unique<Remove>();
}

} // namespace tavrino::cli
