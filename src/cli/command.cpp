/*
 * Turns the words of a command line into the run of one command and its exit status. runCli()
 * answers help and version itself, and otherwise finds the command by the first word and hands the
 * remaining words to Command::run(). That parses them against the option names the command
 * declares, answers --help, warns about an unknown time zone and only then calls execute().
 * Results go to the output stream, complaints to the error stream.
 */
#include "command.h"

#include "commands.h"
#include "cli/report/formats.h"
#include "localzone.h"

#include <cstdint>

#ifndef TAVRINO_VERSION
// Used when the build defines no version, so that --version still has something to print.
#define TAVRINO_VERSION "unknown"
#endif

namespace tavrino::cli {

namespace {

constexpr std::string_view kProgram = "tavrino-cli";

// Sorts the words, left to right, into positional ones, flags and values. The first wrong word
// ends it with `error` set and no result. Options may stand before, between or after the
// positional words.
std::optional<Arguments> parse(const std::vector<std::string>& words,
                               const std::set<std::string>& valueOptions,
                               const std::set<std::string>& flagOptions, std::string& error)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is an argument and no option. After "--" even "-old.job" is taken as one,
        // which is how such a name can be given.
        if (optionsEnded || word == "-" || !word.starts_with("-")) {
            arguments.positional.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // The parse goes on after this, so an unknown option behind --help is still a usage error.
        if (word == "--help" || word == "-h") {
            arguments.help = true;
            continue;
        }
        if (!word.starts_with("--")) {
            error = "unknown option '" + word + "'";
            return std::nullopt;
        }
        const std::size_t equals = word.find('=');
        // In "--paused=0:20" the sign is at index 8, so the name is the 6 characters from index 2
        // and the value starts at index 9.
        const std::string name =
            word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        // A flag given a value, as in "--allow-future=yes", does not match here and is refused
        // below as unknown unless it is a value option too.
        if (flagOptions.contains(name) && equals == std::string::npos) {
            arguments.flags.insert(name);
            continue;
        }
        if (!valueOptions.contains(name)) {
            error = "unknown option '--" + name + "'";
            return std::nullopt;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like: "--start --stop" gives `start` the
            // value "--stop". Stepping `i` keeps that word from being read again as an option.
            value = words[++i];
        } else {
            error = "the option '--" + name + "' needs a value";
            return std::nullopt;
        }
        if (arguments.values.contains(name)) {
            error = "the option '--" + name + "' is given twice";
            return std::nullopt;
        }
        arguments.values[name] = value;
    }
    return arguments;
}

std::string programHelp()
{
    std::string text = "Usage: tavrino-cli COMMAND [OPTION]... [ARGUMENT]...\n"
                       "A job's time out of its Tavrino logs, without a display.\n\n"
                       "Commands:\n";
    // The column is 10 wide or two more than the longest name: a name of 9 letters makes it 11, so
    // a gap always remains before the summary.
    std::size_t width = 10;
    for (const auto& command : Command::all())
        width = std::max(width, command->name().size() + 2);
    for (const auto& command : Command::all()) {
        std::string name = command->name();
        name.resize(width, ' ');
        text += "  " + name + command->summary() + "\n";
    }
    text += "\n  -h, --help     show this help, or a command's with COMMAND --help\n"
            "  -v, --version  show the version\n\n"
            "Exit status: 0 on success, 1 when a check finds a fault or a command is refused,\n"
            "2 on a usage error. See tavrino-cli(1).\n";
    return text;
}

} // namespace

// Paths and messages quote what the logs and the command line hold: control characters in
// them reach the terminal escaped.
void complain(Streams& streams, std::string_view message)
{
    streams.err << kProgram << ": " << terminalText(message) << '\n';
}

void complainAt(Streams& streams, const std::string& path, std::int64_t line,
                std::string_view message)
{
    streams.err << kProgram << ": " << terminalText(path);
    // Zero stands for a message about the file as a whole, and no line number is printed.
    if (line > 0)
        streams.err << ':' << line;
    streams.err << ": " << terminalText(message) << '\n';
}

int Command::run(const std::vector<std::string>& words, Streams& streams)
{
    std::string error;
    const auto arguments = parse(words, valueOptions(), flagOptions(), error);
    if (!arguments) {
        complain(streams, name() + ": " + error + " (see tavrino-cli " + name() + " --help)");
        return kExitUsage;
    }
    // Answered before execute() can ask for its arguments, so "add --help" works without a job.
    if (arguments->help) {
        streams.out << usage();
        return kExitOk;
    }
    // Every command reads or writes local times; said once, before anything else.
    if (const auto warning = unknownZoneWarning())
        complain(streams, *warning);
    return execute(*arguments, streams);
}

std::vector<std::unique_ptr<Command>> Command::all()
{
    // The order here is the order in the help. Each call builds new command objects, so a command
    // cannot carry state from one call to the next.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(makeReport());
    commands.push_back(makeCheck());
    commands.push_back(makeAdd());
    commands.push_back(makeFix());
    commands.push_back(makeRemove());
    commands.push_back(makeDiscarded());
    commands.push_back(makeMerge());
    commands.push_back(makeMergeDriver());
    for (auto& command : makeRemoteCommands())
        commands.push_back(std::move(command));
    return commands;
}

std::unique_ptr<Command> Command::create(std::string_view name)
{
    for (auto& command : all()) {
        // `command` is a reference to an element of the vector, so the move has to be spelled out:
        // a unique_ptr cannot be copied. The other commands are destroyed with the vector.
        if (command->name() == name)
            return std::move(command);
    }
    return nullptr;
}

int runCli(const std::vector<std::string>& words, Streams& streams)
{
    if (words.empty()) {
        complain(streams, "a command is missing (see tavrino-cli --help)");
        return kExitUsage;
    }
    const std::string& first = words.front();
    // Only the first word is looked at, and what follows it is ignored. A --help behind a
    // command's name is left to Command::run().
    if (first == "--help" || first == "-h" || first == "help") {
        streams.out << programHelp();
        return kExitOk;
    }
    if (first == "--version" || first == "-v") {
        streams.out << kProgram << ' ' << TAVRINO_VERSION << '\n';
        return kExitOk;
    }
    const std::unique_ptr<Command> command = Command::create(first);
    if (command == nullptr) {
        complain(streams, "unknown command '" + first + "' (see tavrino-cli --help)");
        return kExitUsage;
    }
    return command->run({words.begin() + 1, words.end()}, streams);
}

} // namespace tavrino::cli
