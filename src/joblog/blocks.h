#pragma once

// The session blocks of a log, read as a stream of lines (LineReader's rule), one block at a
// time, so that a log of any length is read in constant memory.
//
//   block   := "" | start | stop | paused | session | total      (six lines, in this order)
//   start   := "Start Time: " stamp
//   stop    := "Stop Time:  " stamp
//   stamp   := month " " day ", " year " -- " hh sep mm sep ss " " ("AM" | "PM")
//   paused  := spaces "Time paused: " [DD sep] HH sep MM sep SS
//   session := spaces "Time this session: " spaces N " hours, " spaces MM " minutes"
//   total   := spaces "Total job time:    " ...             (read by parseTotalLine)
//
// Month names are the locale's or the English ones; sep is the locale's time separator or ':'.

#include "calendar.h"
#include "clock/spantext.h"
#include "logformat.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::joblog {

// A local wall time as a stamp writes it, without an offset.
struct CivilTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;
    int hour = 0; // 0..23
    int minute = 0;
    int second = 0;
    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Seconds since 1970-01-01 00:00 of the wall time, as if it were UTC.
std::int64_t civilSeconds(const CivilTime& time);

// What the stamp read before held, kept by the one who reads a log's stamps in turn under one
// locale: a log's stamps mostly share their date, and their month's name, with the stamp
// before. It is worth nothing under another locale.
struct StampMemory {
    std::string dateText; // the date's text, " -- " included
    CivilTime date;
    std::string monthName;
    int month = 0; // of monthName; 0 for none
};

// The stamp's date and time; nothing when it is not a stamp of that form with a real date.
std::optional<CivilTime> parseStamp(std::string_view text, const LocaleTexts& locale);
// The same, what the stamp before held tried first; `memory` then holds this one.
std::optional<CivilTime> parseStamp(std::string_view text, const LocaleTexts& locale,
                                    StampMemory& memory);
// A span text (HH:MM:SS, or DD:HH:MM:SS from a day on) in whole seconds.
std::optional<std::chrono::seconds> parseSpan(std::string_view text, const std::string& separator);

struct SessionBlock {
    std::int64_t startLine = 0; // the line number of its start line, counted from 1
    std::string startText;      // the stamps and the paused text as they stand
    std::string stopText;
    std::string pausedText;
    std::optional<CivilTime> start;
    std::optional<CivilTime> stop;
    std::optional<std::chrono::seconds> paused;
    std::int64_t sessionHours = 0; // from the session line
    int sessionMinutes = 0;
    std::int64_t totalLine = 0;    // the line number of its total line
    std::optional<JobTotal> total; // nothing when the total line holds no readable total

    bool stampsRead() const { return start && stop && paused; }
    std::int64_t workedMinutes() const { return sessionHours * 60 + sessionMinutes; }
};

// The UTF-8 byte-order mark, which an editor may put before the title.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// True when the text opens with the title line (after a byte-order mark, if any) ended by an LF
// alone: a log whose lines were converted to LF line ends.
bool titleThenLineFeed(std::string_view text);

// What stands in the way of reading a log as its header and whole session blocks.
struct LogProblem {
    enum class Kind { Header, Malformed, StrayLine, HiddenText };
    Kind kind = Kind::Malformed;
    std::int64_t line = 0;
    std::string message;
};

// Fed a log's lines in order, hands over each whole session block, and each line that is not
// where the format puts it. Lines that hold nothing between blocks are allowed; a block must
// have its six lines in order, and one whose session line cannot be read is no block.
class BlockReader {
public:
    using BlockHandler = std::function<void(const SessionBlock&)>;
    using ProblemHandler = std::function<void(const LogProblem&)>;

    BlockReader(LocaleTexts locale, BlockHandler onBlock, ProblemHandler onProblem);

    void feedLine(std::string_view line);
    // Ends the text: a block still open is malformed.
    void finish();
    // Goes on as a reader that has just been fed `linesBefore` lines, the last of them an empty
    // line after the header, with the header's title seen or not and its path line: the state of
    // every reader there, whatever came before. A log can so be read in pieces that begin after
    // an empty line, each piece by a reader of its own.
    void resumeAfterEmptyLine(std::int64_t linesBefore, bool sawTitle, std::string headerPath);
    std::int64_t linesRead() const { return lineNumber_; }
    bool sawTitle() const { return sawTitle_; }
    // The header's second line, the path the log was made under; empty without a title.
    const std::string& headerPath() const { return headerPath_; }

private:
    enum class Expect { Stop, Paused, Session, Total };
    void problem(LogProblem::Kind kind, std::int64_t line, std::string message);
    void outsideBlock(std::string_view line);
    void abandonBlock(std::string_view why);

    LocaleTexts locale_;
    StampMemory stamps_; // of locale_'s stamps
    BlockHandler onBlock_;
    ProblemHandler onProblem_;
    std::int64_t lineNumber_ = 0;
    bool sawTitle_ = false;
    std::string headerPath_;
    bool inBlock_ = false;
    bool emptyBefore_ = false;
    Expect expect_ = Expect::Stop;
    SessionBlock block_;
};

// The text a log ends with at a code 26: where it stands and whether anything but further
// code 26 characters follows it, which no reading of the log ever sees.
struct EndOfTextMark {
    bool found = false;
    std::int64_t line = 0; // the line in which it stands
    bool hidesText = false;
    // The total a pick reads from the log's last line (priorTotal), from the same reading.
    Result<JobTotal> lastTotal = JobTotal{};
    // Not read at all: its first line is not a log's title (only when asked to skip such files).
    bool foreign = false;
    // Of such a file: it opens with the title and an LF alone (titleThenLineFeed).
    bool lineFeedsAlone = false;
};

// Reads the log at `path` under the pick's shared lock, a chunk at a time, feeding `reader`;
// returns where a code 26 ended the text, and the log's prior total. A failure of the file
// system is the file layer's.
// With `skipForeign`, a file whose first line is not a log's title is not read beyond it: a
// folder's other `*.job` files may be large and hold no line ends at all.
Result<EndOfTextMark> readBlocks(const std::string& path, BlockReader& reader,
                                 bool skipForeign = false);
// The same from a log already open (and locked) in `fd`, read from its first byte by offset.
Result<EndOfTextMark> readBlocksFrom(int fd, BlockReader& reader, bool skipForeign = false);
// The same from byte `offset` on, which begins a line: the start of the file, or a line after
// an empty one where `reader` was resumed. `lastLine` is fed the bytes read, after any it was
// fed before.
Result<EndOfTextMark> readBlocksOn(int fd, BlockReader& reader, std::int64_t offset,
                                   LastLineScanner& lastLine);

} // namespace tavrino::joblog
