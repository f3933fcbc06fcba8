#pragma once

// The file layer's own: a log opened by its walked path, checked to be a plain file and held
// under its lock.

#include "result.h"
#include "sysio.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::joblog {

// How much of a log one read takes.
inline constexpr std::size_t kReadChunk = 1 << 20;
// How long to wait for another copy of the program to let go of a log.
inline constexpr std::chrono::milliseconds kLockPatience{2000};

// What a system error of an open reads as, a refused link (kForeignLinkError) among them.
Failure openFailure(int error);

// Walks `path` and opens the file it leads to into `file` (openWalkedPath); 0 or the errno.
int openWalked(FileHandle& file, const std::string& path, int flags);

// Takes a flock lock, waiting a little for another holder rather than freezing the window.
// 0, or the errno (EWOULDBLOCK when the other holder kept it).
int lockFile(int fd, int operation, std::chrono::milliseconds patience = kLockPatience);

// A log must be a plain file: a folder, FIFO or device is refused before anything waits on it.
int checkRegular(int fd, struct stat& info);

bool sameFile(const struct stat& info, dev_t device, ino_t inode);

// Opens an existing log, which must be a regular file, and takes its lock; `info` then tells
// what the log is once locked. 0, or the system error of the step that failed.
// A log rewritten whole is renamed over its name while its lock is held: whoever waited for the
// lock on the old file then opens the name again, so that nothing is written into the old one.
int openLocked(FileHandle& file, const std::string& path, int flags, int lock, struct stat& info,
               std::chrono::milliseconds patience = kLockPatience);

} // namespace tavrino::joblog
