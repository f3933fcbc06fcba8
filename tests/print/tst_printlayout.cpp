// The printout's page layout over fixed metrics: every code point 10 units wide (the narrow '|'
// 9, one outside the Basic Multilingual Plane 20, a NUL none at all), 10 high, average width 10, so
// a tab stop every 80 units and a line of text 12 high. The page is 600 wide and 100 high: seven
// lines of text fit on a page (the break comes once y passes 100 - 2 * 12 = 76).

#include "joblog/logformat.h"
#include "joblog/printlayout/printlayout.h"
#include "joblog/printlayout/printsteps.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>

using namespace tavrino::joblog;

namespace {

qreal fixedAdvance(char32_t codePoint)
{
    if (codePoint == 0)
        return 0;
    if (codePoint == U'|')
        return 9;
    return codePoint > 0xFFFF ? 20 : 10;
}

class FixedMetrics : public PrintFontMetrics {
public:
    qreal advance(QStringView character) const override
    {
        qreal width = 0;
        for (char32_t codePoint : character.toUcs4())
            width += fixedAdvance(codePoint);
        return width;
    }
    qreal height() const override { return 10; }
    qreal averageCharWidth() const override { return 10; }
};

constexpr PrintArea kPage{600, 100};

// Each run as "page x,y text", pages counted from 1.
class RecordingSink : public PageSink {
public:
    QStringList runs;
    int page = 1;

    void newPage() override { ++page; }
    void drawRun(const TextRun& run) override
    {
        runs << QStringLiteral("%1 %2,%3 %4")
                    .arg(page)
                    .arg(run.topLeft.x())
                    .arg(run.topLeft.y())
                    .arg(run.text);
    }
};

// Each code point drawn, as "page x,y U+code", in the order drawn: how runs are cut does not
// show, where every character lands does.
class PlacingSink : public PageSink {
public:
    QStringList placed;
    int page = 1;

    void newPage() override { ++page; }
    void drawRun(const TextRun& run) override
    {
        qreal x = run.topLeft.x();
        for (char32_t codePoint : run.text.toUcs4()) {
            placed << QStringLiteral("%1 %2,%3 U+%4")
                          .arg(page)
                          .arg(x)
                          .arg(run.topLeft.y())
                          .arg(static_cast<uint>(codePoint), 4, 16, QLatin1Char('0'));
            x += fixedAdvance(codePoint);
        }
    }
};

// Collects what a long line prints, without keeping a string per run.
class SummingSink : public PageSink {
public:
    QString drawn;
    qsizetype longestRun = 0;
    qsizetype runs = 0;
    QString lastRun; // "x,y text"
    int page = 1;

    void newPage() override { ++page; }
    void drawRun(const TextRun& run) override
    {
        drawn += run.text;
        longestRun = std::max(longestRun, run.text.size());
        ++runs;
        lastRun =
            QStringLiteral("%1,%2 %3").arg(run.topLeft.x()).arg(run.topLeft.y()).arg(run.text);
    }
};

struct LaidOut {
    QStringList runs;
    int pages = 0;
    int pagesSeenBySink = 0;
};

LaidOut layOut(const QStringList& lines)
{
    FixedMetrics metrics;
    RecordingSink sink;
    PageLayout layout(metrics, kPage, sink);
    for (const QString& line : lines)
        layout.addLine(line);
    return {sink.runs, layout.pageCount(), sink.page};
}

QString repeated(char c, int count)
{
    return QString(count, QLatin1Char(c));
}

QStringList emptyLines(int count)
{
    return QStringList(count, QString());
}

QStringList textLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

} // namespace

class TestPrintLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void throughTheReader_data();
    void throughTheReader();
    void piecesLayOutAsTheWholeLine_data();
    void piecesLayOutAsTheWholeLine();
    void bytePiecesLayOutAsTheWholeLine_data();
    void bytePiecesLayOutAsTheWholeLine();
    void longHostileLines_data();
    void longHostileLines();
    void stepsLayOutAsAtOnce_data();
    void stepsLayOutAsAtOnce();
};

void TestPrintLayout::lines_data()
{
    QTest::addColumn<QStringList>("input");
    // The runs expected after the first `unlisted` ones, which rows about one spot leave out.
    QTest::addColumn<int>("unlisted");
    QTest::addColumn<QStringList>("expectedRuns");
    QTest::addColumn<int>("expectedPages");

    const QString title = QStringLiteral("               WORK LOG FOR PROJECT DEFINED BY FILE");
    QTest::newRow("a fresh log: three lines, the third empty")
        << QStringList{title, QStringLiteral("/home/ann/Jobs/harbor.job"), QString()} << 0
        << QStringList{QStringLiteral("1 0,0 ") + title,
                       QStringLiteral("1 0,12 /home/ann/Jobs/harbor.job")}
        << 1;

    QTest::newRow("an empty log: one empty page") << QStringList{} << 0 << QStringList{} << 1;

    QTest::newRow("longer than a page: the eighth line begins page 2")
        << textLines(9) << 0
        << QStringList{QStringLiteral("1 0,0 line 1"),  QStringLiteral("1 0,12 line 2"),
                       QStringLiteral("1 0,24 line 3"), QStringLiteral("1 0,36 line 4"),
                       QStringLiteral("1 0,48 line 5"), QStringLiteral("1 0,60 line 6"),
                       QStringLiteral("1 0,72 line 7"), QStringLiteral("2 0,0 line 8"),
                       QStringLiteral("2 0,12 line 9")}
        << 2;

    QTest::newRow("a break on the last line adds no empty page")
        << textLines(7) << 6 << QStringList{QStringLiteral("1 0,72 line 7")} << 1;

    QTest::newRow("empty lines run to the bottom: the 11th passes it")
        << emptyLines(11) + QStringList{QStringLiteral("X")} << 0
        << QStringList{QStringLiteral("2 0,0 X")} << 2;

    QTest::newRow("text after empty lines that still fits stays")
        << textLines(6) + emptyLines(1) + QStringList{QStringLiteral("X")} << 6
        << QStringList{QStringLiteral("1 0,82 X")} << 1;

    QTest::newRow("text after empty lines that would start too low goes on")
        << textLines(6) + emptyLines(2) + QStringList{QStringLiteral("X")} << 6
        << QStringList{QStringLiteral("2 0,0 X")} << 2;

    QTest::newRow("a line wider than the page is cut between characters")
        << QStringList{repeated('a', 65), QStringLiteral("next")} << 0
        << QStringList{QStringLiteral("1 0,0 ") + repeated('a', 60), QStringLiteral("1 0,12 aaaaa"),
                       QStringLiteral("1 0,24 next")}
        << 1;

    const QString grinning = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("a surrogate pair that passes the edge moves whole")
        << QStringList{repeated('a', 59) + grinning + QStringLiteral("b")} << 0
        << QStringList{QStringLiteral("1 0,0 ") + repeated('a', 59),
                       QStringLiteral("1 0,12 ") + grinning + QStringLiteral("b")}
        << 1;

    // A consonant and its vowel sign, a mark that takes room of its own: it must not be parted
    // from its consonant, though the consonant alone would fit.
    const QString syllable = QStringLiteral("\u0915\u093E");
    QTest::newRow("a combining mark stays with its base")
        << QStringList{repeated('a', 59) + syllable + QStringLiteral("b")} << 0
        << QStringList{QStringLiteral("1 0,0 ") + repeated('a', 59),
                       QStringLiteral("1 0,12 ") + syllable + QStringLiteral("b")}
        << 1;

    QTest::newRow("a wrapped line breaks the page by the height of its part")
        << textLines(6) + QStringList{repeated('a', 70)} << 6
        << QStringList{QStringLiteral("1 0,72 ") + repeated('a', 60),
                       QStringLiteral("2 0,0 ") + repeated('a', 10)}
        << 2;

    QTest::newRow("a tab moves to the next stop")
        << QStringList{QStringLiteral("ab\tc"), QStringLiteral("\tX")} << 0
        << QStringList{QStringLiteral("1 0,0 ab"), QStringLiteral("1 80,0 c"),
                       QStringLiteral("1 80,12 X")}
        << 1;

    QTest::newRow("a tab stop must lie beyond x + 1")
        << QStringList{QStringLiteral("aaaaaaa|\tc")} << 0
        << QStringList{QStringLiteral("1 0,0 aaaaaaa|"), QStringLiteral("1 160,0 c")} << 1;

    QTest::newRow("a tab to the last stop before the right edge")
        << QStringList{repeated('a', 55) + QStringLiteral("\tX")} << 0
        << QStringList{QStringLiteral("1 0,0 ") + repeated('a', 55), QStringLiteral("1 560,0 X")}
        << 1;

    QTest::newRow("a tab whose stop lies beyond the right edge ends the line")
        << QStringList{repeated('a', 56) + QStringLiteral("\tX")} << 0
        << QStringList{QStringLiteral("1 0,0 ") + repeated('a', 56), QStringLiteral("1 0,12 X")}
        << 1;

    QTest::newRow("a form feed begins a new page")
        << QStringList{QStringLiteral("ab\fcd"), QStringLiteral("ef")} << 0
        << QStringList{QStringLiteral("1 0,0 ab"), QStringLiteral("2 0,0 cd"),
                       QStringLiteral("2 0,12 ef")}
        << 2;

    QTest::newRow("two form feeds leave an empty page between")
        << QStringList{QStringLiteral("a\f\fb")} << 0
        << QStringList{QStringLiteral("1 0,0 a"), QStringLiteral("3 0,0 b")} << 3;

    QTest::newRow("a form feed at the end adds no empty page")
        << QStringList{QStringLiteral("ab\f")} << 0 << QStringList{QStringLiteral("1 0,0 ab")} << 1;

    QTest::newRow("a line feed ends the line, a carriage return moves nothing")
        << QStringList{QStringLiteral("Start\nStop"), QStringLiteral("a\rb")} << 0
        << QStringList{QStringLiteral("1 0,0 Start"), QStringLiteral("1 0,12 Stop"),
                       QStringLiteral("1 0,24 a"), QStringLiteral("1 10,24 b")}
        << 1;
}

void TestPrintLayout::lines()
{
    QFETCH(QStringList, input);
    QFETCH(int, unlisted);
    QFETCH(QStringList, expectedRuns);
    QFETCH(int, expectedPages);

    const LaidOut result = layOut(input);
    QCOMPARE(result.runs.size(), unlisted + expectedRuns.size());
    QCOMPARE(result.runs.mid(unlisted), expectedRuns);
    QCOMPARE(result.pages, expectedPages);
    QCOMPARE(result.pagesSeenBySink, expectedPages);
}

// The log's bytes through the format's line reader and the decoding, as the printer reads them.
// The locale is UTF-8 here.
void TestPrintLayout::throughTheReader_data()
{
    QTest::addColumn<QByteArray>("logBytes");
    QTest::addColumn<QStringList>("expectedRuns");

    QTest::newRow("lines end at CR LF")
        << QByteArray("one\r\ntwo\r\n")
        << QStringList{QStringLiteral("1 0,0 one"), QStringLiteral("1 0,12 two")};
    QTest::newRow("a code 26 mid-line ends the text")
        << QByteArray("before\r\nabc\x1a"
                      "def\r\nafter\r\n")
        << QStringList{QStringLiteral("1 0,0 before"), QStringLiteral("1 0,12 abc")};
    QTest::newRow("a lone LF inside a line ends a printed line")
        << QByteArray("Start\nStop\nTotal\r\n")
        << QStringList{QStringLiteral("1 0,0 Start"), QStringLiteral("1 0,12 Stop"),
                       QStringLiteral("1 0,24 Total")};
    QTest::newRow("a byte that does not decode prints as U+FFFD")
        << QByteArray("caf\xe9 \xc3\xa9t\xc3\xa9\r\n")
        << QStringList{QStringLiteral("1 0,0 caf\uFFFD \u00e9t\u00e9")};
}

void TestPrintLayout::throughTheReader()
{
    QFETCH(QByteArray, logBytes);
    QFETCH(QStringList, expectedRuns);

    FixedMetrics metrics;
    RecordingSink sink;
    PageLayout layout(metrics, kPage, sink);
    LineReader reader([&](std::string_view line) { layout.addLine(decodeLogLine(line)); });
    // Fed a byte at a time: the layout must not depend on how the file is read.
    for (char byte : logBytes)
        reader.feed(std::string_view(&byte, 1));
    reader.finish();

    QCOMPARE(sink.runs, expectedRuns);
    QCOMPARE(layout.pageCount(), 1);
}

// A line handed over in pieces, cut anywhere, even inside a surrogate pair or between a
// character and its marks, prints exactly as the whole line.
void TestPrintLayout::piecesLayOutAsTheWholeLine_data()
{
    QTest::addColumn<QString>("line");
    const QString grinning = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("a mark at the right edge")
        << repeated('a', 59) + QStringLiteral("\u0915\u093E") + QStringLiteral("b");
    QTest::newRow("a surrogate pair at the right edge")
        << repeated('a', 59) + grinning + QStringLiteral("b");
    QTest::newRow("tab, line feed, form feed, carriage return")
        << QStringLiteral("ab\tc\nd\fe\rf") + repeated('g', 70);
    QTest::newRow("characters without width, more than are drawn")
        << QStringLiteral("x") + QString(100, QChar(0)) + QStringLiteral("y") + repeated('z', 60);
}

void TestPrintLayout::piecesLayOutAsTheWholeLine()
{
    QFETCH(QString, line);
    FixedMetrics metrics;
    auto placed = [&](const std::function<void(PageLayout&)>& feed) {
        PlacingSink sink;
        PageLayout layout(metrics, kPage, sink);
        feed(layout);
        layout.addLine(QStringLiteral("next"));
        return sink.placed;
    };
    const QStringList whole = placed([&](PageLayout& layout) { layout.addLine(line); });
    QVERIFY(whole.size() > 60);
    for (qsizetype cut = 0; cut <= line.size(); ++cut) {
        const QStringList inTwo = placed([&](PageLayout& layout) {
            layout.addText(QStringView(line).first(cut));
            layout.endLine(QStringView(line).sliced(cut));
        });
        QVERIFY2(inTwo == whole, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    const QStringList unitByUnit = placed([&](PageLayout& layout) {
        for (QChar unit : line)
            layout.addText(QStringView(&unit, 1));
        layout.endLine();
    });
    QCOMPARE(unitByUnit, whole);
}

void TestPrintLayout::bytePiecesLayOutAsTheWholeLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray filler(58, 'a');
    QTest::newRow("two, three and four byte sequences")
        << filler + "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\xF0\x9F\x98\x80";
    QTest::newRow("a mark after its base, in a sequence of its own")
        << filler + "a" + "e\xCC\x81\xCC\x81" + "\xE0\xA4\x95\xE0\xA4\xBE" + "b";
    QTest::newRow("cut sequences followed by other bytes")
        << filler + "\xE2\x82"
                    "A\xF0\x9F\x98\xC3\xA9\xE2\xE2\x82\xAC";
    QTest::newRow("stray continuation bytes and bytes that never begin one")
        << filler + "\x80\x80\x80\x80\x80\xFF\xFE\xC0\xAF\xF0\x80\x80\x80\xF8\x88\x80\x80\x80z";
    QTest::newRow("a two-byte sequence before stray continuation bytes")
        << filler + "\xE7\xDF\xCC\xDF\x97\x90\x8A\x8D\x8Ds\xF0\x9F\x98\x80\x80\x80\x80\x80";
    QTest::newRow("a sequence cut by the line's end") << filler + "\xC3\xA9\xF0\x9F\x98";
}

// The printer hands a line over in pieces of its bytes, cut anywhere: inside a UTF-8 sequence,
// between a base and its marks. Every way of cutting draws what the whole line draws.
void TestPrintLayout::bytePiecesLayOutAsTheWholeLine()
{
    QFETCH(QByteArray, bytes);
    const std::string_view line(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    FixedMetrics metrics;
    auto placed = [&](const std::function<void(LogLinePieces&)>& feed) {
        PlacingSink sink;
        PageLayout layout(metrics, kPage, sink);
        LogLinePieces pieces(layout);
        feed(pieces);
        pieces.add("next", true);
        return sink.placed;
    };
    const QStringList expected = [&] {
        PlacingSink sink;
        PageLayout layout(metrics, kPage, sink);
        layout.addLine(decodeLogLine(line));
        layout.addLine(QStringLiteral("next"));
        return sink.placed;
    }();
    QVERIFY(expected.size() > 60);
    QCOMPARE(placed([&](LogLinePieces& pieces) { pieces.add(line, true); }), expected);
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
        const QStringList inTwo = placed([&](LogLinePieces& pieces) {
            pieces.add(line.substr(0, cut), false);
            pieces.add(line.substr(cut), true);
        });
        QVERIFY2(inTwo == expected, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    }
    for (std::size_t size = 1; size <= 5; ++size) {
        const QStringList small = placed([&](LogLinePieces& pieces) {
            for (std::size_t at = 0; at < line.size(); at += size)
                pieces.add(line.substr(at, size), false);
            pieces.add({}, true);
        });
        QVERIFY2(small == expected, qPrintable(QStringLiteral("pieces of %1").arg(size)));
    }
}

// Lines of megabytes, from their bytes as the printer hands them over: all of the text is
// drawn in order, in runs of bounded length, on the pages the rules give; characters without
// width past the first few in a row are left out.
void TestPrintLayout::longHostileLines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("lastRun");

    const QByteArray nuls(4 << 20, '\0');
    QTest::newRow("4 MiB of NUL bytes")
        << QByteArray("before") + nuls + "after"
        << QStringLiteral("before") + QString(PageLayout::kMostWidthlessInARow, QChar(0)) +
               QStringLiteral("after")
        << 1 << QStringLiteral("60,0 after");

    // 60 characters a printed line, 7 lines a page: 4 MiB of digits fill 69,905 printed lines
    // and 4 characters of one more, the fourth line of page 9,987.
    QByteArray digits;
    for (int i = 0; i < (4 << 20) / 16; ++i)
        digits += "0123456789abcdef";
    QTest::newRow("4 MiB of ordinary characters")
        << digits << QString::fromLatin1(digits) << 9987 << QStringLiteral("0,36 cdef");

    // Three bytes each: pieces of the line are cut between whole sequences. 25,000 printed
    // lines of 60, the last one the third of page 3,572.
    const QString euros(1'500'000, QChar(0x20AC));
    QTest::newRow("1.5 million three-byte characters")
        << euros.toUtf8() << euros << 3572 << QStringLiteral("0,24 ") + euros.first(60);

    // A character holds a base and at most 16 marks, so the marks go on in characters of 17
    // code points (170 wide), three to a printed line.
    const QString marks = QStringLiteral("e") + QString(1'000'000, QChar(0x0301));
    QTest::newRow("a million combining marks") << marks.toUtf8() << marks << -1 << QString();
}

void TestPrintLayout::longHostileLines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, drawn);
    QFETCH(int, pages);
    QFETCH(QString, lastRun);

    FixedMetrics metrics;
    SummingSink sink;
    PageLayout layout(metrics, kPage, sink);
    addLogLine(layout, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));

    QCOMPARE(sink.drawn.size(), drawn.size());
    QVERIFY(sink.drawn == drawn);
    QVERIFY2(sink.longestRun <= PageLayout::kLongestRun,
             qPrintable(QString::number(sink.longestRun)));
    if (pages > 0) {
        QCOMPARE(layout.pageCount(), pages);
        QCOMPARE(sink.lastRun, lastRun);
        QCOMPARE(sink.page, pages);
    }
}

void TestPrintLayout::stepsLayOutAsAtOnce_data()
{
    QTest::addColumn<QByteArray>("logBytes");
    QTest::addColumn<int>("pieceBytes");

    QByteArray text(
        "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/caf\xc3\xa9.job\r\n\r\n");
    for (int i = 1; i <= 40; ++i)
        text += "Start Time: March " + QByteArray::number(i) +
                ", 2024 -- caf\xc3\xa9 \xf0\x9f\x95\x90\r\n";
    QTest::newRow("text") << text << 7;
    QTest::newRow("tabs and form feeds")
        << QByteArray("a\tb\t\tc\r\n\fpage two\r\n\tx\f\r\n\f\f\r\nend\r\n") << 3;
    QTest::newRow("a 400-character line")
        << QByteArray("before\r\n" + QByteArray(400, 'w') + "\r\nafter\r\n") << 64;
    QTest::newRow("a line of NUL bytes")
        << QByteArray("before" + QByteArray(20000, '\0') + "after\r\nlast\r\n") << 1000;
    QTest::newRow("the last line without its line end") << QByteArray("one\r\ntwo") << 2;
}

// The log gone through in steps, a piece of a line at a time, lays out exactly as its lines
// handed over whole: every character on the same page at the same place. (The runs may be cut
// where the pieces are.)
void TestPrintLayout::stepsLayOutAsAtOnce()
{
    QFETCH(QByteArray, logBytes);
    QFETCH(int, pieceBytes);

    FixedMetrics metrics;
    PlacingSink atOnce;
    PageLayout wholeLines(metrics, kPage, atOnce);
    LineReader reader([&](std::string_view line) { wholeLines.addLine(decodeLogLine(line)); });
    reader.feed(std::string_view(logBytes.constData(), static_cast<std::size_t>(logBytes.size())));
    reader.finish();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("steps.job"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(logBytes) == logBytes.size());
    file.close();
    PlacingSink stepwise;
    PageLayout inSteps(metrics, kPage, stepwise);
    LogLinePieces lines(inSteps);
    auto steps =
        LogSteps::open(QFile::encodeName(path).toStdString(), static_cast<std::size_t>(pieceBytes));
    QVERIFY(steps.ok());
    int stepsTaken = 0;
    for (;;) {
        // A deadline already past: one piece a step.
        auto more =
            steps.value().step(LogSteps::Clock::now(), [&](std::string_view piece, bool lineEnds) {
                lines.add(piece, lineEnds);
                return true;
            });
        QVERIFY(more.ok());
        ++stepsTaken;
        if (!more.value())
            break;
    }

    QCOMPARE(stepwise.placed, atOnce.placed);
    QCOMPARE(inSteps.pageCount(), wholeLines.pageCount());
    QCOMPARE(stepwise.page, atOnce.page);
    QVERIFY(steps.value().finished());
    // Every byte of line text was handed over, a piece a step.
    QCOMPARE(steps.value().bytesDone(),
             static_cast<std::uint64_t>(logBytes.size() - 2 * logBytes.count("\r\n")));
    QVERIFY(stepsTaken > logBytes.size() / pieceBytes);
}

QTEST_APPLESS_MAIN(TestPrintLayout)
#include "tst_printlayout.moc"
