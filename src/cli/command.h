#pragma once

// The commands of tavrino-cli: each a subclass of Command, found by its name. Output goes to
// the streams it is given, so that tests run every command in-process.

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFault = 1; // a check found a fault, or a command was refused
inline constexpr int kExitUsage = 2;

struct Streams {
    std::ostream& out;
    std::ostream& err;
};

// GNU-style options: "--name value" or "--name=value" for those that take a value, "--" ends
// the options, and everything else is a positional argument.
struct Arguments {
    std::map<std::string, std::string> values;
    std::set<std::string> flags; // the options given that take no value
    std::vector<std::string> positional;
    bool help = false;
};

class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string summary() const = 0; // one line for the program's --help
    virtual std::string usage() const = 0;   // the command's --help
    // The options that take a value, without their "--".
    virtual std::set<std::string> valueOptions() const = 0;
    // The options that take no value, without their "--".
    virtual std::set<std::string> flagOptions() const { return {}; }
    virtual int execute(const Arguments& arguments, Streams& streams) = 0;

    // Parses `words` (the arguments after the command's name) and runs the command.
    int run(const std::vector<std::string>& words, Streams& streams);

    // A new command of that name, with nothing left over from an earlier run; or nothing.
    static std::unique_ptr<Command> create(std::string_view name);
    static std::vector<std::unique_ptr<Command>> all();
};

// The whole program: `words` are the arguments after the program's name.
int runCli(const std::vector<std::string>& words, Streams& streams);

// "tavrino-cli: " and the message, one line on the error stream.
void complain(Streams& streams, std::string_view message);
// "tavrino-cli: PATH:LINE: message", the line left out when it is 0.
void complainAt(Streams& streams, const std::string& path, std::int64_t line,
                std::string_view message);

} // namespace tavrino::cli
