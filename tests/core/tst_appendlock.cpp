// Appending blocks under one hold of the log's lock: what the caller is shown, what is written
// (the stop's bytes, the totals chained), and that a refusal leaves the log as it was.

#include "joblog/logfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/file.h>

using namespace tavrino;
using namespace tavrino::joblog;

// Lets a JobTotal be a data column, as seenTotal is below. The macro has to stand outside the
// namespaces, so the type is named in full.
Q_DECLARE_METATYPE(tavrino::joblog::JobTotal)

namespace {

// The stamps are an hour apart with no pause, whatever hours and minutes are given: session(10,
// 45) still runs from 9 to 10. The totals expected below follow the hours and minutes given, not
// the stamps.
SessionParts session(int hours, int minutes, const char* day = "March 6, 2024")
{
    return {std::string(day) + " -- 09:00:00 AM", std::string(day) + " -- 10:00:00 AM", "00:00:00",
            hours, minutes};
}

QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// Expected bytes come from sessionBlock itself, so these tests check which blocks stand where and
// with which total, not the wording of a block. The total is the caller's, worked out by hand in
// each row.
QByteArray blockOf(const SessionParts& parts, JobTotal total)
{
    return bytes(sessionBlock({parts.startStamp, parts.stopStamp, parts.pausedText,
                               parts.sessionHours, parts.sessionMinutes, total}));
}

// A log of one block whose session and total are both 10:45, the total the next block has to carry
// on from.
QByteArray priorLog()
{
    return bytes(headerLines("/jobs/a.job")) + blockOf(session(10, 45, "March 1, 2024"), {10, 45});
}

bool write(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A log that cannot be opened reads as "<missing>", so it cannot pass for an empty one.
QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Each test writes a log into a temporary folder of its own, calls appendUnderLock with a callback
// that offers sessions or refuses, and compares the file's bytes afterwards.
class TestAppendLock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void appends_data();
    void appends();
    void refusalsLeaveTheLog_data();
    void refusalsLeaveTheLog();
    void holdsTheLockWhileAsking();
};

void TestAppendLock::appends_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("blocks");
    QTest::addColumn<JobTotal>("seenTotal");
    QTest::addColumn<QByteArray>("after");

    const SessionParts first = session(1, 30);
    const SessionParts second = session(0, 45, "March 7, 2024");
    // 10:45 and 1:30 make 12:15, the 75 minutes carrying an hour; 0:45 more makes 13:00, carrying
    // again.
    QTest::newRow("two blocks, totals chained and carried")
        << priorLog() << 2 << JobTotal{10, 45}
        << priorLog() + blockOf(first, {12, 15}) + blockOf(second, {13, 0});
    QTest::newRow("a Ctrl-Z at the end is cut first")
        << priorLog() + "\x1a" << 1 << JobTotal{10, 45} << priorLog() + blockOf(first, {12, 15});
    // PATH stands for the log's own path, which is known only once appends() has made its folder.
    QTest::newRow("an empty log gets its header")
        << QByteArray() << 1 << JobTotal{} << bytes(headerLines("PATH")) + blockOf(first, {1, 30});
    QTest::newRow("nothing to append: untouched, Ctrl-Z and all")
        << priorLog() + "\x1a" << 0 << JobTotal{10, 45} << priorLog() + "\x1a";
}

void TestAppendLock::appends()
{
    QFETCH(QByteArray, before);
    QFETCH(int, blocks);
    QFETCH(JobTotal, seenTotal);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.job"));
    QVERIFY(write(path, before));
    after.replace("PATH", QFile::encodeName(path));

    const std::vector<SessionParts> all{session(1, 30), session(0, 45, "March 7, 2024")};
    // Stays empty unless the callback runs, so the check below shows that the caller is asked even
    // when it then offers no block.
    std::optional<HeldLog> shown;
    LeftBehind left;
    const auto appended = appendUnderLock(
        QFile::encodeName(path).toStdString(),
        [&](const HeldLog& held) -> Result<std::vector<SessionParts>> {
            shown = held;
            return std::vector<SessionParts>(all.begin(), all.begin() + blocks);
        },
        left);
    QVERIFY2(appended, appended ? "" : appended.failure().message.c_str());
    QVERIFY(shown);
    QCOMPARE(shown->total, seenTotal);
    // The size shown is that of the log as found, a Ctrl-Z at its end included; the mark's size
    // below is that of the log as left, with the Ctrl-Z cut if a block was written.
    QCOMPARE(shown->size, off_t(before.size()));
    QCOMPARE(read(path), after);
    QCOMPARE(appended.value().count, std::size_t(blocks));
    QCOMPARE(appended.value().mark.size, off_t(after.size()));
    QVERIFY(!left.any());
}

void TestAppendLock::refusalsLeaveTheLog_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("callerRefuses");
    QTest::addColumn<int>("minutes"); // of the one block offered
    QTest::addColumn<bool>("asked");  // whether the caller was asked at all
    QTest::addColumn<QByteArray>("message");

    // The Ctrl-Z at the end shows that a refusal comes before the cut: had the byte gone already,
    // the log would differ from `before`.
    QTest::newRow("the caller refuses")
        << priorLog() + "\x1a" << true << 30 << true << QByteArray("refused by the caller");
    // The caller does offer this block, of 0 hours and 0 minutes; it is appendUnderLock that turns
    // it down.
    QTest::newRow("a block of no whole minute")
        << priorLog() + "\x1a" << false << 0 << true << QByteArray("never recorded");
    QTest::newRow("a last line with no total: the caller is never asked")
        << priorLog() + "invoice sent\r\n"
        << false << 30 << false << QByteArray("'' is not a valid integer value");
}

void TestAppendLock::refusalsLeaveTheLog()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, callerRefuses);
    QFETCH(int, minutes);
    QFETCH(bool, asked);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.job"));
    QVERIFY(write(path, before));

    bool wasAsked = false;
    LeftBehind left;
    const auto appended = appendUnderLock(
        QFile::encodeName(path).toStdString(),
        [&](const HeldLog&) -> Result<std::vector<SessionParts>> {
            wasAsked = true;
            if (callerRefuses)
                return Failure{1, "refused by the caller"};
            return std::vector<SessionParts>{session(0, minutes)};
        },
        left);
    QVERIFY(!appended);
    QVERIFY2(QByteArray::fromStdString(appended.failure().message).contains(message),
             appended.failure().message.c_str());
    QCOMPARE(wasAsked, asked);
    QCOMPARE(read(path), before);
}

// While the caller is asked, no other writer can take the log: the lock is held.
void TestAppendLock::holdsTheLockWhileAsking()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.job"));
    QVERIFY(write(path, priorLog()));
    bool othersLockedOut = false;
    LeftBehind left;
    const auto appended = appendUnderLock(
        QFile::encodeName(path).toStdString(),
        [&](const HeldLog&) -> Result<std::vector<SessionParts>> {
            QFile other(path);
            // flock ties a lock to the open file, not the process, so this second opening competes
            // with the holder like another program would. LOCK_NB is needed because the holder is
            // waiting for this very callback: a blocking call would never return. If the open
            // fails, the flag stays false and the test fails.
            if (other.open(QIODevice::ReadWrite))
                othersLockedOut = ::flock(other.handle(), LOCK_EX | LOCK_NB) != 0;
            return std::vector<SessionParts>{};
        },
        left);
    QVERIFY(appended);
    QVERIFY(othersLockedOut);
}

QTEST_GUILESS_MAIN(TestAppendLock)
#include "tst_appendlock.moc"
