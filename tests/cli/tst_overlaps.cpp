// When two sessions share time, by the rule that add refuses a session by and that check names
// sessions by: a session that merely touches another, stopping as it starts or starting as it
// stops, shares no moment with it; a minute's overlap does.

#include "cli/overlaps.h"

#include <QTest>

using tavrino::cli::OverlapFinder;
using tavrino::cli::sharesTime;

class TestOverlaps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void besideARecordedSession_data();
    void besideARecordedSession();
};

// The recorded session runs from 10:00 to 11:00; the other from `start` to `stop`, in minutes
// of the same day.
void TestOverlaps::besideARecordedSession_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("stop");
    QTest::addColumn<bool>("shares");

    QTest::newRow("touching before") << 9 * 60 << 10 * 60 << false;
    QTest::newRow("touching after") << 11 * 60 << 12 * 60 << false;
    QTest::newRow("a minute apart before") << 9 * 60 << 10 * 60 - 1 << false;
    QTest::newRow("a minute apart after") << 11 * 60 + 1 << 12 * 60 << false;
    QTest::newRow("overlapping its start by a minute") << 9 * 60 << 10 * 60 + 1 << true;
    QTest::newRow("overlapping its stop by a minute") << 11 * 60 - 1 << 12 * 60 << true;
    QTest::newRow("inside") << 10 * 60 + 15 << 10 * 60 + 45 << true;
    QTest::newRow("around it") << 9 * 60 << 12 * 60 << true;
    QTest::newRow("the same times") << 10 * 60 << 11 * 60 << true;
}

void TestOverlaps::besideARecordedSession()
{
    QFETCH(int, start);
    QFETCH(int, stop);
    QFETCH(bool, shares);
    const std::int64_t recordedStart = 10 * 3600;
    const std::int64_t recordedStop = 11 * 3600;
    const std::int64_t otherStart = start * 60;
    const std::int64_t otherStop = stop * 60;

    // add's test, either way round.
    QCOMPARE(sharesTime(otherStart, otherStop, recordedStart, recordedStop), shares);
    QCOMPARE(sharesTime(recordedStart, recordedStop, otherStart, otherStop), shares);

    // check's, with the other session after the recorded one in the log and before it, so that
    // it stands in the order of the starts or out of it.
    for (const bool recordedFirst : {true, false}) {
        QList<qint64> named; // the lines of each session named, then those it shares time with
        OverlapFinder finder(
            [&](std::int64_t line, const std::vector<std::int64_t>& earlier, bool) {
                named.push_back(line);
                for (const std::int64_t before : earlier)
                    named.push_back(before);
            });
        if (recordedFirst) {
            finder.add(1, recordedStart, recordedStop);
            finder.add(2, otherStart, otherStop);
        } else {
            finder.add(1, otherStart, otherStop);
            finder.add(2, recordedStart, recordedStop);
        }
        QVERIFY(!finder.needsSecondPass());
        const QList<qint64> expected = shares ? QList<qint64>{2, 1} : QList<qint64>();
        QCOMPARE(named, expected);
    }
}

QTEST_GUILESS_MAIN(TestOverlaps)
#include "tst_overlaps.moc"
