#pragma once

// Local wall times of the current time zone (TZ) as instants.

#include "joblog/blocks.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrino::cli {

// The instants a wall time may stand for: one, two where the clock goes back and the hour
// comes twice, none in the gap where it jumps forward.
struct WallInstants {
    std::array<std::int64_t, 2> offsets{}; // seconds east of UTC, the earlier instant first
    int count = 0;                         // how many of `offsets` there are
    std::int64_t offsetBefore = 0;         // the offset in force just before the wall time
    std::int64_t wall = 0; // the wall time in seconds since 1970-01-01 00:00, as if it were UTC
};

// A sentence for standard error when TZ names no zone this system can read (the C library
// then reads every time as UTC without a word); nothing when it does, or when TZ is unset.
std::optional<std::string> unknownZoneWarning();

class LocalZone {
public:
    LocalZone();
    WallInstants instantsOf(const joblog::CivilTime& time);

private:
    std::int64_t offsetAt(std::int64_t utcSeconds) const;
    struct DayEntry {
        std::int64_t day = INT64_MIN;
        bool constant = false;
        std::int64_t offset = 0;
    };
    std::array<DayEntry, 64> days_{}; // most stamps fall on a day seen just before
};

} // namespace tavrino::cli
