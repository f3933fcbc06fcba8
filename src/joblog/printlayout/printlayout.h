#pragma once

// The page layout of a printed job log. It turns the log's lines, one at a time, into runs of
// text at positions on pages, from the font's metrics and the printable area, and hands each
// run and each page break to a sink as soon as it is known, so a log of any length is laid out
// in the memory of one line. All distances are in the printer's device units, measured from the
// top-left corner of the printable area.
//
// The rules:
//  - text is drawn with its top-left corner at the position, which then moves right by its width;
//  - a line that holds text is as high as the font plus 2, an empty line as high as the font;
//  - at a line end x returns to 0 and y moves down by the line's height; then a new page begins
//    when a line with text has left y below the printable height less twice its height, or an
//    empty line has left y below the printable height;
//  - text that would pass the right edge is cut after the last character that fits (a character
//    being a code point with the marks that combine with it), and the rest goes on the next line;
//  - text goes to the sink in runs of a bounded length, and characters without width beyond a
//    bounded number in a row are skipped (they would all print at the same spot), so that no
//    line, however long or strange, takes long to draw;
//  - a tab moves x to the first multiple of eight average character widths greater than x + 1,
//    or ends the line when that lies beyond the right edge; a form feed begins a new page; a line
//    feed ends the line; a carriage return moves nothing;
//  - a line of text that would start too low to fit on the page (after empty lines near the
//    bottom) goes to the next page, and a page break after the last text begins no empty page.

#include <QHash>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <string>
#include <string_view>

namespace tavrino::joblog {

// What the layout needs to know of the printer's font.
class PrintFontMetrics {
public:
    virtual ~PrintFontMetrics() = default;
    // The advance of one character: a code point and the combining marks that follow it.
    virtual qreal advance(QStringView character) const = 0;
    // The full character height, ascent plus descent.
    virtual qreal height() const = 0;
    virtual qreal averageCharWidth() const = 0;
};

struct PrintArea {
    qreal width = 0;
    qreal height = 0;
};

struct TextRun {
    QPointF topLeft;
    QString text;
};

// Receives the printout as it is laid out. The first page is begun before anything arrives.
class PageSink {
public:
    virtual ~PageSink() = default;
    // Ends the page in progress and begins the next.
    virtual void newPage() = 0;
    virtual void drawRun(const TextRun& run) = 0;
};

class PageLayout {
public:
    PageLayout(const PrintFontMetrics& metrics, PrintArea area, PageSink& sink);

    // One line of the log: its characters, then a line end.
    void addLine(QStringView line);
    // A line given in pieces, so that a long line is never held whole: its characters in order,
    // cut anywhere, each piece but the last to addText() and the last to endLine().
    void addText(QStringView piece);
    void endLine(QStringView lastPiece = {});

    // The pages of the printout so far; at least one, the first page.
    int pageCount() const { return pagesSent_ + 1; }

    // The longest run handed to the sink, in UTF-16 code units, and the most characters without
    // width drawn in a row at one spot.
    static constexpr qsizetype kLongestRun = 512;
    static constexpr int kMostWidthlessInARow = 64;

private:
    void layOut(QStringView text);
    void drawText(QStringView text);
    qreal advanceOf(QStringView character);
    void placeRun(QStringView text, qreal width);
    void tab();
    void lineEnd();
    void beginPage();

    const PrintFontMetrics& metrics_;
    PrintArea area_;
    PageSink& sink_;
    qreal x_ = 0;
    qreal y_ = 0;
    qreal lineHeight_ = 0;    // zero until text has been drawn on the line
    int widthlessInARow_ = 0; // characters without width drawn at x since x last moved
    // The last character of the last piece, to which marks at the start of the next may belong.
    QString carried_;
    // Advances of the characters that are one UTF-16 code unit, measured once each: measuring a
    // character the font lacks searches the fallback fonts every time.
    QHash<char16_t, qreal> advances_;
    // Pages begun but not yet sent: a page is sent only when text is drawn on it or after it,
    // so that the printout ends with no empty page.
    int pagesPending_ = 0;
    int pagesSent_ = 0;
};

// The end of the code point that starts at `at` in `text`, and that code point.
qsizetype codePointEnd(QStringView text, qsizetype at);
char32_t codePointAt(QStringView text, qsizetype at);

// A log line's bytes as text, decoded from the system's encoding; a byte that does not decode
// becomes the replacement character U+FFFD.
QString decodeLogLine(std::string_view bytes);

// Lays out one log line from its bytes, decoded in pieces of bounded size, so that a line of
// any length costs the memory of one piece beyond its bytes.
void addLogLine(PageLayout& layout, std::string_view bytes);

// Lays out log lines that arrive as pieces of their bytes, cut anywhere, even inside a UTF-8
// sequence: the few bytes at a piece's end that may begin a sequence wait for the next piece,
// so the text drawn is the same as that of the whole line, in the memory of one piece.
class LogLinePieces {
public:
    explicit LogLinePieces(PageLayout& layout) : layout_(layout) {}
    // The next piece of a line; `lineEnds` when it is the line's last.
    void add(std::string_view piece, bool lineEnds);

private:
    PageLayout& layout_;
    std::string held_; // at most a few bytes
};

} // namespace tavrino::joblog
