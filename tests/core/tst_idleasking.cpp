// When the idle time is asked for: after an answer of I under a threshold T, not again until
// T - I have passed on the boot clock; at every tick while it is T or more, or unknown.

#include "clock/away/idleasking.h"

#include <QtTest>

using namespace std::chrono;
using tavrino::IdleAsking;
using tavrino::Span;

Q_DECLARE_METATYPE(Span)

class TestIdleAsking : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void afterAnAnswer_data();
    void afterAnAnswer();
    void followsTheLastAnswer();
};

void TestIdleAsking::afterAnAnswer_data()
{
    QTest::addColumn<int>("idleSeconds"); // the answer; -1: the desktop could not tell
    QTest::addColumn<int>("thresholdSeconds");
    QTest::addColumn<int>("firstDueMs"); // after the answer, the first moment it is asked again

    QTest::newRow("just used") << 0 << 300 << 300000;
    QTest::newRow("a minute without input") << 60 << 300 << 240000;
    QTest::newRow("a moment under the threshold") << 299 << 300 << 1000;
    QTest::newRow("at the threshold: every tick") << 300 << 300 << 0;
    QTest::newRow("past it: every tick") << 4000 << 300 << 0;
    QTest::newRow("no answer: the next tick") << -1 << 300 << 0;
    QTest::newRow("a threshold of a day") << 10 << 86400 << 86390000;
}

void TestIdleAsking::afterAnAnswer()
{
    QFETCH(int, idleSeconds);
    QFETCH(int, thresholdSeconds);
    QFETCH(int, firstDueMs);
    const Span askedAt = hours(30); // any moment of the boot clock
    IdleAsking asking;
    QVERIFY(asking.due(askedAt)); // never asked: due at once

    asking.answered(askedAt,
                    idleSeconds < 0 ? std::nullopt : std::optional<Span>(seconds(idleSeconds)),
                    seconds(thresholdSeconds));

    QCOMPARE(asking.due(askedAt + milliseconds(firstDueMs)), true);
    if (firstDueMs > 0)
        QCOMPARE(asking.due(askedAt + milliseconds(firstDueMs - 1)), false);
    QCOMPARE(asking.due(askedAt + milliseconds(firstDueMs) + hours(1)), true);
}

// Each answer replaces what the one before said; forgetting makes the next tick ask.
void TestIdleAsking::followsTheLastAnswer()
{
    const Span threshold = minutes(5);
    IdleAsking asking;
    asking.answered(seconds(100), seconds(0), threshold);
    QVERIFY(!asking.due(seconds(399)));
    QVERIFY(asking.due(seconds(400)));
    // At 400 s, 4 min without input: the threshold can be reached a minute later.
    asking.answered(seconds(400), minutes(4), threshold);
    QVERIFY(!asking.due(seconds(459)));
    QVERIFY(asking.due(seconds(460)));
    asking.answered(seconds(460), seconds(5 * 60 + 1), threshold);
    QVERIFY(asking.due(seconds(460)));
    QVERIFY(asking.due(seconds(461)));
    asking.answered(seconds(461), seconds(0), threshold); // the return
    QVERIFY(!asking.due(seconds(462)));
    asking.forget();
    QVERIFY(asking.due(seconds(462)));
}

QTEST_APPLESS_MAIN(TestIdleAsking)
#include "tst_idleasking.moc"
