#pragma once

// The program from its command line to its exit status: `tavrino [JOB]`, --help, --version.

#include "shell/seams.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tavrino {

// What the command line asks for. Either the program runs (with a job to pick once its window
// is up, or none), or it ends at once with `exitStatus` after printing `output` on standard
// output and `errors` on standard error.
struct CommandLine {
    QString job; // a full path, or empty
    // The same path as the system's bytes, which the job is picked by, and the JOB argument
    // as it was given.
    std::string jobFile;
    QString jobName;
    std::optional<int> awayAfterMinutes; // --away-after: ask about idleness of this many minutes
    bool tray = false;                    // --tray: an item in the panel's tray
    std::optional<int> exitStatus;
    QString output;
    QString errors;
};

// Reads the arguments (the program's name first). A relative job path is taken from
// `currentFolder`; a name that exists is taken as it is, and a new name without an extension
// gets ".job", as the chooser gives it. Needs no application object and touches no display.
CommandLine readCommandLine(const QStringList& arguments, const QString& currentFolder);

// The job path for `name` in `currentFolder`: the name itself when it exists, else the path
// the chooser would have returned for it.
QString jobPathFor(const QString& name, const QString& currentFolder);
// The same on the system's bytes, which a name in another encoding than the locale's keeps.
std::string jobFileFor(const std::string& name, const std::string& currentFolder);

// Where the start-up writes and what runs once the window is up and the program's own steps
// are done; the program takes the defaults, tests look at the window there.
struct StartupHooks {
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::function<void()> onceShown;
    // The settings file to read in place of the user's.
    std::optional<std::string> settingsFile;
};

// The whole program: the command line, the application, the windows, the message loop and
// the exit status. `seams` is the world outside the window; main passes the real one.
int runTavrino(int& argc, char** argv, Seams& seams, const StartupHooks& hooks = {});

} // namespace tavrino
