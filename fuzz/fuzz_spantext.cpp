// Span and stamp texts over any spans and moments, in time zones with and without summer time:
// SpanText always has its shape and reads back to the span within the millisecond's rounding;
// StampText gives a well-formed stamp for every moment the system clock can report (years 1677
// to 2262), and the very date and time of day where the zone's offset is fixed; for a moment
// beyond what the C library can represent it must at least not crash. The time separator found
// in any strftime format is one character.

#include "clock/spantext.h"
#include "fuzzcheck.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct Zone {
    const char* tz;
    std::optional<std::int64_t> fixedOffsetSeconds; // east of UTC, where it never changes
};

const Zone kZones[] = {
    {"UTC", 0},
    {"EST5", -5 * 3600},
    {"<+0530>-5:30", 5 * 3600 + 30 * 60},
    {"<-1245>12:45", -(12 * 3600 + 45 * 60)},
    {"Europe/Berlin", std::nullopt},
    {"America/New_York", std::nullopt},
    {"Australia/Lord_Howe", std::nullopt}, // a half-hour change
    {"Pacific/Apia", std::nullopt},        // skipped a whole day in 2011
    {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},
};

const char* const kSeparators[] = {":", ".", "h", "\xB7", "\xC2\xB7"};

bool allDigits(std::string_view text)
{
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t at = text.find(separator);
        fields.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return fields;
        text.remove_prefix(at + separator.size());
    }
}

void checkSpan(std::int64_t spanNs, const std::string& separator)
{
    const nanoseconds span(spanNs);
    const std::string text = tavrino::SpanText(span, separator);
    const std::vector<std::string_view> fields = splitOn(text, separator);
    FUZZ_CHECK(fields.size() == 3 || fields.size() == 4, "SpanText(%lld) = '%s'",
               static_cast<long long>(spanNs), fuzzcheck::shown(text).c_str());
    std::int64_t values[4] = {0, 0, 0, 0};
    const std::size_t first = 4 - fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        FUZZ_CHECK(allDigits(fields[i]) && fields[i].size() >= 2 &&
                       (i == 0 || fields[i].size() == 2),
                   "SpanText(%lld) = '%s'", static_cast<long long>(spanNs),
                   fuzzcheck::shown(text).c_str());
        values[first + i] = std::strtoll(std::string(fields[i]).c_str(), nullptr, 10);
    }
    const auto [days, hours, minutes, seconds] = values;
    FUZZ_CHECK(hours < 24 && minutes < 60 && seconds < 60 && (fields.size() == 3 || days >= 1),
               "SpanText(%lld) = '%s'", static_cast<long long>(spanNs),
               fuzzcheck::shown(text).c_str());

    // The text's seconds are the span rounded to the millisecond, with the milliseconds dropped:
    // never more than the span plus half a millisecond, never a second or more below it.
    const __int128 shownNs =
        static_cast<__int128>(((days * 24 + hours) * 60 + minutes) * 60 + seconds) * 1000000000;
    if (spanNs <= 500000) {
        FUZZ_CHECK(shownNs == 0, "SpanText(%lld) = '%s'", static_cast<long long>(spanNs),
                   text.c_str());
    } else {
        FUZZ_CHECK(shownNs <= static_cast<__int128>(spanNs) + 500000 &&
                       static_cast<__int128>(spanNs) - shownNs < 1000000000 + 500000,
                   "SpanText(%lld) = '%s'", static_cast<long long>(spanNs), text.c_str());
    }

    // A session is measured in whole milliseconds; countSession takes those that are also a
    // count of nanoseconds, as every span between two readings of the system clock is.
    const std::int64_t spanMs = spanNs / 1000000;
    if (spanMs <= INT64_MIN / 1000000 || spanMs >= INT64_MAX / 1000000)
        return;
    const tavrino::SessionCount count = tavrino::countSession(milliseconds(spanMs));
    if (spanNs % 1000000 != 0)
        return; // the text was of the span before its rounding
    FUZZ_CHECK(count.hours == days * 24 + hours && count.minutes == minutes,
               "countSession(%lld) = %lld h %d min", static_cast<long long>(spanNs),
               static_cast<long long>(count.hours), count.minutes);
}

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian, any int64 range a
// moment in milliseconds gives).
void civilFromDays(std::int64_t z, std::int64_t& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::string expectedStamp(std::int64_t localSeconds, const tavrino::LocaleTexts& locale)
{
    const std::int64_t days = floorDiv(localSeconds, 86400);
    const std::int64_t inDay = localSeconds - days * 86400;
    std::int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    const int hour = static_cast<int>(inDay / 3600);
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char text[96];
    std::snprintf(text, sizeof text, " %d, %04lld -- %02d%s%02d%s%02d %s", day,
                  static_cast<long long>(year), hour12, locale.timeSeparator.c_str(),
                  static_cast<int>(inDay / 60 % 60), locale.timeSeparator.c_str(),
                  static_cast<int>(inDay % 60), hour < 12 ? "AM" : "PM");
    return locale.monthNames.at(static_cast<std::size_t>(month - 1)) + text;
}

// The shape alone: month name, day 1-31, year, " -- ", hh 01-12, mm, ss, AM or PM.
bool wellFormedStamp(const std::string& stamp, const tavrino::LocaleTexts& locale)
{
    for (const std::string& month : locale.monthNames) {
        if (stamp.compare(0, month.size() + 1, month + ' ') != 0)
            continue;
        std::string_view rest = std::string_view(stamp).substr(month.size() + 1);
        const std::size_t comma = rest.find(", ");
        const std::size_t dashes = rest.find(" -- ");
        if (comma == std::string_view::npos || dashes == std::string_view::npos)
            return false;
        const std::string_view day = rest.substr(0, comma);
        if (!allDigits(day) || day.front() == '0' || day.size() > 2 ||
            std::stoi(std::string(day)) > 31)
            return false;
        std::string_view year = rest.substr(comma + 2, dashes - comma - 2);
        if (!year.empty() && year.front() == '-')
            year.remove_prefix(1);
        if (!allDigits(year) || year.size() < 3)
            return false;
        const std::string_view time = rest.substr(dashes + 4);
        const std::string& sep = locale.timeSeparator;
        if (time.size() != 9 + 2 * sep.size() || time.substr(2, sep.size()) != sep ||
            time.substr(4 + sep.size(), sep.size()) != sep)
            return false;
        const std::string_view hh = time.substr(0, 2);
        const std::string_view mm = time.substr(2 + sep.size(), 2);
        const std::string_view ss = time.substr(4 + 2 * sep.size(), 2);
        const std::string_view half = time.substr(time.size() - 3);
        return allDigits(hh) && allDigits(mm) && allDigits(ss) && hh >= "01" && hh <= "12" &&
               mm <= "59" && ss <= "60" && (half == " AM" || half == " PM");
    }
    return false;
}

void checkStamp(std::int64_t momentMs, const Zone& zone, const tavrino::LocaleTexts& locale)
{
    setenv("TZ", zone.tz, 1);
    const tavrino::Moment moment{milliseconds(momentMs)};
    const std::string stamp = tavrino::StampText(moment, locale);

    // What the system clock can report: nanoseconds since 1970 in 64 bits.
    constexpr std::int64_t kClockReachMs = INT64_MAX / 1000000;
    if (momentMs < -kClockReachMs || momentMs > kClockReachMs)
        return; // out of any clock's reach: not crashing was all there was to see
    FUZZ_CHECK(wellFormedStamp(stamp, locale), "StampText(%lld ms) in %s = '%s'",
               static_cast<long long>(momentMs), zone.tz, fuzzcheck::shown(stamp).c_str());
    if (zone.fixedOffsetSeconds) {
        const std::int64_t local = floorDiv(momentMs, 1000) + *zone.fixedOffsetSeconds;
        const std::string expected = expectedStamp(local, locale);
        FUZZ_CHECK(stamp == expected, "StampText(%lld ms) in %s = '%s', expected '%s'",
                   static_cast<long long>(momentMs), zone.tz, fuzzcheck::shown(stamp).c_str(),
                   fuzzcheck::shown(expected).c_str());
    }
}

bool isOneCharacter(const std::string& text)
{
    if (text.size() == 1)
        return true;
    const auto lead = static_cast<unsigned char>(text.front());
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    return length == text.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::int64_t spanNs = input.ConsumeIntegral<std::int64_t>();
    const std::int64_t momentMs = input.ConsumeIntegral<std::int64_t>();
    const Zone& zone = input.PickValueInArray(kZones);
    const std::string separator = input.PickValueInArray(kSeparators);
    // Moments near the present, where the zones' rules change most, as often as any others.
    const bool nearNow = input.ConsumeBool();
    const std::string timeFormat = input.ConsumeRemainingBytesAsString();

    checkSpan(spanNs, separator);
    checkSpan(spanNs % (40LL * 86400 * 1000000000), separator);
    checkSpan(spanNs / 1000000 * 1000000, separator); // whole milliseconds, as sessions are

    tavrino::LocaleTexts locale = tavrino::LocaleTexts::english();
    locale.timeSeparator = separator;
    const std::int64_t recentMs = 1704067200000LL; // 2024-01-01
    checkStamp(nearNow ? recentMs + momentMs % (60LL * 365 * 86400 * 1000) : momentMs, zone,
               locale);

    const std::string found = tavrino::timeSeparatorIn(timeFormat);
    FUZZ_CHECK(!found.empty() && isOneCharacter(found), "timeSeparatorIn('%s') = '%s'",
               fuzzcheck::shown(timeFormat).c_str(), fuzzcheck::shown(found).c_str());
    if (timeFormat.find('%') == std::string::npos)
        FUZZ_CHECK(found == ":", "timeSeparatorIn('%s') = '%s' with no conversion",
                   fuzzcheck::shown(timeFormat).c_str(), fuzzcheck::shown(found).c_str());
    return 0;
}
