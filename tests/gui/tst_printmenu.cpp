// "Print Job Log" from the main window's menu through a real print server of the test's own:
// a cancelled dialog begins no job; a confirmed one prints the picked job's log.

#include "formfixture.h"
#include "privatecups.h"

#include <QtTest>
#include <unistd.h>

using tavrino::test::FormFixture;
using tavrino::test::PrivateCups;

class TestPrintMenu : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cancelledThenConfirmed();
    void mainWindowTakesNoInputWhilePrinting();
    void cleanupTestCase() { cups.reset(); }

private:
    std::unique_ptr<PrivateCups> cups;
};

void TestPrintMenu::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("needs root: the private print server and its PDF backend run as root");
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    cups = std::make_unique<PrivateCups>(qEnvironmentVariable("CUPS_SERVER"));
    const QString failure = cups->start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestPrintMenu::cancelledThenConfirmed()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("menu.job"));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(std::chrono::minutes(75));
    f.click("StopButton");
    f.pick(job); // printing needs the job picked again
    const QByteArray log = FormFixture::read(job);
    const QStringList jobsBefore = cups->completedJobIds();

    f.seams.onPrintDialog = [](QPrinter&) {
        return false;
    };
    f.menu("Print1");
    QCOMPARE(f.seams.printDialogs, 1);
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->completedJobIds(), jobsBefore);
    QCOMPARE(cups->pdfFiles(), QStringList{});

    f.seams.onPrintDialog = [](QPrinter&) {
        return true;
    };
    f.menu("Print1");
    QCOMPARE(f.seams.printDialogs, 2);
    QVERIFY(f.seams.errors.isEmpty());
    QVERIFY(cups->waitUntilIdle());
    QCOMPARE(cups->completedJobIds().size(), jobsBefore.size() + 1);
    const QStringList pdfs = cups->pdfFiles();
    QCOMPARE(pdfs.size(), 1);
    const auto text =
        PrivateCups::run(QStringLiteral("pdftotext"),
                         {QStringLiteral("-layout"), pdfs.first(), QStringLiteral("-")});
    QVERIFY(text);
    for (const char* expected :
         {"WORK LOG FOR PROJECT DEFINED BY FILE", "menu.job",
          "Start Time: March 4, 2024 -- 09:12:05 AM", "Stop Time: March 4, 2024 -- 10:27:05 AM",
          "Time paused: 00:00:00", "Total job time: 1 hours, 15 minutes"}) {
        QString flat = *text;
        flat.replace(QRegularExpression(QStringLiteral(" +")), QStringLiteral(" "));
        QVERIFY2(flat.contains(QLatin1String(expected)), expected);
    }
    // Printing reads only: the log and the picked job are as they were.
    QCOMPARE(FormFixture::read(job), log);
    QVERIFY(f.form->clockState().JobOpen);
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
    QCOMPARE(f.text("TimeInJobLabel"), QStringLiteral("1 hrs 15 mins"));
}

// The event loop runs while the printout is drawn, but the main window takes no input meanwhile,
// as behind a modal window: a click on "Start Session" during the print starts nothing.
void TestPrintMenu::mainWindowTakesNoInputWhilePrinting()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("long.job"));
    QByteArray log("               WORK LOG FOR PROJECT DEFINED BY FILE\r\n" + job.toUtf8() +
                   "\r\n\r\n");
    for (int i = 1; i <= 5000; ++i)
        log += "Start Time: March 4, 2024 -- 09:12:05 AM, line " + QByteArray::number(i) + "\r\n";
    log += "                    Total job time:        3 hours,     5 minutes\r\n";
    QFile file(job);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(log) == log.size());
    file.close();
    f.pick(job);
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));

    bool printing = false;
    int clicksDuringPrint = 0;
    QTimer clicker;
    clicker.setInterval(0); // at the first turn of the event loop during the print
    connect(&clicker, &QTimer::timeout, this, [&] {
        if (printing && clicksDuringPrint == 0) {
            ++clicksDuringPrint;
            f.click("StartButton");
        }
    });
    f.seams.onPrintDialog = [&](QPrinter&) {
        printing = true;
        clicker.start();
        return true;
    };
    f.menu("Print1");
    printing = false;
    clicker.stop();

    QCOMPARE(f.seams.errors, QStringList{});
    QCOMPARE(clicksDuringPrint, 1);
    QVERIFY(!f.form->clockState().SessionRunning);
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
    QCOMPARE(FormFixture::read(job), log);
}

QTEST_MAIN(TestPrintMenu)
#include "tst_printmenu.moc"
