// Stops on a real main window after the log was changed behind the program's back during the
// session, and after a stop whose clean-up failed too: every session is recorded exactly once,
// on the right total.

#include "formfixture.h"
#include "syscallfaults.h"

#include <QtTest>
#include <cerrno>

using namespace std::chrono;
using tavrino::test::Call;
using tavrino::test::CallFault;
using tavrino::test::FormFixture;

namespace {

const QByteArray kIndent(20, ' ');

QByteArray header(const QString& path)
{
    return "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n" + QFile::encodeName(path) +
           "\r\n\r\n";
}

QByteArray field(long long number, int digits = 1)
{
    return QByteArray::number(number).rightJustified(digits, '0').rightJustified(5);
}

QByteArray sessionLine(long long hours, int minutes)
{
    return kIndent + "Time this session: " + field(hours) + " hours, " + field(minutes, 2) +
           " minutes\r\n";
}

QByteArray totalLine(long long hours, long long minutes)
{
    return kIndent + "Total job time:    " + field(hours) + " hours, " + field(minutes) +
           " minutes\r\n";
}

// A block from the fixture's morning, with no pause.
QByteArray block(const char* stop, long long hours, int minutes, long long totalHours,
                 long long totalMinutes)
{
    return QByteArray("\r\nStart Time: March 4, 2024 -- 09:12:05 AM\r\nStop Time:  ") + stop +
           "\r\n" + kIndent + "Time paused: 00:00:00\r\n" + sessionLine(hours, minutes) +
           totalLine(totalHours, totalMinutes);
}

// A log of two sessions, 8 hours 3 minutes in all.
QByteArray twoSessionLog(const QString& path)
{
    return header(path) + "\r\nStart Time: March 1, 2024 -- 09:00:00 AM\r\n" +
           "Stop Time:  March 1, 2024 -- 12:05:00 PM\r\n" + kIndent + "Time paused: 00:00:00\r\n" +
           sessionLine(3, 5) + totalLine(3, 5) +
           "\r\nStart Time: March 2, 2024 -- 09:00:00 AM\r\n" +
           "Stop Time:  March 2, 2024 -- 01:58:00 PM\r\n" + kIndent + "Time paused: 00:00:00\r\n" +
           sessionLine(4, 58) + totalLine(8, 3);
}

// The job in the fixture's folder by a path the kernel gives back unchanged for its descriptors.
QString canonicalJob(const FormFixture& f, const char* name)
{
    return QDir(f.dir.path()).canonicalPath() + u'/' + QLatin1String(name);
}

void verifyClosed(const FormFixture& f)
{
    const ClockState& s = f.form->clockState();
    QVERIFY(!s.JobOpen && !s.SessionRunning && !s.SessionPaused);
    for (const char* name : {"StartButton", "PauseButton", "StopButton", "JobLabel", "FileLabel"})
        QVERIFY2(f.text(name).isEmpty(), name);
}

} // namespace

class TestLogEdits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { tavrino::test::clearFaults(); }

    void editDuringASession_data();
    void editDuringASession();
    void shortSessionOnAnUnreadableLog();
    void failedCleanUpThenRetry_data();
    void failedCleanUpThenRetry();
};

void TestLogEdits::editDuringASession_data()
{
    QTest::addColumn<QByteArray>("edit"); // what happens to the log while the session runs
    QTest::addColumn<int>("totalHours");  // the total after the session of 1 hour 2 minutes
    QTest::addColumn<int>("totalMinutes");

    QTest::newRow("a note appended") << QByteArray("note") << 9 << 5;
    QTest::newRow("rewritten with LF line ends") << QByteArray("LF") << 9 << 5;
    QTest::newRow("a blank line appended") << QByteArray("blank") << 9 << 5;
    QTest::newRow("another copy recorded a session") << QByteArray("another copy") << 9 << 35;
}

void TestLogEdits::editDuringASession()
{
    QFETCH(QByteArray, edit);
    QFETCH(int, totalHours);
    QFETCH(int, totalMinutes);

    FormFixture f;
    const QString job = f.path(QStringLiteral("edited.job"));
    QVERIFY(FormFixture::write(job, twoSessionLog(job)));
    f.pick(job);
    QCOMPARE(f.text("TimeInJobLabel"), QStringLiteral("8 hrs 3 mins"));
    f.click("StartButton");
    f.seams.advance(minutes(30));

    QByteArray edited = twoSessionLog(job);
    if (edit == "note")
        edited += "Called Ana about the tiles\r\n";
    else if (edit == "LF")
        edited.replace("\r\n", "\n");
    else if (edit == "blank")
        edited += "\r\n";
    else
        edited += block("March 4, 2024 -- 09:42:05 AM", 0, 30, 8, 33);
    QVERIFY(FormFixture::write(job, edited));
    f.seams.advance(minutes(32));
    f.click("StopButton");

    QCOMPARE(f.seams.errors, QStringList());
    verifyClosed(f);
    QCOMPARE(FormFixture::read(job),
             edited + block("March 4, 2024 -- 10:14:05 AM", 1, 2, totalHours, totalMinutes));
    f.pick(job);
    QCOMPARE(f.text("TimeInJobLabel"),
             QStringLiteral("%1 hrs %2 mins").arg(totalHours).arg(totalMinutes));
}

// A session under a minute reads nothing of the log, so a last line spoilt during it is no
// reason to fail: the job closes, the log as it was.
void TestLogEdits::shortSessionOnAnUnreadableLog()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("spoilt.job"));
    QVERIFY(FormFixture::write(job, twoSessionLog(job)));
    f.pick(job);
    f.click("StartButton");
    const QByteArray spoilt = twoSessionLog(job) + kIndent + "Total job time:    lots of hours\r\n";
    QVERIFY(FormFixture::write(job, spoilt));
    f.seams.advance(seconds(59));
    f.click("StopButton");

    QCOMPARE(f.seams.errors, QStringList());
    verifyClosed(f);
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:00:59"));
    QCOMPARE(FormFixture::read(job), spoilt);
}

void TestLogEdits::failedCleanUpThenRetry_data()
{
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QList<CallFault>>("faults");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("wholeBlockLeft"); // else a part of it

    const CallFault once{0, 1, EIO, 0};
    QTest::newRow("fsync fails, then the truncate back")
        << QList<Call>{Call::Fsync, Call::Ftruncate} << QList<CallFault>{once, once}
        << QStringLiteral("I/O error 5.") << true;
    QTest::newRow("close fails, then the reopen")
        << QList<Call>{Call::Close, Call::Open}
        << QList<CallFault>{once, {1, 1, EIO, 0}} // the stop's own open still works
        << QStringLiteral("I/O error 5.") << true;
    QTest::newRow("a write stops short, then the truncate back fails")
        << QList<Call>{Call::Write, Call::Ftruncate} << QList<CallFault>{{0, 1, ENOSPC, 100}, once}
        << QStringLiteral("Disk full.") << false;
}

// Two faults in one stop leave its block, or a part of it, in the log. The stop after finishes
// with a whole block as it stands, or takes the part out and writes the block once.
void TestLogEdits::failedCleanUpThenRetry()
{
    QFETCH(QList<Call>, calls);
    QFETCH(QList<CallFault>, faults);
    QFETCH(QString, error);
    QFETCH(bool, wholeBlockLeft);

    FormFixture f;
    const QString job = canonicalJob(f, "faults.job");
    const QByteArray before = twoSessionLog(job);
    QVERIFY(FormFixture::write(job, before));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(minutes(61));

    tavrino::test::setFaultTarget(QFile::encodeName(job).toStdString());
    for (qsizetype i = 0; i < calls.size(); ++i)
        tavrino::test::armFault(calls[i], faults[i]);
    f.click("StopButton");
    for (const Call call : calls)
        QVERIFY2(tavrino::test::callsMade(call) > 0, "a fault that never came");
    tavrino::test::clearFaults();

    QCOMPARE(f.seams.errors, QStringList{error});
    const QByteArray firstBlock = block("March 4, 2024 -- 10:13:05 AM", 1, 1, 9, 4);
    const QByteArray left = FormFixture::read(job);
    QCOMPARE(left, before + (wholeBlockLeft ? firstBlock : firstBlock.left(100)));
    const ClockState& s = f.form->clockState();
    QVERIFY(s.JobOpen && s.SessionRunning);
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));

    f.seams.advance(minutes(2));
    f.click("StopButton");
    QCOMPARE(f.seams.errors, QStringList{error}); // nothing more to say
    verifyClosed(f);
    const QByteArray after = FormFixture::read(job);
    if (wholeBlockLeft) {
        // The block in the log is the session's record: the span it shows is the one it holds.
        QCOMPARE(after, before + firstBlock);
        QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:01:00"));
    } else {
        QCOMPARE(after, before + block("March 4, 2024 -- 10:15:05 AM", 1, 3, 9, 6));
        QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:03:00"));
    }
    QCOMPARE(after.count("Total job time:"), before.count("Total job time:") + 1);

    f.pick(job);
    QCOMPARE(f.text("TimeInJobLabel"),
             wholeBlockLeft ? QStringLiteral("9 hrs 4 mins") : QStringLiteral("9 hrs 6 mins"));
}


QTEST_MAIN(TestLogEdits)
#include "tst_logedits.moc"
