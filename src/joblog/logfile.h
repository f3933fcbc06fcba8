#pragma once

// The job log on disk. Every operation opens the file, does its work and closes it again, and
// reports a failure as the number and message the user reads.

#include "logformat.h"
#include "result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tavrino::joblog {

// The message for a file-layer number: 2, 3, 4, 5, 100, 101, 106, otherwise "I/O error %d".
std::string fileErrorMessage(int code);
// The number the user reads for a system error (errno): ENOENT 2; ENOTDIR, ENAMETOOLONG, ELOOP 3;
// EMFILE, ENFILE 4; EACCES, EPERM, EROFS, EISDIR 5; ENOSPC, EDQUOT 101; others as they are.
int fileErrorCode(int systemError);
// The failure for a system error. An error outside the mapping above reads "I/O error %d" with
// its own number, even where that number is one of the file layer's (EIO is 5, yet no denial).
Failure fileFailure(int systemError);
// "'%s' is not a valid integer value"
Failure conversionFailure(std::string_view text);

// True when the name is not empty and a file of that name opens for reading. Never fails and
// never blocks (a FIFO is opened without waiting for a writer).
bool JobFileExists(const std::string& path);

// Where this program last left a log: the same file, and the size it had. A stop that finds the
// log grown since knows that another copy of the program has recorded a session meanwhile.
struct LogMark {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    friend bool operator==(const LogMark&, const LogMark&) = default;
};

struct PickedLog {
    bool created = false; // a new log was made with its header
    JobTotal total;       // the prior total (zero for a new log)
    LogMark mark;
};

// Picks the log at `path`: creates it with its header when there is no file of that name
// (exclusive create: an existing file is never emptied), otherwise reads the prior total from
// its last line. An empty existing file gets the header appended and a total of zero.
// A path that names a folder, FIFO or device fails at once.
Result<PickedLog> pickLog(const std::string& path);

struct SessionParts {
    std::string startStamp;
    std::string stopStamp;
    std::string pausedText;
    std::int64_t sessionHours = 0;
    int sessionMinutes = 0;
};

struct AppendOutcome {
    bool wrote = false; // a session block was appended
    JobTotal total;     // the job's total after the session
    LogMark mark;
};

// Ends a session in the log at `path` under an exclusive lock. The log is opened for appending
// (never created) and cut at a code 26 among its last 128 bytes; if it is no longer as `seen`
// says, the current total is read back from its last line first, so that a session recorded
// meanwhile by another copy of the program is kept. When the session counts at least a minute,
// the whole block is appended with one write, every byte checked, and flushed to disk. On any
// failure the log is put back to the bytes it held after the cut.
Result<AppendOutcome> appendSession(const std::string& path, const LogMark& seen,
                                    JobTotal totalWhenSeen, const SessionParts& session);

// Reads a log line by line by the reading rule, holding one line at a time.
class LogLineSource {
public:
    static Result<LogLineSource> open(const std::string& path);
    LogLineSource(LogLineSource&& other) noexcept;
    LogLineSource& operator=(LogLineSource&& other) noexcept;
    LogLineSource(const LogLineSource&) = delete;
    LogLineSource& operator=(const LogLineSource&) = delete;
    ~LogLineSource();

    // The next line into `line`; false at the end of the text.
    Result<bool> next(std::string& line);

private:
    explicit LogLineSource(int fd);
    int fd_ = -1;
    std::string buffer_;
    std::size_t offset_ = 0;
    bool atEnd_ = false;
    bool afterCarriageReturn_ = false;
};

} // namespace tavrino::joblog
