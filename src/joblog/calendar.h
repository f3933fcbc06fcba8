#pragma once

// Dates of the proleptic Gregorian calendar, counted in days since 1970-01-01.

#include <cstdint>

namespace tavrino::joblog {

constexpr bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The number of days of a month (1..12) of that year.
constexpr int daysInMonth(int year, int month)
{
    constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// True when the day exists in that month of that year; any year, 0 and before included.
constexpr bool isRealDate(int year, int month, int day)
{
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(int year, int month, int day)
{
    // Howard Hinnant's days_from_civil.
    const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (month + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The weekday of a day since 1970-01-01 as ISO 8601 counts it from Monday: 0 for a Monday,
// 6 for a Sunday.
constexpr int daysSinceMonday(std::int64_t days)
{
    return static_cast<int>(((days % 7) + 7 + 3) % 7); // 1970-01-01 was a Thursday
}

static_assert(daysSinceMonday(0) == 3 && daysSinceMonday(-4) == 6 &&
              daysFromCivil(2024, 3, 4) == 19786 && daysSinceMonday(19786) == 0);
static_assert(isRealDate(2000, 2, 29) && !isRealDate(1900, 2, 29) && !isRealDate(2023, 4, 31));

} // namespace tavrino::joblog
