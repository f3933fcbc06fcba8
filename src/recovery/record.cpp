#include "record.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace tavrino::recovery {

namespace {

using namespace std::chrono;

constexpr std::string_view kTitle = "Tavrino session record";
constexpr char kHex[] = "0123456789ABCDEF";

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
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > largest)
        return std::nullopt;
    return value;
}

// As above with an optional minus sign; "-0" is not a number written here.
std::optional<std::int64_t> parseSigned(std::string_view text)
{
    const bool negative = !text.empty() && text[0] == '-';
    const auto magnitude =
        parseUnsigned(negative ? text.substr(1) : text,
                      static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0));
    if (!magnitude || (negative && *magnitude == 0))
        return std::nullopt;
    if (negative)
        return *magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1
                   ? INT64_MIN
                   : -static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int64_t>(*magnitude);
}

// Takes exactly `digits` decimal digits from the front of `text`.
std::optional<int> takeDigits(std::string_view& text, std::size_t digits)
{
    if (text.size() < digits)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    text.remove_prefix(digits);
    return value;
}

bool takeChar(std::string_view& text, char expected)
{
    if (text.empty() || text[0] != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

// The lines of a record, one by one; a last piece without its line feed is not a line.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next()
    {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }
    bool atEnd() const { return rest_.empty(); }
    // How many bytes of the text the lines read so far take.
    std::size_t consumed(std::string_view text) const { return text.size() - rest_.size(); }

private:
    std::string_view rest_;
};

// A line "key value": the value, when the key is the one expected.
std::optional<std::string_view> valueOf(std::string_view line, std::string_view key)
{
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

// Every moment a record holds lies in these years, so that the span between any two of them, or
// between one and the time of a restore, fits the span arithmetic (nanoseconds hold 292 years).
const Moment kEarliestMoment{sys_days{year{1970} / January / 1}};
const Moment kLatestMoment{sys_days{year{2200} / January / 1}};

std::string checkText(std::uint32_t crc)
{
    std::string text(8, '0');
    for (int digit = 7; digit >= 0; --digit, crc >>= 4)
        text[static_cast<std::size_t>(digit)] = kHex[crc & 15];
    return text;
}

} // namespace

std::uint32_t crc32(std::string_view bytes)
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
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
    auto notAfter = [setBack](Moment earlier, Moment later) {
        return earlier <= later + setBack;
    };
    if (record.clockSetBack < Span{0} || record.clockSetBack > kLatestMoment - kEarliestMoment)
        return false;
    if (!inRange(record.started) || !inRange(record.written) ||
        !notAfter(record.started, record.written))
        return false;
    if (record.paused &&
        (!inRange(record.pausedSince) || !notAfter(record.started, record.pausedSince) ||
         !notAfter(record.pausedSince, record.written)))
        return false;
    // What the time worked and the times away may take between them: each value is checked
    // against what is left before it is taken off, so no sum can overflow.
    Span left = record.written - record.started + setBack;
    if (record.worked < Span{0} || record.worked > left)
        return false;
    left -= record.worked;
    for (const AwaySpan& away : record.away) {
        if (!inRange(away.from) || !inRange(away.to) || !notAfter(record.started, away.from) ||
            !notAfter(away.from, away.to) || !notAfter(away.to, record.written) ||
            away.length < Span{0} || away.length > left)
            return false;
        left -= away.length;
    }
    return true;
}

std::string escapeBytes(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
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
        if (at + 1 < text.size() && text[at + 1] == '\\') {
            bytes.push_back('\\');
            ++at;
            continue;
        }
        if (at + 3 >= text.size() || text[at + 1] != 'x')
            return std::nullopt;
        const int high = hexValue(text[at + 2]);
        const int low = hexValue(text[at + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        at += 3;
    }
    return bytes;
}

std::string stampUtc(Moment moment)
{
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
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59)
        return std::nullopt;
    return Moment{sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} + milliseconds{*ms}};
}

std::string recordText(const Record& record)
{
    std::string text;
    auto line = [&text](std::string_view key, const std::string& value) {
        text.append(key).append(1, ' ').append(value).append(1, '\n');
    };
    text.append(kTitle).append(1, '\n');
    const bool setBack = record.clockSetBack > Span{0};
    line("layout", std::to_string(setBack ? kLayout : 2));
    line("log", escapeBytes(record.logPath));
    line("log-device", std::to_string(static_cast<std::uint64_t>(record.mark.device)));
    line("log-inode", std::to_string(static_cast<std::uint64_t>(record.mark.inode)));
    line("log-size", std::to_string(static_cast<std::int64_t>(record.mark.size)));
    line("prior-total",
         std::to_string(record.priorTotal.hours) + ' ' + std::to_string(record.priorTotal.minutes));
    line("started", stampUtc(record.started));
    line("paused", record.paused ? stampUtc(record.pausedSince) : std::string("no"));
    line("worked-ms", std::to_string(record.worked.count()));
    line("written", stampUtc(record.written));
    if (setBack)
        line("clock-set-back-ms", std::to_string(record.clockSetBack.count()));
    for (const AwaySpan& away : record.away)
        line("away", stampUtc(away.from) + ' ' + stampUtc(away.to) + ' ' +
                         std::to_string(away.length.count()) +
                         (away.cause == AwaySpan::Cause::Asleep ? " asleep"
                          : away.cause == AwaySpan::Cause::Idle ? " idle"
                                                                : ""));
    if (record.stop) {
        line("stop-from", std::to_string(static_cast<std::int64_t>(record.stop->logSizeBefore)));
        line("stop-start-stamp", escapeBytes(record.stop->startStamp));
        line("stop-stop-stamp", escapeBytes(record.stop->stopStamp));
    }
    line("check", checkText(crc32(text)));
    text.append("end\n");
    return text;
}

std::variant<Record, Unreadable> parseRecord(std::string_view text)
{
    if (text.size() > kLongestRecord)
        return Unreadable::Garbled;
    Lines lines(text);
    // A missing line means the writing stopped short; a wrong one, that it is no record.
    auto title = lines.next();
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
    const bool digitsOnly = !layoutText->empty() && (*layoutText)[0] != '0' &&
                            layoutText->find_first_not_of("0123456789") == std::string_view::npos;
    if (!digitsOnly)
        return Unreadable::Garbled;
    const auto layout = parseUnsigned(*layoutText, std::numeric_limits<std::uint64_t>::max());
    if (!layout || *layout > static_cast<std::uint64_t>(kLayout))
        return Unreadable::NewerLayout; // a number too big to hold is newer still

    Record record;
    // Each step reads one line; nothing when the text ends first, false when it is wrong.
    bool truncated = false;
    auto field = [&](std::string_view key) -> std::optional<std::string_view> {
        line = lines.next();
        if (!line) {
            truncated = true;
            return std::nullopt;
        }
        return valueOf(*line, key);
    };
    auto failed = [&] {
        return truncated ? Unreadable::Truncated : Unreadable::Garbled;
    };

    const auto path = field("log");
    const auto pathBytes = path ? unescapeBytes(*path) : std::nullopt;
    if (!pathBytes || pathBytes->empty() || pathBytes->find('\0') != std::string::npos)
        return failed();
    record.logPath = *pathBytes;

    const auto device = field("log-device");
    const auto deviceNumber =
        device ? parseUnsigned(*device, std::numeric_limits<dev_t>::max()) : std::nullopt;
    if (!deviceNumber)
        return failed();
    record.mark.device = static_cast<dev_t>(*deviceNumber);

    const auto inode = field("log-inode");
    const auto inodeNumber =
        inode ? parseUnsigned(*inode, std::numeric_limits<ino_t>::max()) : std::nullopt;
    if (!inodeNumber)
        return failed();
    record.mark.inode = static_cast<ino_t>(*inodeNumber);

    const auto size = field("log-size");
    const auto sizeNumber =
        size ? parseUnsigned(*size, std::numeric_limits<off_t>::max()) : std::nullopt;
    if (!sizeNumber)
        return failed();
    record.mark.size = static_cast<off_t>(*sizeNumber);

    const auto total = field("prior-total");
    if (!total)
        return failed();
    const std::size_t space = total->find(' ');
    const auto hours =
        space == std::string_view::npos ? std::nullopt : parseSigned(total->substr(0, space));
    const auto minutes =
        space == std::string_view::npos ? std::nullopt : parseSigned(total->substr(space + 1));
    if (!hours || !minutes)
        return Unreadable::Garbled;
    record.priorTotal = {*hours, *minutes};

    const auto started = field("started");
    const auto startedAt = started ? parseStampUtc(*started) : std::nullopt;
    if (!startedAt)
        return failed();
    record.started = *startedAt;

    const auto paused = field("paused");
    if (!paused)
        return failed();
    if (*paused != "no") {
        const auto since = parseStampUtc(*paused);
        if (!since)
            return Unreadable::Garbled;
        record.paused = true;
        record.pausedSince = *since;
    }

    const auto worked = field("worked-ms");
    const auto workedMs = worked ? parseUnsigned(*worked, INT64_MAX) : std::nullopt;
    if (!workedMs)
        return failed();
    record.worked = Span{static_cast<std::int64_t>(*workedMs)};

    const auto written = field("written");
    const auto writtenAt = written ? parseStampUtc(*written) : std::nullopt;
    if (!writtenAt)
        return failed();
    record.written = *writtenAt;

    if (*layout >= 3) {
        const auto setBack = field("clock-set-back-ms");
        const auto setBackMs = setBack ? parseUnsigned(*setBack, INT64_MAX) : std::nullopt;
        if (!setBackMs)
            return failed();
        record.clockSetBack = Span{static_cast<std::int64_t>(*setBackMs)};
    }

    line = lines.next();
    if (!line)
        return Unreadable::Truncated;
    while (const auto away = valueOf(*line, "away")) {
        const std::size_t first = away->find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : away->find(' ', first + 1);
        if (second == std::string_view::npos)
            return Unreadable::Garbled;
        const auto from = parseStampUtc(away->substr(0, first));
        const auto to = parseStampUtc(away->substr(first + 1, second - first - 1));
        // The cause is a last word, when it is known.
        const std::size_t third = away->find(' ', second + 1);
        const auto length = parseUnsigned(
            away->substr(second + 1, third == std::string_view::npos ? third : third - second - 1),
            INT64_MAX);
        auto cause = AwaySpan::Cause::Unsaid;
        if (third != std::string_view::npos) {
            const std::string_view word = away->substr(third + 1);
            if (word == "asleep")
                cause = AwaySpan::Cause::Asleep;
            else if (word == "idle")
                cause = AwaySpan::Cause::Idle;
            else
                return Unreadable::Garbled;
        }
        if (!from || !to || !length)
            return Unreadable::Garbled;
        record.away.push_back({*from, *to, Span{static_cast<std::int64_t>(*length)}, cause});
        line = lines.next();
        if (!line)
            return Unreadable::Truncated;
    }
    if (const auto from = valueOf(*line, "stop-from")) {
        const auto before = parseUnsigned(*from, std::numeric_limits<off_t>::max());
        if (!before)
            return Unreadable::Garbled;
        StopUnderWay stop;
        stop.logSizeBefore = static_cast<off_t>(*before);
        const auto start = field("stop-start-stamp");
        const auto startBytes = start ? unescapeBytes(*start) : std::nullopt;
        if (!startBytes || startBytes->empty())
            return failed();
        stop.startStamp = *startBytes;
        const auto stopText = field("stop-stop-stamp");
        const auto stopBytes = stopText ? unescapeBytes(*stopText) : std::nullopt;
        if (!stopBytes || stopBytes->empty())
            return failed();
        stop.stopStamp = *stopBytes;
        record.stop = std::move(stop);
        line = lines.next();
        if (!line)
            return Unreadable::Truncated;
    }
    if (*layout >= 2) {
        // The check covers every byte before its own line.
        const std::size_t checked = lines.consumed(text) - line->size() - 1;
        const auto check = valueOf(*line, "check");
        if (!check || *check != checkText(crc32(text.substr(0, checked))))
            return Unreadable::Garbled;
        line = lines.next();
        if (!line)
            return Unreadable::Truncated;
    }
    if (*line != "end" || !lines.atEnd() || !valuesAgree(record))
        return Unreadable::Garbled;
    return record;
}

bool holdsStoppedBlock(std::string_view logTail, const StopUnderWay& stop)
{
    const std::string lines = "Start Time: " + stop.startStamp + "\r\nStop Time:  ";
    for (std::size_t from = 0;;) {
        const std::size_t found = logTail.find(lines, from);
        if (found == std::string_view::npos)
            return false;
        from = found + 1;
        // A block starts on a line of its own and ends with its total line, whole.
        if (found != 0 && logTail[found - 1] != '\n' && logTail[found - 1] != '\r')
            continue;
        const std::string_view after = logTail.substr(found + lines.size());
        std::size_t at = 0;
        bool whole = true;
        for (int line = 0; line < 4 && whole; ++line) { // the stop's rest, paused, session, total
            const std::size_t end = after.find("\r\n", at);
            whole = end != std::string_view::npos;
            if (whole && line == 3)
                whole = after.substr(at, end - at).find("Total job time:") != std::string::npos;
            at = end + 2;
        }
        if (whole)
            return true;
    }
}

std::optional<Span> workedHeld(std::string_view text)
{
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
