// Picks and stops on file systems that really fail: a missing folder, a read-only mount, a full
// disk, a file the user may not read or write. Nothing is lost and nothing is counted twice.

#include "faultfs.h"
#include "formfixture.h"

#include <QtTest>
#include <sys/stat.h>

using namespace std::chrono;
using tavrino::test::FormFixture;

namespace {

// Builds the opening of a log byte for byte, with the path in the file system's encoding. It ends
// in an empty line, and the full-disk test cuts off those last two bytes to put a note there.
QByteArray header(const QString& path)
{
    return "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n" + QFile::encodeName(path) +
           "\r\n\r\n";
}

// A session that is running, with a minute and a half on the clock.
void startASession(FormFixture& f, const QString& job)
{
    // The clock is the fixture's own, so the 90 seconds pass at once. Later sums build on them: 45
    // more make 135 seconds, 30 more make 120.
    f.pick(job);
    QVERIFY(f.seams.errors.isEmpty());
    f.click("StartButton");
    f.seams.advance(seconds(90));
}

// What a failed stop must leave behind: the same open session, with none of its time moved into
// the job's total. A failing check returns from this helper only; the calling test carries on,
// though already marked as failed.
void verifyStillRunning(const FormFixture& f, const QString& job)
{
    const ClockState& s = f.form->clockState();
    QVERIFY(s.JobOpen && s.SessionRunning && !s.SessionPaused);
    QCOMPARE(s.PausedTotal, milliseconds(0));
    // The stop that failed had at least one full minute to add, so a total raised too early would
    // show here as 1.
    QCOMPARE(s.JobHours, 0);
    QCOMPARE(s.JobMinutes, 0);
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Pause"));
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
    QCOMPARE(f.text("FileLabel"), job);
}

} // namespace

// Each test builds its own fixture, so a mount, a log or a running session from one does not reach
// the next.
class TestFaults : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds this by its _data suffix and runs pickFails once for each row.
    void pickFails_data();
    void pickFails();
    void stopOnAFullDiskWritesOnceSpaceIsFree();
    void stopOnAReadOnlyFileSystem();
    void stopOnAReadOnlyFile();
};

// The first column picks the set-up and the checks in pickFails, so its strings must match the
// ones compared there.
void TestFaults::pickFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing folder") << "missing folder"
                                    << "Invalid filename.";
    QTest::newRow("a folder") << "folder"
                              << "File access denied.";
    // Opening a FIFO for reading normally blocks until a writer comes, so this row also shows that
    // the pick returns at all.
    QTest::newRow("a FIFO") << "fifo"
                            << "File access denied.";
    QTest::newRow("read-only file system") << "read-only mount"
                                           << "File access denied.";
    QTest::newRow("existing file not readable") << "unreadable"
                                                << "File access denied.";
}

void TestFaults::pickFails()
{
    QFETCH(QString, fault);
    QFETCH(QString, error);

    FormFixture f;
    QString job = f.path(QStringLiteral("job.job"));
    // Names a different path from the picked one, so a fresh header written by the pick would show
    // in the comparison at the end.
    const QByteArray kept = header(QStringLiteral("/old/job.job")) + "\r\nnotes\r\n\r\n";
    // Filled for the unreadable file alone. Being optional, it can begin inside a branch and still
    // last through the pick.
    std::optional<tavrino::test::WithoutFileOverride> asAUser;
    if (fault == u"missing folder") {
        job = f.path(QStringLiteral("no such folder/job.job"));
    } else if (fault == u"folder") {
        QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("job.job")));
    } else if (fault == u"fifo") {
        QCOMPARE(mkfifo(QFile::encodeName(job).constData(), 0644), 0);
    } else {
        QString whyNot;
        // Only the last two rows need these privileges; the first three run without them. The skip
        // covers the current row alone.
        if (!tavrino::test::canFault(&whyNot))
            QSKIP(qPrintable(whyNot));
        if (fault == u"read-only mount") {
            QVERIFY(tavrino::test::mountTmpfs(f.dir.path(), 1 << 20, true));
        } else {
            QVERIFY(FormFixture::write(job, kept));
            // With the write bit alone the log could still be overwritten, though not read: the
            // case in which old content might be lost.
            QVERIFY(QFile::setPermissions(job, QFileDevice::WriteOwner));
            // A process allowed to override file permissions would read the file whatever its
            // mode, so that right is given up for the pick.
            asAUser.emplace();
            QVERIFY2(asAUser->active(), qPrintable(asAUser->error()));
        }
    }

    f.pick(job);
    // Ends before the checks, so that they run with the usual rights again. On an empty optional
    // this does nothing.
    asAUser.reset();
    QCOMPARE(f.seams.errors, QStringList{error});
    const ClockState& s = f.form->clockState();
    QVERIFY(!s.JobOpen);
    for (const char* name : {"StartButton", "JobLabel", "FileLabel", "TimeInJobLabel"})
        QVERIFY2(f.text(name).isEmpty(), name);
    if (fault == u"unreadable") {
        QVERIFY(QFile::setPermissions(job, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(FormFixture::read(job), kept); // never emptied or overwritten
    } else if (fault == u"missing folder" || fault == u"read-only mount") {
        // A failed pick leaves no new file behind. The folder and FIFO rows are left out, since
        // there the name exists by design.
        QVERIFY(!QFileInfo::exists(job));
    }
    if (fault == u"read-only mount")
        QVERIFY(tavrino::test::unmount(f.dir.path()));
}

void TestFaults::stopOnAFullDiskWritesOnceSpaceIsFree()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    // Declared before the fixture, and so destroyed after it: the record's folder outlasts the
    // form that uses it.
    QTemporaryDir state; // the session's record on another disk: the log's faults alone
    FormFixture f(state.path());
    // The mount hides whatever the folder held before, so the log has to be written after it. At
    // 64 KiB the disk is full after a few pages.
    QVERIFY(tavrino::test::mountTmpfs(f.dir.path(), 64 * 1024, false));
    const QString job = f.path(QStringLiteral("full.job"));
    // A log that ends exactly at a page boundary, so the block needs space the disk hasn't got:
    // a header with a note in its empty line, and blank lines after it.
    QByteArray log = header(job).chopped(2);
    // The six bytes taken off are the three line ends added after the note. If the shortened
    // header has 100 bytes, 3990 letters follow, and 100 + 3990 + 6 = 4096.
    log += QByteArray(4096 - log.size() - 6, 'n') + "\r\n\r\n\r\n";
    QCOMPARE(log.size(), 4096);
    QVERIFY(FormFixture::write(job, log));
    startASession(f, job);

    QFile filler(f.path(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray page(4096, 'x');
    // QFile buffers its writes, so a full disk may show only at the flush. Flushing each page ends
    // the loop as soon as one no longer fits.
    while (filler.write(page) == page.size() && filler.flush()) {
    }
    filler.close();

    f.click("StopButton");
    QCOMPARE(f.seams.errors, QStringList{QStringLiteral("Disk full.")});
    // Not even a part of the block may stay in the log.
    QCOMPARE(FormFixture::read(job), log);
    verifyStillRunning(f, job);

    // Space freed: one stop writes exactly one block for the whole session.
    QVERIFY(filler.remove());
    // The session now has 90 + 45 = 135 seconds, which the log shows as 2 minutes. Had the failed
    // stop counted its own minute as well, the total would be 3.
    f.seams.advance(seconds(45));
    f.click("StopButton");
    // Still the one error from the first stop; the second adds none.
    QCOMPARE(f.seams.errors.size(), 1);
    const QByteArray after = FormFixture::read(job);
    QVERIFY(after.startsWith(log));
    const QByteArray block = after.mid(log.size());
    QCOMPARE(block.count("Total job time:"), 1);
    QVERIFY(block.contains("Time this session:     0 hours,    02 minutes\r\n"));
    QVERIFY(block.endsWith("Total job time:        0 hours,     2 minutes\r\n"));
    QVERIFY(!f.form->clockState().JobOpen);
    QVERIFY(tavrino::test::unmount(f.dir.path()));
}

void TestFaults::stopOnAReadOnlyFileSystem()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    QTemporaryDir state; // the session's record on another disk: the log's faults alone
    FormFixture f(state.path());
    QVERIFY(tavrino::test::mountTmpfs(f.dir.path(), 1 << 20, false));
    const QString job = f.path(QStringLiteral("ro.job"));
    // The pick comes while the disk can still be written, because it creates the log with its
    // header. Only the stop meets the read-only mount.
    startASession(f, job);
    QVERIFY(tavrino::test::remountReadOnly(f.dir.path()));
    f.click("StopButton");
    QCOMPARE(f.seams.errors, QStringList{QStringLiteral("File access denied.")});
    QCOMPARE(FormFixture::read(job), header(job));
    verifyStillRunning(f, job);
    // Ticks go on from the unchanged start.
    f.seams.advance(seconds(30));
    // Called directly instead of waiting for the real timer. The start is unchanged, so 90 + 30
    // seconds show as two minutes.
    f.form->SessionTimerTimer();
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:02:00"));
    QVERIFY(tavrino::test::unmount(f.dir.path()));
}

void TestFaults::stopOnAReadOnlyFile()
{
    QString whyNot;
    if (!tavrino::test::canFault(&whyNot))
        QSKIP(qPrintable(whyNot));
    FormFixture f;
    const QString job = f.path(QStringLiteral("readonly.job"));
    startASession(f, job);
    // Pausing first checks that a failed stop does not close the pause on its way.
    f.click("PauseButton");
    QVERIFY(QFile::setPermissions(job, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    {
        // The scope gives the rights back right after the stop, before the log is read.
        tavrino::test::WithoutFileOverride asAUser;
        QVERIFY2(asAUser.active(), qPrintable(asAUser.error()));
        f.click("StopButton");
    }
    QCOMPARE(f.seams.errors, QStringList{QStringLiteral("File access denied.")});
    QCOMPARE(FormFixture::read(job), header(job));
    const ClockState& s = f.form->clockState();
    QVERIFY(s.SessionRunning && s.SessionPaused); // the pause is still open
    // An open pause is not yet in the total; it would be if the failed stop had ended it.
    QCOMPARE(s.PausedTotal, milliseconds(0));
    QCOMPARE(f.text("PauseButton"), QStringLiteral("Restart"));
    // The clock has not moved since the pause, so the display keeps the 90 seconds.
    QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("00:01:30"));
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
