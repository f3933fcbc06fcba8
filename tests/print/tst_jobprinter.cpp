// Printing a job log through JobPrinter, with the print dialog answered by the test. The first
// test runs with CUPS_SERVER pointing at a socket nobody listens on; the others start a print
// server of their own on that socket, with a PDF queue, and read the printed PDF back.

#include "joblog/print/jobprinter.h"
#include "joblog/print/printprogress.h"
#include "privatecups.h"
#include "scriptedseams.h"
#include "shell/seams.h"
#include "syscallfaults.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <unistd.h>

using tavrino::JobPrinter;
using tavrino::test::PrivateCups;
using tavrino::test::ScriptedSeams;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// The fixture's lines as the program prints them: it ends every line with CR LF and holds no
// other line end, no code 26 and no tab.
QStringList logLines(const QByteArray& bytes)
{
    QStringList lines;
    for (const QByteArray& line : bytes.split('\n')) {
        if (!line.isEmpty())
            lines << QString::fromLocal8Bit(line.chopped(1));
    }
    return lines;
}

QString withoutSpaces(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

// The pages the layout gives the log on the queue's paper, with the printer's font.
int predictedPages(const QString& queue, const QStringList& lines)
{
    class Discard : public tavrino::joblog::PageSink {
        void newPage() override {}
        void drawRun(const tavrino::joblog::TextRun&) override {}
    } sink;
    QPrinter printer(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
    tavrino::useWholePrintableArea(printer);
    const tavrino::DeviceFontMetrics metrics(tavrino::printoutFont(), &printer);
    tavrino::joblog::PageLayout layout(metrics, tavrino::printableArea(printer), sink);
    for (const QString& line : lines)
        layout.addLine(line);
    return layout.pageCount();
}

// A word of the first page as `pdftotext -bbox` places it, in points from the sheet's top left.
struct WordBox {
    QString text;
    QRectF box;
};

struct FirstPage {
    QSizeF size;
    QList<WordBox> words;
};

FirstPage firstPageWords(const QString& pdf)
{
    const QString html =
        PrivateCups::run(QStringLiteral("pdftotext"),
                         {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                          QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")})
            .value_or(QString());
    FirstPage page;
    const auto size =
        QRegularExpression(QStringLiteral(R"re(<page width="([\d.]+)" height="([\d.]+)")re"))
            .match(html);
    if (size.hasMatch())
        page.size = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="(-?[\d.]+)" yMin="(-?[\d.]+)" xMax="(-?[\d.]+)" yMax="(-?[\d.]+)">([^<]*)</word>)re"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        page.words << WordBox{match.captured(5), QRectF(topLeft, bottomRight)};
    }
    return page;
}

// The stock printer description with another printable area for A4, as the PostScript
// printer description format gives it: left, bottom, right, top in points from the bottom left.
bool writePpdWithA4Area(const QString& path, const QString& area)
{
    QString ppd = QString::fromLatin1(readAll(PrivateCups::stockPpd()));
    const QRegularExpression a4Line(QStringLiteral(R"re(\*ImageableArea A4/A4: "[^"]*")re"));
    if (!ppd.contains(a4Line))
        return false;
    ppd.replace(a4Line, QStringLiteral("*ImageableArea A4/A4: \"%1\"").arg(area));
    return writeAll(path, ppd.toLatin1());
}

// The runs drawn one below the other on a page of a PDF file, through the printer sink or each
// whole with QPainter::drawText.
bool drawRuns(const QString& pdf, const QStringList& runs, bool throughSink)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const QFont font = tavrino::printoutFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const tavrino::DeviceFontMetrics metrics(font, &printer);
    tavrino::PrinterSink sink(painter, printer, font);
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QPointF topLeft(0, static_cast<qreal>(i) * (metrics.height() + 2));
        if (throughSink)
            sink.drawRun({topLeft, runs[i]});
        else
            painter.drawText(topLeft + QPointF(0, metrics.ascent()), runs[i]);
    }
    return painter.end();
}

// The first page as pdftoppm renders it, in grey.
QByteArray rendered(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-gray"),
                   QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                   QStringLiteral("1"), pdf});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

int pdfPages(const QString& pdf)
{
    const QString info = PrivateCups::run(QStringLiteral("pdfinfo"), {pdf}).value_or(QString());
    const auto match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption)
                           .match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

} // namespace

class TestJobPrinter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void noDefaultPrinter();
    void sinkDrawsAsTheWholeRun_data();
    void sinkDrawsAsTheWholeRun();
    void cancelledDialogBeginsNoJob();
    void printsEveryLineOnThePagesTheLayoutGives();
    void textStartsAtTheCornerOfThePrintableArea_data();
    void textStartsAtTheCornerOfThePrintableArea();
    void threeCopiesAreOneJob();
    void deletedLogBeginsNoJob();
    void longLinesPrintWhole();
    void cancelledLongPrintSendsNothing();
    void logFailingAfterTheCheckSendsNothing();
    void refusedPrintShowsTheServersReason_data();
    void dialogOffersNoPageChoiceAndEveryPagePrints();
    void progressBoxNamesTheJobWithinItsWidth_data();
    void progressBoxNamesTheJobWithinItsWidth();
    void refusedPrintShowsTheServersReason();

private:
    bool startPrintServer();
    QString copyOfFixture();
    QString printConfirmed(const QString& log);

    QString socketPath;
    std::unique_ptr<PrivateCups> cups;
    QString cupsFailure;
    std::unique_ptr<QTemporaryDir> work;
    QByteArray fixture;
};

// Tests that print need root: the private server and its PDF backend run as root.
#define REQUIRE_PRINT_SERVER()                                                                     \
    do {                                                                                           \
        if (geteuid() != 0)                                                                        \
            QSKIP("needs root: the private print server and its PDF backend run as root");         \
        QVERIFY2(startPrintServer(), qPrintable(cupsFailure));                                     \
    } while (false)

void TestJobPrinter::initTestCase()
{
    // A printer named in the environment would be a default printer.
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    socketPath = qEnvironmentVariable("CUPS_SERVER");
    QVERIFY2(socketPath.startsWith(u'/'),
             "CUPS_SERVER must name the socket of the test's own print server");
    fixture = readAll(QFINDTESTDATA("fixtures/harbor-street.job"));
    QVERIFY(!fixture.isEmpty());
}

void TestJobPrinter::cleanupTestCase()
{
    cups.reset();
}

void TestJobPrinter::init()
{
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    if (cups)
        cups->removePdfFiles();
}

bool TestJobPrinter::startPrintServer()
{
    if (cups)
        return true;
    auto server = std::make_unique<PrivateCups>(socketPath);
    cupsFailure = server->start();
    if (!cupsFailure.isEmpty())
        return false;
    cups = std::move(server);
    return true;
}

QString TestJobPrinter::copyOfFixture()
{
    const QString path = work->filePath(QStringLiteral("harbor-street.job"));
    return writeAll(path, fixture) ? path : QString();
}

// Prints `log` with the print dialog confirmed as it opens; the one PDF the queue wrote, or
// nothing when the print failed or wrote no such file.
QString TestJobPrinter::printConfirmed(const QString& log)
{
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    JobPrinter printer;
    printer.print(log, seams, nullptr);
    if (!seams.errors.isEmpty()) {
        qWarning() << "the print failed:" << seams.errors;
        return QString();
    }
    if (!cups->waitUntilIdle() || cups->pdfFiles().size() != 1) {
        qWarning() << "the queue wrote" << cups->pdfFiles();
        return QString();
    }
    return cups->pdfFiles().first();
}

void TestJobPrinter::noDefaultPrinter()
{
    if (cups)
        QSKIP("runs only before the print server starts");
    QVERIFY(QPrinterInfo::defaultPrinter().isNull());
    const QString log = copyOfFixture();
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QCOMPARE(seams.errors,
             QStringList{QStringLiteral("There is no default printer currently selected.")});
    QCOMPARE(seams.printDialogs, 0);
}

void TestJobPrinter::sinkDrawsAsTheWholeRun_data()
{
    QTest::addColumn<QStringList>("runs");

    const QChar nul(0);
    QTest::newRow("spaces at either end") << QStringList{
        QStringLiteral("               WORK LOG FOR PROJECT DEFINED BY FILE"),
        QStringLiteral("                    Time paused: 00:20:14   "), QStringLiteral("    "),
        QStringLiteral("a  b"), QStringLiteral("   \u0301a")};
    QTest::newRow("NUL and other control codes") << QStringList{
        QStringLiteral("before") + QString(300, nul) + QStringLiteral("after"),
        QStringLiteral("\x01\x02\x1b\x7f ab") + nul + QStringLiteral("c  "), QString(40, nul)};
    QTest::newRow("code points with no character yet") << QStringList{
        QStringLiteral("a\u0378b\u0379 c"),
        QStringLiteral("x") + QString::fromUcs4(U"\U00050000\U00050001") + QStringLiteral("y")};
    QTest::newRow("a mark after a NUL")
        << QStringList{QStringLiteral("a") + nul + QStringLiteral("\u0301b") + nul + nul};
    QTest::newRow("right-to-left text among NULs")
        << QStringList{QStringLiteral("abc \u05D0\u05D1") + nul + nul + QStringLiteral(" def"),
                       QStringLiteral("   \u05D0") + nul + QStringLiteral("1 2  ")};
}

// However the sink splits a run to draw it faster, the page shows what drawing the run whole
// shows, to the pixel: every character and every box for a missing one in its place.
void TestJobPrinter::sinkDrawsAsTheWholeRun()
{
    QFETCH(QStringList, runs);
    const QString throughSink = work->filePath(QStringLiteral("sink.pdf"));
    const QString whole = work->filePath(QStringLiteral("whole.pdf"));
    QVERIFY(drawRuns(throughSink, runs, true));
    QVERIFY(drawRuns(whole, runs, false));

    const QByteArray expected = rendered(whole);
    QVERIFY2(!expected.isEmpty(), "pdftoppm (poppler-utils) renders no page");
    QVERIFY(rendered(throughSink) == expected);
}

void TestJobPrinter::cancelledDialogBeginsNoJob()
{
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const QStringList jobsBefore = cups->completedJobIds();
    ScriptedSeams seams;
    QStringList printersOffered;
    QList<int> copiesOffered;
    seams.onPrintDialog = [&](QPrinter& offered) {
        printersOffered << offered.printerName();
        copiesOffered << offered.copyCount();
        offered.setCopyCount(5); // changed, then cancelled
        return false;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);
    printer.print(log, seams, nullptr);

    QCOMPARE(seams.errors, QStringList{});
    // The system's default first; a cancelled dialog leaves the settings as they were.
    QCOMPARE(printersOffered, QStringList(2, cups->queue()));
    QCOMPARE(copiesOffered, (QList<int>{1, 1}));
    QCOMPARE(cups->pendingJobs(), QStringList{});
    QCOMPARE(cups->completedJobIds(), jobsBefore);
    QCOMPARE(cups->pdfFiles(), QStringList{});
}

void TestJobPrinter::printsEveryLineOnThePagesTheLayoutGives()
{
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const QStringList lines = logLines(fixture);
    const int expectedPages = predictedPages(cups->queue(), lines);
    QVERIFY2(expectedPages >= 3, "the fixture should fill several pages");
    const QStringList jobsBefore = cups->completedJobIds();

    const QString pdf = printConfirmed(log);

    QVERIFY(!pdf.isEmpty());
    QCOMPARE(cups->completedJobIds().size(), jobsBefore.size() + 1);
    QCOMPARE(pdfPages(pdf), expectedPages);

    // Every line, in order. Spaces are left out of the comparison: the printout keeps none of
    // the log's columns, and a line that wraps is cut between two characters.
    const QString printed =
        withoutSpaces(PrivateCups::run(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                          .value_or(QString()));
    qsizetype from = 0;
    for (const QString& line : lines) {
        const QString expected = withoutSpaces(line);
        if (expected.isEmpty())
            continue;
        const qsizetype at = printed.indexOf(expected, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("not printed in order: ") + line));
        from = at + expected.size();
    }
    QVERIFY(printed.contains(QStringLiteral("caf\uFFFD")));
    QCOMPARE(readAll(log), fixture); // printing only reads
}

void TestJobPrinter::textStartsAtTheCornerOfThePrintableArea_data()
{
    QTest::addColumn<QString>("a4Area"); // left, bottom, right, top, in points
    QTest::newRow("printable to the edges of the sheet") << QStringLiteral("0 0 595 842");
    QTest::newRow("margins all round") << QStringLiteral("36 54 559 806");
}

// The printout adds no margin of its own: its first line starts at the top-left corner of the
// printable area, and its long lines wrap at that area's right edge.
void TestJobPrinter::textStartsAtTheCornerOfThePrintableArea()
{
    QFETCH(QString, a4Area);
    REQUIRE_PRINT_SERVER();
    const QString ppd = work->filePath(QStringLiteral("printer.ppd"));
    QVERIFY(writePpdWithA4Area(ppd, a4Area));
    QVERIFY2(cups->usePpd(ppd).isEmpty(), "the queue does not take the printer description");
    const auto restore = qScopeGuard([this] { cups->usePpd(PrivateCups::stockPpd()); });
    const QStringList area = a4Area.split(u' ');

    const QString pdf = printConfirmed(copyOfFixture());

    QVERIFY(!pdf.isEmpty());
    const FirstPage page = firstPageWords(pdf);
    QVERIFY(!page.words.isEmpty());
    const qreal left = area[0].toDouble();
    const qreal right = area[2].toDouble();
    const qreal top = page.size.height() - area[3].toDouble();
    // The log's first word is its title's, after the title's leading spaces.
    const QRectF title = page.words.first().box;
    QCOMPARE(page.words.first().text, QStringLiteral("WORK"));
    // The second line, the job's path, starts at the left edge of the printable area. Its
    // first character's side bearing and the face's ascent as the PDF gives it leave a point or
    // two between the glyphs' box and the corner.
    const auto pathWord = std::find_if(page.words.begin(), page.words.end(),
                                       [](const WordBox& w) { return w.text.startsWith(u'/'); });
    QVERIFY(pathWord != page.words.end());
    const QRectF path = pathWord->box;
    QVERIFY2(path.left() >= left - 0.5 && path.left() < left + 2,
             qPrintable(QStringLiteral("second line starts at x = %1").arg(path.left())));
    QVERIFY2(title.top() >= top - 1 && title.top() < top + 2.5,
             qPrintable(QStringLiteral("first line's top at y = %1").arg(title.top())));
    // The path line is longer than the page is wide: it wraps within a character's width of
    // the right edge, and nothing passes it.
    qreal widest = 0;
    for (const WordBox& word : page.words)
        widest = std::max(widest, word.box.right());
    QVERIFY2(widest <= right + 0.5 && widest > right - 8,
             qPrintable(QStringLiteral("the text reaches x = %1").arg(widest)));
}

void TestJobPrinter::threeCopiesAreOneJob()
{
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const int pagesOfOneCopy = predictedPages(cups->queue(), logLines(fixture));
    const QStringList jobsBefore = cups->completedJobIds();
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter& chosen) {
        chosen.setCopyCount(3);
        return true;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QCOMPARE(seams.errors, QStringList{});
    QVERIFY(cups->waitUntilIdle());
    QStringList jobs = cups->completedJobIds();
    QCOMPARE(jobs.size(), jobsBefore.size() + 1);
    for (const QString& earlier : jobsBefore)
        jobs.removeOne(earlier);
    QCOMPARE(cups->jobAttribute(jobs.first(), QStringLiteral("copies")),
             QStringLiteral("copies (integer) = 3"));
    // The printer makes the copies of a log sent once.
    QCOMPARE(cups->pdfFiles().size(), 1);
    QCOMPARE(pdfPages(cups->pdfFiles().first()), 3 * pagesOfOneCopy);

    // The next dialog of the run opens on the printer and the settings chosen.
    int copiesOffered = 0;
    QString printerOffered;
    seams.onPrintDialog = [&](QPrinter& offered) {
        copiesOffered = offered.copyCount();
        printerOffered = offered.printerName();
        return false;
    };
    printer.print(log, seams, nullptr);
    QCOMPARE(copiesOffered, 3);
    QCOMPARE(printerOffered, cups->queue());
}

void TestJobPrinter::deletedLogBeginsNoJob()
{
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const QStringList jobsBefore = cups->completedJobIds();
    ScriptedSeams seams;
    seams.onPrintDialog = [&](QPrinter&) {
        QFile::remove(log); // deleted while the dialog is up, after the job was picked
        return true;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QCOMPARE(seams.errors, QStringList{QStringLiteral("File not found.")});
    QCOMPARE(seams.shownUnderBusyCursor, 0);
    QCOMPARE(cups->pendingJobs(), QStringList{});
    QCOMPARE(cups->completedJobIds(), jobsBefore);

    // The failure leaves no job open: the next print of the run goes out.
    QVERIFY(writeAll(log, QByteArrayLiteral("after the failure\r\n")));
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    printer.print(log, seams, nullptr);
    QCOMPARE(seams.errors.size(), 1);
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->completedJobIds().size(), jobsBefore.size() + 1);
    QCOMPARE(cups->pdfFiles().size(), 1);
    QVERIFY(PrivateCups::run(QStringLiteral("pdftotext"),
                             {cups->pdfFiles().first(), QStringLiteral("-")})
                .value_or(QString())
                .contains(QLatin1String("after the failure")));
}

// A long line of NUL bytes and one of ordinary text: every character of the
// text is printed in order, on the pages the layout gives, and the busy cursor is gone after.
void TestJobPrinter::longLinesPrintWhole()
{
    REQUIRE_PRINT_SERVER();
    constexpr int kLong = 96 * 1024; // more than the printer decodes of a line at a time
    QByteArray text;
    for (int sentence = 1; text.size() < kLong; ++sentence)
        text +=
            "The quick brown fox jumps over the lazy dog " + QByteArray::number(sentence) + ". ";
    const QByteArray bytes =
        "before" + QByteArray(kLong, '\0') + "after\r\n" + text + "\r\nlast line\r\n";
    const QString log = work->filePath(QStringLiteral("long-lines.job"));
    QVERIFY(writeAll(log, bytes));
    const QStringList lines{QStringLiteral("before") + QString(kLong, QChar(0)) +
                                QStringLiteral("after"),
                            QString::fromLatin1(text), QStringLiteral("last line")};
    const int expectedPages = predictedPages(cups->queue(), lines);
    QVERIFY2(expectedPages >= 10, qPrintable(QString::number(expectedPages)));
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QCOMPARE(seams.errors, QStringList{});
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(cups->waitUntilIdle());
    const QStringList pdfs = cups->pdfFiles();
    QCOMPARE(pdfs.size(), 1);
    QCOMPARE(pdfPages(pdfs.first()), expectedPages);
    const QString printed = withoutSpaces(
        PrivateCups::run(QStringLiteral("pdftotext"), {pdfs.first(), QStringLiteral("-")})
            .value_or(QString()));
    // Each NUL prints as the face's box for a missing character, which reads back as one
    // character that is no letter.
    const auto nuls = QRegularExpression(QStringLiteral("before(\\P{L}*)after")).match(printed);
    QVERIFY2(nuls.hasMatch(), qPrintable(printed.left(200)));
    QCOMPARE(nuls.capturedLength(1), kLong);
    const qsizetype after = nuls.capturedEnd();
    const qsizetype whole = printed.indexOf(withoutSpaces(QString::fromLatin1(text)), after);
    QCOMPARE(whole, after); // the long line follows, whole and in order
    QVERIFY(printed.indexOf(QLatin1String("lastline"), whole) > whole);
}

// A print long enough to show the progress box: the event loop runs all through it, Cancel stops
// it, and nothing reaches the print server. The next print of the run goes out as usual.
void TestJobPrinter::cancelledLongPrintSendsNothing()
{
    REQUIRE_PRINT_SERVER();
    QByteArray bytes;
    for (int i = 1; i <= 200000; ++i)
        bytes += "Start Time: March 4, 2024 -- 09:12:05 AM, line " + QByteArray::number(i) + "\r\n";
    const QString log = work->filePath(QStringLiteral("long.job"));
    QVERIFY(writeAll(log, bytes));
    const QStringList jobsBefore = cups->completedJobIds();
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    JobPrinter printer;

    // A timer of the event loop: it fires only while the print lets the loop run.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QList<QWidget*> boxes;
    QStringList texts; // what the box said it does, each change
    int barAtCancel = -1;
    QString caption;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<TPrintProgressForm*>(window);
            if (!box || !box->isVisible() || barAtCancel >= 0)
                continue;
            if (boxes.isEmpty() || boxes.back() != box)
                boxes << box;
            caption = box->windowTitle();
            auto* cancel = box->findChild<QPushButton*>(QStringLiteral("CancelButton"));
            auto* bar = box->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
            auto* what = box->findChild<QLabel*>(QStringLiteral("WhatLabel"));
            QVERIFY(cancel && bar && what);
            QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
            if (texts.isEmpty() || texts.back() != what->text())
                texts << what->text();
            // Cancelled once the box has told of a page drawn after the first it showed.
            if (texts.size() < 2)
                continue;
            barAtCancel = bar->value();
            QVERIFY(box->isModal());
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
    });
    ticker.start();
    sinceTick.start();
    QElapsedTimer took;
    took.start();

    printer.print(log, seams, nullptr);

    ticker.stop();
    QCOMPARE(seams.errors, QStringList{});
    QCOMPARE(boxes.size(), 1);
    // It names the job and the page being drawn, page after page.
    QVERIFY2(texts.size() >= 2, qPrintable(texts.join(u'|')));
    const QRegularExpression said(QStringLiteral(R"(^Printing long\.job: page (\d+)$)"));
    int lastPage = 0;
    for (const QString& text : texts) {
        const auto match = said.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(text));
        QVERIFY2(match.captured(1).toInt() >= lastPage, qPrintable(texts.join(u'|')));
        lastPage = match.captured(1).toInt();
    }
    QVERIFY2(lastPage > said.match(texts.first()).captured(1).toInt(),
             qPrintable(texts.join(u'|')));
    QCOMPARE(caption, QStringLiteral("Tavrino"));
    // The box shows after about a second, part of the way through.
    QVERIFY2(barAtCancel > 0 && barAtCancel < TPrintProgressForm::kWhole,
             qPrintable(QString::number(barAtCancel)));
    // A generous bound: the loop is never held for long.
    QVERIFY2(longestGap < 1000,
             qPrintable(QStringLiteral("the loop was held %1 ms").arg(longestGap)));
    QVERIFY(!QGuiApplication::overrideCursor());
    for (QWidget* window : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<TPrintProgressForm*>(window) || !window->isVisible());
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->pendingJobs(), QStringList{});
    QCOMPARE(cups->completedJobIds(), jobsBefore);
    QCOMPARE(cups->pdfFiles(), QStringList{});

    QVERIFY(writeAll(log, QByteArrayLiteral("after the cancel\r\n")));
    printer.print(log, seams, nullptr);
    QCOMPARE(seams.errors, QStringList{});
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->completedJobIds().size(), jobsBefore.size() + 1);
    QCOMPARE(cups->pdfFiles().size(), 1);
    QVERIFY(PrivateCups::run(QStringLiteral("pdftotext"),
                             {cups->pdfFiles().first(), QStringLiteral("-")})
                .value_or(QString())
                .contains(QLatin1String("after the cancel")));
}

// The log reads whole before the job begins, then fails when it is opened again to be drawn:
// the failure is shown and the job begun is withdrawn, not handed over half drawn.
void TestJobPrinter::logFailingAfterTheCheckSendsNothing()
{
    REQUIRE_PRINT_SERVER();
    const QString log = QFileInfo(copyOfFixture()).canonicalFilePath();
    QVERIFY(!log.isEmpty());
    const QStringList jobsBefore = cups->completedJobIds();
    ScriptedSeams seams;
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    JobPrinter printer;
    const auto disarm = qScopeGuard([] { tavrino::test::clearFaults(); });
    tavrino::test::setFaultTarget(QFile::encodeName(log).toStdString());
    tavrino::test::armFault(tavrino::test::Call::Open, {.skip = 1, .times = 1, .error = EIO});

    printer.print(log, seams, nullptr);

    QCOMPARE(tavrino::test::callsMade(tavrino::test::Call::Open), 2);
    QCOMPARE(seams.errors, QStringList{QStringLiteral("I/O error 5.")});
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->pendingJobs(), QStringList{});
    QCOMPARE(cups->completedJobIds(), jobsBefore);
    QCOMPARE(cups->pdfFiles(), QStringList{});
}

void TestJobPrinter::refusedPrintShowsTheServersReason_data()
{
    QTest::addColumn<QString>("how");      // what becomes of the queue while the dialog is up
    QTest::addColumn<QString>("reason");   // the printer's own, for cupsreject -r
    QTest::addColumn<QString>("expected"); // the error box's text, as a pattern
    QTest::newRow("refusing jobs, with the printer's reason")
        << "reject"
        << "Out of paper in tray 2"
        << R"(^Destination "TavrinoPDF\d+" is not accepting jobs\. The printer says: Out of paper in tray 2\.$)";
    QTest::newRow("refusing jobs, with the server's default reason")
        << "reject"
        << ""
        << R"(^Destination "TavrinoPDF\d+" is not accepting jobs\.)";
    QTest::newRow("the queue deleted") << "delete"
                                       << ""
                                       << R"(^The printer or class does not exist\.$)";
}

// A print the server does not take is no print: the error box says why in the server's words,
// and nothing is printed. Once the queue takes jobs again, the next print goes out.
void TestJobPrinter::refusedPrintShowsTheServersReason()
{
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const auto restore = qScopeGuard([&] {
        if (how == QLatin1String("reject"))
            cups->acceptJobs();
        else
            cups->addQueue();
    });
    ScriptedSeams seams;
    QString changed;
    seams.onPrintDialog = [&](QPrinter&) {
        changed = how == QLatin1String("reject") ? cups->refuseJobs(reason) : cups->removeQueue();
        return true;
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    QCOMPARE(seams.errors.size(), 1);
    QVERIFY2(QRegularExpression(expected).match(seams.errors.first()).hasMatch(),
             qPrintable(seams.errors.first()));
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->pendingJobs(), QStringList{});
    QCOMPARE(cups->pdfFiles(), QStringList{});

    const QString back = how == QLatin1String("reject") ? cups->acceptJobs() : cups->addQueue();
    QVERIFY2(back.isEmpty(), qPrintable(back));
    // A deleted queue takes the jobs it had done with it.
    const QStringList jobsBefore = cups->completedJobIds();
    seams.errors.clear();
    seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    printer.print(log, seams, nullptr);
    QCOMPARE(seams.errors, QStringList{});
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->completedJobIds().size(), jobsBefore.size() + 1);
    QCOMPARE(cups->pdfFiles().size(), 1);
}

// The system's print dialog as the program runs it: with its options open, nothing in it chooses
// pages, neither a range nor odd or even pages. Whatever its hidden choices were left at, the
// printer is asked for every page.
void TestJobPrinter::dialogOffersNoPageChoiceAndEveryPagePrints()
{
    REQUIRE_PRINT_SERVER();
    const QString log = copyOfFixture();
    const int expectedPages = predictedPages(cups->queue(), logLines(fixture));
    QVERIFY2(expectedPages >= 3, "the fixture should fill several pages");
    tavrino::QtSeams system;
    ScriptedSeams seams;
    QStringList offered; // the page choices the dialog offered
    bool optionsSeen = false;
    seams.onPrintDialog = [&](QPrinter& chosen) {
        auto* poll = new QTimer;
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->stop();
            poll->deleteLater();
            for (auto* button : dialog->findChildren<QPushButton*>()) {
                if (button->text().contains(QLatin1String("Options")))
                    button->click();
            }
            auto* copies = dialog->findChild<QWidget*>(QStringLiteral("copies"));
            optionsSeen = copies && copies->isVisibleTo(dialog); // the options are open
            for (const char* name :
                 {"printAll", "printRange", "from", "to", "pagesRadioButton", "pagesLineEdit",
                  "printCurrentPage", "printSelection", "pageSetCombo"}) {
                auto* part = dialog->findChild<QWidget*>(QLatin1String(name));
                if (part && part->isVisibleTo(dialog) && part->isEnabled())
                    offered << QLatin1String(name);
            }
            // Choices left over where the user cannot reach them: pages 2 to 2, odd pages.
            auto* range = dialog->findChild<QRadioButton*>(QStringLiteral("printRange"));
            auto* from = dialog->findChild<QSpinBox*>(QStringLiteral("from"));
            auto* to = dialog->findChild<QSpinBox*>(QStringLiteral("to"));
            auto* pageSet = dialog->findChild<QComboBox*>(QStringLiteral("pageSetCombo"));
            if (range && from && to) {
                range->setChecked(true);
                to->setValue(2);
                from->setValue(2);
            }
            if (pageSet && pageSet->count() > 1)
                pageSet->setCurrentIndex(1);
            dialog->accept();
        });
        poll->start();
        return system.runPrintDialog(chosen, nullptr);
    };
    JobPrinter printer;

    printer.print(log, seams, nullptr);

    QVERIFY(optionsSeen);
    QCOMPARE(offered, QStringList{});
    QCOMPARE(seams.errors, QStringList{});
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->pdfFiles().size(), 1);
    QCOMPARE(pdfPages(cups->pdfFiles().first()), expectedPages);
}

void TestJobPrinter::progressBoxNamesTheJobWithinItsWidth_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("whole"); // the name fits and is shown whole
    QTest::newRow("a short name") << QStringLiteral("harbor.job") << 12 << true;
    QTest::newRow("a long name")
        << QStringLiteral("Harbor Street remodel, second floor, kitchen and both bathrooms.job")
        << 4071 << false;
    QTest::newRow("one long word") << QString(300, u'x') + QStringLiteral(".job") << 1 << false;
}

// "Printing JOB: page N" within the box's width: a name too long gives way in its middle.
void TestJobPrinter::progressBoxNamesTheJobWithinItsWidth()
{
    QFETCH(QString, name);
    QFETCH(int, page);
    QFETCH(bool, whole);
    TPrintProgressForm box;
    box.setPrinting(name, page);
    auto* what = box.findChild<QLabel*>(QStringLiteral("WhatLabel"));
    QVERIFY(what);
    const QString text = what->text();
    const QString pageText = QStringLiteral(": page %1").arg(page);
    QVERIFY2(text.startsWith(QLatin1String("Printing ")) && text.endsWith(pageText),
             qPrintable(text));
    QVERIFY2(QFontMetrics(what->font()).horizontalAdvance(text) <= what->width(), qPrintable(text));
    if (whole) {
        QCOMPARE(text, QStringLiteral("Printing ") + name + pageText);
    } else {
        const QString shown = text.mid(9, text.size() - 9 - pageText.size());
        QVERIFY2(shown.contains(QChar(0x2026)) &&
                     name.startsWith(shown.section(QChar(0x2026), 0, 0)) &&
                     name.endsWith(shown.section(QChar(0x2026), 1)),
                 qPrintable(text));
        QVERIFY(shown.section(QChar(0x2026), 0, 0).size() >= 3);
        QCOMPARE(what->toolTip(), name);
    }
}

QTEST_MAIN(TestJobPrinter)
#include "tst_jobprinter.moc"
