// tavrino-cli discarded: the sessions closed away with "Close without saving?", kept a while.

#include "recovery/discarded.h"
#include "cli/report/texttable.h"
#include "commands.h"
#include "datewords.h"
#include "recovery/store.h"
#include "walk.h"
namespace tavrino::cli {

namespace {

// Prints what recovery::listDiscarded returns, in the order it returns it. The ID comes first on
// the line because that is what tavrino-cli add --discarded takes. It declares no options of
// either kind, so the base class's empty flagOptions is enough.
class Discarded : public Command {
public:
    std::string name() const override { return "discarded"; }
    std::string summary() const override { return "the sessions closed away, kept 30 days"; }
    std::string usage() const override
    {
        return "Usage: tavrino-cli discarded\n"
               "Lists the sessions that were running or paused when the window was closed with\n"
               "\"Close without saving?\" answered OK, kept for 30 days: one line each, its ID,\n"
               "the job, the start, the time worked and when it was discarded. tavrino-cli add\n"
               "--discarded ID records one as its stop would have.\n";
    }
    std::set<std::string> valueOptions() const override { return {}; }
    int execute(const Arguments& arguments, Streams& streams) override
    {
        if (!arguments.positional.empty()) {
            complain(streams,
                     "discarded: it takes no arguments (see tavrino-cli discarded --help)");
            return kExitUsage;
        }
        const std::string folder = recovery::defaultFolder();
        // systemClock() returns a function, and the second pair of parentheses calls it for whole
        // seconds since the epoch.
        const Moment now{std::chrono::seconds(systemClock()())};
        const recovery::DiscardedList list = recovery::listDiscarded(folder, now);
        // A failure is reported against the folder, with nothing on the output stream. An empty
        // list is no failure: it prints nothing and exits with kExitOk.
        if (list.failure) {
            complainAt(streams, folder, 0, list.failure->message);
            return kExitFault;
        }
        // The time worked is rounded down to whole seconds, so 59.9 seconds shows as 59; both
        // moments are shown in local time.
        for (const recovery::DiscardedSession& session : list.sessions)
            streams.out << session.id << "  " << session.logPath << "  "
                        << localWallTime(session.started) << "  "
                        << hoursMinutesSeconds(
                               std::chrono::floor<std::chrono::seconds>(session.worked).count())
                        << "  " << localWallTime(session.discarded) << '\n';
        return kExitOk;
    }
};

} // namespace

// The class is local to its source file, so other files get the command through this function, a
// new object each call.
std::unique_ptr<Command> makeDiscarded()
{
    return std::make_unique<Discarded>();
}

} // namespace tavrino::cli
