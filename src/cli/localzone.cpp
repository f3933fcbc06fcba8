#include "localzone.h"

#include <algorithm>
#include <climits>
#include <ctime>

namespace tavrino::cli {

namespace {
constexpr std::int64_t kDay = 86400;
}

LocalZone::LocalZone()
{
    tzset();
}

std::int64_t LocalZone::offsetAt(std::int64_t utcSeconds) const
{
    const auto time = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return 0;
    return local.tm_gmtoff;
}

WallInstants LocalZone::instantsOf(const joblog::CivilTime& time)
{
    const std::int64_t day = joblog::daysFromCivil(time.year, time.month, time.day);
    const std::int64_t wall = day * kDay + time.hour * 3600 + time.minute * 60 + time.second;
    DayEntry& entry = days_[static_cast<std::size_t>(day & 63)];
    if (entry.day != day) {
        // Offsets reach at most a day either way; the same offset a day before and a day
        // after the date means none changes on it (no zone changes twice within three days).
        const std::int64_t before = offsetAt(day * kDay - kDay);
        const std::int64_t after = offsetAt(day * kDay + 2 * kDay);
        entry = {day, before == after, before};
    }
    if (entry.constant)
        return {{entry.offset, 0}, 1, entry.offset, wall};

    WallInstants instants;
    instants.wall = wall;
    instants.offsetBefore = offsetAt(wall - kDay);
    const std::int64_t later = offsetAt(wall + kDay);
    for (const std::int64_t offset : {instants.offsetBefore, later}) {
        if (offsetAt(wall - offset) == offset &&
            (instants.count == 0 || instants.offsets[0] != offset))
            instants.offsets[static_cast<std::size_t>(instants.count++)] = offset;
    }
    // The earlier instant has the larger offset.
    if (instants.count == 2 && instants.offsets[0] < instants.offsets[1])
        std::swap(instants.offsets[0], instants.offsets[1]);
    return instants;
}

} // namespace tavrino::cli
