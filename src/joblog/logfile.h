#pragma once

// The job log on disk. Every operation opens the file, does its work and closes it again, and
// reports a failure as the number and message the user reads.

#include "fileerror.h"
#include "logformat.h"
#include "loglines.h"
#include "result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace tavrino::joblog {

// True when the name is not empty and a file of that name opens for reading. Never fails and
// never blocks (a FIFO is opened without waiting for a writer).
bool JobFileExists(const std::string& path);

// How the log stood when this program last read or wrote it: the same file, its size, and the
// last bytes before the end an append keeps. A stop takes the log's current total only when
// the log has grown from exactly those bytes.
struct LogMark {
    static constexpr std::size_t kTailKept = 4096;

    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    off_t kept = 0;   // the size once an append's cut at a code 26 near the end is made
    std::string tail; // up to kTailKept bytes just before `kept`
    friend bool operator==(const LogMark&, const LogMark&) = default;
};

struct PickedLog {
    bool created = false; // a new log was made with its header
    JobTotal total;       // the prior total (zero for a new log)
    LogMark mark;
};

// Picks the log at `path`. With no file of that name, a new log is made whole or not at all:
// its header goes into a file not yet visible in the folder, which is flushed and then linked
// to the name (never replacing a file that appeared there meanwhile, which is then read
// instead), and the folder is flushed. An existing log is only read: the prior total from its
// last line that is not empty (priorTotal); an empty file is a job with a total of zero.
// A path that names a folder, FIFO or device fails at once.
Result<PickedLog> pickLog(const std::string& path);

struct SessionParts {
    std::string startStamp;
    std::string stopStamp;
    std::string pausedText;
    std::int64_t sessionHours = 0;
    int sessionMinutes = 0;
};

// What a stop that failed left in the log because it could not take it out again: the bytes
// it meant to write, where they went and how many got there. The next stop of the same
// session settles them before anything else.
struct LeftBehind {
    dev_t device = 0;
    ino_t inode = 0;
    off_t offset = -1;       // the log's size before them; -1 when nothing was left behind
    std::string bytes;       // the session block, after the header when the log was empty
    std::size_t written = 0; // how many of them reached the file
    JobTotal total;          // the total they end with
    bool any() const { return offset >= 0; }
    friend bool operator==(const LeftBehind&, const LeftBehind&) = default;
};

// The program's own number for a part of a block that a failed stop left before other lines.
inline constexpr int kStuckPartFailure = 108;

struct AppendOutcome {
    bool wrote = false;           // the session block is in the log
    bool finishedEarlier = false; // it is the block an earlier, failed stop left whole
    JobTotal total;               // the job's total after the session
    LogMark mark;                 // identity and size; the tail only where a block was written
};

// Ends a session in the log at `path` under an exclusive lock. The log is opened for appending
// (never created) and cut at a code 26 among its last 128 bytes. What an earlier failed stop
// left behind (`left`) is settled first: found whole where it went, it is the session's record
// and nothing more is written; a part of it at the end is removed first; a part with other
// lines after it fails with kStuckPartFailure and nothing is written. Then, when the session
// counts at least a minute, its block is appended with one write, every byte checked, and
// flushed to disk, the header in front when the log is empty. The total it adds to is the one
// read at the pick, unless the log has grown since from the very bytes it held (`seen`) and
// what was added ends with a readable total line: another copy of the program recorded a
// session meanwhile. What the log holds never makes the stop fail. A session under a minute
// reads nothing. On a failure the block is taken out again; where that fails too, `left` says
// what stays in the log.
Result<AppendOutcome> appendSession(const std::string& path, const LogMark& seen,
                                    JobTotal totalWhenSeen, const SessionParts& session,
                                    LeftBehind& left);

// The log as it stands while appendUnderLock holds its lock.
struct HeldLog {
    int fd = -1; // open for reading at any offset (readAt); never closed or moved by the caller
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    JobTotal total; // the job's total as a pick reads it now
};

// Given the log as it stands under the lock, the session blocks to append after it, in order
// (none: nothing is written), or a failure that refuses them all.
using BlocksToAppend = std::function<Result<std::vector<SessionParts>>(const HeldLog&)>;

struct BlocksAppended {
    std::size_t count = 0; // how many blocks were appended
    JobTotal total;        // the job's total after them
    LogMark mark;          // identity and size; the tail only where blocks were written
};

// The program's own number for a block that records no whole minute, which no stop writes.
inline constexpr int kNotASessionFailure = 109;

// How long a command waits for another program to let go of a log: longer than the window,
// which must not freeze, since a command has nothing else to do meanwhile.
inline constexpr std::chrono::milliseconds kCommandLockPatience{30000};

// Appends session blocks to the existing log at `path` under one hold of its exclusive lock:
// the log is read again under the lock (its total as a pick reads it: a log whose last line
// holds no total fails here), `choose` is asked which blocks to append given the log as it now
// stands (it may read the log through HeldLog::fd, and refuse), and those blocks go after it
// exactly as a stop appends one: the cut at a code 26 among the last 128 bytes, the header in
// front when the log is empty, the totals chained from the one read, one write with every byte
// checked, flushed to disk, and taken out again on a failure (where that fails too, `left` says
// what stays). A failure of `choose`, or a block of under a minute, leaves the log untouched.
Result<BlocksAppended> appendUnderLock(const std::string& path, const BlocksToAppend& choose,
                                       LeftBehind& left,
                                       std::chrono::milliseconds patience = kCommandLockPatience);

// Reads an existing log as a pick does, without ever creating one: its prior total and mark.
Result<PickedLog> readLog(const std::string& path);

// Opens an existing log for reading under the pick's shared lock; the caller owns and closes
// the descriptor.
Result<int> openLogForReading(const std::string& path);

// What followed the place where a stop that was cut off began to write its block.
enum class AfterStopFrom {
    Nothing,   // no bytes, or the log is another file now
    TakenBack, // the beginning of that very block: the log is cut back to where it began
    Kept,      // bytes that are not the program's own, left as they are
};

// After a crash or a power cut in the middle of a stop: the stop had begun to write, at
// `stopFrom` in the log at `path` (the file `device` and `inode`), the block whose start and
// stop lines hold these stamps. Bytes after `stopFrom` that are a beginning of that block
// (isStartOfSessionBlock) are taken back: the log is cut to `stopFrom` and flushed to disk,
// under the log's lock. Where the stop first cut a code 26 near the end, the block began a
// little before `stopFrom`, and it is cut back to there. Anything else there is kept.
Result<AfterStopFrom> takeBackUnfinishedBlock(const std::string& path, dev_t device, ino_t inode,
                                              off_t stopFrom, std::string_view startStamp,
                                              std::string_view stopStamp);

// The new text of a log, made from its bytes as they stand under its exclusive lock; nothing to
// leave the log as it is, or a failure that leaves it so too.
using LogRewrite = std::function<Result<std::optional<std::string>>(const std::string& bytes)>;

// The name under which a rewrite keeps the log as it was: the log's own name with "~" after it.
std::string backupPathOf(const std::string& path);

// Rewrites the existing log at `path` whole, the safe way: under the log's exclusive lock the
// new text goes into a new file in the log's folder, with the log's permissions, flushed to disk;
// the log as it was is kept as backupPathOf(path) (a link to it, replacing an older backup);
// then the new file is renamed over the log and the folder is flushed. A link on the path is
// followed: the file it leads to is rewritten, and kept beside it. Any failure leaves the log as
// it was. The backup's path when the log was replaced.
Result<std::optional<std::string>> rewriteLog(const std::string& path, const LogRewrite& rewrite);

} // namespace tavrino::joblog
