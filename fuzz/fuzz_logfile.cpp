// The file layer over a log of any bytes: the pick only reads, and reads the total the plain
// reading of the file gives; LogLineSource hands over the same lines, whole or in pieces of any
// size; whatever is added to the log or taken from it during the session, the stop never fails
// and appends exactly one session block after the cut, on the total the rule gives, which the
// next pick reads back.

#include "fuzzcheck.h"
#include "joblog/logfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace joblog = tavrino::joblog;

namespace {

constexpr std::size_t kEndOfTextReach = 128; // how far from the end a stop looks for a code 26
constexpr std::int64_t kLargestReadable = 2147483647;

// One folder for the whole run, in memory where the machine has it; removed at exit.
char logFolder[64];
char logFile[96];

const std::string& logPath()
{
    static const std::string path = [] {
        std::snprintf(logFolder, sizeof logFolder, "%s/tavrino-fuzz-XXXXXX",
                      access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (mkdtemp(logFolder) == nullptr)
            std::abort();
        std::snprintf(logFile, sizeof logFile, "%s/fuzzed.job", logFolder);
        std::atexit([] {
            unlink(logFile);
            rmdir(logFolder);
        });
        return std::string(logFile);
    }();
    return path;
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    const int fd = open(path.c_str(), O_RDONLY);
    FUZZ_CHECK(fd >= 0, "cannot open %s", path.c_str());
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

void writeFile(const std::string& path, std::string_view bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot create %s", path.c_str());
    FUZZ_CHECK(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
               "short write");
    close(fd);
}

// The total the plain reading of `bytes` gives, as the pick must read it.
tavrino::Result<joblog::JobTotal> expectedTotal(std::string_view bytes)
{
    return fuzzcheck::plainPriorTotal(bytes);
}

bool sameOutcome(const tavrino::Result<joblog::JobTotal>& expected,
                 const tavrino::Result<joblog::PickedLog>& picked)
{
    if (expected.ok() != picked.ok())
        return false;
    if (!expected)
        return expected.failure().code == picked.failure().code &&
               expected.failure().message == picked.failure().message;
    return expected.value() == picked.value().total;
}

// The lines of the log read in pieces of at most `most` bytes, each piece checked for its size.
std::vector<std::string> linesInPieces(const std::string& path, std::size_t most)
{
    auto source = joblog::LogLineSource::open(path);
    FUZZ_CHECK(source.ok(), "LogLineSource::open: %s", source.failure().message.c_str());
    std::vector<std::string> lines;
    std::string line;
    std::string piece;
    bool lineEnds = false;
    for (;;) {
        auto more = source.value().nextPiece(piece, lineEnds, most);
        FUZZ_CHECK(more.ok(), "LogLineSource::nextPiece: %s", more.failure().message.c_str());
        if (!more.value())
            break;
        FUZZ_CHECK(piece.size() <= most, "a piece of %zu bytes, at most %zu wanted", piece.size(),
                   most);
        line += piece;
        if (lineEnds) {
            lines.push_back(line);
            line.clear();
        }
    }
    FUZZ_CHECK(line.empty(), "the pieces ended inside a line");
    return lines;
}

void checkLineSource(const std::string& path, std::string_view bytes)
{
    const std::vector<std::string> expected = fuzzcheck::plainLines(bytes);
    auto source = joblog::LogLineSource::open(path);
    FUZZ_CHECK(source.ok(), "LogLineSource::open: %s", source.failure().message.c_str());
    std::vector<std::string> lines;
    std::string line;
    for (;;) {
        auto more = source.value().next(line);
        FUZZ_CHECK(more.ok(), "LogLineSource::next: %s", more.failure().message.c_str());
        if (!more.value())
            break;
        lines.push_back(line);
    }
    FUZZ_CHECK(lines == expected, "LogLineSource: %zu lines, expected %zu", lines.size(),
               expected.size());
    // Pieces small enough to cut the lines of any input, at any place, a CR LF included.
    for (const std::size_t most : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                   joblog::LogLineSource::kMostPieceBytes}) {
        const std::vector<std::string> pieced = linesInPieces(path, most);
        FUZZ_CHECK(pieced == expected, "LogLineSource in pieces of %zu: %zu lines, expected %zu",
                   most, pieced.size(), expected.size());
    }
}

// The log as a stop leaves it before appending: cut at a code 26 among its last 128 bytes.
std::string cutForAppend(std::string bytes)
{
    const std::size_t from = bytes.size() > kEndOfTextReach ? bytes.size() - kEndOfTextReach : 0;
    const std::size_t mark = bytes.find(fuzzcheck::kEndOfText, from);
    if (mark != std::string::npos)
        bytes.resize(mark);
    return bytes;
}

// Where an input divides into the log as picked and what is added to it during the session.
constexpr std::string_view kAddedFrom = "\xff\xfe";

// The total the stop adds its session to: the current one only when the log grew from the bytes
// of the pick and what was added ends with a readable total line; else the pick's.
joblog::JobTotal expectedBase(const std::string& picked, const std::string& atStop,
                              joblog::JobTotal pickTotal)
{
    const std::size_t kept = cutForAppend(picked).size();
    const std::string cut = cutForAppend(atStop);
    if (cut.size() <= kept || cut.compare(0, kept, picked, 0, kept) != 0)
        return pickTotal;
    const std::string_view addedBytes = std::string_view(cut).substr(kept);
    const std::vector<std::string> added = fuzzcheck::plainLines(addedBytes);
    const std::ptrdiff_t last =
        fuzzcheck::lastCarrying(added, fuzzcheck::lastLineEnded(addedBytes));
    if (last < 0)
        return pickTotal;
    const auto total = joblog::parseTotalLine(added[static_cast<std::size_t>(last)]);
    return total ? total.value() : pickTotal;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view whole(reinterpret_cast<const char*>(data), size);
    const std::size_t split = whole.find(kAddedFrom);
    const std::string_view input = whole.substr(0, split);
    const std::string& path = logPath();
    writeFile(path, input);

    // A pick only reads, an empty file included.
    const auto picked = joblog::pickLog(path);
    const std::string afterPick = readFile(path);
    FUZZ_CHECK(afterPick == input, "a pick changed the log");
    FUZZ_CHECK(sameOutcome(expectedTotal(input), picked),
               "the pick's total differs from the plain reading");
    FUZZ_CHECK(!picked || !picked.value().created, "an existing log taken for a new one");
    checkLineSource(path, afterPick);
    if (!picked)
        return 0;

    // During the session: bytes appended (another copy, a note, a blank line), or the last
    // byte taken away.
    std::string atStop(input);
    if (split != std::string_view::npos)
        atStop += whole.substr(split + kAddedFrom.size());
    else if (size % 2 == 1 && !atStop.empty())
        atStop.pop_back();
    writeFile(path, atStop);

    const bool aMinute = size % 3 != 0;
    const joblog::SessionParts session{"March 4, 2024 -- 09:12:05 AM",
                                       "March 4, 2024 -- 10:14:05 AM", "00:00:00", aMinute ? 1 : 0,
                                       aMinute ? 2 : 0};
    joblog::LeftBehind left;
    const auto appended =
        joblog::appendSession(path, picked.value().mark, picked.value().total, session, left);
    // Whatever the log holds, the stop records its session.
    FUZZ_CHECK(appended.ok(), "appendSession: %s", appended.failure().message.c_str());
    FUZZ_CHECK(!left.any() && !appended.value().finishedEarlier, "a stop left bytes behind");
    const std::string cut = cutForAppend(atStop);
    const std::string afterStop = readFile(path);
    if (!aMinute) {
        FUZZ_CHECK(!appended.value().wrote && appended.value().total == picked.value().total,
                   "a stop under a minute");
        FUZZ_CHECK(afterStop == cut, "a stop under a minute changed more than the cut");
        return 0;
    }
    const joblog::JobTotal total =
        joblog::addSession(expectedBase(afterPick, atStop, picked.value().total), 1, 2);
    FUZZ_CHECK(appended.value().wrote && appended.value().total == total, "the stop's total");
    const std::string front = cut.empty() ? joblog::headerLines(path) : cut;
    FUZZ_CHECK(afterStop == front + joblog::sessionBlock({session.startStamp, session.stopStamp,
                                                          session.pausedText, session.sessionHours,
                                                          session.sessionMinutes, total}),
               "the log after the stop is not the cut log and one block");
    FUZZ_CHECK(appended.value().mark.size == static_cast<off_t>(afterStop.size()),
               "the stop's mark");

    // A code 26 farther from the end than the stop looks still ends the text before the block:
    // the format's rule, kept; the block is then out of the reader's sight.
    const bool blockReadable = cut.find(fuzzcheck::kEndOfText) == std::string::npos;
    const bool totalReadable = total.hours <= kLargestReadable && total.minutes <= kLargestReadable;
    if (blockReadable && totalReadable) {
        const auto again = joblog::pickLog(path);
        FUZZ_CHECK(again.ok() && again.value().total == total,
                   "the pick after the stop does not read the total written (%s)",
                   again.ok() ? "another total" : again.failure().message.c_str());
    }
    return 0;
}
