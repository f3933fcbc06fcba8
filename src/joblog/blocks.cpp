#include "blocks.h"

#include "decimal.h"
#include "logfile.h"
#include "logtext.h"
#include "monthnames.h"
#include "sysio.h"

#include <array>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tavrino::joblog {

namespace {

// Read a piece at a time: as fast as larger pieces from the page cache, and the buffer is all
// the memory a reading of any length takes beside its longest line.
constexpr std::size_t kChunk = 64 << 10;

std::string_view skipSpaces(std::string_view text)
{
    // Eight at a time: the indents are 20 spaces.
    constexpr std::uint64_t kEightSpaces = 0x2020202020202020ull;
    std::size_t at = 0;
    for (std::uint64_t word = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&word, text.data() + at, 8);
        if (word != kEightSpaces)
            break;
    }
    while (at < text.size() && text[at] == ' ')
        ++at;
    return text.substr(at);
}

std::string_view trimSpaces(std::string_view text)
{
    text = skipSpaces(text);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

std::string_view skipDigits(std::string_view text)
{
    while (!text.empty() && isDigit(text.front()))
        text.remove_prefix(1);
    return text;
}

// Takes up to `most` digits from the front of `text`; nothing when there are none.
std::optional<std::int64_t> takeNumber(std::string_view& text, std::size_t most = 18)
{
    return takeDigits(text, 1, most);
}

// Takes exactly two digits.
std::optional<int> takeTwoDigits(std::string_view& text)
{
    const auto value = takeDigits(text, 2, 2);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

// Byte by byte: the texts are a few bytes long, shorter than a call to memcmp.
bool startsWith(std::string_view text, std::string_view expected)
{
    if (text.size() < expected.size())
        return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (text[i] != expected[i])
            return false;
    }
    return true;
}

bool takeText(std::string_view& text, std::string_view expected)
{
    if (!startsWith(text, expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

// The locale's separator, or the colon that every locale's stamps are also read with.
bool takeSeparator(std::string_view& text, const std::string& separator)
{
    return (!separator.empty() && takeText(text, separator)) || takeText(text, ":");
}

// The month whose name, followed by a space, the text begins with; 0 for none. The month of the
// stamp before, in `memory`, is tried first: a log's stamps mostly share theirs.
int takeMonth(std::string_view& text, const LocaleTexts& locale, StampMemory& memory)
{
    static const LocaleTexts english = LocaleTexts::english();
    const auto fits = [&](const std::string& name) {
        return !name.empty() && text.size() > name.size() && text[name.size()] == ' ' &&
               startsWith(text, name);
    };
    std::string& lastName = memory.monthName;
    int& lastMonth = memory.month;
    if (lastMonth != 0 && fits(lastName)) {
        text.remove_prefix(lastName.size());
        return lastMonth;
    }
    for (const LocaleTexts* names : {&locale, &english}) {
        for (std::size_t i = 0; i < names->monthNames.size(); ++i) {
            if (fits(names->monthNames[i])) {
                lastName = names->monthNames[i];
                lastMonth = static_cast<int>(i) + 1;
                text.remove_prefix(lastName.size());
                return lastMonth;
            }
        }
    }
    // A name of another locale of the system's: the log was written under that one. The name
    // is what stands before the space and the day's digits.
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != ' ' || !isDigit(text[at + 1]))
            continue;
        const int month = at == 0 ? 0 : monthOfAnyLocale(text.substr(0, at));
        if (month <= 0)
            return 0; // none, or one that locales give to different months
        lastName.assign(text.substr(0, at));
        lastMonth = month;
        text.remove_prefix(at);
        return month;
    }
    return 0;
}

// "N hours, MM minutes" as the session line writes it, wider numbers included.
bool readHoursAndMinutes(std::string_view text, std::int64_t& hours, int& minutes)
{
    text = skipSpaces(text);
    constexpr std::string_view kHours = labelWord(kHoursWord); // " hours,"
    const auto h = takeNumber(text);
    if (!h || !takeText(text, kHours))
        return false;
    text = skipSpaces(text);
    const auto m = takeNumber(text, 9);
    constexpr std::string_view kMinutes = kMinutesWord.substr(1); // without the space before it
    if (!m || *m > 59 || trimSpaces(text) != kMinutes)
        return false;
    hours = *h;
    minutes = static_cast<int>(*m);
    return true;
}

// How a block's line begins: as a stop writes it (the indent, then the label and the spaces
// after it), and the label's word, which a reader takes after any indent and before any spaces.
struct LineLabel {
    std::string_view indent;
    std::string_view written;
    std::string_view word = labelWord(written);
};

constexpr LineLabel kStartLine{"", kStartLabel};
constexpr LineLabel kStopLine{"", kStopLabel};
constexpr LineLabel kPausedLine{kIndent, kPausedLabel};
constexpr LineLabel kSessionLine{kIndent, kSessionLineLabel};
constexpr LineLabel kTotalLine{kIndent, kTotalLabel};

// The text after a line's label, the line as a stop writes it tried first; nothing for another
// line. The label is a constant of the program's, so that its lengths are too.
template <const LineLabel& label> std::optional<std::string_view> afterLabel(std::string_view line)
{
    const std::size_t length = label.indent.size() + label.written.size();
    if (line.size() >= length &&
        std::memcmp(line.data(), label.indent.data(), label.indent.size()) == 0 &&
        std::memcmp(line.data() + label.indent.size(), label.written.data(),
                    label.written.size()) == 0)
        return line.substr(length);
    std::string_view text = skipSpaces(line);
    if (!takeText(text, label.word))
        return std::nullopt;
    return text;
}

} // namespace

bool titleThenLineFeed(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    return text.starts_with(kTitleLine) && text.substr(kTitleLine.size()).starts_with('\n');
}

std::int64_t civilSeconds(const CivilTime& time)
{
    return daysFromCivil(time.year, time.month, time.day) * 86400 + time.hour * 3600 +
           time.minute * 60 + time.second;
}

std::optional<CivilTime> parseStamp(std::string_view text, const LocaleTexts& locale)
{
    StampMemory none;
    return parseStamp(text, locale, none);
}

std::optional<CivilTime> parseStamp(std::string_view text, const LocaleTexts& locale,
                                    StampMemory& memory)
{
    // A log's stamps mostly share their date with the stamp before: its text, " -- " included,
    // and what it read as are kept.
    std::string& lastDateText = memory.dateText;
    CivilTime& lastDate = memory.date;
    CivilTime time;
    if (!lastDateText.empty() && startsWith(text, lastDateText)) {
        time = lastDate;
        text.remove_prefix(lastDateText.size());
    } else {
        const std::string_view whole = text;
        time.month = takeMonth(text, locale, memory);
        if (time.month == 0 || !takeText(text, " "))
            return std::nullopt;
        const auto day = takeNumber(text, 2);
        if (!day || !takeText(text, ", "))
            return std::nullopt;
        // Four digits or more: a stamp writes the year in full.
        const std::size_t yearDigits = text.size() - std::min(text.size(), skipDigits(text).size());
        const auto year = takeNumber(text, 9);
        if (!year || yearDigits < 4 || !takeText(text, " -- "))
            return std::nullopt;
        time.year = static_cast<int>(*year);
        time.day = static_cast<int>(*day);
        if (time.year < 1 || !isRealDate(time.year, time.month, time.day))
            return std::nullopt;
        lastDateText.assign(whole.substr(0, whole.size() - text.size()));
        lastDate = time;
    }
    const auto hour = takeTwoDigits(text);
    if (!hour || !takeSeparator(text, locale.timeSeparator))
        return std::nullopt;
    const auto minute = takeTwoDigits(text);
    if (!minute || !takeSeparator(text, locale.timeSeparator))
        return std::nullopt;
    const auto second = takeTwoDigits(text);
    if (!second)
        return std::nullopt;
    const std::string_view half = trimSpaces(text);
    if (half != "AM" && half != "PM")
        return std::nullopt;
    if (*hour < 1 || *hour > 12 || *minute > 59 || *second > 59)
        return std::nullopt;
    time.hour = *hour % 12 + (half == "PM" ? 12 : 0);
    time.minute = *minute;
    time.second = *second;
    return time;
}

std::optional<std::chrono::seconds> parseSpan(std::string_view text, const std::string& separator)
{
    text = trimSpaces(text);
    std::array<std::int64_t, 4> fields{};
    std::size_t count = 0;
    for (;;) {
        const auto field = takeNumber(text);
        if (!field)
            return std::nullopt;
        fields[count++] = *field;
        if (text.empty())
            break;
        if (count == fields.size() || !takeSeparator(text, separator))
            return std::nullopt;
    }
    if (count < 3)
        return std::nullopt;
    const std::size_t first = count - 3;
    if (fields[first] > 23 + (first == 0 ? 1000000 : 0) || fields[first + 1] > 59 ||
        fields[first + 2] > 59)
        return std::nullopt;
    const std::int64_t days = first == 1 ? fields[0] : 0;
    if (days > 1000000)
        return std::nullopt;
    return std::chrono::seconds(days * 86400 + fields[first] * 3600 + fields[first + 1] * 60 +
                                fields[first + 2]);
}

// BlockReader

BlockReader::BlockReader(LocaleTexts locale, BlockHandler onBlock, ProblemHandler onProblem)
    : locale_(std::move(locale)), onBlock_(std::move(onBlock)), onProblem_(std::move(onProblem))
{
}

void BlockReader::problem(LogProblem::Kind kind, std::int64_t line, std::string message)
{
    if (onProblem_)
        onProblem_({kind, line, std::move(message)});
}

void BlockReader::abandonBlock(std::string_view why)
{
    problem(LogProblem::Kind::Malformed, lineNumber_,
            "the session block of line " + std::to_string(block_.startLine) + " " +
                std::string(why));
    inBlock_ = false;
}

void BlockReader::outsideBlock(std::string_view line)
{
    if (line.empty()) {
        emptyBefore_ = true;
        return;
    }
    if (const auto stamp = afterLabel<kStartLine>(line)) {
        if (!emptyBefore_)
            problem(LogProblem::Kind::Malformed, lineNumber_,
                    "a session block without the empty line before it");
        // Field by field, so that the texts keep their memory from block to block.
        block_.startLine = lineNumber_;
        block_.startText.assign(trimSpaces(*stamp));
        block_.stopText.clear();
        block_.pausedText.clear();
        block_.stop.reset();
        block_.paused.reset();
        block_.sessionHours = 0;
        block_.sessionMinutes = 0;
        block_.totalLine = 0;
        block_.total.reset();
        block_.start = parseStamp(block_.startText, locale_, stamps_);
        inBlock_ = true;
        expect_ = Expect::Stop;
    } else {
        problem(LogProblem::Kind::StrayLine, lineNumber_, "a line outside any session block");
    }
    emptyBefore_ = false;
}

void BlockReader::feedLine(std::string_view line)
{
    ++lineNumber_;
    if (lineNumber_ <= 3) {
        if (lineNumber_ == 1) {
            // A byte-order mark before the title, as an editor that saves UTF-8 may put there,
            // leaves the log the window picks.
            sawTitle_ = line == kTitleLine || (line.starts_with(kByteOrderMark) &&
                                               line.substr(kByteOrderMark.size()) == kTitleLine);
            if (!sawTitle_)
                problem(LogProblem::Kind::Header, 1,
                        titleThenLineFeed(line)
                            ? "the lines end in LF alone where a log's end in CR LF, so that "
                              "the whole log reads as one line, which the window cannot pick"
                            : "the first line is not the log's title");
        } else if (lineNumber_ == 2 && sawTitle_) {
            headerPath_.assign(line);
        } else if (lineNumber_ == 3 && !line.empty()) {
            problem(LogProblem::Kind::Header, 3, "the header's third line is not empty");
        }
        emptyBefore_ = false;
        return;
    }
    if (!inBlock_) {
        outsideBlock(line);
        return;
    }
    switch (expect_) {
    case Expect::Stop:
        if (const auto stamp = afterLabel<kStopLine>(line)) {
            block_.stopText.assign(trimSpaces(*stamp));
            block_.stop = parseStamp(block_.stopText, locale_, stamps_);
            expect_ = Expect::Paused;
            return;
        }
        abandonBlock("has no stop line");
        break;
    case Expect::Paused:
        if (const auto span = afterLabel<kPausedLine>(line)) {
            block_.pausedText.assign(trimSpaces(*span));
            block_.paused = parseSpan(block_.pausedText, locale_.timeSeparator);
            expect_ = Expect::Session;
            return;
        }
        abandonBlock("has no paused line");
        break;
    case Expect::Session:
        if (const auto counted = afterLabel<kSessionLine>(line)) {
            if (readHoursAndMinutes(*counted, block_.sessionHours, block_.sessionMinutes)) {
                expect_ = Expect::Total;
                return;
            }
            abandonBlock("has a session line that holds no hours and minutes");
            emptyBefore_ = false;
            return;
        }
        abandonBlock("has no session line");
        break;
    case Expect::Total:
        if (afterLabel<kTotalLine>(line)) {
            block_.totalLine = lineNumber_;
            const auto total = parseTotalLine(line);
            if (total)
                block_.total = total.value();
            inBlock_ = false;
            emptyBefore_ = false;
            onBlock_(block_);
            return;
        }
        abandonBlock("has no total line");
        break;
    }
    // The line that broke the block may open the next one.
    emptyBefore_ = false;
    outsideBlock(line);
}

void BlockReader::finish()
{
    if (inBlock_) {
        problem(LogProblem::Kind::Malformed, lineNumber_,
                "the session block of line " + std::to_string(block_.startLine) +
                    " ends with the log");
        inBlock_ = false;
    }
}

void BlockReader::resumeAfterEmptyLine(std::int64_t linesBefore, bool sawTitle,
                                       std::string headerPath)
{
    lineNumber_ = linesBefore;
    sawTitle_ = sawTitle;
    headerPath_ = std::move(headerPath);
    inBlock_ = false;
    emptyBefore_ = true;
}

Result<EndOfTextMark> readBlocks(const std::string& path, BlockReader& reader, bool skipForeign)
{
    const auto opened = openLogForReading(path);
    if (!opened)
        return opened.failure();
    const int fd = opened.value();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    return readBlocksFrom(fd, reader, skipForeign);
}

Result<EndOfTextMark> readBlocksFrom(int fd, BlockReader& reader, bool skipForeign)
{
    EndOfTextMark mark;
    if (skipForeign) {
        // The title, then a line end, a code 26 or the end of the file.
        std::string first(kByteOrderMark.size() + kTitleLine.size() + 1, '\0');
        const ssize_t got = readAt(fd, first.data(), first.size(), 0);
        if (got < 0)
            return fileFailure(errno);
        first.resize(static_cast<std::size_t>(got));
        std::string_view text = first;
        if (text.starts_with(kByteOrderMark))
            text.remove_prefix(kByteOrderMark.size());
        const bool titled = text.starts_with(kTitleLine) &&
                            (text.size() == kTitleLine.size() || text[kTitleLine.size()] == '\r' ||
                             text[kTitleLine.size()] == kEndOfText);
        if (!first.empty() && !titled) {
            mark.foreign = true;
            mark.lineFeedsAlone = titleThenLineFeed(first);
            return mark;
        }
    }
    LastLineScanner lastLine; // the same bytes, for the total a pick would read
    return readBlocksOn(fd, reader, 0, lastLine);
}

Result<EndOfTextMark> readBlocksOn(int fd, BlockReader& reader, std::int64_t offset,
                                   LastLineScanner& lastLine)
{
    EndOfTextMark mark;
    // Lines bounded as the pick's reading bounds the last line: no block line is that long.
    LineReader lines([&](std::string_view line) { reader.feedLine(line); },
                     LastLineScanner::kLongestKeptLine);
    std::vector<char> buffer(kChunk);
    // The last two bytes of the text read so far, to tell on which line a code 26 stands.
    char before[2] = {0, 0};
    for (bool firstRead = true;; firstRead = false) {
        const ssize_t got = readAt(fd, buffer.data(), buffer.size(), offset);
        if (got < 0)
            return fileFailure(errno);
        if (got == 0)
            break;
        offset += got;
        const std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
        if (mark.found) {
            // Past the end of the text: only whether anything but code 26 follows.
            if (bytes.find_first_not_of(kEndOfText) != std::string_view::npos) {
                mark.hidesText = true;
                break;
            }
            continue;
        }
        const std::size_t end = bytes.find(kEndOfText);
        lastLine.feed(bytes);
        if (end == std::string_view::npos) {
            lines.feed(bytes);
            before[0] = bytes.size() >= 2 ? bytes[bytes.size() - 2] : before[1];
            before[1] = bytes.back();
            continue;
        }
        if (end >= 1) {
            before[0] = end >= 2 ? bytes[end - 2] : before[1];
            before[1] = bytes[end - 1];
        }
        lines.feed(bytes); // hands over the lines before the code 26, and a part line before it
        mark.found = true;
        // The reading begins at a line's start: the file's, or one after an empty line.
        const bool atLineStart =
            firstRead && end == 0 ? true
                                  : before[1] == '\r' || (before[1] == '\n' && before[0] == '\r');
        mark.line = reader.linesRead() + (atLineStart ? 1 : 0);
        if (bytes.substr(end).find_first_not_of(kEndOfText) != std::string_view::npos) {
            mark.hidesText = true;
            break;
        }
    }
    lines.finish();
    lastLine.finish();
    reader.finish();
    mark.lastTotal = priorTotal(lastLine);
    return mark;
}

} // namespace tavrino::joblog
