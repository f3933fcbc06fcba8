#include "printlayout.h"

#include <QByteArrayView>
#include <cmath>

namespace tavrino::joblog {

namespace {

constexpr char16_t kTab = 9;
constexpr char16_t kLineFeed = 10;
constexpr char16_t kFormFeed = 12;
constexpr char16_t kCarriageReturn = 13;
constexpr int kTabStopChars = 8;
constexpr qreal kTextLineExtra = 2;

bool isLayoutControl(QChar c)
{
    const char16_t code = c.unicode();
    return code == kTab || code == kLineFeed || code == kFormFeed || code == kCarriageReturn;
}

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

// The end of the character that starts at `at`: its code point and the marks combining with it,
// so that a cut at the right edge never separates them.
qsizetype characterEnd(QStringView text, qsizetype at)
{
    qsizetype end = codePointEnd(text, at);
    while (end < text.size() && QChar::isMark(codePointAt(text, end)))
        end = codePointEnd(text, end);
    return end;
}

} // namespace

PageLayout::PageLayout(const PrintFontMetrics& metrics, PrintArea area, PageSink& sink)
    : metrics_(metrics), area_(area), sink_(sink)
{
}

void PageLayout::addLine(QStringView line)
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
    lineEnd();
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
        for (qsizetype at = 0; at < text.size();) {
            const qsizetype end = characterEnd(text, at);
            const qreal advance = metrics_.advance(text.sliced(at, end - at));
            if (x_ + width + advance > area_.width) {
                // A character wider than the whole line still goes somewhere, alone.
                if (fitting == 0 && x_ == 0) {
                    fitting = end;
                    width = advance;
                }
                break;
            }
            width += advance;
            fitting = end;
            at = end;
        }
        if (fitting == text.size()) {
            placeRun(text, width);
            return;
        }
        if (fitting > 0)
            placeRun(text.first(fitting), width);
        lineEnd();
        text = text.sliced(fitting);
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
    if (stop > area_.width)
        lineEnd();
    else
        x_ = stop;
}

void PageLayout::lineEnd()
{
    const bool heldText = lineHeight_ > 0;
    const qreal height = heldText ? lineHeight_ : metrics_.height();
    x_ = 0;
    y_ += height;
    lineHeight_ = 0;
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
}

QString decodeLogLine(std::string_view bytes)
{
    return QString::fromLocal8Bit(
        QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace tavrino::joblog
