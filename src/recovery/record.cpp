/*
 * Turns a session record into its text and back, and judges what it reads strictly enough that
 * damaged text is refused, not half believed. Writing goes through recordText, which escapes paths
 * and stamps, adds the lines in a fixed order and closes them with a checksum. Reading goes
 * through parseRecord, which takes the lines one by one and matches them against a table of keys
 * whose readers fill the record; valuesAgree then has the last word. The writer and the table must
 * list the keys in the same order, so a new key needs a change in both. Two helpers work outside
 * that path: one looks for a finished block in a log's bytes, the other salvages the time worked
 * from a text that may be refused.
 */
#include "record.h"

#include "joblog/calendar.h"
#include "joblog/decimal.h"
#include "joblog/logtext.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace tavrino::recovery {

namespace {

using namespace std::chrono;

// Also compared by its beginning in parseRecord, where a text cut inside the title counts as cut
// short.
constexpr std::string_view kTitle = "Tavrino session record";
// Upper case only, and hexValue reads no other: a check or an escape written in lower case is
// refused.
constexpr char kHex[] = "0123456789ABCDEF";

// Gives 12 for 'C', and -1 for whatever is not a digit written here, 'c' included.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decimal digits, no sign, no leading zero, within `largest`.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t largest)
{
    // A lone "0" passes, while "" and "007" do not, so each number has a single spelling.
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // An overflow of 64 bits shows in `error`; `largest` then holds the value to the narrower type
    // it is meant for.
    if (error != std::errc{} || end != text.data() + text.size() || value > largest)
        return std::nullopt;
    return value;
}

// As above with an optional minus sign; "-0" is not a number written here.
std::optional<std::int64_t> parseSigned(std::string_view text)
{
    // The negative side reaches one further than the positive: 9223372036854775808 is allowed
    // after a minus sign only.
    const bool negative = !text.empty() && text[0] == '-';
    const auto magnitude =
        parseUnsigned(negative ? text.substr(1) : text,
                      static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0));
    if (!magnitude || (negative && *magnitude == 0))
        return std::nullopt;
    // The magnitude of INT64_MIN does not fit a signed 64-bit number, so that value is returned
    // directly instead of being cast and negated.
    if (negative)
        return *magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                   ? INT64_MIN
                   : -static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int64_t>(*magnitude);
}

// Takes exactly `digits` decimal digits from the front of `text`.
std::optional<int> takeDigits(std::string_view& text, std::size_t digits)
{
    const auto value = joblog::takeDigits(text, digits, digits);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

bool takeChar(std::string_view& text, char expected)
{
    // On a mismatch nothing is taken from the text.
    if (text.empty() || text[0] != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

// The lines of a record, one by one; a last piece without its line feed is not a line.
class Lines {
public:
    // Only a view is kept, so the text must outlive this object and the lines it hands out.
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next()
    {
        const std::size_t end = rest_.find('\n');
        // The unfinished piece stays in rest_, so atEnd() is false after it.
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }
    // False as well when bytes without a line feed remain, which lets parseRecord refuse anything
    // after the "end" line.
    bool atEnd() const { return rest_.empty(); }
    // How many bytes of the text the lines read so far take.
    std::size_t consumed(std::string_view text) const { return text.size() - rest_.size(); }

private:
    // Always the tail of the text given at the start; consumed() relies on that when it subtracts
    // the sizes.
    std::string_view rest_;
};

// A line "key value": the value, when the key is the one expected.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key)
{
    // The space after the key is part of the match: "log-device 2049" does not answer to "log",
    // since a '-' follows there. The size test comes first so that the character after the key
    // exists.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

// Every moment a record holds lies in these years, so that the span between any two of them, or
// between one and the time of a restore, fits the span arithmetic (nanoseconds hold 292 years).
const Moment kEarliestMoment{sys_days{year{1970} / January / 1}};
// The end is exclusive, so the first instant of 2200 is already out of range.
const Moment kLatestMoment{sys_days{year{2200} / January / 1}};

std::string checkText(std::uint32_t crc)
{
    std::string text(8, '0');
    // Filled from the right, four bits a step, so leading zeros stay: 0x1C becomes "0000001C". The
    // width has to be fixed because the check is compared as text.
    for (int digit = 7; digit >= 0; --digit, crc >>= 4)
        text[static_cast<std::size_t>(digit)] = kHex[crc & 15];
    return text;
}

} // namespace

std::uint32_t crc32(std::string_view bytes)
{
    // Built at the first call and kept; the language makes this initialisation safe when several
    // threads arrive at once.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // The polynomial is in its reflected form, so bits leave at the low end and the shift
            // goes right.
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    // Starting from all ones and inverting at the end belongs to this CRC's convention; changing
    // either would make the checks of records already on disk fail. An empty text gives 0.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ static_cast<unsigned char>(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool valuesAgree(const Record& record)
{
    auto inRange = [](Moment moment) {
        return moment >= kEarliestMoment && moment < kLatestMoment;
    };
    // A wall-clock moment not after another, give or take a clock set back in between.
    const Span setBack = record.clockSetBack + kClockSetBackAllowed;
    // With no set-back on record the allowance is one hour: a start at 09:30 and a writing at
    // 09:00 still agree, a writing at 08:29 does not.
    auto notAfter = [setBack](Moment earlier, Moment later) {
        return earlier <= later + setBack;
    };
    if (record.clockSetBack < Span{0} || record.clockSetBack > kLatestMoment - kEarliestMoment)
        return false;
    if (!inRange(record.started) || !inRange(record.written) ||
        !notAfter(record.started, record.written))
        return false;
    // pausedSince means nothing in a running session, so it is judged only when paused.
    if (record.paused &&
        (!inRange(record.pausedSince) || !notAfter(record.started, record.pausedSince) ||
         !notAfter(record.pausedSince, record.written)))
        return false;
    // What the time worked and the times away may take between them: each value is checked
    // against what is left before it is taken off, so no sum can overflow.
    Span left = record.written - record.started + setBack;
    if (record.worked < Span{0} || record.worked > left)
        return false;
    // For a start at 09:12:05, a writing at 10:02:00 and no set-back, `left` begins as 2995000 +
    // 3600000 = 6595000 ms; 2995000 ms worked leaves 3600000 for all the times away together.
    left -= record.worked;
    for (const AwaySpan& away : record.away) {
        // The length is held against what is left, not against the distance from `from` to `to`,
        // so the two may differ.
        if (!inRange(away.from) || !inRange(away.to) || !notAfter(record.started, away.from) ||
            !notAfter(away.from, away.to) || !notAfter(away.to, record.written) ||
            away.length < Span{0} || away.length > left)
            return false;
        left -= away.length;
    }
    return true;
}

// The result holds printable characters only, with no line feed and no space at either end, so it
// fits on one "key value" line. For example, a space, an 'a' and a line feed become \x20a\x0A.
std::string escapeBytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Where char is signed, bytes above 127 would be negative and the shift below would index
        // outside kHex.
        const auto byte = static_cast<unsigned char>(bytes[at]);
        const bool spaceAtAnEnd = byte == ' ' && (at == 0 || at + 1 == bytes.size());
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte >= 32 && byte <= 126 && !spaceAtAnEnd) {
            text.push_back(static_cast<char>(byte));
        } else {
            text += "\\x";
            text.push_back(kHex[byte >> 4]);
            text.push_back(kHex[byte & 15]);
        }
    }
    return text;
}

// Undoes escapeBytes but accepts a little more than it writes: \x41 is read as 'A', although the
// writer leaves that letter plain. A raw byte outside 32 to 126 or a broken escape refuses the
// whole text.
std::optional<std::string> unescapeBytes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 32 || byte > 126)
            return std::nullopt;
        if (byte != '\\') {
            bytes.push_back(static_cast<char>(byte));
            continue;
        }
        // Both backslashes are used up here, so the second cannot begin an escape of its own:
        // \\x41 is a backslash followed by the plain text x41.
        if (at + 1 < text.size() && text[at + 1] == '\\') {
            bytes.push_back('\\');
            ++at;
            continue;
        }
        // All three characters after the backslash must exist before any is read; "\x4" at the end
        // of the text is refused.
        if (at + 3 >= text.size() || text[at + 1] != 'x')
            return std::nullopt;
        const int high = hexValue(text[at + 2]);
        const int low = hexValue(text[at + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        // The loop's own step adds the fourth character.
        at += 3;
    }
    return bytes;
}

std::string stampUtc(Moment moment)
{
    // Rounds down, not toward zero, so the time of day is never negative: one millisecond before
    // 1970 is 1969-12-31T23:59:59.999Z.
    const sys_days day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{moment - day};
    std::array<char, 40> text{};
    const int length = std::snprintf(
        text.data(), text.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
        static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
        static_cast<int>(time.subseconds().count()));
    return std::string(text.data(), static_cast<std::size_t>(length));
}

// YYYY-MM-DDTHH:MM:SS.mmmZ, years 0000 to 9999, a real date and time of day.
std::optional<Moment> parseStampUtc(std::string_view text)
{
    // Each call takes its piece off the front of `text`, so the order of these steps is the format
    // itself.
    const auto y = takeDigits(text, 4);
    if (!y || !takeChar(text, '-'))
        return std::nullopt;
    const auto mo = takeDigits(text, 2);
    if (!mo || !takeChar(text, '-'))
        return std::nullopt;
    const auto d = takeDigits(text, 2);
    if (!d || !takeChar(text, 'T'))
        return std::nullopt;
    const auto h = takeDigits(text, 2);
    if (!h || !takeChar(text, ':'))
        return std::nullopt;
    const auto mi = takeDigits(text, 2);
    if (!mi || !takeChar(text, ':'))
        return std::nullopt;
    const auto s = takeDigits(text, 2);
    if (!s || !takeChar(text, '.'))
        return std::nullopt;
    const auto ms = takeDigits(text, 3);
    if (!ms || !takeChar(text, 'Z') || !text.empty())
        return std::nullopt;
    // The date must be known to be real before it is turned into days. A second of 60 is refused,
    // so a leap second cannot be written in a stamp.
    if (!joblog::isRealDate(*y, *mo, *d) || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    return Moment{sys_days{days{joblog::daysFromCivil(*y, *mo, *d)}} + hours{*h} + minutes{*mi} +
                  seconds{*s} + milliseconds{*ms}};
}

// The lines must come in the order of kKeys, because parseRecord does not look for a key anywhere
// but in its place.
std::string recordText(const Record& record)
{
    std::string text;
    auto line = [&text](std::string_view key, const std::string& value) {
        text.append(key).append(1, ' ').append(value).append(1, '\n');
    };
    text.append(kTitle).append(1, '\n');
    // The layout number and the clock-set-back-ms line hang on this one flag, and must: the reader
    // demands the line in layout 3 and refuses it in layout 2.
    const bool setBack = record.clockSetBack > Span{0};
    line("layout", std::to_string(setBack ? kLayout : 2));
    line("log", escapeBytes(record.logPath));
    line("log-device", std::to_string(static_cast<std::uint64_t>(record.mark.device)));
    line("log-inode", std::to_string(static_cast<std::uint64_t>(record.mark.inode)));
    // A negative size would be written but not read back, since readNumber takes no minus sign;
    // only prior-total goes through parseSigned.
    line("log-size", std::to_string(static_cast<std::int64_t>(record.mark.size)));
    line("prior-total",
         std::to_string(record.priorTotal.hours) + ' ' + std::to_string(record.priorTotal.minutes));
    line("started", stampUtc(record.started));
    line("paused", record.paused ? stampUtc(record.pausedSince) : std::string("no"));
    line("worked-ms", std::to_string(record.worked.count()));
    line("written", stampUtc(record.written));
    if (setBack)
        line("clock-set-back-ms", std::to_string(record.clockSetBack.count()));
    // An unknown cause adds nothing, not even a space, since readAway takes a third space as the
    // promise of a cause.
    for (const AwaySpan& away : record.away)
        line("away", stampUtc(away.from) + ' ' + stampUtc(away.to) + ' ' +
                         std::to_string(away.length.count()) +
                         (away.cause == AwaySpan::Cause::Asleep ? " asleep"
                          : away.cause == AwaySpan::Cause::Idle ? " idle"
                                                                : ""));
    // The three lines stand or fall together: once stop-from is there, the reader insists on the
    // other two, and on stamps that are not empty.
    if (record.stop) {
        line("stop-from", std::to_string(static_cast<std::int64_t>(record.stop->logSizeBefore)));
        line("stop-start-stamp", escapeBytes(record.stop->startStamp));
        line("stop-stop-stamp", escapeBytes(record.stop->stopStamp));
    }
    // The sum is taken before this line is appended, so it covers everything up to the line feed
    // before "check". The "end" line lies outside it and is compared literally instead.
    line("check", checkText(crc32(text)));
    text.append("end\n");
    return text;
}

namespace {

// How often a key's line comes, in the place the table gives it.
enum class Occurs {
    Once,
    AnyNumber,  // none or more, one after another
    MaybeOnce,  // none or once
    WithBefore, // exactly once when the key before it came, else never
};

// A reader fills the record from a line's value; false when the value is not one it writes.
// `before` is the text before the line, which the check covers.
using Reader = bool (*)(std::string_view value, std::string_view before, Record& record);

// One row of the table that drives parseRecord: a key's place among the rows is its place in the
// text, and a layout outside firstLayout to lastLayout skips the row.
struct Key {
    std::string_view name;
    Occurs occurs;
    std::uint64_t firstLayout; // the layouts that know it
    std::uint64_t lastLayout;
    Reader read;
};

// A number that fits the record's type for it.
template <typename Number> bool readNumber(std::string_view value, Number& into)
{
    // The bound is the target type's own maximum, so the cast below cannot change the value.
    // `into` keeps its old value on failure.
    const auto number = parseUnsigned(value, std::numeric_limits<Number>::max());
    if (number)
        into = static_cast<Number>(*number);
    return number.has_value();
}

// An escaped text that is not empty.
bool readText(std::string_view value, std::string& into)
{
    // An escape can be well formed and still yield nothing useful, so emptiness is tested on the
    // bytes, after unescaping.
    auto bytes = unescapeBytes(value);
    if (!bytes || bytes->empty())
        return false;
    into = std::move(*bytes);
    return true;
}

bool readStamp(std::string_view value, Moment& into)
{
    const auto moment = parseStampUtc(value);
    if (moment)
        into = *moment;
    return moment.has_value();
}

// No sign is accepted, so a span read from a record is zero or more.
bool readMilliseconds(std::string_view value, Span& into)
{
    std::int64_t ms = 0;
    if (!readNumber(value, ms))
        return false;
    into = Span{ms};
    return true;
}

// "FROM TO LENGTH", then " asleep" or " idle" when the cause is known.
bool readAway(std::string_view value, std::string_view, Record& record)
{
    // In "2024-03-04T12:02:00.000Z 2024-03-04T13:10:00.000Z 4080000 idle" the spaces are found at
    // 24, 49 and 57, which makes the length the 57 - 49 - 1 = 7 characters from 50 on.
    const std::size_t first = value.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : value.find(' ', first + 1);
    if (second == std::string_view::npos)
        return false;
    const std::size_t third = value.find(' ', second + 1);
    AwaySpan away;
    // Everything after the third space must be one of the two words, so a further field is refused
    // here too.
    if (third != std::string_view::npos) {
        const std::string_view cause = value.substr(third + 1);
        if (cause == "asleep")
            away.cause = AwaySpan::Cause::Asleep;
        else if (cause == "idle")
            away.cause = AwaySpan::Cause::Idle;
        else
            return false;
    }
    // Without a cause, npos as the count takes the rest of the value.
    const std::string_view length =
        value.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
    if (!readStamp(value.substr(0, first), away.from) ||
        !readStamp(value.substr(first + 1, second - first - 1), away.to) ||
        !readMilliseconds(length, away.length))
        return false;
    record.away.push_back(away);
    return true;
}

// The keys in the order they are written, after the title and the layout.
constexpr Key kKeys[]{
    {"log", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         // An escape can bring in a NUL byte, which would end the path early wherever it is passed
         // on as a C string.
         return readText(value, record.logPath) && record.logPath.find('\0') == std::string::npos;
     }},
    {"log-device", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readNumber(value, record.mark.device);
     }},
    {"log-inode", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readNumber(value, record.mark.inode);
     }},
    {"log-size", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readNumber(value, record.mark.size);
     }},
    {"prior-total", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         // Split at the first space: "8 3" gives 8 and 3, while "8 3 1" leaves "3 1", which
         // parseSigned refuses.
         const std::size_t space = value.find(' ');
         if (space == std::string_view::npos)
             return false;
         const auto hours = parseSigned(value.substr(0, space));
         const auto minutes = parseSigned(value.substr(space + 1));
         if (!hours || !minutes)
             return false;
         record.priorTotal = {*hours, *minutes};
         return true;
     }},
    {"started", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readStamp(value, record.started);
     }},
    {"paused", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         // Whatever is not exactly "no" has to be a stamp, so "yes" makes the record garbled.
         record.paused = value != "no";
         return !record.paused || readStamp(value, record.pausedSince);
     }},
    {"worked-ms", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readMilliseconds(value, record.worked);
     }},
    {"written", Occurs::Once, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readStamp(value, record.written);
     }},
    {"clock-set-back-ms", Occurs::Once, 3, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return readMilliseconds(value, record.clockSetBack);
     }},
    {"away", Occurs::AnyNumber, 1, kLayout, readAway},
    {"stop-from", Occurs::MaybeOnce, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         // Made before the number is read, because the readers of the two stamps write into it.
         record.stop.emplace();
         return readNumber(value, record.stop->logSizeBefore);
     }},
    {"stop-start-stamp", Occurs::WithBefore, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return record.stop && readText(value, record.stop->startStamp);
     }},
    {"stop-stop-stamp", Occurs::WithBefore, 1, kLayout,
     [](std::string_view value, std::string_view, Record& record) {
         return record.stop && readText(value, record.stop->stopStamp);
     }},
    {"check", Occurs::Once, 2, kLayout,
     [](std::string_view value, std::string_view before, Record&) {
         // Compared as text, so the value must have exactly eight upper-case digits.
         return value == checkText(crc32(before));
     }},
};

} // namespace

// Goes through the text once, row by row of kKeys, holding one line in hand. A line that fits no
// row it meets ends up refused, so unknown, repeated or misplaced keys all make the text garbled.
std::variant<Record, Unreadable> parseRecord(std::string_view text)
{
    // Store reads one byte more than this limit from a file, so a longer file is seen here as too
    // long and not as cut short.
    if (text.size() > kLongestRecord)
        return Unreadable::Garbled;
    // The first fault decides: a line that is wrong means the text is no record, and a text that
    // ends before its "end" line, with every line until then right, that its writing stopped
    // short. What follows the last line feed is not a line and is not read.
    Lines lines(text);
    const auto title = lines.next();
    // Without a line feed only a beginning of the title will do: "Tavrino ses" was cut short,
    // "Tavrino set" is garbled. An empty text counts as cut short.
    if (!title)
        return text.empty() || kTitle.substr(0, text.size()) == text ? Unreadable::Truncated
                                                                     : Unreadable::Garbled;
    if (*title != kTitle)
        return Unreadable::Garbled;

    auto line = lines.next();
    if (!line)
        return Unreadable::Truncated;
    const auto layoutText = valueOf(*line, "layout");
    if (!layoutText)
        return Unreadable::Garbled;
    // Tested apart from parseUnsigned, whose failure would not tell bad characters from too many
    // digits: 99999999999999999999 passes here, fails there and so counts as a newer layout.
    // Layout 0 is garbled.
    const bool digitsOnly = !layoutText->empty() && (*layoutText)[0] != '0' &&
                            layoutText->find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly)
        return Unreadable::Garbled;
    const auto layout = parseUnsigned(*layoutText, std::numeric_limits<std::uint64_t>::max());
    if (!layout || *layout > static_cast<std::uint64_t>(kLayout))
        return Unreadable::NewerLayout; // a number too big to hold is newer still

    Record record;
    line = lines.next();
    bool keyBeforeCame = false;
    for (const Key& key : kKeys) {
        if (*layout < key.firstLayout || *layout > key.lastLayout)
            continue;
        // Skipping leaves keyBeforeCame false, so without stop-from both stamp rows are passed
        // over, one after the other, and the line in hand goes to "check".
        if (key.occurs == Occurs::WithBefore && !keyBeforeCame)
            continue;
        bool came = false;
        // Runs once for most rows; for AnyNumber it goes on until a line with another key turns
        // up.
        while (!came || key.occurs == Occurs::AnyNumber) {
            // Cut short even when this key is optional, since the "end" line at least is still to
            // come.
            if (!line)
                return Unreadable::Truncated;
            const auto value = valueOf(*line, key.name);
            // Not yet a fault: the line stays in hand for the next row, and the test after the
            // loop decides whether this key could be absent.
            if (!value)
                break;
            // Where this line begins: the bytes read so far, less the line and its line feed.
            // After the title (23 bytes) and "layout 2" (9 bytes), a line "log /a" ends at 39, and
            // 39 - 6 - 1 = 32.
            const std::size_t lineAt = lines.consumed(text) - line->size() - 1;
            if (!key.read(*value, text.substr(0, lineAt), record))
                return Unreadable::Garbled;
            came = true;
            line = lines.next();
        }
        if (!came && (key.occurs == Occurs::Once || key.occurs == Occurs::WithBefore))
            return Unreadable::Garbled;
        keyBeforeCame = came;
    }
    if (!line)
        return Unreadable::Truncated;
    // The values are judged last, when every field has been filled; a text with a correct check is
    // still refused if they disagree.
    if (*line != "end" || !lines.atEnd() || !valuesAgree(record))
        return Unreadable::Garbled;
    return record;
}

bool holdsStoppedBlock(std::string_view logTail, const StopUnderWay& stop)
{
    // The start stamp must be followed at once by the line end and the stop label, so a longer
    // stamp that merely begins the same does not match. What follows the stop label is left open.
    const std::string lines = std::string(joblog::kStartLabel) + stop.startStamp + "\r\n" +
                              std::string(joblog::kStopLabel);
    for (std::size_t from = 0;;) {
        const std::size_t found = logTail.find(lines, from);
        if (found == std::string_view::npos)
            return false;
        // Moves on by one byte, so that a match turned down below does not end the search and a
        // later block can still be found.
        from = found + 1;
        // A block starts on a line of its own and ends with its total line, whole.
        if (found != 0 && logTail[found - 1] != '\n' && logTail[found - 1] != '\r')
            continue;
        const std::string_view after = logTail.substr(found + lines.size());
        std::size_t at = 0;
        bool whole = true;
        // Each of the four must have its line end: a block whose writing stopped inside the total
        // line is not whole.
        for (int line = 0; line < 4 && whole; ++line) { // the stop's rest, paused, session, total
            const std::size_t end = after.find("\r\n", at);
            whole = end != std::string_view::npos;
            // Only the last of the four lines is checked for its label; the ones between are
            // merely counted.
            if (whole && line == 3)
                whole = after.substr(at, end - at).find(joblog::labelWord(joblog::kTotalLabel)) !=
                        std::string::npos;
            // When no line end was found this wraps to a meaningless position, but `whole` is
            // false then and the loop ends before using it.
            at = end + 2;
        }
        if (whole)
            return true;
    }
}

// Reads none of the other lines and asks for no title, check or end, so it can work on a text
// parseRecord refused. The first worked-ms line decides, even when its number cannot be read.
std::optional<Span> workedHeld(std::string_view text)
{
    // A last line cut off by the end of the text or by this limit is passed over, so a number
    // missing its last digits is not reported as the time worked.
    Lines lines(text.substr(0, kLongestRecord));
    while (const auto line = lines.next()) {
        if (const auto worked = valueOf(*line, "worked-ms")) {
            const auto ms = parseUnsigned(*worked, INT64_MAX);
            return ms ? std::optional<Span>(Span{static_cast<std::int64_t>(*ms)}) : std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace tavrino::recovery
