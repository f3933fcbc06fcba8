// Sessions on a real main window with clocks that move only when the test says so: start,
// pause, restart, ticks and the stop that appends the record and the new total.

#include "formfixture.h"

#include <QtTest>
#include <cstdlib>
#include <ctime>

using namespace std::chrono;
using tavrino::Moment;
using tavrino::test::FormFixture;

namespace {

// Every expected log starts with these bytes: the title line, the job's path in the file system's
// encoding, then an empty line. Line ends are CRLF because the comparison is made on raw bytes.
QByteArray header(const QString& path)
{
    return "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n" + QFile::encodeName(path) +
           "\r\n\r\n";
}

// Pads with zeros to the given digits first, then with spaces to five columns: field(2) gives four
// spaces and 2, field(2, 2) gives three spaces and 02. rightJustified does not cut, so a number
// wider than five columns would come out whole and shift the text after it.
QByteArray field(long long number, int digits = 1)
{
    return QByteArray::number(number).rightJustified(digits, '0').rightJustified(5);
}

// The block a stop must append, written out by hand from the log's layout.
QByteArray block(const char* start, const char* stop, const char* paused, long long hours,
                 int minutes, long long totalHours, long long totalMinutes)
{
    const QByteArray indent(20, ' ');
    // Session minutes have two digits and total minutes one, so two minutes of work appear as "
    // 02" in the session line and "    2" in the total line. The block opens with an empty line
    // that sets it apart from the record or header before it.
    return QByteArray("\r\n") + "Start Time: " + start + "\r\n" + "Stop Time:  " + stop + "\r\n" +
           indent + "Time paused: " + paused + "\r\n" + indent +
           "Time this session: " + field(hours) + " hours, " + field(minutes, 2) + " minutes\r\n" +
           indent + "Total job time:    " + field(totalHours) + " hours, " + field(totalMinutes) +
           " minutes\r\n";
}

// The fields are UTC, since sys_days counts from the system clock's epoch. The daylight saving
// test relies on this: it passes 00:30 and expects a stamp of 01:30 in CET.
Moment at(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return Moment{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

// Runs the test body in another time zone, and puts the old one back.
class TimeZone {
public:
    // Takes a POSIX zone string or a zone name. TZ belongs to the whole process, so everything
    // that converts to local time is affected until the destructor runs.
    explicit TimeZone(const char* zone)
    {
        // The old value is copied into the byte array before setenv runs, because the pointer from
        // getenv may not survive a change to the variable.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed variable at once instead of at some later
        // conversion.
        tzset();
    }
    ~TimeZone()
    {
        setenv("TZ", previous_.constData(), 1);
        tzset();
    }

private:
    // Keeps this value when TZ was not set at construction, so the destructor then leaves the
    // process on UTC.
    QByteArray previous_ = "UTC";
};

} // namespace

// QtTest runs the private slots one by one in the order of declaration. Each test builds its own
// form and job file, so none depends on what an earlier one left behind.
class TestSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void startPauseRestartAndTicks();
    void eventsThatDoNotApplyChangeNothing();
    void sessionAcrossMidnight();
    void sessionOfMoreThanADay();
    void daylightSavingChange();
    void wallClockSetDuringASession();

    // QtTest pairs this with stop() by the _data suffix: it runs first, and stop() then runs once
    // for each row. Renaming one means renaming the other.
    void stop_data();
    void stop();
    void stopWithAFullStopSeparator();
    void timeAccumulatesAcrossRuns();
    void twoCopiesOnOneJobLoseNoTime();
    void logDeletedAfterThePick();
};

void TestSession::startPauseRestartAndTicks()
{
    FormFixture f;
    f.pick(f.path(QStringLiteral("clock.job")));
    f.click("StartButton");
    // Bound once and read again after later clicks, so the checks on s see the form's state as it
    // changes, not a copy taken at the start.
    const ClockState& s = f.form->clockState();
    QVERIFY(s.SessionRunning && !s.SessionPaused);
    QCOMPARE(s.SessionStart, f.seams.clock);
    QCOMPARE(f.text("StartButton"), QString());
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Pause"));
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:00:00"));

    // 65.4 seconds must show as 00:01:05: the fraction is cut in the display but stays in the
    // measured span. Later values carry it along, 95.4 seconds showing as 00:01:35 and 96.4 as
    // 00:01:36.
    f.seams.advance(milliseconds(65'400));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:05"));

    // A pause shows the span at its start and keeps it while ticks come and go.
    f.click("PauseButton");
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Restart"));
    QVERIFY(s.SessionPaused);
    f.seams.advance(minutes(7));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:05"));

    f.click("PauseButton"); // Restart: the display waits for the next tick
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Pause"));
    // The length of a pause enters PausedTotal when the pause ends. The two hours added below
    // bring it to 7 + 120 = 127 minutes.
    QCOMPARE(s.PausedTotal, minutes(7));
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:05"));
    f.seams.advance(seconds(30));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:35"));

    // A second pause adds its own length.
    f.click("PauseButton");
    f.seams.advance(hours(2));
    f.click("PauseButton");
    QCOMPARE(s.PausedTotal, minutes(127));
    f.seams.advance(seconds(1));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:36"));

    // Ticks are measured from the clock, never counted: a missed tick changes nothing.
    f.seams.advance(minutes(10));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:11:36"));
}

void TestSession::eventsThatDoNotApplyChangeNothing()
{
    // Pause and Stop are tried first with no job picked, then with a job but no session. Neither
    // may start a session or alter the buttons.
    FormFixture f;
    f.click("PauseButton");
    f.click("StopButton");
    QVERIFY(!f.form->clockState().SessionRunning);
    f.pick(f.path(QStringLiteral("x.job")));
    f.click("PauseButton");
    f.click("StopButton");
    QVERIFY(!f.form->clockState().SessionRunning);
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
    f.click("StartButton");
    const Moment started = f.form->clockState().SessionStart;
    // The clock has to move before the second click; otherwise a restart would give the same
    // SessionStart and go unnoticed.
    f.seams.advance(seconds(5));
    f.click("StartButton"); // a second start is no restart
    QCOMPARE(f.form->clockState().SessionStart, started);
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Pause"));
}

void TestSession::sessionAcrossMidnight()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("midnight.job"));
    f.pick(job);
    // The session runs 20 seconds, pauses an hour and runs 100 more, ending at 01:01:50 in the
    // next year. The work on both sides of midnight adds up to 120 seconds, hence 00:02:00 and two
    // logged minutes.
    f.seams.clock = at(2024, 12, 31, 23, 59, 50);
    f.click("StartButton");
    f.seams.advance(seconds(20));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:00:20"));
    f.click("PauseButton");
    f.seams.advance(hours(1));
    f.click("PauseButton");
    f.seams.advance(minutes(1) + seconds(40));
    f.click("StopButton");
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:02:00"));
    QCOMPARE(FormFixture::read(job),
             header(job) + block("December 31, 2024 -- 11:59:50 PM",
                                 "January 1, 2025 -- 01:01:50 AM", "01:00:00", 0, 2, 0, 2));
}

void TestSession::sessionOfMoreThanADay()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("long.job"));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(hours(23) + minutes(59) + seconds(59));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("23:59:59"));
    // At exactly 24 hours the display gains a leading day field. The log has no such field: the
    // final 01:03:20:10 is recorded as 27 hours 20 minutes, with the seconds dropped.
    f.seams.advance(seconds(1));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:00:00:00"));
    f.seams.advance(hours(3) + minutes(20) + seconds(10));
    f.click("StopButton");
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:03:20:10"));
    QCOMPARE(FormFixture::read(job),
             header(job) + block("March 4, 2024 -- 09:12:05 AM", "March 5, 2024 -- 12:32:15 PM",
                                 "00:00:00", 27, 20, 27, 20));
}

// The hour the clocks go forward is not time worked. Stamps show each instant's own local time.
void TestSession::daylightSavingChange()
{
    // In POSIX notation CET-1 lies one hour east of UTC, and M3.5.0 is the last Sunday in March,
    // with the change at 02:00 by default. Declared before the fixture, the zone is set before the
    // form is built and restored after the form is gone.
    TimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    FormFixture f;
    const QString job = f.path(QStringLiteral("dst.job"));
    f.pick(job);
    f.seams.clock = at(2024, 3, 31, 0, 30, 0); // 01:30 CET
    f.click("StartButton");
    f.seams.advance(hours(1)); // 03:30 CEST
    f.click("StopButton");
    // The stamps lie two hours apart on the clock face, yet one hour is recorded, since the span
    // does not come from subtracting local times.
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:00:00"));
    QCOMPARE(FormFixture::read(job),
             header(job) + block("March 31, 2024 -- 01:30:00 AM", "March 31, 2024 -- 03:30:00 AM",
                                 "00:00:00", 1, 0, 1, 0));
}

// Setting the wall clock is no work: a day forward and then back past the start, during the
// session and during a pause, change neither the display nor the recorded span. Only the stamps
// follow the wall clock.
void TestSession::wallClockSetDuringASession()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("jump.job"));
    f.pick(job);
    f.click("StartButton"); // 09:12:05
    f.seams.advance(minutes(20));
    // advance() moves wall time and measured time together, while moveWallClock() shifts the wall
    // time alone. The display must therefore stay at the 20 minutes worked.
    f.seams.moveWallClock(hours(24));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:20:00"));
    f.seams.advance(minutes(40));
    f.click("PauseButton");
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:00:00"));
    f.seams.moveWallClock(-hours(27)); // now 07:12:05, two hours before the start
    f.seams.advance(minutes(10));
    f.click("PauseButton");
    QCOMPARE(f.form->clockState().PausedTotal, minutes(10));
    f.seams.advance(minutes(30));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:30:00"));
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:30:00"));
    // Worked time is 60 minutes before the pause and 30 after it. The stop stamp is 07:12:05 plus
    // 10 and 30 minutes, 07:52:05, which is earlier than the start stamp and is still written as
    // it stands.
    QCOMPARE(FormFixture::read(job),
             header(job) + block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 07:52:05 AM",
                                 "00:10:00", 1, 30, 1, 30));
}

void TestSession::stop_data()
{
    QTest::addColumn<QByteArray>("prior");    // the last line of the log before the session
    QTest::addColumn<int>("runSeconds");      // running, then
    QTest::addColumn<int>("pauseSeconds");    // paused, then
    QTest::addColumn<int>("againSeconds");    // running again (-1: stopped while paused)
    QTest::addColumn<QByteArray>("expected"); // what the stop appends
    QTest::addColumn<QString>("shown");       // the final span
    QTest::addColumn<QString>("priorShown");  // TimeInJobLabel, before and after

    const QByteArray indent(20, ' ');
    // Builds a prior total in the same layout as the last line of block(), but takes minutes of 60
    // and more. The stated return type gives the rows a real QByteArray, as QtTest requires each
    // value to match its column's type exactly.
    auto total = [&](int h, int m) -> QByteArray {
        return indent + "Total job time:    " + field(h) + " hours, " + field(m) + " minutes\r\n";
    };
    const char* start = "March 4, 2024 -- 09:12:05 AM";
    // Less than one whole minute of work appends nothing, though the display still shows the 59
    // seconds. The next row, at 60 seconds, is the first span that leaves a record.
    QTest::newRow("59 s") << QByteArray() << 59 << 0 << 0 << QByteArray()
                          << QStringLiteral("00:00:59") << QStringLiteral("");
    QTest::newRow("one minute") << QByteArray() << 60 << 0 << 0
                                << block(start, "March 4, 2024 -- 09:13:05 AM", "00:00:00", 0, 1, 0,
                                         1)
                                << QStringLiteral("00:01:00") << QStringLiteral("");
    QTest::newRow("2 h 30 s") << QByteArray() << 7230 << 0 << 0
                              << block(start, "March 4, 2024 -- 11:12:35 AM", "00:00:00", 2, 0, 2,
                                       0)
                              << QStringLiteral("02:00:30") << QStringLiteral("");
    // Whole minutes are added, not seconds: 7199 seconds count as 1 hour 59, and with the prior 1
    // hour 1 that makes 2 hours 60, carried to 3 hours 0.
    QTest::newRow("1:59:59") << total(1, 1) << 7199 << 0 << 0
                             << block(start, "March 4, 2024 -- 11:12:04 AM", "00:00:00", 1, 59, 3,
                                      0)
                             << QStringLiteral("01:59:59") << QStringLiteral("1 hrs 1 mins");
    // Three hours pass but no work is done, so there is no record. The worked span decides this,
    // not the time between start and stop.
    QTest::newRow("paused the whole time") << QByteArray() << 0 << 3 * 3600 << -1 << QByteArray()
                                           << QStringLiteral("00:00:00") << QStringLiteral("");
    // Stopping closes the open pause: 600 + 330 seconds put the stop stamp at 09:27:35, with
    // 00:05:30 logged as paused and 10 minutes as worked.
    QTest::newRow("stopped while paused")
        << QByteArray() << 600 << 330 << -1
        << block(start, "March 4, 2024 -- 09:27:35 AM", "00:05:30", 0, 10, 0, 10)
        << QStringLiteral("00:10:00") << QStringLiteral("");
    // 3000 + 900 + 2400 seconds end at 10:57:05. Without the 900 paused, 5400 seconds or 1 hour 30
    // are worked, and 10:45 becomes 12:15.
    QTest::newRow("paused and restarted")
        << total(10, 45) << 3000 << 900 << 2400
        << block(start, "March 4, 2024 -- 10:57:05 AM", "00:15:00", 1, 30, 12, 15)
        << QStringLiteral("01:30:00") << QStringLiteral("10 hrs 45 mins");
    QTest::newRow("carry at 60") << total(10, 45) << 900 << 0 << 0
                                 << block(start, "March 4, 2024 -- 09:27:05 AM", "00:00:00", 0, 15,
                                          11, 0)
                                 << QStringLiteral("00:15:00") << QStringLiteral("10 hrs 45 mins");
    QTest::newRow("no carry at 59")
        << total(0, 29) << 1800 << 0 << 0
        << block(start, "March 4, 2024 -- 09:42:05 AM", "00:00:00", 0, 30, 0, 59)
        << QStringLiteral("00:30:00") << QStringLiteral("0 hrs 29 mins");
    // A prior total is taken as it reads, even with minutes above 59. 75 + 50 = 125 minutes, and
    // the expected total carries a single hour: 4 hours 65 minutes.
    QTest::newRow("hand-edited 75 minutes")
        << total(3, 75) << 3000 << 0 << 0
        << block(start, "March 4, 2024 -- 10:02:05 AM", "00:00:00", 0, 50, 4, 65)
        << QStringLiteral("00:50:00") << QStringLiteral("3 hrs 75 mins");
}

void TestSession::stop()
{
    QFETCH(QByteArray, prior);
    QFETCH(int, runSeconds);
    QFETCH(int, pauseSeconds);
    QFETCH(int, againSeconds);
    QFETCH(QByteArray, expected);
    QFETCH(QString, shown);
    QFETCH(QString, priorShown);

    FormFixture f;
    const QString job = f.path(QStringLiteral("stop.job"));
    // The header names another path than the job's real one. The final comparison thus also shows
    // that picking and stopping leave the existing bytes alone and add at the end.
    const QByteArray before = header(QStringLiteral("/old/stop.job")) + prior;
    QVERIFY(FormFixture::write(job, before));
    f.pick(job);
    QCOMPARE(f.text("TimeInJobLabel"),
             priorShown.isEmpty() ? QStringLiteral("0 hrs 0 mins") : priorShown);
    const QString priorText = f.text("TimeInJobLabel");

    f.click("StartButton");
    f.seams.advance(seconds(runSeconds));
    // A zero pause with a non-negative third span means Pause is not clicked. A negative third
    // span forces the click and leaves the session paused when Stop comes.
    if (pauseSeconds > 0 || againSeconds < 0) {
        f.click("PauseButton");
        f.seams.advance(seconds(pauseSeconds));
        if (againSeconds >= 0) {
            f.click("PauseButton");
            f.seams.advance(seconds(againSeconds));
        }
    }
    f.click("StopButton");

    QVERIFY(f.seams.errors.isEmpty());
    QCOMPARE(FormFixture::read(job), before + expected);
    QCOMPARE(f.text("TimeInSessionLabel"), shown);
    QCOMPARE(f.text("TimeInJobLabel"), priorText); // the old total until the next pick
    for (const char* name : {"StartButton", "PauseButton", "StopButton", "JobLabel", "FileLabel"})
        QVERIFY2(f.text(name).isEmpty(), name);
    // A successful stop also drops the job and clears the session's totals, so the next session
    // needs a new pick.
    const ClockState& s = f.form->clockState();
    QVERIFY(!s.JobOpen && !s.SessionRunning && !s.SessionPaused);
    QCOMPARE(s.PausedTotal, milliseconds(0));
    QCOMPARE(s.Elapsed, milliseconds(0));

    // Ticks after the stop leave the final span alone.
    f.seams.advance(minutes(3));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), shown);
}

void TestSession::stopWithAFullStopSeparator()
{
    FormFixture f;
    // Set before the session starts, so the label, both stamps and the paused time all use the
    // full stop.
    f.seams.locale.timeSeparator.assign(1, '.');
    const QString job = f.path(QStringLiteral("dots.job"));
    f.pick(job);
    f.click("StartButton");
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00.00.00"));
    f.seams.advance(hours(3) + minutes(25) + seconds(46));
    f.click("PauseButton");
    f.seams.advance(minutes(20) + seconds(14));
    f.click("StopButton");
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("03.25.46"));
    QCOMPARE(FormFixture::read(job),
             header(job) + block("March 4, 2024 -- 09.12.05 AM", "March 4, 2024 -- 12.58.05 PM",
                                 "00.20.14", 3, 25, 3, 25));
}

// Each run of the program reads the total back from the log and adds to it.
void TestSession::timeAccumulatesAcrossRuns()
{
    // Lives outside the loop, so the log outlasts each run's form and is the only thing carried
    // from one run to the next.
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("many.job"));
    const int sessionMinutes[] = {95, 50, 15, 1};
    int expectedTotal = 0;
    for (int minutesWorked : sessionMinutes) {
        FormFixture run;
        run.pick(job);
        // On the first pass the log does not exist yet and the label stays empty, unlike a log
        // that is there without a total.
        QCOMPARE(
            run.text("TimeInJobLabel"),
            expectedTotal == 0 && minutesWorked == 95
                ? QString()
                : QStringLiteral("%1 hrs %2 mins").arg(expectedTotal / 60).arg(expectedTotal % 60));
        run.click("StartButton");
        // The 59 extra seconds are dropped in each run and do not add up across runs. The totals
        // are 95, 145, 160 and 161 minutes, ending at 2 hours 41.
        run.seams.advance(minutes(minutesWorked) + seconds(59));
        run.click("StopButton");
        expectedTotal += minutesWorked;
        run.pick(job);
        QCOMPARE(run.text("TimeInJobLabel"),
                 QStringLiteral("%1 hrs %2 mins").arg(expectedTotal / 60).arg(expectedTotal % 60));
    }
    QCOMPARE(FormFixture::read(job).count("Total job time:"), 4);
    QVERIFY(FormFixture::read(job).endsWith("    2 hours,    41 minutes\r\n"));
}

void TestSession::twoCopiesOnOneJobLoseNoTime()
{
    FormFixture first;
    FormFixture second;
    const QString job = first.path(QStringLiteral("shared.job"));
    // Both forms pick and start before either stops, so neither has seen a total from the other.
    // The second stop must read the log afresh: 1:40 + 0:35 = 2:15, where the total known at its
    // pick would give 0:35.
    first.pick(job);
    second.pick(job);
    first.click("StartButton");
    second.click("StartButton");
    first.seams.advance(hours(1) + minutes(40));
    second.seams.advance(minutes(35));
    first.click("StopButton");
    second.click("StopButton");
    QVERIFY(first.seams.errors.isEmpty() && second.seams.errors.isEmpty());
    const QByteArray log = FormFixture::read(job);
    QCOMPARE(log.count("Total job time:"), 2);
    QVERIFY(log.endsWith("Total job time:        2 hours,    15 minutes\r\n"));
    first.pick(job);
    QCOMPARE(first.text("TimeInJobLabel"), QStringLiteral("2 hrs 15 mins"));
}

void TestSession::logDeletedAfterThePick()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("gone.job"));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(minutes(5));
    f.click("PauseButton");
    f.seams.advance(minutes(1));
    // This succeeds only if the file is there, so it also shows that the log already exists before
    // the first stop.
    QVERIFY(QFile::remove(job));
    f.click("StopButton");
    QCOMPARE(f.seams.errors, QStringList{QStringLiteral("File not found.")});
    QVERIFY(!QFile::exists(job)); // appending never creates the log
    // The session stays exactly as it was: paused, its pause still open, the job picked.
    const ClockState& s = f.form->clockState();
    QVERIFY(s.JobOpen && s.SessionRunning && s.SessionPaused);
    // A failed stop must not book the open pause. The minute already spent in it is not yet in
    // PausedTotal, and the display keeps the five minutes from the start of the pause.
    QCOMPARE(s.PausedTotal, milliseconds(0));
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Restart"));
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:05:00"));
    QCOMPARE(f.text("FileLabel"), job);
}

// Supplies main() with the application object that widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSession)
#include "tst_session.moc"
