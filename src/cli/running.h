#pragma once

// The sessions that running copies of the window are timing, from their records in the state
// folder: a copy holds the lock beside its record for as long as it runs.

#include "clock/spantext.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrino::cli {

struct RunningSession {
    std::string logPath; // as the copy named it
    Moment started{};
    bool paused = false;
};

// The running or paused sessions on the log that is the file `device`/`inode`, of every copy
// of the program that runs now with its records in `folder`.
std::vector<RunningSession> runningSessionsOn(const std::string& folder, dev_t device, ino_t inode);

// One sentence that names them, for a refusal: "a copy of Tavrino is timing a session on this
// log (started ...)".
std::string runningSentence(const std::vector<RunningSession>& sessions);

} // namespace tavrino::cli
