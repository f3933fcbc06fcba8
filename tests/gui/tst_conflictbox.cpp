// The box after a pick that tells of conflict copies beside the picked log.

#include "formfixture.h"
#include "joblog/logformat.h"

#include <QtTest>

using namespace tavrino;
using namespace tavrino::test;

namespace {

using Beside = QMap<QString, QList<int>>; // other files and their sessions

// Builds the bytes of a log at path with one session for each day given, each from 09:00 to 10:00
// in March 2024 with nothing paused. Sessions differ by day alone, so the lists in the tests show
// directly which ones a copy shares with the log.
QByteArray logWith(const QString& path, const QList<int>& sessionDays)
{
    std::string text = joblog::headerLines(QFile::encodeName(path).toStdString());
    joblog::JobTotal total;
    for (const int day : sessionDays) {
        // The total grows before its block is written, so each block carries the sum up to and
        // including itself: days {4, 5} give 1 hour, then 2 hours.
        total = joblog::addSession(total, 1, 0);
        text += joblog::sessionBlock({"March " + std::to_string(day) + ", 2024 -- 09:00:00 AM",
                                      "March " + std::to_string(day) + ", 2024 -- 10:00:00 AM",
                                      "00:00:00", 1, 0, total});
    }
    return QByteArray::fromStdString(text);
}

} // namespace

class TestConflictBox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void boxAfterPick_data();
    void boxAfterPick();
    void saidOnce();
};

// Each row is played against a log that holds days 4 and 5. Day 5 is in none of the copies, and
// what a copy lacks must not be counted.
void TestConflictBox::boxAfterPick_data()
{
    QTest::addColumn<Beside>("beside");        // other files and their sessions
    QTest::addColumn<QStringList>("expected"); // texts the box must hold; none: no box

    const QString syncthing = QStringLiteral("harbor.sync-conflict-20240306-151002-ABCDEFG.job");
    const QString dropbox = QStringLiteral("harbor (Ana's conflicted copy 2024-03-06).job");
    // Day 4 is in both files and day 6 only in the copy, hence 1 session.
    QTest::newRow("a copy with a session of its own")
        << Beside{{syncthing, {4, 6}}}
        << QStringList{syncthing + QStringLiteral(" holds 1 session that this log lacks."),
                       QStringLiteral("tavrino-cli merge ")};
    // Days 6 and 7 make 2 sessions for the first copy, day 8 makes 1 for the other.
    QTest::newRow("two copies, one box")
        << Beside{{syncthing, {4, 6, 7}}, {dropbox, {4, 8}}}
        << QStringList{syncthing + QStringLiteral(" holds 2 sessions that this log lacks."),
                       dropbox + QStringLiteral(" holds 1 session that this log lacks."),
                       QStringLiteral("conflict copies"),
                       // the command, quoted for a shell
                       QStringLiteral("/harbor.job '"),
                       QStringLiteral("/harbor (Ana'\\''s conflicted copy 2024-03-06).job'")};
    QTest::newRow("a copy that holds nothing more") << Beside{{syncthing, {4}}} << QStringList{};
    QTest::newRow("a name that is no conflict copy")
        << Beside{{QStringLiteral("harbor (copy).job"), {4, 6}}} << QStringList{};
    // The content still comes from the picked log's path, header included, so the file name alone
    // sets this copy apart.
    QTest::newRow("a copy of another log")
        << Beside{{QStringLiteral("quay.sync-conflict-20240306-151002-ABCDEFG.job"), {4, 6}}}
        << QStringList{};
}

void TestConflictBox::boxAfterPick()
{
    // The alias matters here: the comma inside the QMap type would split the macro's arguments.
    QFETCH(Beside, beside);
    QFETCH(QStringList, expected);
    FormFixture f;
    const QString log = f.path(QStringLiteral("harbor.job"));
    const QByteArray logBytes = logWith(log, {4, 5});
    QVERIFY(f.write(log, logBytes));
    // Keeps the bytes written to each file, for the comparison after the pick.
    QMap<QString, QByteArray> copies;
    for (auto it = beside.begin(); it != beside.end(); ++it) {
        copies[it.key()] = logWith(log, it.value());
        QVERIFY(f.write(f.path(it.key()), copies[it.key()]));
    }

    f.pick(log);
    // The pick itself is as always.
    QCOMPARE(f.text("TimeInJobLabel"), QStringLiteral("2 hrs 0 mins"));
    QCOMPARE(f.text("StartButton"), QStringLiteral("Start Session"));
    QCOMPARE(f.text("FileLabel"), log);
    QVERIFY(f.form->clockState().JobOpen);
    QVERIFY(f.seams.errors.isEmpty());
    if (expected.isEmpty()) {
        QVERIFY2(f.seams.informations.isEmpty(), qPrintable(f.seams.informations.join(QLatin1Char('|'))));
    } else {
        // Two copies must share a single message, so every expected text is looked for in the
        // first one.
        QCOMPARE(f.seams.informations.size(), 1);
        QCOMPARE(f.seams.shownUnderBusyCursor, 0); // the copies are read first, then it waits
        for (const QString& text : expected)
            QVERIFY2(f.seams.informations.front().contains(text),
                     qPrintable(f.seams.informations.front()));
    }
    // Nothing was written.
    QCOMPARE(f.read(log), logBytes);
    for (auto it = copies.begin(); it != copies.end(); ++it)
        QCOMPARE(f.read(f.path(it.key())), it.value());
}

// Picks the same log three times beside one copy. The list of messages is never cleared, so an
// unchanged size means that a pick showed no box.
void TestConflictBox::saidOnce()
{
    FormFixture f;
    const QString log = f.path(QStringLiteral("harbor.job"));
    QVERIFY(f.write(log, logWith(log, {4})));
    const QString copy = f.path(QStringLiteral("harbor_conflict-20240306-151002.job"));
    QVERIFY(f.write(copy, logWith(log, {4, 6})));

    f.pick(log);
    QCOMPARE(f.seams.informations.size(), 1);
    // Running and stopping a session closes the job, so that the log can be picked again, and
    // appends a block. The log has therefore changed by the next pick while the copy has not.
    f.click("StartButton");
    f.seams.advance(std::chrono::minutes(2));
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    f.pick(log);
    QVERIFY(f.form->clockState().JobOpen);
    QCOMPARE(f.seams.informations.size(), 1); // the same copy holding the same: not again

    // The copy gains a session: it is news again.
    QVERIFY(f.write(copy, logWith(log, {4, 6, 7})));
    f.click("StartButton");
    f.seams.advance(std::chrono::minutes(2));
    f.click("StopButton");
    f.pick(log);
    // Days 6 and 7 are now both missing from the log, so the new box counts 2 sessions, not just
    // the one added since the last box.
    QCOMPARE(f.seams.informations.size(), 2);
    QVERIFY(f.seams.informations.back().contains(QStringLiteral("holds 2 sessions")));
}

QTEST_MAIN(TestConflictBox)
#include "tst_conflictbox.moc"
