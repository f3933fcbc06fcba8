#pragma once

// The job log: 8-bit text, CR LF after every line.
//
//   log     := header block*
//   header  := 15 spaces "WORK LOG FOR PROJECT DEFINED BY FILE" | path | ""
//   block   := "" | "Start Time: " stamp | "Stop Time:  " stamp
//            | 20 spaces "Time paused: " span
//            | 20 spaces "Time this session: " N5 " hours, " MM5 " minutes"
//            | 20 spaces "Total job time:    " N5 " hours, " N5 " minutes"
//
// N5 is a number right-justified in five columns (wider numbers are written in full), MM5 the
// same with at least two digits. Only the last line is ever read back: it holds the job's total.

#include "result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavrino::joblog {

inline constexpr char kEndOfText = 26; // Ctrl-Z: the text of a log ends at the first one
inline constexpr std::string_view kLineEnd = "\r\n";

struct JobTotal {
    std::int64_t hours = 0;
    std::int64_t minutes = 0;
    friend bool operator==(const JobTotal&, const JobTotal&) = default;
};

// The total after a session: minutes added, then carried into the hours once.
JobTotal addSession(JobTotal prior, std::int64_t sessionHours, int sessionMinutes);

// The three header lines of a new log, each with its line end.
std::string headerLines(std::string_view path);

// Right-justified in a field of five; a longer number is written in full.
std::string numberField(std::int64_t value, int minimumDigits = 1);

struct SessionRecord {
    std::string startStamp;
    std::string stopStamp;
    std::string pausedText;
    std::int64_t sessionHours = 0;
    int sessionMinutes = 0;
    JobTotal total; // the job's total after this session
};

// The six lines of a session block, each with its line end; the first is the empty line.
std::string sessionBlock(const SessionRecord& record);

// The job's total as the last line of a log holds it. An empty line (a log with no session
// recorded yet) is a total of zero. A line whose text from column 40 on reads
// `spaces digits " hours, " spaces digits " minutes"` gives those numbers, so totals wider than
// five digits read back; any other line is read by its fixed columns (parseTotalColumns).
// Anything that holds no readable total fails with "'%s' is not a valid integer value"
// (code 106), the failing field's text in place of %s.
Result<JobTotal> parseTotalLine(std::string_view lastLine);

// The fixed columns alone: hours in columns 40-44 and minutes in 53-57 (counted from 1), each
// read as a whole number (leading spaces, an optional sign, digits to the field's end, within
// the range of a 32-bit int). A line that ends before column 57 fails.
Result<JobTotal> parseTotalColumns(std::string_view line);

// Splits bytes into lines by the log's reading rule, fed in chunks of any size:
// a line ends at CR, an LF right after that CR belongs to the same line end, a lone LF is an
// ordinary character; the text ends at the first code 26; a last line without a line end is
// still a line, and the line end at the very end adds no empty line after it.
class LineReader {
public:
    using LineHandler = std::function<void(std::string_view line)>;

    explicit LineReader(LineHandler onLine);
    // Feeds the next bytes; returns false once the text has ended (a code 26 was seen), after
    // which further bytes are ignored.
    bool feed(std::string_view bytes);
    // Ends the input: hands over a last line that has no line end.
    void finish();
    bool ended() const { return ended_; }

private:
    LineHandler onLine_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
    bool hasPending_ = false;
    bool ended_ = false;
};

// Keeps only the last line of a text fed in chunks, by the same reading rule as LineReader,
// without handing over every line: it runs at memory speed over logs of any length. A line
// longer than kLongestKeptLine keeps only its first kLongestKeptLine bytes, so that a huge file
// without line ends cannot exhaust memory.
class LastLineScanner {
public:
    static constexpr std::size_t kLongestKeptLine = 1 << 20;

    bool feed(std::string_view bytes); // false once a code 26 ended the text
    void finish();
    bool ended() const { return ended_; }
    bool hasLine() const { return hasLine_; } // false for a text with no line at all
    const std::string& lastLine() const { return last_; }
    // True when the last line was longer than kLongestKeptLine and lastLine() is its beginning.
    bool lastLineCut() const { return lastCut_; }

private:
    void keepInCurrent(std::string_view bytes);
    void endLine(std::string_view tail);
    void endText();

    std::string current_;
    std::string last_;
    bool hasLine_ = false;
    bool lastCut_ = false;
    bool currentCut_ = false;
    bool currentStarted_ = false;
    bool afterCarriageReturn_ = false;
    bool ended_ = false;
    bool finished_ = false;
};

} // namespace tavrino::joblog
