#include "logformat.h"

#include "decimal.h"
#include "logfile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tavrino::joblog {

namespace {

constexpr std::size_t kFieldWidth = 5;
// Where the two numbers of a total line start (0-based: columns 40 and 53).
constexpr std::size_t kHoursColumn = 39;
constexpr std::size_t kMinutesColumn = 52;

std::string line(std::string text)
{
    return text.append(kLineEnd);
}

// A whole number as text: leading spaces only, an optional sign, then digits to the end, within
// the range of a 32-bit int.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::string_view digits = text.substr(at);
    if (digits.empty())
        return std::nullopt;
    // Leading zeros add nothing, however many there are; past them, more than ten digits are
    // out of range.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    constexpr std::int64_t kLargest = 2147483647;
    const auto value = takeDigits(digits, 0, 10);
    if (!value || !digits.empty() || *value > (negative ? kLargest + 1 : kLargest))
        return std::nullopt;
    return negative ? -*value : *value;
}

// The five characters of a field, as far as the line reaches.
std::string_view fieldAt(std::string_view line, std::size_t column)
{
    if (column >= line.size())
        return {};
    return line.substr(column, kFieldWidth);
}

Result<std::int64_t> readField(std::string_view line, std::size_t column)
{
    const std::string_view text = fieldAt(line, column);
    const auto value = text.size() == kFieldWidth ? wholeNumber(text) : std::nullopt;
    if (!value)
        return conversionFailure(text);
    return *value;
}

// Takes `spaces [sign] digits` from the front of `text`: the token's length, 0 when there is
// none. The sign is there because numberField writes one, however wide the number.
std::size_t numberToken(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t digitsBegin = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at > digitsBegin ? at : 0;
}

// Reads a total line by its words from column 40 on:
//   spaces digits " hours, " spaces digits " minutes" <end of line>
// Nothing when the line does not have that shape. Where the numbers fit their fields this
// reads the very characters of the fixed columns; where they have grown it still finds them.
std::optional<Result<JobTotal>> readTotalWords(std::string_view line)
{
    if (line.size() <= kHoursColumn)
        return std::nullopt;
    std::string_view rest = line.substr(kHoursColumn);

    const std::size_t hoursLength = numberToken(rest);
    if (hoursLength == 0 || rest.substr(hoursLength, kHoursWord.size()) != kHoursWord)
        return std::nullopt;
    const std::string_view hoursText = rest.substr(0, hoursLength);
    rest.remove_prefix(hoursLength + kHoursWord.size());

    const std::size_t minutesLength = numberToken(rest);
    if (minutesLength == 0 || rest.substr(minutesLength) != kMinutesWord)
        return std::nullopt;
    const std::string_view minutesText = rest.substr(0, minutesLength);

    const auto hours = wholeNumber(hoursText);
    if (!hours)
        return Result<JobTotal>(conversionFailure(hoursText));
    const auto minutes = wholeNumber(minutesText);
    if (!minutes)
        return Result<JobTotal>(conversionFailure(minutesText));
    return Result<JobTotal>(JobTotal{*hours, *minutes});
}

} // namespace

JobTotal addSession(JobTotal prior, std::int64_t sessionHours, int sessionMinutes)
{
    JobTotal total{prior.hours + sessionHours, prior.minutes + sessionMinutes};
    if (total.minutes > 59) { // carried once, as a hand-edited total of 75 minutes shows
        total.minutes -= 60;
        total.hours += 1;
    }
    return total;
}

std::string headerLines(std::string_view path)
{
    // A code 26 in the path line would end the log's text there, hiding every later line; a
    // CR would end the line early, and the header would not be the log's first three lines.
    std::string pathLine(path);
    std::replace(pathLine.begin(), pathLine.end(), kEndOfText, '?');
    std::replace(pathLine.begin(), pathLine.end(), '\r', '?');
    return line(std::string(kTitleLine)) + line(std::move(pathLine)) + line({});
}

std::string numberField(std::int64_t value, int minimumDigits)
{
    // Through unsigned arithmetic so that the most negative value has a magnitude too.
    const bool negative = value < 0;
    const auto magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    if (minimumDigits > 0 && digits.size() < static_cast<std::size_t>(minimumDigits))
        digits.insert(0, static_cast<std::size_t>(minimumDigits) - digits.size(), '0');
    if (negative)
        digits.insert(0, 1, '-');
    if (digits.size() < kFieldWidth)
        digits.insert(0, kFieldWidth - digits.size(), ' ');
    return digits;
}

std::string sessionBlock(const SessionRecord& record)
{
    std::string block = line({});
    block += line(std::string(kStartLabel) + record.startStamp);
    block += line(std::string(kStopLabel) + record.stopStamp);
    block += line(std::string(kIndent) + std::string(kPausedLabel) + record.pausedText);
    block += line(std::string(kIndent) + std::string(kSessionLineLabel) +
                  numberField(record.sessionHours) + std::string(kHoursWord) +
                  numberField(record.sessionMinutes, 2) + std::string(kMinutesWord));
    block += line(totalLine(record.total));
    return block;
}

std::string totalLine(const JobTotal& total)
{
    return std::string(kIndent) + std::string(kTotalLabel) + numberField(total.hours) +
           std::string(kHoursWord) + numberField(total.minutes) + std::string(kMinutesWord);
}

Result<JobTotal> parseTotalColumns(std::string_view line)
{
    const auto hours = readField(line, kHoursColumn);
    if (!hours)
        return hours.failure();
    const auto minutes = readField(line, kMinutesColumn);
    if (!minutes)
        return minutes.failure();
    return JobTotal{hours.value(), minutes.value()};
}

namespace {

Failure notATotal()
{
    return {kNotATotalFailure, "The log's last line is a session line, not a job total"};
}

// A line that begins, after its indent, with the session line's label.
bool isSessionLine(std::string_view line)
{
    const std::size_t text = line.find_first_not_of(' ');
    return text != std::string_view::npos && line.substr(text).starts_with(kSessionLabel);
}

} // namespace

Result<JobTotal> parseTotalLine(std::string_view lastLine)
{
    if (lastLine.empty())
        return JobTotal{};
    // Its fields would read as a total, yet they hold one session only: a log whose total line
    // was lost must not shrink to its last session.
    if (isSessionLine(lastLine))
        return notATotal();
    if (auto byWords = readTotalWords(lastLine))
        return std::move(*byWords);
    return parseTotalColumns(lastLine);
}

namespace {

// The part of `bytes` before a code 26, which ends the text; all of it when there is none.
std::string_view beforeEndOfText(std::string_view bytes)
{
    const void* endOfText = std::memchr(bytes.data(), kEndOfText, bytes.size());
    if (endOfText == nullptr)
        return bytes;
    return bytes.substr(
        0, static_cast<std::size_t>(static_cast<const char*>(endOfText) - bytes.data()));
}

} // namespace

// LineReader

LineReader::LineReader(LineHandler onLine, std::size_t longestLine)
    : onLine_(std::move(onLine)), longestLine_(longestLine)
{
}

void LineReader::keepPending(std::string_view bytes)
{
    if (pending_.size() < longestLine_)
        pending_.append(bytes.substr(0, longestLine_ - pending_.size()));
    hasPending_ = true;
}

void LineReader::handOver(std::string_view line)
{
    onLine_(line.substr(0, longestLine_));
}

bool LineReader::feed(std::string_view bytes)
{
    if (ended_)
        return false;
    const std::string_view text = beforeEndOfText(bytes);
    const bool textEndsHere = text.size() != bytes.size(); // at a code 26

    std::size_t at = 0;
    if (afterCarriageReturn_ && !text.empty()) {
        afterCarriageReturn_ = false;
        if (text.front() == '\n')
            at = 1;
    }
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\r', text.size() - at);
        if (found == nullptr) {
            keepPending(text.substr(at));
            break;
        }
        const auto carriageReturn =
            static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        const std::string_view piece = text.substr(at, carriageReturn - at);
        if (hasPending_) {
            keepPending(piece);
            handOver(pending_);
            pending_.clear();
            hasPending_ = false;
        } else {
            handOver(piece);
        }
        at = carriageReturn + 1;
        if (at == text.size())
            afterCarriageReturn_ = true; // its LF, if any, comes with the next bytes
        else if (text[at] == '\n')
            ++at;
    }

    if (textEndsHere) {
        ended_ = true;
        finish();
        return false;
    }
    return true;
}

void LineReader::finish()
{
    if (hasPending_) {
        handOver(pending_);
        pending_.clear();
        hasPending_ = false;
    }
}

// LastLineScanner

namespace {

// 32 empty lines that end in CR LF, and 64 that end in CR alone.
constexpr std::string_view kBlankRun =
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
    "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n";
constexpr std::string_view kCarriageReturns = "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"
                                              "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r"
                                              "\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r";
static_assert(kBlankRun.size() == 64 && kCarriageReturns.size() == 64);

} // namespace

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool allBlank(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return isBlank(c); });
}

} // namespace

void LastLineScanner::keepInCurrent(std::string_view bytes)
{
    if (!currentHasText_) {
        for (const char c : bytes) {
            if (c == '\n') {
                currentHasLineFeed_ = true;
            } else if (!isBlank(c)) {
                currentHasText_ = true;
                break;
            }
        }
    }
    if (current_.size() + bytes.size() > kLongestKeptLine) {
        bytes = bytes.substr(0, kLongestKeptLine - current_.size());
        currentCut_ = true;
    }
    current_.append(bytes);
}

// The line in progress, ending with `tail`, is the last line that is not empty so far.
void LastLineScanner::keepLast(std::string_view tail, int number)
{
    keepInCurrent(tail);
    last_.swap(current_);
    lastCut_ = currentCut_;
    lastNumber_ = number;
    hasLine_ = true;
    clearCurrent();
}

void LastLineScanner::clearCurrent()
{
    current_.clear();
    currentCut_ = false;
    currentHasText_ = false;
    currentHasLineFeed_ = false;
}

// Whether the line in progress, ended by `tail`, holds something other than spaces and tabs.
bool LastLineScanner::currentCarries(std::string_view tail) const
{
    return currentHasText_ || currentHasLineFeed_ || !allBlank(tail);
}

void LastLineScanner::endText()
{
    // A last line without a line end carries nothing when it holds only spaces, tabs and LFs:
    // an LF at the very end is what `echo >> log` and editors that end lines with LF leave.
    if (currentHasText_)
        keepLast({}, std::min(linesEnded_ + 1, kAfterHeader));
}

void LastLineScanner::noteFirstLine(std::string_view text)
{
    if (linesEnded_ > 0 || firstLineDone_)
        return;
    const void* end = std::memchr(text.data(), '\r', text.size());
    const std::size_t length =
        end == nullptr ? text.size()
                       : static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
    const std::size_t room = kTitleLine.size() + 1 - firstLine_.size();
    firstLine_.append(text.substr(0, std::min(length, room)));
    firstLineDone_ = end != nullptr;
}

bool LastLineScanner::firstLineIsTitle() const
{
    return firstLine_ == kTitleLine;
}

bool LastLineScanner::feed(std::string_view bytes)
{
    if (ended_ || finished_)
        return false;
    std::string_view text = beforeEndOfText(bytes);
    const bool textEndsHere = text.size() != bytes.size(); // at a code 26

    if (afterCarriageReturn_ && !text.empty()) {
        afterCarriageReturn_ = false;
        if (text.front() == '\n')
            text.remove_prefix(1);
    }
    noteFirstLine(text);
    const void* found = text.empty() ? nullptr : memrchr(text.data(), '\r', text.size());
    if (found == nullptr) {
        keepInCurrent(text);
    } else {
        const auto lastEnd =
            static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        // Where the first line ends that end in this chunk, while they are header lines.
        std::size_t headerEnds[3];
        int headerEndCount = 0;
        for (std::size_t from = 0; linesEnded_ + headerEndCount < 3;) {
            const void* end = std::memchr(text.data() + from, '\r', lastEnd + 1 - from);
            if (end == nullptr)
                break;
            headerEnds[headerEndCount] =
                static_cast<std::size_t>(static_cast<const char*>(end) - text.data());
            from = headerEnds[headerEndCount++] + 1;
        }
        const auto numberOfLineEndingAt = [&](std::size_t end) {
            for (int i = 0; i < headerEndCount; ++i) {
                if (headerEnds[i] == end)
                    return linesEnded_ + i + 1;
            }
            return kAfterHeader;
        };

        // Back from the last line end, over empty lines and lines of spaces and tabs, to the
        // last line that carries something. An empty line is a CR right after the line end
        // before it (a CR, or a CR and its LF).
        std::size_t end = lastEnd;
        for (;;) {
            // Long runs of empty lines go a block at a time: a file of nothing but line ends
            // still reads at memory speed.
            if (end >= kBlankRun.size() &&
                (text.substr(end - kBlankRun.size(), kBlankRun.size()) == kBlankRun ||
                 text.substr(end - kCarriageReturns.size(), kCarriageReturns.size()) ==
                     kCarriageReturns)) {
                end -= kBlankRun.size();
                continue;
            }
            if (end >= 1 && text[end - 1] == '\r') {
                end -= 1;
                continue;
            }
            if (end >= 2 && text[end - 1] == '\n' && text[end - 2] == '\r') {
                end -= 2;
                continue;
            }
            const void* before = end == 0 ? nullptr : memrchr(text.data(), '\r', end);
            if (before != nullptr) {
                std::size_t begin =
                    static_cast<std::size_t>(static_cast<const char*>(before) - text.data()) + 1;
                if (text[begin] == '\n')
                    ++begin; // never empty here: the loop above has stepped over empty lines
                const std::string_view line = text.substr(begin, end - begin);
                if (allBlank(line)) {
                    end = static_cast<std::size_t>(static_cast<const char*>(before) - text.data());
                    continue;
                }
                clearCurrent();
                keepLast(line, numberOfLineEndingAt(end));
            } else if (currentCarries(text.substr(0, end))) {
                // The first line that ends here, carried over from earlier chunks.
                keepLast(text.substr(0, end), numberOfLineEndingAt(end));
            }
            break;
        }
        linesEnded_ += headerEndCount;
        clearCurrent();

        std::size_t rest = lastEnd + 1;
        if (rest == text.size())
            afterCarriageReturn_ = true;
        else if (text[rest] == '\n')
            ++rest;
        if (rest < text.size())
            keepInCurrent(text.substr(rest));
    }

    if (textEndsHere) {
        endText();
        ended_ = true;
        return false;
    }
    return true;
}

void LastLineScanner::finish()
{
    if (!ended_ && !finished_)
        endText();
    finished_ = true;
}

Result<JobTotal> priorTotal(const LastLineScanner& scanner)
{
    if (!scanner.hasLine())
        return JobTotal{}; // no line, or only empty ones: nothing recorded
    const std::string& line = scanner.lastLine();
    const int number = scanner.lastLineNumber();
    // Only a log that opens with the title line has a header: a foreign two-line file is read
    // like any other. A log whose lines end with LF alone reads as one long first line, which
    // is no header either.
    const bool inHeader = scanner.firstLineIsTitle() && (number == 1 || number == 2 || number == 3);
    if (inHeader)
        return JobTotal{};
    if (scanner.lastLineCut()) // far too long to be a total line
        return isSessionLine(line) ? Result<JobTotal>(notATotal()) : parseTotalColumns(line);
    return parseTotalLine(line);
}

namespace {

// One part of a line's shape: a text as it stands, a number as numberField writes it (spaces,
// an optional sign, digits), or a span text (anything up to the line end).
struct ShapePart {
    enum Kind { Text, Number, Span } kind;
    std::string_view text = {};
};

// Whether `line`, without its line end, has the shape `parts`, or, when `cutShort`, is the
// beginning of a line of that shape.
bool hasShape(std::string_view line, const std::vector<ShapePart>& parts, bool cutShort)
{
    std::size_t at = 0;
    for (const ShapePart& part : parts) {
        if (part.kind == ShapePart::Text) {
            const std::string_view here = line.substr(at, part.text.size());
            if (here != part.text.substr(0, here.size()))
                return false;
            if (here.size() < part.text.size())
                return cutShort;
            at += here.size();
        } else if (part.kind == ShapePart::Number) {
            while (at < line.size() && line[at] == ' ')
                ++at;
            if (at < line.size() && line[at] == '-')
                ++at;
            const std::size_t digits = at;
            while (at < line.size() && isDigit(line[at]))
                ++at;
            if (at == line.size() && cutShort)
                return true;
            if (at == digits)
                return false;
        } else {
            const std::string_view rest = line.substr(at);
            if (rest.find_first_of("\r\n") != std::string_view::npos)
                return false;
            return !rest.empty() || cutShort;
        }
    }
    return at == line.size();
}

} // namespace

bool isStartOfSessionBlock(std::string_view bytes, std::string_view header,
                           std::string_view startStamp, std::string_view stopStamp)
{
    if (bytes.empty())
        return false;
    std::string known(header);
    known.append(line({}))
        .append(line(std::string(kStartLabel) + std::string(startStamp)))
        .append(line(std::string(kStopLabel) + std::string(stopStamp)));
    if (bytes.size() <= known.size())
        return std::string_view(known).starts_with(bytes);
    if (!bytes.starts_with(known))
        return false;
    bytes.remove_prefix(known.size());

    using P = ShapePart;
    static const std::vector<ShapePart> shapes[] = {
        {{P::Text, kIndent}, {P::Text, kPausedLabel}, {P::Span}},
        {{P::Text, kIndent},
         {P::Text, kSessionLineLabel},
         {P::Number},
         {P::Text, kHoursWord},
         {P::Number},
         {P::Text, kMinutesWord}},
        {{P::Text, kIndent},
         {P::Text, kTotalLabel},
         {P::Number},
         {P::Text, kHoursWord},
         {P::Number},
         {P::Text, kMinutesWord}},
    };
    for (const auto& shape : shapes) {
        const std::size_t end = bytes.find(kLineEnd);
        if (end == std::string_view::npos) {
            // Cut short in this line, perhaps between its CR and its LF.
            if (bytes.ends_with('\r'))
                return hasShape(bytes.substr(0, bytes.size() - 1), shape, false);
            return hasShape(bytes, shape, true);
        }
        if (!hasShape(bytes.substr(0, end), shape, false))
            return false;
        bytes.remove_prefix(end + kLineEnd.size());
        if (bytes.empty())
            return true;
    }
    return false; // more after the total line
}

} // namespace tavrino::joblog
