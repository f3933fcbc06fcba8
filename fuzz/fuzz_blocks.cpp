// The block reader behind tavrino-cli's report and check over any bytes: it hands over the same
// blocks and problems however the bytes are cut into chunks, every block it hands over has its
// six lines in place and values in range, and a block written by the stop's own writer from
// values the input picks reads back to exactly those values, with no problem.

#include "fuzzcheck.h"
#include "joblog/blocks.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace joblog = tavrino::joblog;

namespace {

// What a reading handed over, in order, as text that compares whole.
std::vector<std::string> readAll(std::string_view bytes, std::size_t chunk)
{
    // Blocks and problems go into one list in the order reported, so comparing two lists also
    // catches a changed order between them.
    std::vector<std::string> seen;
    joblog::BlockReader reader(
        tavrino::LocaleTexts::english(),
        [&](const joblog::SessionBlock& block) {
            FUZZ_CHECK(block.totalLine == block.startLine + 4, "block lines %lld..%lld",
                       static_cast<long long>(block.startLine),
                       static_cast<long long>(block.totalLine));
            FUZZ_CHECK(block.startLine >= 4, "a block in the header, line %lld",
                       static_cast<long long>(block.startLine));
            // Minutes must stay below 60, so 1 hour 60 minutes fails here; hours are held only to
            // not being negative, since a session has no upper limit in this check.
            FUZZ_CHECK(block.sessionMinutes >= 0 && block.sessionMinutes <= 59 &&
                           block.sessionHours >= 0,
                       "session %lld:%d", static_cast<long long>(block.sessionHours),
                       block.sessionMinutes);
            // Either stamp may be empty when its text could not be read. That is allowed for
            // arbitrary bytes, so only a stamp that was read is held to its ranges.
            for (const auto& stamp : {block.start, block.stop}) {
                if (!stamp)
                    continue;
                FUZZ_CHECK(stamp->month >= 1 && stamp->month <= 12 && stamp->day >= 1 &&
                               stamp->day <= 31 && stamp->hour >= 0 && stamp->hour <= 23 &&
                               stamp->minute <= 59 && stamp->second <= 59,
                           "a stamp out of range: %s", fuzzcheck::shown(block.startText).c_str());
            }
            FUZZ_CHECK(!block.paused || block.paused->count() >= 0, "a negative paused time");
            // The raw texts are recorded beside the computed minutes, so a byte lost at a chunk
            // border shows even where the numbers agree. A block without a readable total gets
            // "-", which no hours:minutes pair can equal.
            seen.push_back("block " + std::to_string(block.startLine) + " " + block.startText +
                           "|" + block.stopText + "|" + block.pausedText + "|" +
                           std::to_string(block.workedMinutes()) + "|" +
                           (block.total ? std::to_string(block.total->hours) + ":" +
                                              std::to_string(block.total->minutes)
                                        : std::string("-")));
        },
        [&](const joblog::LogProblem& problem) {
            FUZZ_CHECK(problem.line >= 1 && problem.line <= reader.linesRead() + 1,
                       "a problem at line %lld of %lld", static_cast<long long>(problem.line),
                       static_cast<long long>(reader.linesRead()));
            seen.push_back("problem " + std::to_string(problem.line) + " " + problem.message);
        });
    joblog::LineReader lines([&](std::string_view line) { reader.feedLine(line); });
    // The chunk must be at least 1, or the loop would never advance. substr shortens the last
    // piece: 10 bytes in chunks of 7 are fed as 7 and 3.
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        lines.feed(bytes.substr(at, chunk));
    // The line splitter finishes first, so a last line it still holds can reach the block reader
    // before that one is finished too.
    lines.finish();
    reader.finish();
    return seen;
}

// Takes up to count bytes off the front of the caller's view, highest byte first: 01 02 gives 258.
// Input that runs short gives the value of the bytes left, and 0 when none are, so any input
// length works.
std::uint64_t take(std::string_view& bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count && !bytes.empty(); ++i) {
        value = value << 8 | static_cast<unsigned char>(bytes.front());
        bytes.remove_prefix(1);
    }
    return value;
}

// A block written by the stop's writer from values the input picks reads back to them.
void checkRoundTrip(std::string_view bytes)
{
    const auto start = static_cast<std::int64_t>(take(bytes, 5) % 253402300800ull); // to 9999
    const auto length = static_cast<std::int64_t>(take(bytes, 3));
    // The remainder keeps the pause within 0 to length, and the + 1 avoids dividing by zero when
    // length is 0. With length 10, a taken 25 becomes 25 % 11 = 3.
    const auto paused = static_cast<std::int64_t>(take(bytes, 3)) % (length + 1);
    const auto hours = static_cast<std::int64_t>(take(bytes, 2));
    const int minutes = static_cast<int>(take(bytes, 1) % 60);
    const tavrino::LocaleTexts locale = tavrino::LocaleTexts::english();
    const tavrino::Moment startMoment{std::chrono::seconds(start)};
    const tavrino::Moment stopMoment{std::chrono::seconds(start + length)};
    // One hour more than the session, so a reader that took the session's line for the total's
    // would fail the comparison below.
    const joblog::JobTotal total{hours + 1, minutes};
    const std::string log =
        joblog::headerLines("/jobs/a.job") +
        joblog::sessionBlock({tavrino::StampText(startMoment, locale),
                              tavrino::StampText(stopMoment, locale),
                              tavrino::SpanText(std::chrono::seconds(paused), ":"), hours,
                              minutes, total});

    int blocks = 0;
    joblog::BlockReader reader(
        locale,
        [&](const joblog::SessionBlock& block) {
            ++blocks;
            FUZZ_CHECK(block.startLine == 5, "start line %lld",
                       static_cast<long long>(block.startLine));
            // This comes before the checks that dereference start, stop and paused.
            FUZZ_CHECK(block.stampsRead(), "stamps not read: %s | %s | %s",
                       block.startText.c_str(), block.stopText.c_str(), block.pausedText.c_str());
            // Comparing the difference lets a constant offset from UTC cancel out: a length of 90
            // must give -90.
            FUZZ_CHECK(joblog::civilSeconds(*block.start) - joblog::civilSeconds(*block.stop) ==
                           -length,
                       "%s to %s is not %lld s", block.startText.c_str(), block.stopText.c_str(),
                       static_cast<long long>(length));
            FUZZ_CHECK(block.paused->count() == paused, "paused %s", block.pausedText.c_str());
            FUZZ_CHECK(block.sessionHours == hours && block.sessionMinutes == minutes,
                       "session %lld:%d", static_cast<long long>(block.sessionHours),
                       block.sessionMinutes);
            FUZZ_CHECK(block.total && *block.total == total, "the total");
        },
        [&](const joblog::LogProblem& problem) {
            FUZZ_CHECK(false, "a problem in a written log, line %lld: %s",
                       static_cast<long long>(problem.line), problem.message.c_str());
        });
    joblog::LineReader lines([&](std::string_view line) { reader.feedLine(line); });
    lines.feed(log);
    lines.finish();
    reader.finish();
    // The checks above run only when a block is handed over, so the count is what catches a reader
    // that reports nothing.
    FUZZ_CHECK(blocks == 1, "%d blocks", blocks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The size plus 1 is never 0 and covers all the bytes, so this reading gets them in a single
    // chunk and serves as the reference.
    const std::vector<std::string> whole = readAll(bytes, bytes.size() + 1);
    // Chunks of 1 cut between all neighbouring bytes, line ends included; chunks of 7 mix cuts
    // inside lines with longer pieces.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}}) {
        FUZZ_CHECK(readAll(bytes, chunk) == whole, "chunks of %zu read otherwise", chunk);
    }
    checkRoundTrip(bytes);
    return 0;
}
