#pragma once

// The sessions that running copies of the program are timing right now, as their records in
// the state folder tell them (store.h): for a command that must not write into a log while a
// copy of the window times a session on it, or that must not record time the window will
// record too when it stops.
//
// A record belongs to a running copy while that copy holds the lock of its companion NAME.lock.
// Whether it does is asked by taking the lock shared without waiting and letting go of it at
// once: a copy that starts up in that very instant and looks for records of copies that ended
// takes such a record for a running copy's, and leaves it for its next start. Only the user's
// own records, in the user's own folder, that nobody else may write to, are believed, as a
// start believes them; unreadable or damaged ones are passed over (a start sets those aside).
// Nothing in the folder is changed, created or removed.

#include "clock/spantext.h"
#include "joblog/result.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tavrino::recovery {

struct LiveSession {
    std::string recordName; // the record's file name in the state folder
    std::string logPath;    // the log the session will be recorded in, as picked
    dev_t logDevice = 0;    // that log's file, as the pick or the last stop left it
    ino_t logInode = 0;
    Moment started{};     // when the session started (wall clock)
    bool paused = false;  // paused now, since `pausedSince`; otherwise running
    Moment pausedSince{}; // meaningful when paused
    Span worked{0};       // the time worked when the record was last written
    Moment written{};     // when that was
};

// The running or paused sessions of every running copy of the user's program, oldest start
// first, from the records in `folder` (defaultFolder() when empty). No folder is no session; a
// folder that cannot be listed fails. The caller's own copy, if it is one, is among them.
Result<std::vector<LiveSession>> liveSessions(const std::string& folder = {});

// True when the session times the log whose file is `device` and `inode`, or whose picked path
// names that file now (a log replaced by an editor's save is the one the stop will write).
bool timesLog(const LiveSession& session, dev_t device, ino_t inode);

} // namespace tavrino::recovery
