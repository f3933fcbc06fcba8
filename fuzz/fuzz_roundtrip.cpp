// What the writer writes reads back: a log made of a header and session blocks, with stamps,
// paused texts and totals as a stop makes them, read by the reading rule, gives the total of its
// last block (zero with no block, whatever the path in the header); each block's own last line
// gives the total it holds, and every beginning of a block is told for the stop's own. Totals
// run over all that a pick can read and a stop then add; a total the reader cannot take must
// fail to read, never read back as another number.

#include "clock/spantext.h"
#include "fuzzcheck.h"
#include "joblog/logformat.h"

#include <chrono>
#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

namespace joblog = tavrino::joblog;

namespace {

constexpr std::int64_t kLargestReadable = 2147483647;
// The smallest number a total's fixed five columns hold.
constexpr std::int64_t kSmallestReadable = -9999;
// The longest session the system clock can measure, in hours.
constexpr std::int64_t kLongestSessionHours = INT64_MAX / 3600000000000LL;

bool readable(const joblog::JobTotal& total)
{
    return total.hours >= kSmallestReadable && total.hours <= kLargestReadable &&
           total.minutes >= kSmallestReadable && total.minutes <= kLargestReadable;
}

// The prior total of a text, fed in chunks of the given length.
tavrino::Result<joblog::JobTotal> priorTotalOf(std::string_view text, std::size_t chunk)
{
    joblog::LastLineScanner scanner;
    for (std::size_t at = 0; at < text.size(); at += chunk)
        scanner.feed(text.substr(at, chunk));
    scanner.finish();
    return joblog::priorTotal(scanner);
}

// A total read back: the one written where it is readable, otherwise a failure.
void checkRead(const tavrino::Result<joblog::JobTotal>& read, const joblog::JobTotal& total,
               const std::string& text, const char* what)
{
    if (readable(total)) {
        FUZZ_CHECK(read.ok() && read.value() == total, "%s: %lld h %lld min written, '%s' reads %s",
                   what, static_cast<long long>(total.hours), static_cast<long long>(total.minutes),
                   fuzzcheck::shown(text).c_str(),
                   read.ok() ? "another total" : read.failure().message.c_str());
    } else {
        FUZZ_CHECK(!read.ok() || read.value() == total,
                   "%s: %lld h %lld min written, '%s' reads %lld h %lld min", what,
                   static_cast<long long>(total.hours), static_cast<long long>(total.minutes),
                   fuzzcheck::shown(text).c_str(), static_cast<long long>(read.value().hours),
                   static_cast<long long>(read.value().minutes));
    }
}

void checkReadsBack(std::string_view line, const joblog::JobTotal& total, const char* what)
{
    checkRead(joblog::parseTotalLine(line), total, std::string(line), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // A path as the chooser gives it: any bytes but NUL.
    std::string path = input.ConsumeRandomLengthString(64);
    std::erase(path, '\0');
    const std::string separator = input.PickValueInArray({":", ".", "\xB7"});
    tavrino::LocaleTexts locale = tavrino::LocaleTexts::english();
    locale.timeSeparator = separator;

    // The prior total as a pick can read it: by its words, unsigned numbers up to the 32-bit
    // limit; or by the fixed columns of a hand-edited log, five characters with a sign.
    const bool byColumns = input.ConsumeBool();
    const std::int64_t lowest = byColumns ? kSmallestReadable : 0;
    const std::int64_t highest = byColumns ? 99999 : kLargestReadable;
    joblog::JobTotal total{input.ConsumeIntegralInRange<std::int64_t>(lowest, highest),
                           input.ConsumeIntegralInRange<std::int64_t>(lowest, highest)};
    std::string log = joblog::headerLines(path);
    bool anyBlock = false;
    const int blocks = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < blocks; ++i) {
        const tavrino::Moment start{
            std::chrono::milliseconds(input.ConsumeIntegral<std::int32_t>() * 1000LL)};
        const std::int64_t elapsedMs =
            input.ConsumeIntegralInRange<std::int64_t>(0, kLongestSessionHours * 3600000);
        const std::int64_t pausedMs = input.ConsumeIntegralInRange<std::int64_t>(0, elapsedMs);
        const tavrino::SessionCount count =
            tavrino::countSession(std::chrono::milliseconds(elapsedMs - pausedMs));
        if (!count.countsAMinute())
            continue; // the stop writes nothing then
        total = joblog::addSession(total, count.hours, count.minutes);
        const joblog::SessionRecord record{
            tavrino::StampText(start, locale),
            tavrino::StampText(start + std::chrono::milliseconds(elapsedMs), locale),
            tavrino::SpanText(std::chrono::milliseconds(pausedMs), separator),
            count.hours,
            count.minutes,
            total};
        const std::string block = joblog::sessionBlock(record);
        FUZZ_CHECK(block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0,
                   "a block ends with its line end");
        const std::string ownLast = block.substr(block.rfind("\r\n", block.size() - 3) + 2);
        checkReadsBack(ownLast.substr(0, ownLast.size() - 2), total, "the block's last line");
        // A stop cut off while writing leaves a beginning of its block, after the header when
        // the log was empty: cut anywhere, or whole, it is told for the stop's own, and
        // nothing more is.
        const std::string opening = input.ConsumeBool() ? joblog::headerLines(path) : std::string();
        const std::string written = opening + block;
        const std::size_t cut = 1 + input.ConsumeIntegral<std::size_t>() % written.size();
        for (const std::size_t length : {cut, written.size()})
            FUZZ_CHECK(joblog::isStartOfSessionBlock(std::string_view(written).substr(0, length),
                                                     opening, record.startStamp, record.stopStamp),
                       "the first %zu bytes of '%s' are not told for the block's own", length,
                       fuzzcheck::shown(written).c_str());
        FUZZ_CHECK(!joblog::isStartOfSessionBlock(written + "\r\n", opening, record.startStamp,
                                                  record.stopStamp),
                   "more than the block told for the block's own: '%s'",
                   fuzzcheck::shown(written).c_str());
        log += block;
        anyBlock = true;
    }

    const joblog::JobTotal expected = anyBlock ? total : joblog::JobTotal{};
    for (const std::size_t chunk : {log.size() + 1, std::size_t{1}, std::size_t{7}})
        checkRead(priorTotalOf(log, chunk), expected, log, "the log's prior total");
    return 0;
}
