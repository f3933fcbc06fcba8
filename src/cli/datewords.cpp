/*
 * Turns typed dates, times and durations into numbers, and moments into local dates and times.
 * Days are counted from 1970-01-01, and text that does not parse gives an empty optional. Day
 * words are worked out from a `today` the caller passes in, so dayNamed reads no clock itself;
 * localDayOf yields such a day from an instant. The parsers check shape and range without regard
 * to the time zone.
 */
#include "datewords.h"

#include "cli/report/formats.h"
#include "joblog/blocks.h"
#include "joblog/decimal.h"

#include <array>
#include <chrono>
#include <ctime>
#include <string>

namespace tavrino::cli {

namespace {

// Borrows a year for each 12 months below 1: one month back from January 2024 is month 0, which
// becomes December 2023.
std::int64_t firstOfMonth(std::int64_t day, int monthsBack)
{
    const joblog::CivilTime date = civilFromSeconds(day * 86400);
    int month = date.month - monthsBack;
    int year = date.year;
    while (month < 1) {
        month += 12;
        --year;
    }
    return joblog::daysFromCivil(year, month, 1);
}

// `firstDay` must be the first of a month. Adding 31 days then lands early in the next month
// whatever the length: February 1, 2024 gives March 3, whose first less a day is February 29. From
// a later day the sum could skip a month.
std::int64_t lastOfMonth(std::int64_t firstDay)
{
    // The first of the next month, less a day.
    return firstOfMonth(firstDay + 31, 0) - 1;
}

// Exactly `count` digits at `at`.
bool digitsAt(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // substr throws when the start lies past the end; a start within the text but with too few
    // digits after it is left to takeDigits to refuse.
    if (at > text.size())
        return false;
    std::string_view digits = text.substr(at, count);
    const auto read = joblog::takeDigits(digits, count, count);
    if (!read)
        return false;
    value = static_cast<int>(*read);
    return true;
}

} // namespace

// "YYYY-MM-DD HH:MM[:SS]" as a wall time with a real date.
std::optional<joblog::CivilTime> parseWallTime(std::string_view text)
{
    joblog::CivilTime time;
    // The length is tested first, so the indexing after it stays inside the text: 16 characters
    // without seconds, 19 with them.
    if ((text.size() != 16 && text.size() != 19) || text[4] != '-' || text[7] != '-' ||
        text[10] != ' ' || text[13] != ':' || (text.size() == 19 && text[16] != ':'))
        return std::nullopt;
    if (!digitsAt(text, 0, 4, time.year) || !digitsAt(text, 5, 2, time.month) ||
        !digitsAt(text, 8, 2, time.day) || !digitsAt(text, 11, 2, time.hour) ||
        !digitsAt(text, 14, 2, time.minute) ||
        (text.size() == 19 && !digitsAt(text, 17, 2, time.second)))
        return std::nullopt;
    if (time.year < 1 || !joblog::isRealDate(time.year, time.month, time.day) || time.hour > 23 ||
        time.minute > 59 || time.second > 59)
        return std::nullopt;
    return time;
}

// "H:MM[:SS]", any number of hours.
std::optional<std::int64_t> parsePaused(std::string_view text)
{
    const std::size_t colon = text.find(':');
    // At most six digits of hours, so the value fits an int. 999999 hours is about 3.6 billion
    // seconds, which does not fit 32 bits, hence the 64-bit product below.
    if (colon == 0 || colon == std::string_view::npos || colon > 6)
        return std::nullopt;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (!digitsAt(text, 0, colon, hours) || !digitsAt(text, colon + 1, 2, minutes) || minutes > 59)
        return std::nullopt;
    // The position just after the minutes: in "1:05:30" the colon is at 1 and rest is 4, and the
    // length 7 equals rest + 3, so seconds must follow.
    const std::size_t rest = colon + 3;
    if (text.size() == rest + 3) {
        if (text[rest] != ':' || !digitsAt(text, rest + 1, 2, seconds) || seconds > 59)
            return std::nullopt;
    } else if (text.size() != rest) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(hours) * 3600 + minutes * 60 + seconds;
}

WallClock systemClock()
{
    return [] {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
            .time_since_epoch()
            .count();
    };
}

std::string localWallTime(Moment moment)
{
    const auto seconds = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count());
    std::tm local{};
    char text[40] = "?";
    if (::localtime_r(&seconds, &local) != nullptr)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

std::int64_t localDayOf(std::int64_t utcSeconds)
{
    const auto seconds = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    // Without a local time the UTC day is used, rounded down also before 1970: -1 gives day -1,
    // where plain division would give 0.
    if (::localtime_r(&seconds, &local) == nullptr)
        return utcSeconds >= 0 ? utcSeconds / 86400 : (utcSeconds - 86399) / 86400;
    return joblog::daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::optional<std::int64_t> dayNamed(std::string_view text, PeriodEnd end, std::int64_t today)
{
    if (const auto date = parseIsoDate(text))
        return date;
    const bool first = end == PeriodEnd::First;
    if (text == "today")
        return today;
    if (text == "yesterday")
        return today - 1;
    static constexpr std::array<std::string_view, 7> kWeekdays{
        "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    // The last such day, today included. On a Wednesday (2), "friday" (4) gives (2 - 4 + 7) % 7 =
    // 5 days back, and "wednesday" gives 7 % 7 = 0. Adding 7 keeps the remainder from going
    // negative.
    for (std::size_t i = 0; i < kWeekdays.size(); ++i) {
        if (text == kWeekdays[i])
            return today - (joblog::daysSinceMonday(today) - static_cast<std::int64_t>(i) + 7) % 7;
    }
    const std::int64_t monday = today - joblog::daysSinceMonday(today);
    if (text == "this-week")
        return first ? monday : monday + 6;
    if (text == "last-week")
        return first ? monday - 7 : monday - 1;
    if (text == "this-month" || text == "last-month") {
        const std::int64_t start = firstOfMonth(today, text == "this-month" ? 0 : 1);
        return first ? start : lastOfMonth(start);
    }
    return std::nullopt;
}

} // namespace tavrino::cli
