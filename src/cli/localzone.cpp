/*
 * Turns wall times into instants in the zone that TZ names, and words a warning when TZ names
 * none. LocalZone loads the zone when constructed, takes offsets from localtime_r, and finds the
 * instants a wall time can stand for: none, one or two. Dates on which the offset does not change
 * are answered from a cache of days. instantsOf writes that cache, so threads must not share one
 * object without a lock.
 */
#include "localzone.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace tavrino::cli {

namespace {
constexpr std::int64_t kDay = 86400;
}

namespace {

// Compiled zone files start with the bytes "TZif". A directory or a file shorter than four bytes
// fails the read and is no zone.
bool isZoneFile(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    char magic[4] = {};
    const bool zone = std::fread(magic, 1, sizeof magic, file) == sizeof magic &&
                      std::string_view(magic, sizeof magic) == "TZif";
    std::fclose(file);
    return zone;
}

// A zone as POSIX writes one in TZ: std offset [dst [offset] [,rule,rule]], where a name is three
// letters or more, or anything of letters, digits and signs between < and >.
bool isPosixZone(std::string_view text)
{
    // Both lambdas remove what they match from the front of `text`, so the order of the calls
    // below is the parse itself. In the bracketed form, close < 4 asks for three characters
    // inside: "<+03>" passes, "<+3>" does not.
    const auto name = [&] {
        std::size_t length = 0;
        if (!text.empty() && text.front() == '<') {
            const std::size_t close = text.find('>');
            if (close == std::string_view::npos || close < 4)
                return false;
            for (const char c : text.substr(1, close - 1)) {
                if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-')
                    return false;
            }
            length = close + 1;
        } else {
            while (length < text.size() && std::isalpha(static_cast<unsigned char>(text[length])))
                ++length;
            if (length < 3)
                return false;
        }
        text.remove_prefix(length);
        return true;
    };
    // An optional sign, then one to three fields of one to three digits parted by colons, as in
    // "-5:30". A colon with no digits after it, or one after the third field, is refused.
    const auto offset = [&] {
        if (!text.empty() && (text.front() == '+' || text.front() == '-'))
            text.remove_prefix(1);
        for (int field = 0; field < 3; ++field) {
            std::size_t digits = 0;
            while (digits < text.size() && digits < 3 &&
                   std::isdigit(static_cast<unsigned char>(text[digits])))
                ++digits;
            if (digits == 0)
                return false;
            text.remove_prefix(digits);
            if (text.empty() || text.front() != ':')
                return true;
            text.remove_prefix(1);
        }
        return false;
    };
    // "CET-1CEST,M3.5.0,M10.5.0/3" goes through as name CET, offset -1, name CEST, no second
    // offset because a comma follows, then rules with exactly two commas. The rules are checked
    // for their characters only, not their meaning.
    if (!name() || !offset())
        return false;
    if (text.empty())
        return true;
    if (!name())
        return false;
    if (!text.empty() && text.front() != ',' && !offset())
        return false;
    if (text.empty())
        return true;
    // The rules: ",start[/time],end[/time]".
    if (text.front() != ',' || std::count(text.begin(), text.end(), ',') != 2)
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               std::string_view(",./:+-").find(c) != std::string_view::npos;
    });
}

} // namespace

std::optional<std::string> unknownZoneWarning()
{
    const char* variable = std::getenv("TZ");
    if (variable == nullptr || *variable == '\0')
        return std::nullopt; // the system's zone, or UTC as POSIX reads an empty TZ
    std::string_view zone = variable;
    if (zone.front() == ':')
        zone.remove_prefix(1);
    if (zone.empty())
        return std::nullopt;
    // An absolute path is read as it stands; any other name is looked up under TZDIR, or under the
    // usual folder when TZDIR is unset or empty.
    if (zone.front() == '/') {
        if (isZoneFile(std::string(zone)))
            return std::nullopt;
    } else {
        const char* folder = std::getenv("TZDIR");
        const std::string base =
            folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo";
        if (isZoneFile(base + '/' + std::string(zone)))
            return std::nullopt;
    }
    // Needs no file, so it is tried whichever lookup failed above.
    if (isPosixZone(zone))
        return std::nullopt;
    // Without their files, these still name UTC.
    if (zone == "UTC" || zone == "GMT" || zone == "UCT" || zone == "Zulu")
        return std::nullopt;
    return "the time zone TZ='" + std::string(variable) +
           "' is none this system knows, so every time is read as UTC";
}

LocalZone::LocalZone()
{
    // localtime_r, unlike localtime, need not read TZ itself, so the zone is loaded here before
    // the first offset is asked for.
    tzset();
}

// Seconds east of UTC at that instant; 0, as for UTC, when the time cannot be converted.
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
    // The low six bits pick the slot, also for days before 1970. Days 64 apart share one and
    // replace each other, which is why entry.day is compared before the entry is used.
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
    // The wall time is passed as if it were UTC. That is wrong by less than a day, so a day back
    // is surely before the true instant and a day on surely after it.
    instants.offsetBefore = offsetAt(wall - kDay);
    const std::int64_t later = offsetAt(wall + kDay);
    // An offset counts only if it holds at the instant it leads to. In Berlin, 02:30 on March 31,
    // 2024 fails with both 3600 and 7200, as the clock skipped it, so count stays 0. On October
    // 27, 2024 both hold and count is 2. The second condition keeps an unchanged offset from being
    // entered twice.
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
