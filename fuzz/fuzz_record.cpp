// The session record's parser over any bytes: it never crashes; whatever it takes for a record
// is written back to a text that reads as the same record and is written the same way again, and
// its spans fit the span arithmetic. The bytes are read once as they are and once with their check
// line made right, so that changed values get past the check to the bounds behind it. The
// escaping of any bytes reads back as those bytes; and the search for a stop's block in the
// bytes of a log finds it only where it stands whole.

#include "fuzzcheck.h"
#include "recovery/record.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace recovery = tavrino::recovery;

namespace {

// The bytes with their first check line, if any, holding the CRC-32 of everything before it.
std::string withRightCheck(const std::string& bytes)
{
    const std::size_t line = bytes.find("\ncheck ");
    if (line == std::string::npos)
        return bytes;
    const std::size_t from = line + 1;
    const std::size_t end = bytes.find('\n', from);
    char check[16];
    std::snprintf(check, sizeof check, "check %08X",
                  static_cast<unsigned>(recovery::crc32(std::string_view(bytes).substr(0, from))));
    return bytes.substr(0, from) + check +
           (end == std::string::npos ? std::string() : bytes.substr(end));
}

void checkParsed(const std::string& bytes)
{
    const auto parsed = recovery::parseRecord(bytes);
    if (const auto* record = std::get_if<recovery::Record>(&parsed)) {
        // The restore's arithmetic in nanoseconds: overflows here are UndefinedBehaviorSanitizer's.
        using std::chrono::nanoseconds;
        volatile std::int64_t span = nanoseconds(record->written - record->started).count();
        span = nanoseconds(record->worked).count();
        for (const auto& away : record->away)
            span = nanoseconds(away.length).count();
        (void)span;
        const std::string written = recovery::recordText(*record);
        const auto again = recovery::parseRecord(written);
        const auto* reread = std::get_if<recovery::Record>(&again);
        FUZZ_CHECK(reread && *reread == *record, "'%s' does not read back as it was written",
                   fuzzcheck::shown(written).c_str());
        FUZZ_CHECK(recovery::recordText(*reread) == written, "'%s' is written two ways",
                   fuzzcheck::shown(written).c_str());
        FUZZ_CHECK(!record->logPath.empty() && record->logPath.find('\0') == std::string::npos,
                   "a path no file can have: '%s'", fuzzcheck::shown(record->logPath).c_str());
        for (const char c : written)
            FUZZ_CHECK(c == '\n' || (c >= 32 && c <= 126), "'%s' holds a byte a person can't read",
                       fuzzcheck::shown(written).c_str());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkParsed(bytes);
    if (const std::string resealed = withRightCheck(bytes); resealed != bytes)
        checkParsed(resealed);

    const std::string escaped = recovery::escapeBytes(bytes);
    const auto unescaped = recovery::unescapeBytes(escaped);
    FUZZ_CHECK(unescaped && *unescaped == bytes, "'%s' escapes to '%s', which reads back otherwise",
               fuzzcheck::shown(bytes).c_str(), fuzzcheck::shown(escaped).c_str());

    const recovery::StopUnderWay stop{0, "March 4, 2024 -- 09:12:05 AM",
                                      "March 4, 2024 -- 10:02:00 AM"};
    if (recovery::holdsStoppedBlock(bytes, stop)) {
        const std::string lines = "Start Time: " + stop.startStamp + "\r\nStop Time:  ";
        const std::size_t found = bytes.find(lines);
        FUZZ_CHECK(found != std::string::npos &&
                       bytes.find("Total job time:", found) != std::string::npos,
                   "a block found in '%s' that is not there", fuzzcheck::shown(bytes).c_str());
    }
    return 0;
}
