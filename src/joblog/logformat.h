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

#include "logtext.h"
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

// The three header lines of a new log, each with its line end. A code 26 or a CR in the path
// is written as '?', so that the path is one line and the text goes on after it.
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
// A block's total line, without its line end.
std::string totalLine(const JobTotal& total);

// The program's own numbers for a last line that holds no job total.
inline constexpr int kConversionFailure = 106; // "'%s' is not a valid integer value"
inline constexpr int kNotATotalFailure = 107;  // a session line where the total should be

// What a line begins with, after its indent, when it is a session line; such a line is never
// read as a total.
inline constexpr std::string_view kSessionLabel = labelWord(kSessionLineLabel);

// The job's total as a total line holds it. An empty line is a total of zero. A line whose
// text from column 40 on reads `spaces digits " hours, " spaces digits " minutes"` gives those
// numbers, so totals wider than five digits read back; any other line is read by its fixed
// columns (parseTotalColumns). A line that begins with the session line's label fails with
// kNotATotalFailure: its numbers are one session's, not the job's. Anything else that holds
// no readable total fails with "'%s' is not a valid integer value" (kConversionFailure), the
// failing field's text in place of %s.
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

    // With `longestLine`, a longer line is handed over as its first `longestLine` bytes, the
    // rest passed over, so that a file without line ends cannot exhaust memory.
    explicit LineReader(LineHandler onLine, std::size_t longestLine = std::string::npos);
    // Feeds the next bytes; returns false once the text has ended (a code 26 was seen), after
    // which further bytes are ignored.
    bool feed(std::string_view bytes);
    // Ends the input: hands over a last line that has no line end.
    void finish();
    bool ended() const { return ended_; }

private:
    void keepPending(std::string_view bytes);
    void handOver(std::string_view line);

    LineHandler onLine_;
    std::size_t longestLine_;
    std::string pending_;
    bool afterCarriageReturn_ = false;
    bool hasPending_ = false;
    bool ended_ = false;
};

// Keeps only the last line that carries something of a text fed in chunks, by the same reading
// rule as LineReader, without handing over every line: it runs at memory speed over logs of any
// length. Empty lines and lines of only spaces and tabs carry nothing, wherever they stand, and
// neither do LFs at the very end of the text (a last line without a line end that holds only
// spaces, tabs and LFs). It also tells whether that line is one of the first three, where a
// log's header stands, and whether the text opens with the title line. A line longer than
// kLongestKeptLine keeps only its first kLongestKeptLine bytes, so that a huge file without line
// ends cannot exhaust memory.
class LastLineScanner {
public:
    static constexpr std::size_t kLongestKeptLine = 1 << 20;
    // The number lastLineNumber() gives every line after the third.
    static constexpr int kAfterHeader = 4;

    bool feed(std::string_view bytes); // false once a code 26 ended the text
    void finish();
    bool ended() const { return ended_; }
    // False for a text with no line that carries something.
    bool hasLine() const { return hasLine_; }
    const std::string& lastLine() const { return last_; }
    // True when the last line was longer than kLongestKeptLine and lastLine() is its beginning.
    bool lastLineCut() const { return lastCut_; }
    // 1, 2 or 3 for one of the first three lines of the text, kAfterHeader for any later one.
    int lastLineNumber() const { return lastNumber_; }
    // True when the first line of the text is exactly the title line of a log's header.
    bool firstLineIsTitle() const;

private:
    void keepInCurrent(std::string_view bytes);
    void keepLast(std::string_view tail, int number);
    void clearCurrent();
    bool currentCarries(std::string_view tail) const;
    void noteFirstLine(std::string_view text);
    void endText();

    std::string current_;
    std::string last_;
    std::string firstLine_; // as much of it as tells whether it is the title line
    bool firstLineDone_ = false;
    bool currentHasText_ = false;     // a byte other than a space, tab or LF
    bool currentHasLineFeed_ = false; // an LF: the line carries it unless it ends the text
    int linesEnded_ = 0;              // counted up to 3
    int lastNumber_ = 0;
    bool hasLine_ = false;
    bool lastCut_ = false;
    bool currentCut_ = false;
    bool afterCarriageReturn_ = false;
    bool ended_ = false;
    bool finished_ = false;
};

// The prior total of a log whose whole text went through `scanner`: read from its last line
// that carries something (parseTotalLine, or the fixed columns alone for a line cut short).
// With no such line, or when that line belongs to the header of a text that opens with the
// title line (the title itself, the path line or the line after it), nothing is recorded yet:
// a total of zero.
Result<JobTotal> priorTotal(const LastLineScanner& scanner);

// True when `bytes`, not empty, are the beginning of what a stop writes for a session block
// whose start and stop lines hold these stamps (after `header`, the header a stop writes first
// into an empty log), up to the whole of it: the lines the stop knows to the byte, then lines of
// the paused, session and total shape, the last perhaps cut short.
bool isStartOfSessionBlock(std::string_view bytes, std::string_view header,
                           std::string_view startStamp, std::string_view stopStamp);

} // namespace tavrino::joblog
