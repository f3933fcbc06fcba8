#include "printlayout.h"

#include <QByteArrayView>
#include <cmath>
#include <utility>

namespace tavrino::joblog {

namespace {

constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kFormFeed = 12;
constexpr char16_t kCarriageReturn = 13;
constexpr int kTabStopChars = 8;
constexpr qreal kTextLineExtra = 2;
// A character holds its code point and at most this many marks; marks beyond them stand alone.
constexpr int kMostMarks = 16;
// The bytes of a log line decoded at a time.
constexpr std::size_t kDecodedPiece = 64 * 1024;
// The bytes at the end of a piece that may belong to a UTF-8 sequence the next piece ends.
constexpr std::size_t kMostHeldBytes = 3;

bool isLayoutControl(QChar c)
{
    const char16_t code = c.unicode();
    return code == kTab || code == kLineFeed || code == kFormFeed || code == kCarriageReturn;
}

// The end of the character that starts at `at`: its code point and the marks combining with it,
// so that a cut at the right edge never separates them.
qsizetype characterEnd(QStringView text, qsizetype at)
{
    qsizetype end = codePointEnd(text, at);
    for (int marks = 0;
         marks < kMostMarks && end < text.size() && QChar::isMark(codePointAt(text, end)); ++marks)
        end = codePointEnd(text, end);
    return end;
}

qsizetype codePointStartBefore(QStringView text, qsizetype end)
{
    if (end >= 2 && text[end - 1].isLowSurrogate() && text[end - 2].isHighSurrogate())
        return end - 2;
    return end - 1;
}

// Where the last character of a piece may begin: marks at the start of the next piece would
// still belong to it, and a lone high surrogate waits for its other half. The end of the piece
// when its tail is a run of marks longer than any character holds.
qsizetype lastCharacterStart(QStringView text)
{
    if (text.isEmpty())
        return 0;
    qsizetype at = codePointStartBefore(text, text.size());
    if (text[at].isHighSurrogate())
        return at;
    for (int marks = 0; marks <= kMostMarks; ++marks) {
        if (!QChar::isMark(codePointAt(text, at)))
            return at;
        if (at == 0)
            break;
        at = codePointStartBefore(text, at);
    }
    return text.size();
}

bool isContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// How many bytes a UTF-8 sequence that begins with `lead` (0xC0 or above) may hold.
std::size_t longestSequence(unsigned char lead)
{
    return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// How many of the first `wanted` bytes to decode at once so that the text is the same as that of
// all the bytes decoded together: the cut never falls inside a sequence a lead byte may begin,
// valid or not, so it backs up over at most three bytes. Continuation bytes that no lead byte
// reaches each decode alone, and a cut may fall between them.
std::size_t safeCut(std::string_view bytes, std::size_t wanted)
{
    if (wanted >= bytes.size())
        return bytes.size();
    if (!isContinuation(bytes[wanted]))
        return wanted;
    for (std::size_t lead = wanted; lead > 0 && wanted - lead < 3;) {
        --lead;
        if (isContinuation(bytes[lead]))
            continue;
        const auto leadByte = static_cast<unsigned char>(bytes[lead]);
        if (leadByte >= 0xC0 && lead + longestSequence(leadByte) > wanted)
            return lead;
        break;
    }
    return wanted;
}

} // namespace

PageLayout::PageLayout(const PrintFontMetrics& metrics, PrintArea area, PageSink& sink)
    : metrics_(metrics), area_(area), sink_(sink)
{
}

void PageLayout::addLine(QStringView line)
{
    endLine(line);
}

void PageLayout::addText(QStringView piece)
{
    if (piece.isEmpty())
        return;
    QString joined;
    QStringView text = piece;
    if (!carried_.isEmpty()) {
        joined = carried_ + piece;
        text = joined;
    }
    const qsizetype keep = lastCharacterStart(text);
    layOut(text.first(keep));
    carried_ = text.sliced(keep).toString();
}

void PageLayout::endLine(QStringView lastPiece)
{
    if (carried_.isEmpty()) {
        layOut(lastPiece);
    } else {
        const QString joined = std::exchange(carried_, QString()) + lastPiece;
        layOut(joined);
    }
    lineEnd();
}

void PageLayout::layOut(QStringView line)
{
    qsizetype textStart = 0;
    for (qsizetype at = 0; at < line.size(); ++at) {
        const QChar c = line[at];
        if (!isLayoutControl(c))
            continue;
        drawText(line.sliced(textStart, at - textStart));
        textStart = at + 1;
        switch (c.unicode()) {
        case kTab:
            tab();
            break;
        case kLineFeed:
            lineEnd();
            break;
        case kFormFeed:
            beginPage();
            break;
        default: // a carriage return moves nothing
            break;
        }
    }
    drawText(line.sliced(textStart));
}

qreal PageLayout::advanceOf(QStringView character)
{
    if (character.size() != 1)
        return metrics_.advance(character);
    const char16_t code = character.front().unicode();
    if (const auto known = advances_.constFind(code); known != advances_.cend())
        return *known;
    const qreal advance = metrics_.advance(character);
    advances_.insert(code, advance);
    return advance;
}

void PageLayout::drawText(QStringView text)
{
    if (text.isEmpty())
        return;
    while (!text.isEmpty()) {
        // Empty lines may run down to the very bottom; a line of text that would not fit there
        // goes to the next page, keeping its x. Checked on every line the text starts, since a
        // text that finds no room after a tab begins a line below the one it started on.
        if (lineHeight_ == 0 && y_ > 0 && y_ + metrics_.height() > area_.height) {
            ++pagesPending_;
            y_ = 0;
        }
        qreal width = 0;
        qsizetype fitting = 0;
        qsizetype skipped = 0; // characters without width left out after the run
        bool full = false;     // the run reached the right edge
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype end = characterEnd(text, at);
            const qreal advance = advanceOf(text.sliced(at, end - at));
            if (advance <= 0 && widthlessInARow_ >= kMostWidthlessInARow) {
                // Drawn at the same spot as the many before it: left out, in a cut of the run.
                skipped = end - at;
                for (qsizetype next = end; next < text.size() && skipped < kLongestRun;) {
                    const qsizetype after = characterEnd(text, next);
                    if (advanceOf(text.sliced(next, after - next)) > 0)
                        break;
                    skipped += after - next;
                    next = after;
                }
                break;
            }
            if (x_ + width + advance > area_.width) {
                // A character wider than the whole line still goes somewhere, alone.
                if (fitting == 0 && x_ == 0) {
                    fitting = end;
                    width = advance;
                }
                full = true;
                break;
            }
            if (end > kLongestRun && fitting > 0)
                break; // the run is long enough; the rest goes on in another run
            width += advance;
            widthlessInARow_ = advance > 0 ? 0 : widthlessInARow_ + 1;
            fitting = end;
            at = end;
        }
        if (fitting > 0)
            placeRun(text.first(fitting), width);
        if (full && fitting < text.size())
            lineEnd();
        text = text.sliced(fitting + skipped);
    }
}

void PageLayout::placeRun(QStringView text, qreal width)
{
    if (lineHeight_ == 0)
        lineHeight_ = metrics_.height() + kTextLineExtra;
    for (; pagesPending_ > 0; --pagesPending_) {
        sink_.newPage();
        ++pagesSent_;
    }
    sink_.drawRun(TextRun{QPointF(x_, y_), text.toString()});
    x_ += width;
}

void PageLayout::tab()
{
    const qreal stopWidth = kTabStopChars * metrics_.averageCharWidth();
    if (stopWidth <= 0)
        return;
    const qreal stop = (std::floor((x_ + 1) / stopWidth) + 1) * stopWidth;
    if (stop > area_.width) {
        lineEnd();
    } else {
        x_ = stop;
        widthlessInARow_ = 0;
    }
}

void PageLayout::lineEnd()
{
    const bool heldText = lineHeight_ > 0;
    const qreal height = heldText ? lineHeight_ : metrics_.height();
    x_ = 0;
    y_ += height;
    lineHeight_ = 0;
    widthlessInARow_ = 0;
    const bool pastBottom = heldText ? y_ > area_.height - 2 * height : y_ > area_.height;
    if (pastBottom)
        beginPage();
}

void PageLayout::beginPage()
{
    ++pagesPending_;
    x_ = 0;
    y_ = 0;
    lineHeight_ = 0;
    widthlessInARow_ = 0;
}

QString decodeLogLine(std::string_view bytes)
{
    return QString::fromLocal8Bit(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

namespace {

// Lays out the bytes in decoded pieces of bounded size up to the last few, which may begin a
// UTF-8 sequence that goes on beyond them; returns those.
std::string_view layOutAllButTail(PageLayout& layout, std::string_view bytes)
{
    for (;;) {
        const std::size_t cut = safeCut(bytes, kDecodedPiece);
        if (cut == bytes.size())
            return bytes;
        layout.addText(decodeLogLine(bytes.substr(0, cut)));
        bytes.remove_prefix(cut);
    }
}

} // namespace

void addLogLine(PageLayout& layout, std::string_view bytes)
{
    layout.endLine(decodeLogLine(layOutAllButTail(layout, bytes)));
}

void LogLinePieces::add(std::string_view piece, bool lineEnds)
{
    std::string joined;
    std::string_view bytes = piece;
    if (!held_.empty()) {
        joined = held_;
        joined += piece;
        bytes = joined;
    }
    if (lineEnds) {
        addLogLine(layout_, bytes);
        held_.clear();
        return;
    }
    std::string_view tail = layOutAllButTail(layout_, bytes);
    // Keep back the last three bytes, and the start of a sequence they may belong to, for the
    // next piece may end that sequence.
    if (tail.size() > kMostHeldBytes) {
        const std::size_t cut = safeCut(tail, tail.size() - kMostHeldBytes);
        layout_.addText(decodeLogLine(tail.substr(0, cut)));
        tail.remove_prefix(cut);
    }
    held_ = std::string(tail);
}

// UTF-16 code units of the code point at `at`: two for a surrogate pair, else one.
qsizetype codePointEnd(QStringView text, qsizetype at)
{
    if (text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return at + 2;
    return at + 1;
}

char32_t codePointAt(QStringView text, qsizetype at)
{
    if (codePointEnd(text, at) == at + 2)
        return QChar::surrogateToUcs4(text[at], text[at + 1]);
    return text[at].unicode();
}

} // namespace tavrino::joblog
