#pragma once

// System calls of this process that fail, or kill it, on one file or folder, where a real disk
// or kernel would rarely oblige: an fsync that fails and then the truncate back, a close that
// fails and then the reopen, a kill after some bytes of a write.
//
// Linking syscallfaults.cpp into a program puts its own open, write, fsync, ftruncate, close,
// link and renameat2 in front of the C library's for the whole process. Nothing changes until a
// test arms a fault; every call then passes through to the C library except the armed ones on
// files whose path starts with the target.

#include <cstddef>
#include <string>

namespace tavrino::test {

enum class Call { Open, OpenTmpFile, Write, Fsync, Ftruncate, Close, Link, Rename, Count };

struct CallFault {
    int skip = 0;  // calls that still succeed first
    int times = 1; // calls that then fail
    int error = 5; // their errno (EIO)
    // Write only: bytes the file still takes before the first failing call.
    std::size_t bytesFirst = 0;
};

// The files faults apply to: a path (the file itself) or a folder with its trailing slash (every
// file in it, a nameless O_TMPFILE file included). Descriptors are matched by the path the
// kernel gives for them, so use a path without symbolic links (a canonical one).
void setFaultTarget(const std::string& pathPrefix);
void armFault(Call call, CallFault fault);
// Raises SIGKILL in the write that takes the target's files past `bytes` bytes in all, after
// writing the bytes up to that count.
void killAfterBytes(std::size_t bytes);
// Disarms everything and forgets the target; the counts stay for callsMade().
void clearFaults();
// How many calls on the target have been made since the target was set.
int callsMade(Call call);

} // namespace tavrino::test
