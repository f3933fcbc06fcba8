// tavrino-cli status, start, pause, restart and stop: the running windows over the session bus.

#include "commands.h"
#include "cli/report/formats.h"
#include "remote/client/busclient.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace tavrino::cli {

namespace {

using remote::BusClient;
using remote::CopyStatus;
using std::chrono::milliseconds;

// The time worked as the copy would show it now: it grows only while the session runs.
std::int64_t workedNow(const CopyStatus& copy, milliseconds at)
{
    // `at` must come from the same clock as readAt. With 60,000 ms read at 5,000, the answer at
    // 8,000 is 63,000; an `at` before the reading adds nothing rather than taking time away.
    std::int64_t worked = copy.workedMilliseconds;
    if (copy.state == "running")
        worked += std::max<std::int64_t>(0, (at - copy.readAt).count());
    return worked;
}

std::int64_t pausedNow(const CopyStatus& copy, milliseconds at)
{
    std::int64_t paused = copy.pausedMilliseconds;
    // The counterpart of workedNow(): the two states exclude each other, so at most one of the two
    // times grows for a copy.
    if (copy.state == "paused")
        paused += std::max<std::int64_t>(0, (at - copy.readAt).count());
    return paused;
}

// Hours and minutes, "1:05".
std::string hoursMinutes(std::int64_t ms)
{
    // Part minutes are dropped and hours are not split into days: 3,900,000 ms is 65 minutes,
    // "1:05"; 59,999 ms is "0:00"; 1,500 minutes is "25:00".
    const std::int64_t minutes = ms / 60'000;
    std::string text = std::to_string(minutes / 60) + ':';
    if (minutes % 60 < 10)
        text += '0';
    return text + std::to_string(minutes % 60);
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One copy in a few words: "harbor.job: running, 1:05 worked, 0:03 paused".
std::string shortLine(const CopyStatus& copy, milliseconds at)
{
    if (copy.state == "none")
        return "no job";
    std::string line = baseName(copy.job) + ": " + copy.state;
    // A picked job shows its prior total in place of the session's times.
    if (copy.state == "picked")
        return line + ", prior total " + hoursMinutes(copy.priorTotalMinutes * 60'000);
    return line + ", " + hoursMinutes(workedNow(copy, at)) + " worked, " +
           hoursMinutes(pausedNow(copy, at)) + " paused";
}

std::string longLine(const CopyStatus& copy, milliseconds at)
{
    if (copy.state == "none")
        return "No job is picked (process " + std::to_string(copy.pid) + ").";
    std::string line = copy.job + ": " + copy.state;
    if (copy.state != "picked")
        line += ", " + hoursMinutes(workedNow(copy, at)) + " worked, " +
                hoursMinutes(pausedNow(copy, at)) + " paused";
    return line + ", prior total " + hoursMinutes(copy.priorTotalMinutes * 60'000);
}

std::string textLine(const std::vector<CopyStatus>& copies, milliseconds at)
{
    std::string line;
    // An empty `line` reliably means the first copy, because shortLine() never returns an empty
    // text. With no copies the result is empty.
    for (const CopyStatus& copy : copies)
        line += (line.empty() ? "" : "; ") + shortLine(copy, at);
    return line;
}

std::string jsonLine(const std::vector<CopyStatus>& copies, milliseconds at)
{
    std::string line = "[";
    for (const CopyStatus& copy : copies) {
        // A size above 1 means that an object already follows the bracket, so a comma is due. No
        // copies give "[]".
        if (line.size() > 1)
            line += ", ";
        // Texts go through jsonString(), which supplies their quotes, while numbers are written
        // bare. Whole seconds are cut, not rounded: 1,999 ms gives 1.
        line += "{\"job\": " + jsonString(copy.job) + ", \"state\": " + jsonString(copy.state) +
                ", \"worked_seconds\": " + std::to_string(workedNow(copy, at) / 1000) +
                ", \"paused_seconds\": " + std::to_string(pausedNow(copy, at) / 1000) +
                ", \"prior_total_minutes\": " + std::to_string(copy.priorTotalMinutes) +
                ", \"pid\": " + std::to_string(copy.pid) + "}";
    }
    return line + "]";
}

// The bar's class: the liveliest state among the copies.
std::string barClass(const std::vector<CopyStatus>& copies)
{
    // The outer loop is the order of precedence, so a running copy wins over a paused one that
    // stands before it in the list. Swapping the loops would return the first copy's state
    // instead.
    for (const char* state : {"running", "paused", "picked"}) {
        for (const CopyStatus& copy : copies) {
            if (copy.state == state)
                return state;
        }
    }
    return "none";
}

std::string waybarLine(const std::vector<CopyStatus>& copies, milliseconds at)
{
    std::string tooltip;
    for (const CopyStatus& copy : copies) {
        if (!tooltip.empty())
            tooltip += '\n';
        tooltip += longLine(copy, at);
    }
    // Without copies the text is empty and the class "none", so the tooltip is what tells this
    // from a window without a job, which also has the class "none".
    if (copies.empty())
        tooltip = "Tavrino is not running.";
    const std::string kind = barClass(copies);
    return "{\"text\": " + jsonString(textLine(copies, at)) +
           ", \"tooltip\": " + jsonString(tooltip) + ", \"class\": " + jsonString(kind) +
           ", \"alt\": " + jsonString(kind) + "}";
}

// Every copy's status, the first started first, so that a bar's line keeps its order; a copy
// that goes away meanwhile is left out.
std::vector<CopyStatus> readAll(BusClient& bus)
{
    std::vector<CopyStatus> copies;
    std::string error;
    for (const std::string& name : bus.copies(error)) {
        if (auto copy = bus.status(name, error))
            copies.push_back(std::move(*copy));
    }
    // The follow loop compares whole lines, so a steady order also keeps a mere reshuffle of the
    // names on the bus from printing a new line.
    std::sort(copies.begin(), copies.end(),
              [](const CopyStatus& a, const CopyStatus& b) { return a.pid < b.pid; });
    return copies;
}

// How long until the minutes shown for a running session change; nothing while none runs.
std::optional<milliseconds> untilNextMinute(const std::vector<CopyStatus>& copies, milliseconds at)
{
    std::optional<milliseconds> next;
    for (const CopyStatus& copy : copies) {
        if (copy.state != "running")
            continue;
        // At 125,000 ms worked, 5,000 are past the minute and 55,000 are left. Exactly on a minute
        // the result is a full 60,000, not 0, so the wait does not turn into a busy loop. The
        // shortest wait among the running copies wins.
        const milliseconds left(60'000 - workedNow(copy, at) % 60'000);
        if (!next || left < *next)
            next = left;
    }
    return next;
}

// A copy's change as it told it, into its line of `copies`; false when no copy sent it.
bool apply(const BusClient::Change& change, std::vector<CopyStatus>& copies)
{
    for (CopyStatus& copy : copies) {
        // Changes are matched by the sender's name on the bus. A copy without a known owner is
        // passed over, so it cannot match a change whose sender is empty too.
        if (copy.owner.empty() || copy.owner != change.sender)
            continue;
        // Copied field by field, so that busName, owner and pid stay as readAll() found them.
        // readAt has to move along with the times: with the old one, workedNow() would add time
        // that the new figure already holds.
        const CopyStatus& told = change.properties;
        copy.job = told.job;
        copy.jobFile = told.jobFile;
        copy.state = told.state;
        copy.workedMilliseconds = told.workedMilliseconds;
        copy.pausedMilliseconds = told.pausedMilliseconds;
        copy.priorTotalMinutes = told.priorTotalMinutes;
        copy.readAt = told.readAt;
        return true;
    }
    return false;
}

std::string realPathOf(const std::string& path)
{
    // Given a null buffer, realpath() allocates the result, which must be freed here. It fails for
    // a path that does not exist, and the path then comes back as it was, so a comparison falls
    // back on the plain text.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr)
        return path;
    std::string result(real);
    std::free(real);
    return result;
}

std::string absolutePath(const std::string& path)
{
    if (path.starts_with('/'))
        return realPathOf(path);
    // realpath() would resolve a relative path by itself; putting the folder in front matters when
    // it fails, since the result is then still absolute. getcwd() allocates its answer here, and
    // if it returns null the path stays relative and free() does nothing.
    char* folder = ::getcwd(nullptr, 0);
    std::string full = folder ? std::string(folder) + '/' + path : path;
    std::free(folder);
    return realPathOf(full);
}

// Prints one line for all copies and ends, or with --follow keeps `copies` up to date from the
// changes told and prints whenever the line differs. The chosen format is a function of the copies
// and the time, so the loop is the same for all three.
class Status : public Command {
public:
    std::string name() const override { return "status"; }
    std::string summary() const override { return "each running window's job, state and times"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli status [--format text|json|waybar] [--follow]\n"
               "Each running Tavrino window's job, state (none, picked, running, paused) and\n"
               "the session's times, from the session bus.\n\n"
               "  --format FORMAT  text (one line, the default), json (a list with job, state,\n"
               "                   worked_seconds, paused_seconds, prior_total_minutes, pid) or\n"
               "                   waybar (an object with text, tooltip, class and alt)\n"
               "  --follow         print a line at once, another at every change and once a\n"
               "                   minute while a session runs, until interrupted\n";
    }
    std::set<std::string> valueOptions() const override { return {"format"}; }
    std::set<std::string> flagOptions() const override { return {"follow"}; }

    int execute(const Arguments& arguments, Streams& streams) override
    {
        if (!arguments.positional.empty()) {
            complain(streams, "status: takes no arguments (see tavrino-cli status --help)");
            return kExitUsage;
        }
        const auto format = arguments.values.find("format");
        const std::string kind = format == arguments.values.end() ? "text" : format->second;
        // The three formatters share this signature. An unknown format is refused before the bus
        // is touched.
        std::string (*line)(const std::vector<CopyStatus>&, milliseconds) = nullptr;
        if (kind == "text")
            line = textLine;
        else if (kind == "json")
            line = jsonLine;
        else if (kind == "waybar")
            line = waybarLine;
        else {
            complain(streams, "status: --format is text, json or waybar, not '" + kind + "'");
            return kExitUsage;
        }
        const bool follow = arguments.flags.contains("follow");
        std::string whyNot;
        const std::unique_ptr<BusClient> bus = BusClient::connect(whyNot);
        if (!bus) {
            // No session bus: no window can be reached, which is no window running.
            complain(streams, "status: no session bus: " + whyNot);
            // An empty list still gives each format a valid line: an empty one for text, "[]" for
            // json, and an object saying that Tavrino is not running for waybar. Following cannot
            // work without a bus, so there it is a fault.
            if (!follow) {
                streams.out << line({}, remote::bootClockNow()) << '\n';
                return kExitOk;
            }
            return kExitFault;
        }
        // Watching begins before the first read. The other way round, a change that fell between
        // the two would be missed, and the line would stay stale until the next one.
        if (follow && !bus->watch(whyNot)) {
            complain(streams, "status: the session bus does not tell changes: " + whyNot);
            return kExitFault;
        }
        std::vector<CopyStatus> copies = readAll(*bus);
        streams.out << line(copies, remote::bootClockNow()) << '\n';
        if (!follow)
            return kExitOk;
        // The loop below may wait for long, and a pipe is usually buffered, so a reader would not
        // see the first line yet without this.
        streams.out.flush();
        std::string shown = line(copies, remote::bootClockNow());
        for (;;) {
            bool lost = false;
            // The limit is worked out afresh each round, since a change may have started, paused
            // or removed the copy whose minute was due next.
            const auto changes =
                bus->waitForChanges(untilNextMinute(copies, remote::bootClockNow()), lost);
            if (lost) {
                complain(streams, "status: the session bus went away");
                return kExitFault;
            }
            if (changes.empty()) { // the minute turned
                const std::string next = line(copies, remote::bootClockNow());
                // `shown` is the line last compared, so a wake that alters nothing visible prints
                // nothing. In the json form the seconds count too, so a wake for the minute of a
                // running session normally gives a new line.
                if (next != shown)
                    streams.out << next << '\n';
                shown = next;
            }
            // Each change told on its own line, in the order the copies told them.
            for (const auto& change : changes) {
                // When the set of copies changed, all are read again, as apply() can update an
                // entry but not add or remove one. A change from a sender not in the list is
                // skipped.
                if (change.copiesChanged)
                    copies = readAll(*bus);
                else if (!apply(change, copies))
                    continue;
                const std::string next = line(copies, remote::bootClockNow());
                if (next != shown)
                    streams.out << next << '\n';
                shown = next;
            }
            // One flush for the round, after all its lines. The test that follows is the way out
            // when the output can no longer be written; without it the loop would go on for
            // nobody.
            streams.out.flush();
            if (!streams.out)
                return kExitFault;
        }
    }
};

// start, pause, restart, stop: the window's button, pressed through its own handler.
class Steer : public Command {
public:
    // `command` is the word typed and the start of each complaint, `method` is the name handed to
    // the bus call, and `what` is the phrase that the help texts are built on. Inside the
    // parentheses the names mean the parameters, not the members.
    Steer(std::string command, std::string method, std::string what)
        : command(std::move(command)), method(std::move(method)), what(std::move(what))
    {
    }
    std::string name() const override { return command; }
    std::string summary() const override { return what + " in the running window"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli " + command + " [--job PATH]\n" + what +
               " in the running Tavrino window, as its button does; with several windows\n"
               "running, in the one whose job is PATH.\n\n"
               "Exit status: 0 when the window did it, 1 when it did not (the reason is said).\n";
    }
    std::set<std::string> valueOptions() const override { return {"job"}; }

    int execute(const Arguments& arguments, Streams& streams) override
    {
        if (!arguments.positional.empty()) {
            complain(streams,
                     command + ": takes no arguments (see tavrino-cli " + command + " --help)");
            return kExitUsage;
        }
        std::string whyNot;
        const std::unique_ptr<BusClient> bus = BusClient::connect(whyNot);
        if (!bus) {
            complain(streams,
                     command + ": Tavrino is not running (no session bus: " + whyNot + ").");
            return kExitFault;
        }
        const std::vector<CopyStatus> copies = readAll(*bus);
        // A bus without windows and no bus at all both end in a fault here, unlike in Status,
        // because there is nothing to press.
        if (copies.empty()) {
            complain(streams, command + ": Tavrino is not running.");
            return kExitFault;
        }
        // Points into `copies`, which therefore must outlive the call below and not be changed
        // before it.
        const CopyStatus* target = nullptr;
        if (const auto job = arguments.values.find("job"); job != arguments.values.end()) {
            // Both sides are resolved before they are compared, so a relative path or a symbolic
            // link finds the window that has the same file open under another name. A window
            // without a job file cannot match. The loop does not stop at a match, so of two
            // windows with the same job the one with the higher pid is taken.
            const std::string wanted = absolutePath(job->second);
            for (const CopyStatus& copy : copies) {
                if (!copy.jobFile.empty() && realPathOf(copy.jobFile) == wanted)
                    target = &copy;
            }
            if (target == nullptr) {
                complain(streams, command + ": no running window has the job " + wanted + ".");
                return kExitFault;
            }
        } else if (copies.size() == 1) {
            // A single window is taken whatever its state; if it turns the command down, the
            // reason comes back from call().
            target = &copies.front();
        } else {
            // With several windows the command does not choose by itself. It lists the jobs, and
            // the process number for a window without one, so that the user can name one with
            // --job.
            std::string jobs;
            for (const CopyStatus& copy : copies)
                jobs += "\n  " + (copy.job.empty()
                                      ? "(no job, process " + std::to_string(copy.pid) + ")"
                                      : copy.job);
            complain(streams, command + ": " + std::to_string(copies.size()) +
                                  " windows are running; name one with --job PATH:" + jobs);
            return kExitFault;
        }
        // call() gives a value only on failure, so an empty result is success. The message is
        // passed on after the command's name.
        if (const auto failed = bus->call(target->busName, method)) {
            complain(streams, command + ": " + failed->message);
            return kExitFault;
        }
        return kExitOk;
    }

private:
    std::string command;
    std::string method;
    std::string what;
};

} // namespace

// The four steering commands differ only in their strings and share one execute(). The second
// string must be a method that the window offers under exactly that name, as it goes to the bus
// unchanged; the third must read well both alone and before " in the running window".
std::vector<std::unique_ptr<Command>> makeRemoteCommands()
{
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<Status>());
    commands.push_back(std::make_unique<Steer>("start", "Start", "Starts the session"));
    commands.push_back(std::make_unique<Steer>("pause", "Pause", "Pauses the session"));
    commands.push_back(std::make_unique<Steer>("restart", "Restart", "Restarts a paused session"));
    commands.push_back(std::make_unique<Steer>("stop", "Stop", "Stops and records the session"));
    return commands;
}

} // namespace tavrino::cli
