#pragma once

// The record a running session keeps on disk, so that a restart after a crash, a kill or a
// power cut can bring the session back. A plain text a person can read:
//
//   Tavrino session record
//   layout 2
//   log /home/ana/jobs/Harbor Street.job     the log's path, bytes escaped (below)
//   log-device 2049                          the log as the pick or the last stop left it
//   log-inode 1835009
//   log-size 412
//   prior-total 8 3                          hours and minutes read at the pick
//   started 2024-03-04T09:12:05.000Z         the session's start stamp, UTC
//   paused no                                or: paused 2024-03-04T10:02:00.000Z (since)
//   worked-ms 2995000                        time worked, on the session's own clock
//   written 2024-03-04T10:02:00.000Z         when this record was written, UTC
//   clock-set-back-ms 7200000                layout 3 only: how far the wall clock was set back
//                                            while the session ran (WallClockWatch)
//   away 2024-03-04T12:02:00.000Z 2024-03-04T13:10:00.000Z 4080000 idle
//                                            none or more: a time away from the computer
//                                            while the session ran, from, to, its length in
//                                            milliseconds and, when known, "asleep" or "idle"
//                                            (nobody used it), that waits for the user's answer
//   stop-from 412                            three lines while a stop is under way, or a stop
//   stop-start-stamp March 4, 2024 -- ...    failed and left its block in the log: the log's
//   stop-stop-stamp March 4, 2024 -- ...     size before that block, and the texts of its
//                                            start and stop lines
//   check 1C291CA3                           the CRC-32 of every byte before this line
//   end
//
// A session that saw the wall clock set back is written in layout 3, with the clock-set-back-ms
// line; any other in layout 2, without it, which older copies of the program read too. Layout 1 is
// layout 2 without the check line; it is still read. A record is believed only when its values
// agree with each other (valuesAgree): a damaged or made-up one is not restored. Only the log's
// identity and size are kept of its mark. Every line ends with a line feed. The keys come in this
// order, each once. Numbers are decimal without leading zeros; only the prior total may be negative
// (a hand-edited log). Escaped texts hold the bytes 32 to 126 as they are, except a backslash,
// which is written "\\", and a space at either end; every other byte, and those, as "\xHH"
// (upper-case hex).

#include "clock/awayspan.h"
#include "clock/spantext.h"
#include "joblog/logfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrino::recovery {

inline constexpr int kLayout = 3;
// How far the wall clock may have been set back while a session ran beyond what its record says,
// for the bounds a record's wall-clock moments put on each other and on the time worked, which
// is measured on the boot clock and so goes on as the wall clock steps back. Time services
// correct a running clock by seconds; a record that needs more than this is set aside (kept,
// not restored).
inline constexpr Span kClockSetBackAllowed = std::chrono::hours(1);
// A record is a few hundred bytes; anything much longer is not one.
inline constexpr std::size_t kLongestRecord = 64 * 1024;

// A stop that has begun to write its block: enough to see, after a crash, whether the block
// reached the log.
struct StopUnderWay {
    off_t logSizeBefore = 0;
    std::string startStamp; // the texts after "Start Time: " and "Stop Time:  "
    std::string stopStamp;
    friend bool operator==(const StopUnderWay&, const StopUnderWay&) = default;
};

// The log's device, inode and size, as a mark holds them.
inline joblog::LogMark logIdentity(dev_t device, ino_t inode, off_t size)
{
    joblog::LogMark mark;
    mark.device = device;
    mark.inode = inode;
    mark.size = size;
    return mark;
}

struct Record {
    std::string logPath; // the system's bytes, never empty, no NUL
    joblog::LogMark mark;
    joblog::JobTotal priorTotal;
    Moment started{};
    bool paused = false;
    Moment pausedSince{}; // meaningful when paused
    Span worked{0};       // never negative
    Moment written{};
    Span clockSetBack{0};       // how far the wall clock was set back during the session
    std::vector<AwaySpan> away; // oldest first
    std::optional<StopUnderWay> stop;
    friend bool operator==(const Record&, const Record&) = default;

    // When the session was last seen running: its pause's start if paused, else the writing.
    Moment lastSeenRunning() const { return paused ? pausedSince : written; }
};

enum class Unreadable {
    Truncated,   // a valid beginning that stops before its "end" line
    Garbled,     // anything else that is not a record of this layout
    NewerLayout, // a layout number above the one this program writes
};

std::string recordText(const Record& record);
// A record of this layout or an older one, whole, with its check when it has one, and with values
// that agree with each other; anything else is unreadable.
std::variant<Record, Unreadable> parseRecord(std::string_view text);
// True when the record's values fit together: the start not after the writing, the pause and the
// times away between the two, and the time worked plus the times away not more than the time
// from the start to the writing, each give or take the clock's setting back, as the record says
// it, and kClockSetBackAllowed.
bool valuesAgree(const Record& record);
// The CRC-32 (the polynomial of zip and PNG) of `bytes`.
std::uint32_t crc32(std::string_view bytes);

// The escaping of texts, and the stamps as written in a record.
std::string escapeBytes(std::string_view bytes);
std::optional<std::string> unescapeBytes(std::string_view text);
std::string stampUtc(Moment moment);
std::optional<Moment> parseStampUtc(std::string_view text);

// True when the log's bytes from `stop.logSizeBefore` on (less what a stop may cut at the end
// before it writes) hold a whole block of this session: its start line, a stop line, and the
// paused, session and total lines. The start stamp tells the session; the stop stamp may be an
// earlier one, when a stop that failed left its block and a later stop kept it.
bool holdsStoppedBlock(std::string_view logTail, const StopUnderWay& stop);

// The time worked that a record holds, when its "worked-ms" line can be read, whatever else is
// wrong with it: for telling the user what a record set aside held.
std::optional<Span> workedHeld(std::string_view text);

} // namespace tavrino::recovery
