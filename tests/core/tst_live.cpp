// The sessions of running copies, read from their records: a running and a paused copy are
// found with their log and start; a crashed copy's record, a record others may write to and a
// damaged one are not; nothing in the folder changes.

#include "recovery/live.h"
#include "recovery/store.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
using namespace tavrino;
using namespace tavrino::recovery;

namespace {

Record recordOf(const std::string& log, dev_t device, ino_t inode, int startHour, bool paused)
{
    Record r;
    r.logPath = log;
    r.mark = logIdentity(device, inode, 100);
    r.started = Moment{sys_days{year{2024} / March / 4} + hours{startHour}};
    r.worked = minutes(20);
    r.written = r.started + minutes(30);
    r.paused = paused;
    if (paused)
        r.pausedSince = r.started + minutes(25);
    return r;
}

// A copy that writes its record and dies without tidying up, as a crash leaves it.
bool crashedCopy(const std::string& folder, const Record& record)
{
    const pid_t child = ::fork();
    if (child == 0) {
        Store store(folder);
        _exit(store.write(record) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QStringList entries(const std::string& folder)
{
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                   QDir::Name);
}

} // namespace

class TestLive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runningAndPausedCopiesOnly();
    void noFolderIsNoSession();
    void timesLogByIdentityOrPath();
};

void TestLive::runningAndPausedCopiesOnly()
{
    QTemporaryDir dir;
    const std::string folder = dir.filePath(QStringLiteral("state/tavrino")).toStdString();
    QVERIFY(crashedCopy(folder, recordOf("/jobs/crashed.job", 7, 70, 8, false)));
    Store running(folder);
    QVERIFY(running.write(recordOf("/jobs/running.job", 5, 50, 11, false)));
    Store paused(folder);
    QVERIFY(paused.write(recordOf("/jobs/paused.job", 6, 60, 10, true)));
    // A running copy's record that others may write to is no record of the user's time.
    Store tampered(folder);
    QVERIFY(tampered.write(recordOf("/jobs/tampered.job", 8, 80, 9, false)));
    QCOMPARE(::chmod(tampered.recordPath().c_str(), 0666), 0);
    // And one whose bytes were damaged.
    Store damaged(folder);
    QVERIFY(damaged.write(recordOf("/jobs/damaged.job", 9, 90, 9, false)));
    {
        QFile file(QString::fromStdString(damaged.recordPath()));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(30));
        QVERIFY(file.write("X") == 1);
    }
    const QStringList before = entries(folder);

    const auto live = liveSessions(folder);
    QVERIFY(live);
    QCOMPARE(live.value().size(), std::size_t(2));
    const LiveSession& first = live.value()[0]; // the earlier start
    QCOMPARE(first.logPath, std::string("/jobs/paused.job"));
    QCOMPARE(first.logDevice, dev_t(6));
    QCOMPARE(first.logInode, ino_t(60));
    QVERIFY(first.paused);
    QCOMPARE(first.pausedSince, first.started + minutes(25));
    QCOMPARE(first.recordName, paused.name() + ".record");
    const LiveSession& second = live.value()[1];
    QCOMPARE(second.logPath, std::string("/jobs/running.job"));
    QVERIFY(!second.paused);
    QCOMPARE(second.started, Moment{sys_days{year{2024} / March / 4} + hours{11}});
    QCOMPARE(second.worked, Span(minutes(20)));

    QCOMPARE(entries(folder), before); // nothing taken, made or removed
    // The crashed copy's record is still there for a start to restore.
    Store later(folder);
    auto found = later.find();
    QVERIFY(found.lastSeen);
    QCOMPARE(found.lastSeen->record().logPath, std::string("/jobs/crashed.job"));
}

void TestLive::noFolderIsNoSession()
{
    QTemporaryDir dir;
    const auto live = liveSessions(dir.filePath(QStringLiteral("none/tavrino")).toStdString());
    QVERIFY(live);
    QVERIFY(live.value().empty());
}

void TestLive::timesLogByIdentityOrPath()
{
    QTemporaryDir dir;
    const std::string log = dir.filePath(QStringLiteral("a.job")).toStdString();
    QFile file(QString::fromStdString(log));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    struct stat info {};
    QCOMPARE(::stat(log.c_str(), &info), 0);

    LiveSession session;
    session.logPath = "/nowhere/else.job";
    session.logDevice = info.st_dev;
    session.logInode = info.st_ino;
    QVERIFY(timesLog(session, info.st_dev, info.st_ino));
    // An editor's save replaced the file: the path still leads the stop to it.
    session.logPath = log;
    session.logInode = info.st_ino + 1;
    QVERIFY(timesLog(session, info.st_dev, info.st_ino));
    session.logPath = "/nowhere/else.job";
    QVERIFY(!timesLog(session, info.st_dev, info.st_ino));
}

QTEST_GUILESS_MAIN(TestLive)
#include "tst_live.moc"
