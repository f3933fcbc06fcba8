/*
 * Turns dates, times, numbers and free text into the forms the report's outputs print, and reads
 * an ISO date back into a day count. Days count from 1970-01-01; isoDate, isoWeek and isoMonth
 * scale them to seconds and leave the calendar work to civilFromSeconds. Where a form has both an
 * append function and one that returns a string, the latter wraps the former. CSV, JSON and
 * iCalendar text is mended to valid UTF-8 before it is escaped, while terminalText uses the same
 * sequence check only to tell control characters from other bytes. Nothing is kept between calls.
 */
#include "formats.h"

#include "joblog/decimal.h"

#include <algorithm>
#include <cstdio>

namespace tavrino::cli {

namespace {

std::string dateText(int year, int month, int day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// The length of the well-formed UTF-8 sequence at the front of `bytes`, 0 for none.
std::size_t utf8Length(std::string_view bytes)
{
    // Through unsigned char, because a plain char may be signed, and 0xE2 would then compare as a
    // negative number.
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    // Read without a check, so `bytes` must not be empty: validUtf8 and terminalText call this
    // only while bytes remain.
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // The range of the second byte. Four leads narrow it: E0 and F0 to refuse overlong forms, ED
    // to refuse the surrogates, F4 to stay within U+10FFFF. Later bytes take the full 80..BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as none, and the loop below may index up to
    // `length`.
    if (bytes.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

} // namespace

joblog::CivilTime civilFromSeconds(std::int64_t seconds)
{
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Division truncates towards zero, so a time before 1970 has to move to the day before: -1
    // gives day 0 and rest -1, which become day -1 and 86399, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Howard Hinnant's civil_from_days.
    const std::int64_t z = days + 719468;
    // An era is 400 years of 146097 days, counted from a 1 March. The negative branch makes the
    // division round down, as above for days.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    // Months run from March here (mp 0), which puts the leap day at the end of the year. So mp 10
    // and 11 are January and February and belong to the next calendar year, hence the 1 added
    // below.
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year),
            static_cast<int>(month),
            static_cast<int>(day),
            static_cast<int>(rest / 3600),
            static_cast<int>(rest / 60 % 60),
            static_cast<int>(rest % 60)};
}

std::string isoDate(std::int64_t days)
{
    const joblog::CivilTime date = civilFromSeconds(days * 86400);
    return dateText(date.year, date.month, date.day);
}

std::string isoWeek(std::int64_t days)
{
    // An ISO week belongs to the year that holds its Thursday. For Friday 2021-01-01 the Thursday
    // is 2020-12-31, 365 days after 1 January, and 365 / 7 + 1 gives "2020-W53".
    const std::int64_t thursday = days - joblog::daysSinceMonday(days) + 3;
    const int year = civilFromSeconds(thursday * 86400).year;
    const std::int64_t week = (thursday - joblog::daysFromCivil(year, 1, 1)) / 7 + 1;
    char text[32];
    std::snprintf(text, sizeof text, "%04d-W%02lld", year, static_cast<long long>(week));
    return text;
}

std::string isoMonth(std::int64_t days)
{
    const joblog::CivilTime date = civilFromSeconds(days * 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", date.year, date.month);
    return text;
}

namespace {

// `value` in `width` decimal digits, with leading zeros; wider values in full. Written into a
// buffer from the right and appended at once: a row holds a dozen of these.
void appendDigits(std::string& out, std::int64_t value, int width)
{
    char digits[48];
    char* const end = digits + sizeof digits;
    char* at = end;
    // Negated as unsigned, since the smallest int64 has no positive counterpart and negating it as
    // signed would overflow.
    auto magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // Runs at least once, so that zero still gives a digit.
    do {
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // One place stays free for the minus sign however large `width` is.
    const int most = static_cast<int>(sizeof digits) - 1;
    for (int count = static_cast<int>(end - at); count < std::min(width, most); ++count)
        *--at = '0';
    if (value < 0)
        *--at = '-';
    out.append(at, static_cast<std::size_t>(end - at));
}

} // namespace

void appendIsoLocalTime(std::string& out, const joblog::CivilTime& wall, std::int64_t offsetSeconds)
{
    appendDigits(out, wall.year, 4);
    out.push_back('-');
    appendDigits(out, wall.month, 2);
    out.push_back('-');
    appendDigits(out, wall.day, 2);
    out.push_back('T');
    appendDigits(out, wall.hour, 2);
    out.push_back(':');
    appendDigits(out, wall.minute, 2);
    out.push_back(':');
    appendDigits(out, wall.second, 2);
    // The sign is written apart from the digits, so that an offset under an hour keeps it: -1800
    // gives "-00:30". Seconds of the offset are dropped.
    out.push_back(offsetSeconds < 0 ? '-' : '+');
    const std::int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    appendDigits(out, magnitude / 3600, 2);
    out.push_back(':');
    appendDigits(out, magnitude / 60 % 60, 2);
}

std::string isoLocalTime(const joblog::CivilTime& wall, std::int64_t offsetSeconds)
{
    std::string text;
    appendIsoLocalTime(text, wall, offsetSeconds);
    return text;
}

void appendNumber(std::string& out, std::int64_t value)
{
    appendDigits(out, value, 1);
}

std::optional<std::int64_t> parseIsoDate(std::string_view text)
{
    // The length is tested first: it keeps the two index reads and the substr calls below in
    // range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    int fields[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        std::string_view digits = text.substr(starts[f], lengths[f]);
        const auto value = joblog::takeDigits(digits, lengths[f], lengths[f]);
        if (!value)
            return std::nullopt;
        fields[f] = static_cast<int>(*value);
    }
    // Refuses dates such as 2023-02-29 before they are turned into a day count.
    if (!joblog::isRealDate(fields[0], fields[1], fields[2]))
        return std::nullopt;
    return joblog::daysFromCivil(fields[0], fields[1], fields[2]);
}

std::string validUtf8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8Length(bytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Only one byte is skipped, so that good text right after a broken sequence survives:
            // E2 41 becomes U+FFFD and "A".
            bytes.remove_prefix(1);
        } else {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
        }
    }
    return text;
}

std::string terminalText(std::string_view bytes)
{
    const auto isControl = [](unsigned char c) {
        return c < 0x20 || c == 0x7F;
    };
    // Printable ASCII needs no escape and is returned at once.
    if (std::none_of(bytes.begin(), bytes.end(), [&](char c) {
            return isControl(static_cast<unsigned char>(c)) ||
                   static_cast<unsigned char>(c) >= 0x80;
        }))
        return std::string(bytes);
    static constexpr char kHex[] = "0123456789abcdef";
    const auto escape = [](std::string& out, std::string_view prefix, unsigned char c) {
        out.append(prefix);
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    };
    std::string text;
    text.reserve(bytes.size() + 8);
    while (!bytes.empty()) {
        const auto c = static_cast<unsigned char>(bytes.front());
        const std::size_t length = utf8Length(bytes);
        if (length == 2 && c == 0xC2 && static_cast<unsigned char>(bytes[1]) < 0xA0) {
            escape(text, "\\u00", static_cast<unsigned char>(bytes[1])); // U+0080..U+009F
        } else if (length > 1) {
            text.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        } else if (isControl(c) || (c >= 0x80 && c < 0xA0)) {
            escape(text, "\\x", c); // C0, DEL, or an 8-bit C1 byte outside UTF-8
        } else {
            // Printable ASCII, or a lone byte from A0 up, such as E9 for an accented letter in
            // Latin-1.
            text.push_back(static_cast<char>(c));
        }
        bytes.remove_prefix(length > 1 ? length : 1);
    }
    return text;
}

std::string csvField(std::string_view text)
{
    std::string valid = validUtf8(text);
    // A spreadsheet takes a cell that begins with one of these as a formula (a tab or a CR
    // before one is skipped by some): an apostrophe in front makes it text, and shows the rest.
    if (!valid.empty() &&
        std::string_view("=+-@\t\r").find(valid.front()) != std::string_view::npos)
        valid.insert(valid.begin(), '\'');
    // Tested after the apostrophe went in, so that the quotes enclose it: =1,2 becomes "'=1,2"
    // with its quotes.
    if (valid.find_first_of(",\"\r\n") == std::string::npos)
        return valid;
    std::string quoted = "\"";
    for (const char c : valid) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : validUtf8(text)) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\r':
            quoted += "\\r";
            break;
        case '\t':
            quoted += "\\t";
            break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // UTF-8 letters would be escaped byte by byte.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                quoted += escape;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + '"';
}

void appendIcsText(std::string& out, std::string_view text)
{
    // ASCII is valid UTF-8 as it stands: only other texts need the copy that mends them.
    std::string mended;
    if (!std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // `text` views `mended` from here on, which is why that string is declared outside this
        // block.
        mended = validUtf8(text);
        text = mended;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\;";
            break;
        case ',':
            out += "\\,";
            break;
        case '\r':
            // A line end of its own, or the first half of a CR LF.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\\n";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += c;
            break;
        default:
            // TEXT allows no other control character.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
}

std::string icsText(std::string_view text)
{
    std::string escaped;
    appendIcsText(escaped, text);
    return escaped;
}

void appendIcsLine(std::string& out, std::string_view line)
{
    // The limit leaves out the CR LF. A line of 160 ASCII bytes is cut into 75, 74 and 11.
    constexpr std::size_t kMostOctets = 75;
    std::size_t room = kMostOctets;
    while (line.size() > room) {
        std::size_t cut = room;
        // Back to the start of a UTF-8 sequence: a continuation byte is 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        // Nothing but continuation bytes up to here, so there is no start to go back to. The full
        // width is taken, as a cut of 0 would never shorten the line.
        if (cut == 0)
            cut = room;
        out.append(line.substr(0, cut)).append("\r\n ");
        line.remove_prefix(cut);
        room = kMostOctets - 1; // the space that opens a continuation line counts
    }
    out.append(line).append("\r\n");
}

std::string icsLine(std::string_view line)
{
    std::string folded;
    appendIcsLine(folded, line);
    return folded;
}

std::string jobName(std::string_view path)
{
    // "work/garden.job" gives "garden". A file called just ".job" keeps its name, so that the
    // result is not empty.
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.ends_with(".job") && name.size() > 4)
        name.remove_suffix(4);
    return std::string(name);
}

std::string hoursColonMinutes(std::int64_t minutes)
{
    // Hours do not wrap at a day: 1500 minutes give "25:00".
    char text[40];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(minutes / 60),
                  static_cast<long long>(minutes % 60));
    return text;
}

} // namespace tavrino::cli
