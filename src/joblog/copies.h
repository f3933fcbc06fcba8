#pragma once

// Logs that are one job: the conflict copies that file-syncing tools leave beside a log that
// two machines changed at once, and other copies of a log's history. A log only grows, so a
// copy and its log share their first sessions and differ in the sessions each added since.

#include "blocks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrino::joblog {

// The name that a conflict copy's name was made from, one conflict mark taken off: the name
// (no folder) of the log it is a copy of, which may itself be a copy. Nothing when the name
// carries no conflict mark. The marks are those the syncing tools put before the extension:
//   NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE7.EXT
//   NAME (conflicted copy YYYY-MM-DD).EXT, NAME (WHO's conflicted copy YYYY-MM-DD).EXT
//   NAME (conflicted copy YYYY-MM-DD HHMMSS).EXT
//   NAME_conflict-YYYYMMDD-HHMMSS.EXT
std::optional<std::string> conflictCopyOf(std::string_view fileName);

// Every name a copy's name was made from, nearest first: for a copy of a copy, the copy it was
// made from, then the log. Empty for a name with no conflict mark.
std::vector<std::string> conflictAncestry(std::string_view fileName);

// What makes two session blocks the same session: their start, stop, paused and session lines,
// whatever the totals after them say.
std::string sessionKey(const SessionBlock& block);

// A log as much as tells whether it is a copy of another: its header's path line and its first
// session. Nothing for a file that does not begin with a log's title.
struct LogOpening {
    std::string pathLine;
    std::optional<std::string> firstSession; // its sessionKey
};
Result<std::optional<LogOpening>> readLogOpening(const std::string& path,
                                                 const LocaleTexts& locale);

// How a log was found to be a copy of another.
enum class CopyReason {
    None,     // it is not a copy
    ByName,   // a syncing tool's conflict name, the log it was made from beside it
    ByContent // the same header path line and first session as the log
};

struct PlannedLog {
    std::string path;
    std::size_t original = 0; // the index in the plan of the log it is a copy of, or its own
    CopyReason reason = CopyReason::None;
    bool isCopy() const { return reason != CopyReason::None; }
};

// The logs given, each log followed by its copies; otherwise in the order given. The path of a
// copy by name is compared with its log's as the paths are written, so give them alike (as a
// folder's walk lists them). With `byContent`, the logs that are no copy by name are read as
// far as their first session. A log that cannot be read is no copy.
std::vector<PlannedLog> planCopies(const std::vector<std::string>& logs, const LocaleTexts& locale,
                                   bool byContent = true);

// The conflict copies that stand beside the log at `path` in its folder, by their names alone,
// in name order (copies of copies included).
std::vector<std::string> conflictCopiesBeside(const std::string& path);

// Counts each session once across a log and its copies: the log's sessions first, then each
// copy's, one copy at a time. A session that comes twice in one file counts twice.
class SessionUnion {
public:
    // A new file of the same job begins.
    void beginFile();
    // True when the session is not yet counted: it is then counted.
    bool add(const SessionBlock& block);

private:
    void endFile();
    std::unordered_map<std::string, std::int64_t> counted_;
    std::unordered_map<std::string, std::int64_t> inFile_;
};

// A session as a log holds it, for setting one log against another.
struct CopySession {
    std::string key; // sessionKey
    std::int64_t startLine = 0;
    std::string startText;
    std::string stopText;
    std::string pausedText;
    std::optional<CivilTime> start;
    std::optional<CivilTime> stop;
    std::optional<std::chrono::seconds> paused;
    std::int64_t sessionHours = 0;
    int sessionMinutes = 0;
    SessionBlock block() const;
};

// A copy held against its log.
struct CopyComparison {
    bool samePathLine = false; // the two headers name the same path
    std::int64_t shared = 0;   // sessions both hold
    std::int64_t logSessions = 0;
    std::int64_t copySessions = 0;
    std::vector<CopySession> onlyInCopy; // in the copy's order
    // The copy's lines that are no part of a session block or of the header.
    std::int64_t copyLinesOutside = 0;
};

Result<CopyComparison> compareWithCopy(const std::string& log, const std::string& copy,
                                       const LocaleTexts& locale);

// How many times a log holds each session, by sessionKey.
using SessionCounts = std::unordered_map<std::string, std::int64_t>;
// The same comparison against a log already read: its path line and its sessions' counts.
Result<CopyComparison> compareCopyWith(SessionCounts inLog,
                                       const std::optional<std::string>& logPathLine,
                                       const std::string& copy, const LocaleTexts& locale);
// The header's path line of a log open in `fd`; nothing when it has no second line.
Result<std::optional<std::string>> pathLineFrom(int fd);

} // namespace tavrino::joblog

namespace tavrino::joblog {

// A text as one word of a POSIX shell, quoted only where it needs to be.
std::string shellWord(std::string_view text);
// The command line that takes the sessions of `copies` into `log`.
std::string mergeCommandLine(const std::string& log, const std::vector<std::string>& copies);

} // namespace tavrino::joblog
