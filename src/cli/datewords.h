#pragma once

// The days a person types for --from and --to: a date, or a word that names a day or a period
// counted from today in local time.

#include "clock/spantext.h"
#include "joblog/blocks.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavrino::cli {

// "YYYY-MM-DD HH:MM[:SS]" as a wall time with a real date.
std::optional<joblog::CivilTime> parseWallTime(std::string_view text);
// "H:MM[:SS]", any number of hours, in seconds.
std::optional<std::int64_t> parsePaused(std::string_view text);

// Seconds since the epoch, now; tests give a fixed one.
using WallClock = std::function<std::int64_t()>;
WallClock systemClock();

// "2024-03-04 16:56:02", the local wall time of a moment ("?" where it has none).
std::string localWallTime(Moment moment);

// The local date of an instant, in days since 1970-01-01, by the current time zone (TZ).
std::int64_t localDayOf(std::int64_t utcSeconds);

// Which end of a period a word stands for: --from takes its first day, --to its last.
enum class PeriodEnd { First, Last };

// "YYYY-MM-DD", or one of today, yesterday, monday ... sunday (the last such day, today
// included), this-week, last-week (ISO weeks, Monday to Sunday), this-month, last-month; in
// days since 1970-01-01. Nothing for any other text.
std::optional<std::int64_t> dayNamed(std::string_view text, PeriodEnd end, std::int64_t today);

} // namespace tavrino::cli
