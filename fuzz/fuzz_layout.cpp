// The page layout over any log text, with fixed metrics and four page shapes (a page, a strip
// narrower than some characters, one just wider than a tab stop, a page shorter than two lines):
// every run lies inside the printable area, no character is lost or repeated, runs go down each
// page in order, and the printout ends with no empty page; the lines' bytes handed over in small
// pieces print as the whole lines do.

#include "fuzzcheck.h"
#include "joblog/logformat.h"
#include "joblog/printlayout/printlayout.h"

#include <QChar>
#include <QList>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace joblog = tavrino::joblog;

namespace {

constexpr qreal kHeight = 12;
constexpr qreal kTextLineHeight = kHeight + 2;

// Advances by code point: marks and zero-width characters take no room, wide characters much.
qreal codePointAdvance(char32_t code)
{
    if (QChar::isMark(code) || code == 0x200B)
        return 0;
    if (code >= 0x1100)
        return 24;
    if (code < 128)
        return 5 + code % 7;
    return 9;
}

class FixedMetrics : public joblog::PrintFontMetrics {
public:
    // A character is measured by its first code point; the marks after it take no room anyway.
    qreal advance(QStringView character) const override
    {
        return codePointAdvance(character.toUcs4().value(0));
    }
    qreal height() const override { return kHeight; }
    qreal averageCharWidth() const override { return 6; }
};

// The characters of a run: code points that are not marks.
int charactersIn(const QString& text)
{
    int count = 0;
    for (const char32_t code : text.toUcs4())
        count += QChar::isMark(code) ? 0 : 1;
    return count;
}

qreal widthOf(const QString& text)
{
    qreal width = 0;
    for (const char32_t code : text.toUcs4())
        width += codePointAdvance(code);
    return width;
}

struct Event {
    bool newPage = false;
    joblog::TextRun run;
};

class RecordingSink : public joblog::PageSink {
public:
    void newPage() override { events.push_back({true, {}}); }
    void drawRun(const joblog::TextRun& run) override { events.push_back({false, run}); }
    std::vector<Event> events;
};

bool isLayoutControl(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

void checkLayout(const std::vector<QString>& lines, joblog::PrintArea area, const char* shape)
{
    const FixedMetrics metrics;
    RecordingSink sink;
    joblog::PageLayout layout(metrics, area, sink);
    QString expectedText;
    for (const QString& line : lines) {
        layout.addLine(line);
        for (const QChar c : line) {
            if (!isLayoutControl(c))
                expectedText += c;
        }
    }

    int pageBreaks = 0;
    QString printedText;
    qreal lastX = -1;
    qreal lastY = -1;
    for (const Event& event : sink.events) {
        if (event.newPage) {
            ++pageBreaks;
            lastX = -1;
            lastY = -1;
            continue;
        }
        const joblog::TextRun& run = event.run;
        const qreal x = run.topLeft.x();
        const qreal y = run.topLeft.y();
        const qreal width = widthOf(run.text);
        FUZZ_CHECK(!run.text.isEmpty(), "%s: an empty run", shape);
        FUZZ_CHECK(x >= 0 && y >= 0, "%s: a run at %g, %g", shape, x, y);
        const bool aloneAndTooWide = x == 0 && charactersIn(run.text) <= 1 && width > area.width;
        FUZZ_CHECK(x + width <= area.width || aloneAndTooWide,
                   "%s: a run from x %g of width %g passes the right edge %g", shape, x, width,
                   area.width);
        FUZZ_CHECK(y + kHeight <= area.height || y == 0,
                   "%s: a run at y %g passes the bottom %g ('%s')", shape, y, area.height,
                   run.text.toUtf8().constData());
        FUZZ_CHECK(y > lastY || (y == lastY && x > lastX),
                   "%s: a run at %g, %g after one at %g, %g on the same page", shape, x, y, lastX,
                   lastY);
        lastX = x;
        lastY = y;
        printedText += run.text;
    }
    FUZZ_CHECK(printedText == expectedText, "%s: the runs hold %lld characters of %lld", shape,
               static_cast<long long>(printedText.size()),
               static_cast<long long>(expectedText.size()));
    FUZZ_CHECK(layout.pageCount() == pageBreaks + 1, "%s: %d pages but %d page breaks", shape,
               layout.pageCount(), pageBreaks);
    FUZZ_CHECK(sink.events.empty() || !sink.events.back().newPage,
               "%s: the printout ends with an empty page", shape);
}

// Every code point drawn, with its page and place, in the order drawn: how runs are cut does not
// show, where each character lands does.
std::vector<QString> placements(const std::vector<Event>& events)
{
    std::vector<QString> placed;
    int page = 1;
    for (const Event& event : events) {
        if (event.newPage) {
            ++page;
            continue;
        }
        qreal x = event.run.topLeft.x();
        for (const char32_t code : event.run.text.toUcs4()) {
            placed.push_back(QStringLiteral("%1 %2,%3 %4")
                                 .arg(page)
                                 .arg(x)
                                 .arg(event.run.topLeft.y())
                                 .arg(static_cast<uint>(code)));
            x += codePointAdvance(code);
        }
    }
    return placed;
}

// The lines' bytes handed to the layout in pieces of `pieceSize`, cut inside UTF-8 sequences and
// between characters and their marks, land every character where the whole lines put it.
void checkBytePieces(const std::vector<std::string>& lines, std::size_t pieceSize)
{
    FixedMetrics metrics;
    RecordingSink wholeSink;
    joblog::PageLayout whole(metrics, {600, 800}, wholeSink);
    RecordingSink piecesSink;
    joblog::PageLayout inPieces(metrics, {600, 800}, piecesSink);
    joblog::LogLinePieces pieces(inPieces);
    for (const std::string& line : lines) {
        whole.addLine(joblog::decodeLogLine(line));
        const std::string_view bytes(line);
        for (std::size_t at = 0; at < bytes.size(); at += pieceSize)
            pieces.add(bytes.substr(at, pieceSize), false);
        pieces.add({}, true);
    }
    FUZZ_CHECK(placements(piecesSink.events) == placements(wholeSink.events),
               "pieces of %zu bytes place the text otherwise than whole lines", pieceSize);
    FUZZ_CHECK(inPieces.pageCount() == whole.pageCount(), "pieces of %zu bytes: %d pages, not %d",
               pieceSize, inPieces.pageCount(), whole.pageCount());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<QString> lines;
    std::vector<std::string> lineBytes;
    joblog::LineReader reader([&](std::string_view line) {
        lines.push_back(joblog::decodeLogLine(line));
        lineBytes.emplace_back(line);
    });
    reader.feed(bytes);
    reader.finish();

    checkLayout(lines, {600, 800}, "page");
    checkLayout(lines, {20, 800}, "narrow strip");
    checkLayout(lines, {50, 800}, "strip one tab stop wide"); // nothing fits after the stop
    checkLayout(lines, {600, 2 * kTextLineHeight - 1}, "short page");
    checkBytePieces(lineBytes, 1 + size % 5);
    return 0;
}
