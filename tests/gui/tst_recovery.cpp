// A running session survives the program: a real main window keeps its record at Start, Pause,
// Restart and each minute, forgets it when the user ends the session, and a window started after
// a crash brings the session back, paused, with the exact time worked; or says why it cannot.

#include "faultfs.h"
#include "formfixture.h"
#include "joblog/logformat.h"
#include "recovery/record.h"
#include "syscallfaults.h"

#include <QDir>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono;
using tavrino::Moment;
using tavrino::Span;
using tavrino::recovery::Record;
using tavrino::test::FormFixture;

Q_DECLARE_METATYPE(std::chrono::milliseconds)

namespace {

const char* const kOrphan = "copy-0123456789abcdef"; // a copy that crashed

QByteArray header(const QString& path)
{
    return QByteArray::fromStdString(
        tavrino::joblog::headerLines(QFile::encodeName(path).toStdString()));
}

QByteArray block(const char* start, const char* stop, const char* paused, int hours, int minutes,
                 tavrino::joblog::JobTotal total)
{
    return QByteArray::fromStdString(
        tavrino::joblog::sessionBlock({start, stop, paused, hours, minutes, total}));
}

// A log with one recorded session and a total of 8 hours 3 minutes.
QByteArray priorLog(const QString& path)
{
    return header(path) + block("March 1, 2024 -- 08:00:00 AM", "March 1, 2024 -- 04:03:00 PM",
                                "00:00:00", 8, 3, {8, 3});
}

tavrino::joblog::LogMark markOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return tavrino::recovery::logIdentity(info.st_dev, info.st_ino, info.st_size);
}

// The session records in a folder, by file name.
QMap<QString, Record> records(const QString& folder)
{
    QMap<QString, Record> found;
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.record")}, QDir::Files);
    for (const QString& name : names) {
        const auto parsed =
            tavrino::recovery::parseRecord(FormFixture::read(folder + u'/' + name).toStdString());
        if (const auto* record = std::get_if<Record>(&parsed))
            found.insert(name, *record);
        else
            found.insert(name, Record{}); // unreadable: an empty path tells it
    }
    return found;
}

Record onlyRecord(const QString& folder)
{
    const auto found = records(folder);
    if (found.size() != 1)
        qWarning("%lld records in %s", static_cast<long long>(found.size()), qPrintable(folder));
    return found.isEmpty() ? Record{} : found.first();
}

// What a copy that crashed left: its record, and no lock (nothing holds it).
void leaveRecord(const QString& folder, const Record& record, const char* name = kOrphan)
{
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(FormFixture::write(folder + u'/' + QLatin1String(name) + QStringLiteral(".record"),
                               QByteArray::fromStdString(tavrino::recovery::recordText(record))));
}

Moment at(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return Moment{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

// A session on `log` that was running when its copy crashed, last seen at 10:02:05.
Record crashedWhileRunning(const QString& log)
{
    Record r;
    r.logPath = QFile::encodeName(log).toStdString();
    r.mark = markOf(log);
    r.priorTotal = {8, 3};
    r.started = tavrino::test::someMorning(); // 09:12:05
    r.worked = minutes(49) + seconds(55) + milliseconds(250);
    r.written = r.started + minutes(50);
    return r;
}

// What a copy that crashed leaves behind: a state folder and a job log with a prior total of
// 8 hours 3 minutes, which the record is then written beside.
struct Crash {
    QTemporaryDir state;
    QTemporaryDir jobs;
    QString job = jobs.filePath(QStringLiteral("harbor.job"));
    bool logWritten = FormFixture::write(job, priorLog(job));
    QString recordFile() const
    {
        return state.path() + u'/' + QLatin1String(kOrphan) + QStringLiteral(".record");
    }
};

// A tick, and the next one at the same moment, by which the minute's record, written on the
// store's own thread, has settled.
void tick(FormFixture& f)
{
    f.form->SessionTimerTimer();
    f.form->SessionTimerTimer();
}

// A stop whose block reaches the log but can be neither flushed nor taken back out.
void stopLeavingTheBlock(FormFixture& f, const QString& job)
{
    tavrino::test::setFaultTarget(QFile::encodeName(job).toStdString());
    const tavrino::test::CallFault once{0, 1, EIO, 0};
    tavrino::test::armFault(tavrino::test::Call::Fsync, once);
    tavrino::test::armFault(tavrino::test::Call::Ftruncate, once);
    f.click("StopButton");
    tavrino::test::clearFaults();
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void keptAtStartPauseRestartAndEachMinute();
    void forgottenWhenTheUserEndsTheSession_data();
    void forgottenWhenTheUserEndsTheSession();
    void aSecondWindowsRecordIsUntouched();
    void restore_data();
    void restore();
    void aStopThatReachedTheLogIsNotCountedTwice_data();
    void aStopThatReachedTheLogIsNotCountedTwice();
    void aFailedStopsBlockIsNotCountedTwice();
    void restoreFails_data();
    void restoreFails();
    void recordsThatCannotBeUsed_data();
    void recordsThatCannotBeUsed();
    void theLastSeenAliveFirst();
    void aPathNotInTheLocalesEncoding();
    void aRecordThatCannotBeWritten();
    void aFullStateDiskAtTheStopCountsOnce();
    void aRestoredRecordThatCannotBeAdoptedCountsOnce();
    void aStopThatCannotClearTheOldRecordWaits();
    void aStateFolderThatCannotBeUsedIsToldOnce_data();
    void aStateFolderThatCannotBeUsedIsToldOnce();
};

void TestRecovery::keptAtStartPauseRestartAndEachMinute()
{
    FormFixture f;
    const QString state = QString::fromStdString(f.seams.stateDir);
    const QString job = f.path(QStringLiteral("kept.job"));
    f.form->restoreSession(); // a start with nothing to restore
    f.pick(job);
    QVERIFY(!QFileInfo::exists(state)); // a job picked, no session: nothing made, nothing kept
    f.seams.boot = hours(3);            // the machine has been up a while
    f.click("StartButton");

    Record expected;
    expected.logPath = QFile::encodeName(job).toStdString();
    expected.mark = markOf(job);
    expected.started = f.seams.clock;
    expected.written = f.seams.clock;
    QVERIFY(onlyRecord(state) == expected);

    f.seams.advance(seconds(59));
    tick(f);
    QVERIFY(onlyRecord(state) == expected); // not yet a minute since the last writing
    f.seams.advance(seconds(1));
    tick(f);
    expected.worked = seconds(60);
    expected.written = f.seams.clock;
    QVERIFY(onlyRecord(state) == expected);

    // A wall clock set forward changes the stamps, not the time worked.
    f.seams.moveWallClock(hours(1));
    f.seams.advance(seconds(30));
    f.click("PauseButton");
    expected.paused = true;
    expected.pausedSince = f.seams.clock;
    expected.worked = seconds(90);
    expected.written = f.seams.clock;
    QVERIFY(onlyRecord(state) == expected);

    f.seams.advance(minutes(10));
    tick(f);
    QVERIFY(onlyRecord(state) == expected); // paused: nothing new to say

    f.click("PauseButton"); // Restart
    expected.paused = false;
    expected.pausedSince = {};
    expected.written = f.seams.clock;
    QVERIFY(onlyRecord(state) == expected);
    f.seams.advance(seconds(60));
    tick(f);
    expected.worked = seconds(150);
    expected.written = f.seams.clock;
    QVERIFY(onlyRecord(state) == expected);
    QVERIFY(f.seams.errors.isEmpty());
    QVERIFY(f.seams.informations.isEmpty());
}

void TestRecovery::forgottenWhenTheUserEndsTheSession_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("a stop that records it") << "stop";
    QTest::newRow("a stop under a minute") << "short stop";
    QTest::newRow("a stop while paused") << "paused stop";
    QTest::newRow("a confirmed close") << "close";
    QTest::newRow("a confirmed close under a minute") << "short close";
}

void TestRecovery::forgottenWhenTheUserEndsTheSession()
{
    QFETCH(QString, end);
    QTemporaryDir state;
    {
        FormFixture f(state.path());
        const QString job = f.path(QStringLiteral("ended.job"));
        f.pick(job);
        f.click("StartButton");
        f.seams.advance(end.startsWith(u"short") ? seconds(40) : minutes(5));
        f.form->SessionTimerTimer();
        if (end == u"paused stop")
            f.click("PauseButton");
        QCOMPARE(records(state.path()).size(), 1);
        if (end.endsWith(u"close")) {
            f.seams.closeAnswers = {false, true};
            QVERIFY(!f.form->close()); // Cancel: the session and its record go on
            QCOMPARE(records(state.path()).size(), 1);
            QVERIFY(f.form->close());
        } else {
            f.click("StopButton");
            QVERIFY(!f.form->clockState().SessionRunning);
            QCOMPARE(FormFixture::read(job).count("Total job time"), end == u"short stop" ? 0 : 1);
        }
        QVERIFY(records(state.path()).isEmpty());
        QVERIFY(f.seams.errors.isEmpty());
    }
    // Once the window is gone, no trace at all, not even its lock; a session closed away is
    // kept aside as a discarded session, unless it was under a minute, which a stop would not
    // have recorded either.
    const QStringList left = QDir(state.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (end == u"close") {
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.first().endsWith(QStringLiteral(".discarded")), qPrintable(left.first()));
    } else {
        QCOMPARE(left, QStringList());
    }
}

void TestRecovery::aSecondWindowsRecordIsUntouched()
{
    QTemporaryDir state;
    FormFixture first(state.path());
    FormFixture second(state.path());
    first.pick(first.path(QStringLiteral("first.job")));
    second.pick(second.path(QStringLiteral("second.job")));
    first.click("StartButton");
    second.seams.advance(minutes(3));
    second.click("StartButton");
    QCOMPARE(records(state.path()).size(), 2);
    QString secondName;
    const auto both = records(state.path());
    for (auto it = both.begin(); it != both.end(); ++it) {
        if (it.value().logPath.find("second.job") != std::string::npos)
            secondName = it.key();
    }
    const QByteArray secondBytes = FormFixture::read(state.path() + u'/' + secondName);
    QVERIFY(secondBytes.contains("second.job"));

    // A third window starting now finds only records of running copies: it takes none.
    {
        FormFixture third(state.path());
        third.form->restoreSession();
        QVERIFY(!third.form->clockState().JobOpen);
        QVERIFY(third.seams.informations.isEmpty() && third.seams.errors.isEmpty());
    }

    first.seams.advance(minutes(2));
    first.form->SessionTimerTimer();
    first.click("PauseButton");
    first.click("StopButton");
    QCOMPARE(records(state.path()).size(), 1);
    QCOMPARE(FormFixture::read(state.path() + u'/' + secondName), secondBytes);
    first.pick(first.path(QStringLiteral("first.job")));
    first.click("StartButton");
    first.seams.closeAnswers = {true};
    QVERIFY(first.form->close());
    QCOMPARE(records(state.path()).size(), 1);
    QCOMPARE(FormFixture::read(state.path() + u'/' + secondName), secondBytes);
}

void TestRecovery::restore_data()
{
    QTest::addColumn<bool>("paused");        // the session was paused when its copy crashed
    QTest::addColumn<int>("restartSeconds"); // after the restore: run this long (0: stay paused)
    QTest::addColumn<QString>("shown");      // the display after the restore
    QTest::addColumn<QString>("lastSeen");   // when it was last seen running
    QTest::addColumn<QByteArray>("stopped"); // the block the stop appends
    QTest::newRow("running, stopped at once")
        << false << 0 << "00:49:55"
        << "March 4, 2024 -- 10:02:05 AM"
        << block("March 4, 2024 -- 09:12:05 AM", "March 5, 2024 -- 08:10:00 AM", "22:07:59", 0, 49,
                 {8, 52});
    QTest::newRow("running, restarted for ten minutes")
        << false << 600 << "00:49:55"
        << "March 4, 2024 -- 10:02:05 AM"
        << block("March 4, 2024 -- 09:12:05 AM", "March 5, 2024 -- 08:15:00 AM", "22:02:59", 0, 59,
                 {9, 2});
    QTest::newRow("paused, stopped at once")
        << true << 0 << "00:20:00"
        << "March 4, 2024 -- 09:42:05 AM"
        << block("March 4, 2024 -- 09:12:05 AM", "March 5, 2024 -- 08:10:00 AM", "22:37:55", 0, 20,
                 {8, 23});
}

// A copy crashed on March 4; the program starts again at 08:00 the next morning, after a reboot.
void TestRecovery::restore()
{
    QFETCH(bool, paused);
    QFETCH(int, restartSeconds);
    QFETCH(QString, shown);
    QFETCH(QString, lastSeen);
    QFETCH(QByteArray, stopped);

    Crash crash;
    QVERIFY(crash.logWritten);
    const QTemporaryDir& state = crash.state;
    const QString& job = crash.job;
    Record left = crashedWhileRunning(job);
    if (paused) {
        left.paused = true;
        left.pausedSince = left.started + minutes(30);
        left.worked = minutes(20);
        left.written = left.pausedSince;
    }
    leaveRecord(state.path(), left);

    FormFixture f(state.path());
    f.seams.clock = at(2024, 3, 5, 8, 0, 0);
    f.seams.boot = minutes(2); // the boot clock started again with the machine
    f.form->restoreSession();

    QVERIFY(f.seams.errors.isEmpty());
    QVERIFY(f.seams.questions.isEmpty());
    QCOMPARE(f.seams.informations,
             QStringList{QStringLiteral("The session on the job %1 has been restored. It started "
                                        "on March 4, 2024 -- 09:12:05 AM and was last seen "
                                        "running on %2. It is paused: Restart carries on timing "
                                        "it, and Stop Session records it.")
                             .arg(job, lastSeen)});
    const ClockState& s = f.form->clockState();
    QVERIFY(s.JobOpen && s.SessionRunning && s.SessionPaused);
    QCOMPARE(f.text("StartButton"), QString());
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Restart"));
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
    QCOMPARE(f.text("TimeInSessionLabel"), shown);
    QCOMPARE(f.text("TimeInJobLabel"), QStringLiteral("8 hrs 3 mins"));
    QCOMPARE(f.text("JobLabel"), QStringLiteral("Current Job:"));
    QCOMPARE(f.text("FileLabel"), job);

    // The record is this window's now, and says the session is paused with the same time.
    const auto kept = records(state.path());
    QCOMPARE(kept.size(), 1);
    QVERIFY(kept.firstKey() != QLatin1String(kOrphan) + QStringLiteral(".record"));
    Record expected = left;
    expected.paused = true;
    expected.pausedSince = left.lastSeenRunning();
    expected.written = f.seams.clock;
    QVERIFY(kept.first() == expected);

    f.seams.advance(minutes(5));
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), shown); // paused: the display stays
    if (restartSeconds > 0) {
        f.click("PauseButton");
        f.seams.advance(seconds(restartSeconds));
        f.form->SessionTimerTimer();
        QCOMPARE(f.text("TimeInSessionLabel"), QString::fromStdString(tavrino::SpanText(
                                                   left.worked + seconds(restartSeconds), ":")));
    } else {
        f.seams.advance(minutes(5));
    }
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    QCOMPARE(FormFixture::read(job), priorLog(job) + stopped);
    QVERIFY(records(state.path()).isEmpty());
}

void TestRecovery::aStopThatReachedTheLogIsNotCountedTwice_data()
{
    QTest::addColumn<QByteArray>("after"); // what stands in the log after the stop's start
    QTest::addColumn<bool>("dropped");     // the record is dropped: the session is in the log
    QTest::addColumn<bool>("kept");        // lines not the program's own, kept and told of

    const QByteArray ours = block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:05 AM",
                                  "00:00:04", 0, 49, {8, 52});
    const QByteArray theirs = block("March 4, 2024 -- 11:00:00 AM", "March 4, 2024 -- 11:30:00 AM",
                                    "00:00:00", 0, 30, {8, 33});
    const qsizetype threeLines = ours.indexOf("                    Time paused:");
    QTest::newRow("killed after the block was written") << ours << true << false;
    QTest::newRow("killed before the block was written") << QByteArray() << false << false;
    // A power cut before the block was flushed to disk can leave its beginning.
    QTest::newRow("its first three lines") << ours.left(threeLines) << false << false;
    QTest::newRow("all of it but its last line end") << ours.chopped(2) << false << false;
    QTest::newRow("another copy's session after it") << theirs << false << true;
}

// The record of a stop under way, as a copy killed between its steps leaves it.
void TestRecovery::aStopThatReachedTheLogIsNotCountedTwice()
{
    QFETCH(QByteArray, after);
    QFETCH(bool, dropped);
    QFETCH(bool, kept);
    Crash crash;
    QVERIFY(crash.logWritten);
    const QTemporaryDir& state = crash.state;
    const QString& job = crash.job;
    Record left = crashedWhileRunning(job);
    left.stop = tavrino::recovery::StopUnderWay{markOf(job).size, "March 4, 2024 -- 09:12:05 AM",
                                                "March 4, 2024 -- 10:02:05 AM"};
    const QByteArray written = priorLog(job) + after;
    QVERIFY(FormFixture::write(job, written));
    leaveRecord(state.path(), left);

    FormFixture f(state.path());
    f.form->restoreSession();
    QVERIFY(f.seams.errors.isEmpty());
    QVERIFY(f.seams.questions.isEmpty());
    if (dropped) {
        // Already in the log: dropped without a word, and the program starts as always.
        QVERIFY(f.seams.informations.isEmpty());
        QVERIFY(!f.form->clockState().JobOpen);
        QVERIFY(records(state.path()).isEmpty());
        QCOMPARE(FormFixture::read(job), written);
        return;
    }
    QCOMPARE(f.seams.informations.size(), kept ? 2 : 1);
    if (kept) {
        QCOMPARE(f.seams.informations.first(),
                 QStringLiteral("The job log %1 holds lines after the place where the stop of the "
                                "session that started on March 4, 2024 -- 09:12:05 AM began to "
                                "write its record. They are not Tavrino's, so they were left as "
                                "they are.")
                     .arg(job));
    }
    QVERIFY(f.seams.informations.last().startsWith(QStringLiteral("The session on the job")));
    QVERIFY(f.form->clockState().SessionPaused);
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:49:55"));
    QVERIFY(!onlyRecord(state.path()).stop); // a restored session has no stop under way
    // The beginning of the block is taken back; nothing else is.
    QCOMPARE(FormFixture::read(job), kept ? written : priorLog(job));
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    QCOMPARE(FormFixture::read(job).count("Time this session:     0 hours,    49 minutes"), 1);
    QCOMPARE(FormFixture::read(job).count("Total job time:"), kept ? 3 : 2);
}

// A stop fails after its block reached the log and cannot take it out again; the session goes
// on, and the program is killed a minute later. The next start finds that block and drops the
// record: the session is in the log once.
void TestRecovery::aFailedStopsBlockIsNotCountedTwice()
{
    QTemporaryDir state;
    QTemporaryDir jobs;
    const QString job = QDir(jobs.path()).canonicalPath() + QStringLiteral("/faults.job");
    QVERIFY(FormFixture::write(job, priorLog(job)));
    {
        FormFixture f(state.path());
        f.pick(job);
        f.click("StartButton");
        f.seams.advance(minutes(61));
        stopLeavingTheBlock(f, job);
        QCOMPARE(f.seams.errors, QStringList{QStringLiteral("I/O error 5.")});
        QCOMPARE(FormFixture::read(job).count("Total job time:"), 2); // the block stayed
        QVERIFY(f.form->clockState().SessionRunning);
        f.seams.advance(minutes(1));
        tick(f);
        QVERIFY(onlyRecord(state.path()).stop); // still says where that block went
    } // killed: the window goes without ending the session, and its record stays

    FormFixture next(state.path());
    next.form->restoreSession();
    QVERIFY(next.seams.informations.isEmpty() && next.seams.errors.isEmpty() &&
            next.seams.questions.isEmpty());
    QVERIFY(!next.form->clockState().JobOpen);
    QVERIFY(records(state.path()).isEmpty());
    QCOMPARE(FormFixture::read(job).count("Total job time:"), 2);
}

void TestRecovery::restoreFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("keep");
    for (const bool keep : {true, false}) {
        const char* answer = keep ? ", kept" : ", dropped";
        QTest::newRow(qPrintable(QStringLiteral("log deleted") + QLatin1String(answer)))
            << "deleted" << keep;
        QTest::newRow(qPrintable(QStringLiteral("log replaced") + QLatin1String(answer)))
            << "replaced" << keep;
        QTest::newRow(qPrintable(QStringLiteral("log unreadable") + QLatin1String(answer)))
            << "unreadable" << keep;
        // The record names a link that another user made in a folder where everyone may
        // make files, leading to the very log the session was timed on.
        QTest::newRow(
            qPrintable(QStringLiteral("log behind another user's link") + QLatin1String(answer)))
            << "foreign link" << keep;
    }
}

void TestRecovery::restoreFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, keep);
    Crash crash;
    QVERIFY(crash.logWritten);
    const QTemporaryDir& state = crash.state;
    const QString& job = crash.job;
    Record left = crashedWhileRunning(job);
    QString recorded = job; // the path the record names
    QString error;
    std::optional<tavrino::test::WithoutFileOverride> asAUser;
    if (fault == u"foreign link") {
        if (::geteuid() != 0)
            QSKIP("needs root, to make a link that belongs to another user");
        const QString shared = crash.jobs.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(::chmod(QFile::encodeName(shared).constData(), 01777) == 0);
        recorded = shared + QStringLiteral("/harbor.job");
        const QByteArray link = QFile::encodeName(recorded);
        QVERIFY(::symlink("../harbor.job", link.constData()) == 0);
        QVERIFY(::lchown(link.constData(), 65534, static_cast<gid_t>(-1)) == 0); // nobody
        left.logPath = link.toStdString();
        error = QStringLiteral("File access denied: the path leads through a link that another "
                               "user made in a folder where everyone may make files.");
    } else if (fault == u"deleted") {
        QVERIFY(QFile::remove(job));
        error = QStringLiteral("File not found.");
    } else if (fault == u"replaced") {
        // An editor that saves a new file in its place.
        QVERIFY(FormFixture::write(job + QStringLiteral(".new"), priorLog(job) + "\r\nnotes\r\n"));
        QVERIFY(::rename(QFile::encodeName(job + QStringLiteral(".new")).constData(),
                         QFile::encodeName(job).constData()) == 0);
        error = QStringLiteral("The job log %1 has been replaced since the session on it was "
                               "timed.")
                    .arg(job);
    } else {
        QVERIFY(QFile::setPermissions(job, QFileDevice::WriteOwner));
        if (::geteuid() == 0) {
            QString whyNot;
            if (!tavrino::test::canFault(&whyNot))
                QSKIP(qPrintable(whyNot));
            asAUser.emplace();
            QVERIFY2(asAUser->active(), qPrintable(asAUser->error()));
        }
        error = QStringLiteral("File access denied.");
    }
    const QByteArray logBefore =
        QFile::exists(job) && fault != u"unreadable" ? FormFixture::read(job) : QByteArray();
    leaveRecord(state.path(), left);
    const QByteArray recordBytes = FormFixture::read(crash.recordFile());

    {
        FormFixture f(state.path());
        f.seams.yesNoAnswers = {keep};
        f.form->restoreSession();
        asAUser.reset();
        QCOMPARE(f.seams.errors, QStringList{error});
        QCOMPARE(f.seams.questions,
                 QStringList{QStringLiteral("The session on the job %1 that started on March 4, "
                                            "2024 -- 09:12:05 AM could not be restored. Keep it "
                                            "to try again at the next start?")
                                 .arg(recorded)});
        QVERIFY(f.seams.informations.isEmpty());
        // The program starts as always, with no job picked.
        const ClockState& s = f.form->clockState();
        QVERIFY(!s.JobOpen && !s.SessionRunning);
        for (const char* name : {"StartButton", "PauseButton", "StopButton", "JobLabel",
                                 "FileLabel", "TimeInJobLabel", "TimeInSessionLabel"})
            QVERIFY2(f.text(name).isEmpty(), name);
    }
    if (fault == u"unreadable")
        QVERIFY(QFile::setPermissions(job, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    if (fault == u"deleted")
        QVERIFY(!QFile::exists(job)); // the restore never makes a new log
    else if (fault == u"replaced")
        QCOMPARE(FormFixture::read(job), logBefore);
    else
        QCOMPARE(FormFixture::read(job), priorLog(job));

    const QString recordFile = crash.recordFile();
    if (keep) {
        QCOMPARE(FormFixture::read(recordFile), recordBytes); // as it was, for the next start
        FormFixture next(state.path());
        next.form->restoreSession();
        if (fault == u"unreadable") { // readable again: this time it comes back
            QCOMPARE(next.seams.informations.size(), 1);
            QVERIFY(next.form->clockState().SessionPaused);
        } else {
            QCOMPARE(next.seams.questions.size(), 1); // asked again
        }
    } else {
        QVERIFY(!QFile::exists(recordFile));
        QVERIFY(records(state.path()).isEmpty());
    }
}

void TestRecovery::recordsThatCannotBeUsed_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: a good record naming a folder
    QTest::addColumn<QString>("sentence"); // %1 the record, %2 where it was set aside
    const QByteArray good = QByteArray::fromStdString(
        tavrino::recovery::recordText(crashedWhileRunning(QStringLiteral("/jobs/x.job"))));
    QTest::newRow("truncated") << good.left(good.size() - 10)
                               << "The session record %1 was cut short and cannot be restored, "
                                  "so it was set aside as %2; it held 00:49:55 of time worked.";
    QTest::newRow("garbled") << QByteArray(good).replace("worked-ms", "worked")
                             << "The session record %1 is damaged and cannot be restored, so it "
                                "was set aside as %2.";
    QTest::newRow("newer") << QByteArray(good).replace("layout 2", "layout 4")
                           << "The session record %1 was written by a newer version of Tavrino, "
                              "so it was set aside as %2; it held 00:49:55 of time worked.";
    QTest::newRow("naming a folder") << QByteArray()
                                     << "The session record %1 names %3, which is not a job log "
                                        "file, so it was set aside as %2; it held 00:49:55 of "
                                        "time worked.";
}

void TestRecovery::recordsThatCannotBeUsed()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sentence);
    QTemporaryDir state;
    QTemporaryDir jobs;
    const QString file = state.path() + u'/' + QLatin1String(kOrphan) + QStringLiteral(".record");
    const QString aside =
        state.path() + u'/' + QLatin1String(kOrphan) + QStringLiteral(".set-aside");
    if (bytes.isEmpty()) {
        const QString folder = jobs.filePath(QStringLiteral("folder.job"));
        QVERIFY(QDir().mkdir(folder));
        leaveRecord(state.path(), crashedWhileRunning(folder));
        bytes = FormFixture::read(file);
        sentence = sentence.arg(file, aside, folder);
    } else {
        QVERIFY(FormFixture::write(file, bytes));
        sentence = sentence.arg(file, aside);
    }
    FormFixture f(state.path());
    f.form->restoreSession();
    QCOMPARE(f.seams.errors, QStringList{sentence});
    QVERIFY(f.seams.questions.isEmpty() && f.seams.informations.isEmpty());
    QVERIFY(!f.form->clockState().JobOpen);
    QVERIFY(!QFile::exists(file));
    QCOMPARE(FormFixture::read(aside), bytes); // renamed, never deleted
    // And the window works as always.
    f.pick(jobs.filePath(QStringLiteral("new.job")));
    f.click("StartButton");
    QVERIFY(f.form->clockState().SessionRunning);
}

// The copy alive last goes first: here one that had brought a paused session back and was
// still running two hours after that pause began, when another had long crashed.
// A record names its log by the system's bytes; a name that is not in the locale's encoding
// (UTF-8 here) is restored and stopped by those very bytes, never as a new log named with
// replacement characters.
void TestRecovery::aPathNotInTheLocalesEncoding()
{
    QTemporaryDir state;
    QTemporaryDir jobs;
    const std::string folder = QFile::encodeName(QDir(jobs.path()).canonicalPath()).toStdString();
    // QTemporaryDir cannot remove names that are not in the locale's encoding.
    struct RemovedAfter {
        std::string path;
        ~RemovedAfter()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{folder};
    const std::string log = folder + "/caf\xe9.job";
    const QByteArray before = QByteArray::fromStdString(tavrino::joblog::headerLines(log)) +
                              block("March 1, 2024 -- 08:00:00 AM", "March 1, 2024 -- 04:03:00 PM",
                                    "00:00:00", 8, 3, {8, 3});
    {
        std::ofstream out(log, std::ios::binary);
        out.write(before.constData(), before.size());
        QVERIFY(out.good());
    }
    struct stat info {};
    QCOMPARE(::stat(log.c_str(), &info), 0);
    Record left = crashedWhileRunning(QString());
    left.logPath = log;
    left.mark = tavrino::recovery::logIdentity(info.st_dev, info.st_ino, info.st_size);
    leaveRecord(state.path(), left);

    FormFixture f(state.path());
    f.form->restoreSession();
    QVERIFY2(f.seams.errors.isEmpty(), qPrintable(f.seams.errors.join(u'|')));
    QCOMPARE(f.seams.informations.size(), 1);
    QVERIFY(f.form->clockState().SessionPaused);
    QCOMPARE(f.form->clockState().JobFile, log);
    QCOMPARE(onlyRecord(state.path()).logPath, log); // and so the record it keeps
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());

    std::ifstream in(log, std::ios::binary);
    const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(after.starts_with(before.toStdString()));
    QVERIFY(after.find("Time this session:     0 hours,    49 minutes", before.size()) !=
            std::string::npos);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    QCOMPARE(names, std::vector<std::string>{"caf\xe9.job"}); // no other log made
}

void TestRecovery::theLastSeenAliveFirst()
{
    QTemporaryDir state;
    QTemporaryDir jobs;
    const QString earlier = jobs.filePath(QStringLiteral("earlier.job"));
    const QString later = jobs.filePath(QStringLiteral("later.job"));
    QVERIFY(FormFixture::write(earlier, priorLog(earlier)));
    QVERIFY(FormFixture::write(later, priorLog(later)));
    Record alivePaused = crashedWhileRunning(later);
    alivePaused.paused = true;
    alivePaused.pausedSince = alivePaused.started + minutes(10);
    alivePaused.worked = minutes(10);
    alivePaused.written += hours(2);
    leaveRecord(state.path(), crashedWhileRunning(earlier), "copy-aaaaaaaaaaaaaaaa");
    leaveRecord(state.path(), alivePaused, "copy-bbbbbbbbbbbbbbbb");
    const QString waiting = state.path() + QStringLiteral("/copy-aaaaaaaaaaaaaaaa.record");
    const QByteArray waitingBytes = FormFixture::read(waiting);

    FormFixture f(state.path());
    f.form->restoreSession();
    QCOMPARE(f.text("FileLabel"), later);
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:10:00"));
    QCOMPARE(f.seams.informations.size(), 1);
    QVERIFY(f.seams.informations.first().contains(later));
    QCOMPARE(FormFixture::read(waiting), waitingBytes); // the other waits, untouched
    FormFixture next(state.path());
    next.form->restoreSession();
    QCOMPARE(next.text("FileLabel"), earlier);
    QCOMPARE(next.text("TimeInSessionLabel"), QStringLiteral("00:49:55"));
}

// The state folder cannot be made: the session goes on as always, and the user hears of it once.
void TestRecovery::aRecordThatCannotBeWritten()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("state"));
    QVERIFY(FormFixture::write(blocker, "a file where the folder should be"));
    FormFixture f(blocker + QStringLiteral("/tavrino"));
    const QString job = f.path(QStringLiteral("unkept.job"));
    f.pick(job);
    f.click("StartButton");
    QCOMPARE(f.seams.errors, QStringList{QStringLiteral("The running session could not be saved "
                                                        "for a restart after a crash: Invalid "
                                                        "filename.")});
    for (int minute = 0; minute < 3; ++minute) {
        f.seams.advance(minutes(1));
        f.form->SessionTimerTimer();
    }
    f.click("PauseButton");
    f.click("PauseButton");
    QCOMPARE(f.seams.errors.size(), 1);
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:03:00"));
    f.click("StopButton");
    QCOMPARE(f.seams.errors.size(), 1);
    QCOMPARE(FormFixture::read(job).count("Total job time"), 1);
}

// The state folder fills during a session, so the stop cannot write its record of the stop under
// way; then the stop's block reaches the log but cannot be flushed or taken back, and the program
// is killed. The record left must not bring the session back: it is in the log once.
void TestRecovery::aFullStateDiskAtTheStopCountsOnce()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    QTemporaryDir small;
    QVERIFY(tavrino::test::mountTmpfs(small.path(), 64 * 1024, false));
    const QString state = small.path() + QStringLiteral("/tavrino");
    QTemporaryDir jobs;
    const QString job = QDir(jobs.path()).canonicalPath() + QStringLiteral("/twice.job");
    QVERIFY(FormFixture::write(job, priorLog(job)));
    {
        FormFixture f(state);
        f.pick(job);
        f.click("StartButton");
        f.seams.advance(minutes(61));
        tick(f);
        QVERIFY(!onlyRecord(state).stop); // the minute's record
        QFile filler(small.path() + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size() && filler.flush()) {
        }
        filler.close();

        stopLeavingTheBlock(f, job);
        QCOMPARE(f.seams.errors, (QStringList{QStringLiteral("The running session could not be "
                                                             "saved for a restart after a crash: "
                                                             "Disk full."),
                                              QStringLiteral("I/O error 5.")}));
        QCOMPARE(FormFixture::read(job).count("Total job time:"), 2); // the block stayed
        QVERIFY(f.form->clockState().SessionRunning);
        for (const Record& left : records(state))
            QVERIFY(left.stop); // no record that would restore the session
    }                           // killed

    FormFixture next(state);
    next.form->restoreSession();
    QVERIFY(next.seams.informations.isEmpty());
    QVERIFY(!next.form->clockState().JobOpen);
    QCOMPARE(FormFixture::read(job).count("Total job time:"), 2);
    QVERIFY(records(state).isEmpty());
    QVERIFY(tavrino::test::unmount(small.path()));
}

// The session comes back, but its record cannot take this copy's name (the folder cannot be
// written at that moment). Stopped later, the session is in the log once, and the next start
// finds nothing to restore.
void TestRecovery::aRestoredRecordThatCannotBeAdoptedCountsOnce()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    Crash crash;
    QVERIFY(crash.logWritten);
    const QString state = crash.state.path();
    leaveRecord(state, crashedWhileRunning(crash.job));
    QVERIFY(FormFixture::write(state + u'/' + QLatin1String(kOrphan) + QStringLiteral(".lock"),
                               QByteArray()));
    const QByteArray stateFolder = QFile::encodeName(state);
    {
        FormFixture f(state);
        QCOMPARE(::chmod(stateFolder.constData(), 0500), 0);
        {
            tavrino::test::WithoutFileOverride asAUser;
            QVERIFY2(asAUser.active(), qPrintable(asAUser.error()));
            f.form->restoreSession();
        }
        QCOMPARE(::chmod(stateFolder.constData(), 0700), 0);
        QCOMPARE(f.seams.informations.size(), 1);
        QCOMPARE(f.seams.errors, QStringList{QStringLiteral("The running session could not be "
                                                            "saved for a restart after a crash: "
                                                            "File access denied.")});
        f.seams.advance(minutes(1));
        f.click("StopButton");
        QVERIFY(!f.form->clockState().SessionRunning);
        QCOMPARE(FormFixture::read(crash.job).count("Total job time:"), 2);
        QVERIFY(records(state).isEmpty());
    }
    FormFixture next(state);
    next.form->restoreSession();
    QVERIFY(next.seams.informations.isEmpty());
    QCOMPARE(FormFixture::read(crash.job).count("Total job time:"), 2);
}

// Where the old record can be neither replaced nor removed, the stop does not append: the
// session goes on as it was, and a later stop records it once.
void TestRecovery::aStopThatCannotClearTheOldRecordWaits()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    QTemporaryDir state;
    FormFixture f(state.path());
    const QString job = f.path(QStringLiteral("waits.job"));
    f.pick(job);
    f.click("StartButton");
    f.seams.advance(minutes(5));
    tick(f);
    const QByteArray before = FormFixture::read(job);
    const QByteArray stateFolder = QFile::encodeName(state.path());
    QCOMPARE(::chmod(stateFolder.constData(), 0500), 0);
    {
        tavrino::test::WithoutFileOverride asAUser;
        QVERIFY2(asAUser.active(), qPrintable(asAUser.error()));
        f.click("StopButton");
    }
    QCOMPARE(::chmod(stateFolder.constData(), 0700), 0);
    QCOMPARE(f.seams.errors,
             (QStringList{QStringLiteral("The running session could not be saved for a restart "
                                         "after a crash: File access denied."),
                          QStringLiteral("The session was not stopped: its record for a restart "
                                         "after a crash could be neither brought up to date nor "
                                         "removed, and a crash while the stop writes the job log "
                                         "could then count the session twice. The session goes "
                                         "on: File access denied.")}));
    QCOMPARE(FormFixture::read(job), before);
    QVERIFY(f.form->clockState().SessionRunning);
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Pause"));
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:05:00"));
    QVERIFY(!onlyRecord(state.path()).stop);

    f.seams.advance(minutes(1));
    f.click("StopButton");
    QCOMPARE(f.seams.errors.size(), 2);
    QVERIFY(FormFixture::read(job).contains("Time this session:     0 hours,    06 minutes"));
    QCOMPARE(FormFixture::read(job).count("Total job time:"), 1);
    QVERIFY(records(state.path()).isEmpty());
}

void TestRecovery::aStateFolderThatCannotBeUsedIsToldOnce_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("another user's") << "another user's";
    QTest::newRow("under a home folder that is not there") << "no home";
    QTest::newRow("another user's link in a shared folder") << "foreign link";
}

// The sessions run as ever, without a record; the user hears why at the first one only, and
// nothing is made in that folder or in place of the home folder.
void TestRecovery::aStateFolderThatCannotBeUsedIsToldOnce()
{
    QFETCH(QString, folder);
    QTemporaryDir base;
    QString state;
    QString why;
    const QByteArray oldHome = qgetenv("HOME");
    if (folder == u"another user's") {
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody)
            QSKIP("a folder of another user's needs root and a user 'nobody'");
        state = base.filePath(QStringLiteral("tavrino"));
        QVERIFY(QDir().mkdir(state));
        QCOMPARE(::chmod(QFile::encodeName(state).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(state).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        why = QStringLiteral("the folder %1 belongs to another user").arg(state);
    } else if (folder == u"foreign link") {
        if (::geteuid() != 0 || !::getpwnam("nobody"))
            QSKIP("a link of another user's needs root and a user 'nobody'");
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        const QString shared = base.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared) && QDir().mkdir(base.filePath(QStringLiteral("target"))));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        QCOMPARE(
            ::chmod(QFile::encodeName(base.filePath(QStringLiteral("target"))).constData(), 0755),
            0);
        state = shared + QStringLiteral("/tavrino");
        QCOMPARE(QProcess::execute(
                     QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups"), QStringLiteral("ln"), QStringLiteral("-s"),
                      base.filePath(QStringLiteral("target")), state}),
                 0);
        why = QStringLiteral("the path of the folder %1 leads through a link that another user "
                             "made in a folder where everyone may make files")
                  .arg(state);
    } else {
        const QString home = base.filePath(QStringLiteral("gone"));
        qputenv("HOME", QFile::encodeName(home));
        state = home + QStringLiteral("/.local/state/tavrino");
        why = QStringLiteral("the home folder %1 does not exist").arg(home);
    }
    {
        FormFixture f(state);
        f.form->restoreSession();
        QVERIFY(f.seams.errors.isEmpty()); // a start says nothing
        const QString job = f.path(QStringLiteral("told.job"));
        for (int session = 0; session < 2; ++session) {
            f.pick(job);
            f.click("StartButton");
            f.seams.advance(minutes(2));
            tick(f);
            f.click("PauseButton");
            f.click("PauseButton");
            f.click("StopButton");
            QVERIFY(!f.form->clockState().SessionRunning);
        }
        QCOMPARE(f.seams.errors,
                 QStringList{QStringLiteral("The running session could not be saved for a restart "
                                            "after a crash: ") +
                             why + u'.'});
        QCOMPARE(FormFixture::read(job).count("Time this session:     0 hours,    02 minutes"), 2);
    }
    qputenv("HOME", oldHome);
    if (folder == u"another user's" || folder == u"foreign link")
        QCOMPARE(QDir(state).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (folder == u"foreign link")
        QCOMPARE(QFileInfo(base.filePath(QStringLiteral("target"))).permissions(),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                     QFile::WriteUser | QFile::ExeUser | QFile::ReadGroup | QFile::ExeGroup |
                     QFile::ReadOther | QFile::ExeOther);
    else if (folder == u"no home")
        QVERIFY(!QFileInfo::exists(base.filePath(QStringLiteral("gone"))));
}

QTEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
