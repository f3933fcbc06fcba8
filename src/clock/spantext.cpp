/*
 * Turns span lengths into two-digit fields and wall-clock moments into a date with a 12-hour time.
 * The month names and the separator come from the system locale: its time format is walked
 * conversion by conversion until an hour shows what stands before the minutes. SpanText and
 * countSession both split through splitSpan, so they round alike. nl_langinfo answers for the
 * locale the process has set, so setlocale must have run before fromSystem for the user's own
 * texts to appear.
 */
#include "spantext.h"

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <string_view>

namespace tavrino {

namespace {

constexpr std::int64_t kMsPerSecond = 1000;
constexpr std::int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr std::int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr std::int64_t kMsPerDay = 24 * kMsPerHour;

// Two is the least width, not the most: 7 gives "07", 123 gives "123".
std::string twoDigits(std::int64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

// The length of the UTF-8 sequence that starts with `lead`, or 0 for a byte that starts none.
std::size_t utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // Continuation bytes, 0x80 to 0xBF, end up here, as do 0xF8 and above.
    return 0;
}

// True for a single byte, or for exactly one well-formed UTF-8 sequence.
bool isOneCharacter(std::string_view text)
{
    if (text.empty())
        return false;
    const std::size_t length = utf8SequenceLength(static_cast<unsigned char>(text.front()));
    if (length == 0)
        return text.size() == 1; // a byte of an 8-bit code page
    if (text.size() != length)
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            return false;
    }
    return true;
}

// One conversion of a strftime format: '%', flags, width, an E or O modifier, the letter.
struct Conversion {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the letter
    char letter = 0;
};

// Finds the next conversion at or after `from`; "%-I:%M" from 0 gives begin 0, end 3, letter I. A
// format that ends inside a conversion returns false and leaves `found` as it was.
bool nextConversion(std::string_view format, std::size_t from, Conversion& found)
{
    const std::size_t percent = format.find('%', from);
    if (percent == std::string_view::npos)
        return false;
    std::size_t at = percent + 1;
    while (at < format.size() &&
           std::string_view("_-0^#").find(format[at]) != std::string_view::npos)
        ++at;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9')
        ++at;
    if (at < format.size() && (format[at] == 'E' || format[at] == 'O'))
        ++at;
    if (at >= format.size())
        return false;
    found = {percent, at + 1, format[at]};
    return true;
}

// Takes the text between the first hour and the minutes right after it: "%H.%M.%S" gives ".",
// while "%H h %M" has three characters there and falls back to ":".
std::string separatorOf(std::string_view format, int depth = 0)
{
    Conversion conversion;
    std::size_t from = 0;
    while (nextConversion(format, from, conversion)) {
        const char letter = conversion.letter;
        if (letter == 'T' || letter == 'R')
            return ":";
        // %r stands for the locale's own 12-hour format. The depth allows one expansion, so a
        // T_FMT_AMPM that itself holds %r cannot recurse without end. `format` is not read after
        // this call, which may overwrite an earlier nl_langinfo result.
        if (letter == 'r' && depth == 0)
            return separatorOf(nl_langinfo(T_FMT_AMPM), depth + 1);
        if (letter == 'H' || letter == 'I' || letter == 'k' || letter == 'l') {
            Conversion minutes;
            if (!nextConversion(format, conversion.end, minutes) || minutes.letter != 'M')
                return ":";
            const std::string_view between =
                format.substr(conversion.end, minutes.begin - conversion.end);
            return isOneCharacter(between) ? std::string(between) : std::string(":");
        }
        from = conversion.end;
    }
    return ":";
}

} // namespace

std::string timeSeparatorIn(std::string_view timeFormat)
{
    return separatorOf(timeFormat);
}

Moment momentFrom(std::chrono::system_clock::time_point reading)
{
    return std::chrono::round<std::chrono::milliseconds>(reading);
}

LocaleTexts LocaleTexts::english()
{
    return {{"January", "February", "March", "April", "May", "June", "July", "August", "September",
             "October", "November", "December"},
            ":"};
}

LocaleTexts LocaleTexts::fromSystem()
{
    // In calendar order, since StampText indexes the names by tm_mon.
    static constexpr nl_item kMonths[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                                            MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
    LocaleTexts texts = english();
    for (std::size_t i = 0; i < texts.monthNames.size(); ++i) {
        const char* name = nl_langinfo(kMonths[i]);
        // An empty name leaves the English one in place.
        if (name != nullptr && *name != '\0')
            texts.monthNames[i] = name;
    }
    const char* timeFormat = nl_langinfo(T_FMT);
    texts.timeSeparator = timeSeparatorIn(timeFormat != nullptr ? timeFormat : "");
    return texts;
}

SpanParts splitSpan(std::chrono::nanoseconds span)
{
    // Rounded to the nearest millisecond, a half to even as std::chrono::round does, but in
    // integers: round() overflows within a millisecond of either end of the nanoseconds' range.
    const std::int64_t ns = span.count();
    std::int64_t ms = ns / 1000000;
    const std::int64_t rest = ns % 1000000;
    // 1,500,000 ns goes up to 2 ms, 2,500,000 stays at 2. The remainder has the sign of the span,
    // hence the mirrored branch.
    if (rest > 500000 || (rest == 500000 && ms % 2 != 0))
        ++ms;
    else if (rest < -500000 || (rest == -500000 && ms % 2 != 0))
        --ms;
    if (ms < 0)
        ms = 0;
    // Milliseconds left over are dropped: 1,999 ms shows 1 second, but 1.9996 s was already
    // rounded to 2,000 ms and shows 2.
    SpanParts parts;
    parts.days = ms / kMsPerDay;
    ms %= kMsPerDay;
    parts.hours = static_cast<int>(ms / kMsPerHour);
    ms %= kMsPerHour;
    parts.minutes = static_cast<int>(ms / kMsPerMinute);
    ms %= kMsPerMinute;
    parts.seconds = static_cast<int>(ms / kMsPerSecond);
    return parts;
}

std::string SpanText(std::chrono::nanoseconds span, const std::string& separator)
{
    const SpanParts parts = splitSpan(span);
    std::string text;
    // The days appear only when there are some: 3,661 s gives "01:01:01", 90,061 s "01:01:01:01".
    if (parts.days > 0)
        text = twoDigits(parts.days) + separator;
    text += twoDigits(parts.hours) + separator + twoDigits(parts.minutes) + separator +
            twoDigits(parts.seconds);
    return text;
}

std::string StampText(Moment moment, const LocaleTexts& locale)
{
    // Floor, not truncation, which would move moments before 1970 a second later.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(moment);
    const std::time_t time = static_cast<std::time_t>(seconds.time_since_epoch().count());
    tzset(); // localtime_r need not read TZ itself
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return {};

    // Hour 0 becomes 12 AM, 12 stays 12 PM, 13 becomes 1 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    const std::string& month = locale.monthNames.at(static_cast<std::size_t>(local.tm_mon));
    char year[16];
    // Widened before 1900 is added, so the sum cannot overflow an int.
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(local.tm_year) + 1900);
    // timeOfDay cuts the stamp at " -- "; with another mark the away question would show the whole
    // date.
    return month + ' ' + std::to_string(local.tm_mday) + ", " + year + " -- " + twoDigits(hour12) +
           locale.timeSeparator + twoDigits(local.tm_min) + locale.timeSeparator +
           twoDigits(local.tm_sec) + (local.tm_hour < 12 ? " AM" : " PM");
}

SessionCount countSession(Span elapsed)
{
    // Days are folded into hours: 2 days 3 hours count as 51.
    const SpanParts parts = splitSpan(elapsed);
    return {parts.days * 24 + parts.hours, parts.minutes};
}

} // namespace tavrino
