// The reading rule and the prior total over any bytes: LineReader hands over exactly the lines of
// the plain reading, LastLineScanner keeps the same last line that carries something and its
// number, and the prior total is the plain reading's, whatever the chunks the bytes come in; the
// total's parser takes any line, failing only with the conversion message, or as a session line.

#include "fuzzcheck.h"
#include "joblog/logformat.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

using tavrino::joblog::LastLineScanner;
using tavrino::joblog::LineReader;

namespace {

// Chunk lengths for one way of cutting `size` bytes; 0 means "the rest at once".
using Chunking = std::vector<std::size_t>;

// Lengths that look random but follow from the bytes, so that a finding replays.
Chunking scatteredChunks(std::string_view bytes)
{
    std::uint64_t state = 1469598103934665603ull;
    for (const char c : bytes)
        state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Chunking lengths;
    for (std::size_t total = 0; total < bytes.size();) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const std::size_t length = 1 + (state >> 33) % 17;
        lengths.push_back(length);
        total += length;
    }
    return lengths;
}

// Chunks that end right after every CR, so that an LF always opens the next chunk.
Chunking chunksAfterCarriageReturns(std::string_view bytes)
{
    Chunking lengths;
    std::size_t begin = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\r') {
            lengths.push_back(at + 1 - begin);
            begin = at + 1;
        }
    }
    lengths.push_back(0);
    return lengths;
}

template <class Feed> void feedInChunks(std::string_view bytes, const Chunking& lengths, Feed feed)
{
    std::size_t at = 0;
    for (const std::size_t length : lengths) {
        if (at >= bytes.size())
            break;
        const std::size_t take = length == 0 ? bytes.size() - at : length;
        feed(bytes.substr(at, take));
        at += take;
    }
    if (at < bytes.size())
        feed(bytes.substr(at));
}

bool sameOutcome(const tavrino::Result<tavrino::joblog::JobTotal>& a,
                 const tavrino::Result<tavrino::joblog::JobTotal>& b)
{
    if (a.ok() != b.ok())
        return false;
    if (a.ok())
        return a.value() == b.value();
    return a.failure().code == b.failure().code && a.failure().message == b.failure().message;
}

// The prior total from the scanner against the plain reading's.
void checkPriorTotal(std::string_view bytes,
                     const tavrino::Result<tavrino::joblog::JobTotal>& total, const char* name)
{
    const auto expected = fuzzcheck::plainPriorTotal(bytes);
    FUZZ_CHECK(sameOutcome(expected, total), "priorTotal, chunks %s: %s, the plain reading %s",
               name, total ? "a total" : total.failure().message.c_str(),
               expected ? "a total" : expected.failure().message.c_str());
}

void checkChunking(std::string_view bytes, const std::vector<std::string>& expected,
                   const Chunking& lengths, const char* name)
{
    const bool hasEndOfText = bytes.find(fuzzcheck::kEndOfText) != std::string_view::npos;

    std::vector<std::string> lines;
    LineReader reader([&lines](std::string_view line) { lines.emplace_back(line); });
    feedInChunks(bytes, lengths, [&reader](std::string_view chunk) { reader.feed(chunk); });
    reader.finish();
    FUZZ_CHECK(lines == expected, "LineReader, chunks %s: %zu lines, the plain reading %zu", name,
               lines.size(), expected.size());
    FUZZ_CHECK(reader.ended() == hasEndOfText, "LineReader's end of text, chunks %s", name);

    LastLineScanner scanner;
    feedInChunks(bytes, lengths, [&scanner](std::string_view chunk) { scanner.feed(chunk); });
    scanner.finish();
    const std::ptrdiff_t lastFull =
        fuzzcheck::lastCarrying(expected, fuzzcheck::lastLineEnded(bytes));
    FUZZ_CHECK(scanner.hasLine() == (lastFull >= 0), "LastLineScanner::hasLine, chunks %s", name);
    FUZZ_CHECK(scanner.ended() == hasEndOfText, "LastLineScanner's end of text, chunks %s", name);
    if (lastFull >= 0) {
        const std::string& last = expected[static_cast<std::size_t>(lastFull)];
        const bool cut = last.size() > LastLineScanner::kLongestKeptLine;
        FUZZ_CHECK(scanner.lastLineCut() == cut, "LastLineScanner::lastLineCut, chunks %s", name);
        FUZZ_CHECK(scanner.lastLine() == last.substr(0, LastLineScanner::kLongestKeptLine),
                   "LastLineScanner, chunks %s: '%s', the plain reading '%s'", name,
                   fuzzcheck::shown(scanner.lastLine()).c_str(), fuzzcheck::shown(last).c_str());
        const int number = static_cast<int>(std::min<std::ptrdiff_t>(lastFull + 1, 4));
        FUZZ_CHECK(scanner.lastLineNumber() == number,
                   "LastLineScanner::lastLineNumber, chunks %s: %d, the plain reading %d", name,
                   scanner.lastLineNumber(), number);
    }
    checkPriorTotal(bytes, tavrino::joblog::priorTotal(scanner), name);
}

void checkTotalParse(std::string_view line)
{
    const std::size_t text = line.find_first_not_of(' ');
    const bool sessionLine = text != std::string_view::npos &&
                             line.substr(text).starts_with(tavrino::joblog::kSessionLabel);
    const auto parsed = tavrino::joblog::parseTotalLine(line);
    FUZZ_CHECK(!sessionLine || (!parsed && parsed.failure().code == 107),
               "a session line read as a total: '%s'", fuzzcheck::shown(line).c_str());
    for (const auto& result : {parsed, tavrino::joblog::parseTotalColumns(line)}) {
        if (result || (sessionLine && result.failure().code == 107))
            continue;
        const tavrino::Failure& failure = result.failure();
        const std::string_view message = failure.message;
        constexpr std::string_view kTail = "' is not a valid integer value";
        FUZZ_CHECK(failure.code == 106 && message.size() >= kTail.size() + 1 &&
                       message.front() == '\'' &&
                       message.substr(message.size() - kTail.size()) == kTail,
                   "failure %d '%s' for '%s'", failure.code, fuzzcheck::shown(message).c_str(),
                   fuzzcheck::shown(line).c_str());
    }
    if (line.empty()) {
        const auto empty = tavrino::joblog::parseTotalLine(line);
        FUZZ_CHECK(empty && empty.value() == tavrino::joblog::JobTotal{},
                   "an empty last line is a total of zero");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> expected = fuzzcheck::plainLines(bytes);

    checkChunking(bytes, expected, {0}, "whole");
    checkChunking(bytes, expected, Chunking(size, 1), "of one byte");
    checkChunking(bytes, expected, scatteredChunks(bytes), "scattered");
    checkChunking(bytes, expected, chunksAfterCarriageReturns(bytes), "after each CR");

    checkTotalParse(bytes); // the whole input as one line, whatever it holds
    if (!expected.empty())
        checkTotalParse(expected.back());
    return 0;
}
