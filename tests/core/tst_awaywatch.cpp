// The times away that the watch tells from the clocks' readings alone, with no window: a sleep or
// an idle stretch of a minute or more waits for the user's answer, a shorter one is counted as
// the clock ran, and nothing is asked about while the session is paused.

#include "clock/away/away.h"

#include <QtTest>

using namespace std::chrono;
using namespace tavrino;

namespace {

// What happened before one reading: the session ran for `ran` (every clock moved) and the
// machine slept for `slept` (the wall and boot clocks moved, the monotonic one stood still).
struct Step {
    Span ran{0};
    Span slept{0};
    std::optional<Span> idle; // the time since the last input, when the desktop told it
    bool counting = true;     // unpaused since the reading before
};
using Steps = std::vector<Step>;

Step run(Span ran, std::optional<Span> idle = std::nullopt)
{
    return {ran, Span{0}, idle};
}

Step sleep(Span slept)
{
    return {Span{0}, slept, std::nullopt};
}

Step paused(Step step)
{
    step.counting = false;
    return step;
}

// A span as the rows give it: its kind, its length and its moments after the first reading.
QString shown(const AwaySpan& span, AwayKind kind, Moment first)
{
    auto ms = [](Span span) {
        return QString::number(span.count());
    };
    return QStringLiteral("%1 %2 ms, +%3 to +%4")
        .arg(kind == AwayKind::Asleep ? QStringLiteral("asleep")
             : kind == AwayKind::Idle ? QStringLiteral("idle")
                                      : QStringLiteral("either"),
             ms(span.length), ms(span.from - first), ms(span.to - first));
}

} // namespace

Q_DECLARE_METATYPE(Steps)

class TestAwayWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readings_data();
    void readings();
};

void TestAwayWatch::readings_data()
{
    QTest::addColumn<int>("idleAfterSeconds"); // 0: idleness is not asked about
    QTest::addColumn<Steps>("steps");          // each followed by a reading
    QTest::addColumn<QStringList>("waiting");  // the spans waiting for their answer at the end

    const Span minute = minutes(1);
    const Span ms = milliseconds(1);
    QTest::newRow("asleep 59 s: counted as the clock ran")
        << 0 << Steps{run(seconds(10)), sleep(seconds(59))} << QStringList{};
    QTest::newRow("asleep a minute less a millisecond")
        << 0 << Steps{run(seconds(10)), sleep(minute - ms)} << QStringList{};
    QTest::newRow("asleep exactly a minute: asked")
        << 0 << Steps{run(seconds(10)), sleep(minute)}
        << QStringList{QStringLiteral("asleep 60000 ms, +0 to +60000")};
    QTest::newRow("asleep 61 s: asked")
        << 0 << Steps{run(seconds(10)), sleep(seconds(61))}
        << QStringList{QStringLiteral("asleep 61000 ms, +0 to +61000")};
    QTest::newRow("asleep a minute while paused: the pause holds it")
        << 0 << Steps{run(seconds(10)), paused(sleep(minute))} << QStringList{};
    QTest::newRow("asleep a minute in a tick that also ran")
        << 0 << Steps{run(seconds(10)), {seconds(1), minute, std::nullopt}}
        << QStringList{QStringLiteral("asleep 60000 ms, +0 to +60000")};

    // The idle time a reading tells is the time since the last input; with a threshold of a
    // minute, the stretch from that input to the next is asked about when it reached a minute.
    QTest::newRow("idle exactly a minute: asked")
        << 60
        << Steps{run(seconds(10), seconds(0)), run(minute, minute), run(seconds(1), seconds(1))}
        << QStringList{QStringLiteral("idle 60000 ms, +0 to +60000")};
    QTest::newRow("idle a minute less a millisecond")
        << 60
        << Steps{run(seconds(10), seconds(0)), run(minute - ms, minute - ms),
                 run(seconds(1), seconds(1))}
        << QStringList{};
    QTest::newRow("idle 61 s of a threshold of two minutes")
        << 120
        << Steps{run(seconds(10), seconds(0)), run(seconds(61), seconds(61)),
                 run(seconds(1), seconds(1))}
        << QStringList{};
    QTest::newRow("idle two minutes, the threshold: asked")
        << 120
        << Steps{run(seconds(10), seconds(0)), run(minutes(2), minutes(2)),
                 run(seconds(1), seconds(1))}
        << QStringList{QStringLiteral("idle 120000 ms, +0 to +120000")};
    QTest::newRow("idle with no threshold: not asked")
        << 0
        << Steps{run(seconds(10), seconds(0)), run(minutes(10), minutes(10)),
                 run(seconds(1), seconds(1))}
        << QStringList{};
    QTest::newRow("idle a minute, paused meanwhile")
        << 60
        << Steps{run(seconds(10), seconds(0)), paused(run(minute, minute)),
                 run(seconds(1), seconds(1))}
        << QStringList{};
    QTest::newRow("asleep inside an idle stretch: one span, nobody used it")
        << 60
        << Steps{run(seconds(10), seconds(0)), run(minutes(2), minutes(2)), sleep(minutes(10)),
                 run(seconds(5), seconds(0))}
        << QStringList{QStringLiteral("idle 725000 ms, +0 to +725000")};
}

void TestAwayWatch::readings()
{
    QFETCH(int, idleAfterSeconds);
    QFETCH(Steps, steps);
    QFETCH(QStringList, waiting);

    AwayWatch watch;
    if (idleAfterSeconds > 0)
        watch.setIdleThreshold(seconds(idleAfterSeconds));
    ClockReading now;
    now.wall = Moment{sys_days{year{2024} / March / 4} + hours(9) + minutes(12)};
    now.boot = hours(3);
    now.monotonic = hours(3);
    watch.read(now, true);
    Moment first{};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        now.wall += step.ran + step.slept;
        now.boot += step.ran + step.slept;
        now.monotonic += step.ran;
        watch.read(now, step.counting, step.idle);
        if (i == 0)
            first = now.wall;
    }
    QStringList told;
    const std::vector<AwayKind> kinds = watch.waitingKinds();
    QCOMPARE(kinds.size(), watch.waiting().size());
    for (std::size_t i = 0; i < kinds.size(); ++i)
        told << shown(watch.waiting()[i], kinds[i], first);
    QCOMPARE(told, waiting);
}

QTEST_GUILESS_MAIN(TestAwayWatch)
#include "tst_awaywatch.moc"
