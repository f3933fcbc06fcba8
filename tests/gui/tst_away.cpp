// Times away from the computer on a real main window with clocks that move only when the test
// says so: the machine asleep, or nobody using it, while a session runs. Each is asked about
// once, the answer goes into the paused time, and a question that waits survives the program.

#include "formfixture.h"
#include "joblog/logformat.h"
#include "recovery/record.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

using namespace std::chrono;
using tavrino::AwayAnswer;
using tavrino::Span;
using tavrino::recovery::Record;
using tavrino::test::FormFixture;

namespace {

QByteArray header(const QString& path)
{
    return QByteArray::fromStdString(
        tavrino::joblog::headerLines(QFile::encodeName(path).toStdString()));
}

QByteArray block(const QString& start, const QString& stop, const QString& paused, int hours,
                 int minutes)
{
    return QByteArray::fromStdString(tavrino::joblog::sessionBlock({start.toStdString(),
                                                                    stop.toStdString(),
                                                                    paused.toStdString(),
                                                                    hours,
                                                                    minutes,
                                                                    {hours, minutes}}));
}

QString asked(const QString& body)
{
    return QStringLiteral("While the session was running, ") + body +
           QStringLiteral(". Count that time as paused, or keep it as work?");
}
QString asleep(const char* from, const char* to, const char* length)
{
    return QStringLiteral("the computer was asleep from %1 to %2, for %3")
        .arg(QLatin1String(from), QLatin1String(to), QLatin1String(length));
}
QString idle(const char* from, const char* to, const char* length)
{
    return QStringLiteral("nobody used the computer from %1 to %2, for %3")
        .arg(QLatin1String(from), QLatin1String(to), QLatin1String(length));
}

// "1h37m58s", "59s", "10m".
milliseconds duration(const QString& text)
{
    milliseconds total{0};
    qint64 number = 0;
    for (const QChar c : text) {
        if (c.isDigit()) {
            number = number * 10 + c.digitValue();
            continue;
        }
        total += c == u'h' ? hours(number) : c == u'm' ? minutes(number) : seconds(number);
        number = 0;
    }
    return total;
}

// Splits a story at the semicolons outside braces.
QStringList steps(const QString& story)
{
    QStringList parts;
    QString current;
    int depth = 0;
    for (const QChar c : story) {
        depth += c == u'{' ? 1 : c == u'}' ? -1 : 0;
        if (c == u';' && depth == 0) {
            parts << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty())
        parts << current.trimmed();
    return parts;
}

QString span(Span length)
{
    return QString::fromStdString(tavrino::SpanText(length, ":"));
}

// Plays a story on the window. Steps: start, pause (the Pause button), stop, "run D" (time
// passes, then a tick), "wait D" (time passes, no tick), "sleep D" (the machine sleeps),
// "tick", "tick-" (a tick, with the events it posts left waiting), "events",
// "=DISPLAY PAUSED" (checks the display and PausedTotal), "idle D" (the input idle time from
// now on), "away{...}" (the steps to play while the next away box is open), "close{...}"
// (asks to close, cancelled, with the steps played while the question is open) and
// "fail{...}" (a stop that fails on a log moved away, with the steps played while the error
// box is open; the log comes back after).
void play(FormFixture& f, const QString& story, const QString& job)
{
    for (const QString& step : steps(story)) {
        const QString inner = step.section(u'{', 1).chopped(step.endsWith(u'}') ? 1 : 0);
        const QString argument = step.section(u' ', 1);
        if (step == QLatin1String("start")) {
            f.click("StartButton");
        } else if (step == QLatin1String("pause")) {
            f.click("PauseButton");
        } else if (step == QLatin1String("stop")) {
            f.click("StopButton");
        } else if (step.startsWith(QLatin1String("run "))) {
            f.seams.advance(duration(argument));
            f.form->SessionTimerTimer();
            QCoreApplication::processEvents();
        } else if (step.startsWith(QLatin1String("wait "))) {
            f.seams.advance(duration(argument));
        } else if (step.startsWith(QLatin1String("sleep "))) {
            f.seams.sleep(duration(argument));
        } else if (step.startsWith(QLatin1String("idle "))) {
            f.seams.idle = duration(argument);
        } else if (step == QLatin1String("tick")) {
            f.form->SessionTimerTimer();
            QCoreApplication::processEvents();
        } else if (step == QLatin1String("tick-")) {
            f.form->SessionTimerTimer();
        } else if (step == QLatin1String("events")) {
            QCoreApplication::processEvents();
        } else if (step.startsWith(u'=')) {
            const QStringList expected = step.mid(1).split(u' ');
            QCOMPARE(f.text("TimeInSessionLabel"), expected.value(0));
            QCOMPARE(span(f.form->clockState().PausedTotal), expected.value(1));
        } else if (step.startsWith(QLatin1String("away{"))) {
            f.seams.whileAway = [&f, inner, job] {
                play(f, inner, job);
            };
        } else if (step.startsWith(QLatin1String("close{"))) {
            f.seams.closeAnswers = {false};
            f.seams.whileCloseQuestion = [&f, inner, job] {
                play(f, inner, job);
            };
            f.form->close();
            f.seams.whileCloseQuestion = nullptr;
            QVERIFY(f.form->isVisible());
        } else if (step.startsWith(QLatin1String("fail{"))) {
            const QString away = job + QStringLiteral(".gone");
            QVERIFY(QFile::rename(job, away));
            f.seams.whileErrorBox = [&f, inner, job] {
                play(f, inner, job);
            };
            f.click("StopButton");
            f.seams.whileErrorBox = nullptr;
            QVERIFY(QFile::rename(away, job));
            QCOMPARE(f.seams.errors, QStringList{QStringLiteral("File not found.")});
            QVERIFY(f.form->clockState().SessionRunning);
        } else {
            QFAIL(qPrintable(QStringLiteral("no such step: ") + step));
        }
    }
}

QList<AwayAnswer> answersOf(const QString& letters)
{
    QList<AwayAnswer> answers;
    for (const QChar c : letters)
        answers << (c == u'P' ? AwayAnswer::CountAsPaused : AwayAnswer::KeepAsWork);
    return answers;
}

Record onlyRecord(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({QStringLiteral("*.record")}, QDir::Files);
    if (names.size() != 1)
        return {};
    const auto parsed = tavrino::recovery::parseRecord(
        FormFixture::read(folder + u'/' + names.first()).toStdString());
    const auto* record = std::get_if<Record>(&parsed);
    return record ? *record : Record{};
}

} // namespace

class TestAway : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stories_data();
    void stories();
    void aQuestionWaitingSurvivesAKill();
    void idlenessOnlyWhenAskedFor();
    void idlenessAskedOnlyWhenItCouldHaveReachedTheThreshold();
    void theDisplayTicksBehindTheBox();
};

void TestAway::stories_data()
{
    QTest::addColumn<QString>("story");
    QTest::addColumn<QString>("answers");    // P: Count as Paused, W: Keep as Work, in turn
    QTest::addColumn<QStringList>("asked");  // each away box's text as it opened
    QTest::addColumn<QStringList>("retold"); // texts an open box was given afterwards
    QTest::addColumn<QString>("shown");      // the final display
    QTest::addColumn<QString>("start");      // the block the stop appends, its times
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("paused");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");

    const QString at0912 = QStringLiteral("March 4, 2024 -- 09:12:05 AM");
    auto on4 = [](const char* time) -> QString {
        return QStringLiteral("March 4, 2024 -- ") + QLatin1String(time);
    };
    const QString oneHour = asked(asleep("09:22:05 AM", "10:22:05 AM", "01:00:00"));

    QTest::newRow("asleep, counted as paused")
        << "start; run 10m; sleep 1h37m58s; tick; =00:10:00 01:37:58; run 5m; stop"
        << "P" << QStringList{asked(asleep("09:22:05 AM", "11:00:03 AM", "01:37:58"))}
        << QStringList{} << "00:15:00" << at0912 << on4("11:05:03 AM") << "01:37:58" << 0 << 15;
    QTest::newRow("asleep, kept as work")
        << "start; run 10m; sleep 1h37m58s; tick; =01:47:58 00:00:00; run 5m; stop"
        << "W" << QStringList{asked(asleep("09:22:05 AM", "11:00:03 AM", "01:37:58"))}
        << QStringList{} << "01:52:58" << at0912 << on4("11:05:03 AM") << "00:00:00" << 1 << 52;
    QTest::newRow("asleep while paused: the pause holds it")
        << "start; run 10m; pause; sleep 1h; tick; pause; run 5m; stop"
        << "" << QStringList{} << QStringList{} << "00:15:00" << at0912 << on4("10:27:05 AM")
        << "01:00:00" << 0 << 15;
    QTest::newRow("asleep 59 s: counted as the clock ran")
        << "start; run 10m; sleep 59s; tick; run 5m; stop"
        << "" << QStringList{} << QStringList{} << "00:15:59" << at0912 << on4("09:28:04 AM")
        << "00:00:00" << 0 << 15;
    QTest::newRow("asleep before the start")
        << "tick; sleep 2h; tick; start; run 10m; stop"
        << "" << QStringList{} << QStringList{} << "00:10:00" << on4("11:12:05 AM")
        << on4("11:22:05 AM") << "00:00:00" << 0 << 10;
    QTest::newRow("asleep just before a pause began")
        << "start; run 10m; sleep 1h; pause; events; =00:10:00 01:00:00; run 20m; pause; "
           "run 5m; stop"
        << "P" << QStringList{oneHour} << QStringList{} << "00:15:00" << at0912
        << on4("10:47:05 AM") << "01:20:00" << 0 << 15;
    QTest::newRow("asleep just before the stop")
        << "start; run 10m; sleep 1h; stop"
        << "P" << QStringList{oneHour} << QStringList{} << "00:10:00" << at0912
        << on4("10:22:05 AM") << "01:00:00" << 0 << 10;
    QTest::newRow("two sleeps before the box opened")
        << "start; run 10m; sleep 1h; tick-; wait 5m; tick-; sleep 30m; tick; "
           "=00:15:00 01:30:00; "
           "run 5m; stop"
        << "P"
        << QStringList{asked(asleep("09:22:05 AM", "10:22:05 AM", "01:00:00") + u"; then " +
                             asleep("10:27:05 AM", "10:57:05 AM", "00:30:00") +
                             u": 01:30:00 in all")}
        << QStringList{} << "00:20:00" << at0912 << on4("11:02:05 AM") << "01:30:00" << 0 << 20;
    QTest::newRow("a second sleep while the box is open")
        << "start; run 10m; sleep 1h; away{run 5m; sleep 30m; tick; =01:45:00 00:00:00}; tick; "
           "=00:15:00 01:30:00; run 5m; stop"
        << "P" << QStringList{oneHour}
        << QStringList{asked(asleep("09:22:05 AM", "10:22:05 AM", "01:00:00") + u"; then " +
                             asleep("10:27:05 AM", "10:57:05 AM", "00:30:00") +
                             u": 01:30:00 in all")}
        << "00:20:00" << at0912 << on4("11:02:05 AM") << "01:30:00" << 0 << 20;
    QTest::newRow("kept as work, then asleep again")
        << "start; run 10m; sleep 1h; tick; run 5m; sleep 2h; tick; =01:15:00 02:00:00; stop"
        << "WP" << QStringList{oneHour, asked(asleep("10:27:05 AM", "12:27:05 PM", "02:00:00"))}
        << QStringList{} << "01:15:00" << at0912 << on4("12:27:05 PM") << "02:00:00" << 1 << 15;
    QTest::newRow("asleep while the close question is open")
        << "start; run 10m; close{sleep 1h; tick}; =00:10:00 01:00:00; run 5m; stop"
        << "P" << QStringList{oneHour} << QStringList{} << "00:15:00" << at0912
        << on4("10:27:05 AM") << "01:00:00" << 0 << 15;
    QTest::newRow("asleep while the error box is open")
        << "start; run 10m; fail{sleep 1h; tick}; =00:10:00 01:00:00; run 5m; stop"
        << "P" << QStringList{oneHour} << QStringList{} << "00:15:00" << at0912
        << on4("10:27:05 AM") << "01:00:00" << 0 << 15;
    QTest::newRow("idle, asked for: from the last input to the return")
        << "idle 0s; start; run 10m; idle 6m; run 6m; idle 10m; run 4m; idle 2s; run 3s; "
           "=00:10:02 00:10:01; run 5m; stop"
        << "P" << QStringList{asked(idle("09:22:05 AM", "09:32:06 AM", "00:10:01"))}
        << QStringList{} << "00:15:02" << at0912 << on4("09:37:08 AM") << "00:10:01" << 0 << 15;
    QTest::newRow("asleep in an idle stretch: one time away")
        << "idle 0s; start; run 10m; idle 6m; run 6m; sleep 1h; idle 1s; run 1s; "
           "=00:10:01 01:06:00; run 5m; stop"
        << "P" << QStringList{asked(idle("09:22:05 AM", "10:28:05 AM", "01:06:00"))}
        << QStringList{} << "00:15:01" << at0912 << on4("10:33:06 AM") << "01:06:00" << 0 << 15;
}

void TestAway::stories()
{
    QFETCH(QString, story);
    QFETCH(QString, answers);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, retold);
    QFETCH(QString, shown);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, paused);
    QFETCH(int, hours);
    QFETCH(int, minutes);

    FormFixture f;
    const QString job = f.path(QStringLiteral("away.job"));
    f.pick(job);
    if (story.contains(QLatin1String("idle "))) {
        QString whyNot;
        QVERIFY(f.seams.watchInputIdleness(std::chrono::minutes(5), whyNot));
        f.form->setAwayAfter(std::chrono::minutes(5));
    }
    for (const AwayAnswer answer : answersOf(answers))
        f.seams.awayAnswers.push_back(answer);
    play(f, story, job);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(f.seams.awayQuestions, asked);
    QCOMPARE(f.seams.awayRetold, retold);
    QVERIFY(f.seams.awayAnswers.empty());
    QCOMPARE(f.text("TimeInSessionLabel"), shown);
    QVERIFY(!f.form->clockState().JobOpen);
    QCOMPARE(FormFixture::read(job), header(job) + block(start, stop, paused, hours, minutes));
}

// The program is killed while the question waits: the record holds the time away and not as
// time worked; the next start brings the session back paused and asks the same question.
void TestAway::aQuestionWaitingSurvivesAKill()
{
    QTemporaryDir state;
    QTemporaryDir jobs;
    const QString job = QDir(jobs.path()).canonicalPath() + QStringLiteral("/killed.job");
    const QString question = asked(asleep("09:22:05 AM", "10:59:10 AM", "01:37:05"));
    // The record keeps whether the machine slept: the same question comes again.
    const QString askedAgain = question;
    {
        FormFixture f(state.path());
        f.pick(job);
        f.click("StartButton");
        f.seams.advance(minutes(10));
        f.form->SessionTimerTimer();
        f.seams.sleep(hours(1) + minutes(37) + seconds(5));
        f.form->SessionTimerTimer();
        QCoreApplication::processEvents(); // the box opens, and no answer comes
        QCOMPARE(f.seams.awayQuestions, QStringList{question});
        const Record record = onlyRecord(state.path());
        QCOMPARE(record.worked, minutes(10));
        QCOMPARE(record.away.size(), size_t(1));
        QCOMPARE(record.away.front().length, hours(1) + minutes(37) + seconds(5));
        QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:47:05"));
        f.seams.advance(minutes(2)); // the display goes on; the record never counts the sleep
        f.form->SessionTimerTimer();
        f.form->SessionTimerTimer();
        QCOMPARE(f.text("TimeInSessionLabel"), QStringLiteral("01:49:05"));
        QCOMPARE(onlyRecord(state.path()).worked, minutes(12));
    } // killed: the window goes without ending the session, and its record stays

    FormFixture next(state.path());
    next.seams.clock = tavrino::test::someMorning() + hours(3); // 12:12:05 PM
    next.seams.boot = hours(50);
    next.seams.mono = hours(20);
    next.seams.awayAnswers = {AwayAnswer::CountAsPaused};
    next.form->restoreSession();
    QCOMPARE(next.seams.informations.size(), 1);
    QCOMPARE(next.seams.awayQuestions, QStringList{askedAgain});
    QVERIFY(next.form->clockState().SessionPaused);
    QCOMPARE(next.text("TimeInSessionLabel"), QStringLiteral("00:12:00"));
    QVERIFY(onlyRecord(state.path()).away.empty());
    next.seams.advance(minutes(1));
    next.click("StopButton");
    // Worked: the twelve minutes around the sleep. Paused: the rest of the time to the stop.
    QCOMPARE(FormFixture::read(job),
             header(job) + block(QStringLiteral("March 4, 2024 -- 09:12:05 AM"),
                                 QStringLiteral("March 4, 2024 -- 12:13:05 PM"),
                                 QStringLiteral("02:49:00"), 0, 12));
}

// Without a threshold the idle time is never read; with one, it is read once a tick while the
// session runs, and not while it is paused.
void TestAway::idlenessOnlyWhenAskedFor()
{
    for (const bool asked : {false, true}) {
        FormFixture f;
        f.pick(f.path(QStringLiteral("idle.job")));
        QString whyNot;
        QVERIFY(f.seams.watchInputIdleness(std::chrono::minutes(5), whyNot));
        if (asked)
            f.form->setAwayAfter(minutes(5));
        f.seams.idle = milliseconds(0);
        f.click("StartButton");
        f.seams.advance(minutes(1));
        f.form->SessionTimerTimer();
        f.seams.idle = minutes(30);
        f.seams.advance(minutes(30));
        f.form->SessionTimerTimer();
        f.click("PauseButton");
        const int pollsRunning = f.seams.idlePolls;
        f.form->SessionTimerTimer();
        f.form->SessionTimerTimer();
        QCOMPARE(f.seams.idlePolls, pollsRunning); // paused: not read
        f.seams.idle = milliseconds(0);
        f.click("PauseButton");
        f.seams.advance(seconds(1));
        f.form->SessionTimerTimer();
        QCoreApplication::processEvents();
        QCOMPARE(pollsRunning > 0, asked);
        // The stretch ran into a pause, and the pause holds it: nothing to ask either way.
        QCOMPARE(f.seams.awayQuestions, QStringList{});
        QVERIFY(f.form->awayWaiting().empty());
    }
}

// A session ticks once a second: six minutes of a person at work (input every half minute), seven
// without input, then the return. The desktop is asked for the idle time only when it could have
// reached the threshold since its last answer, yet the stretch and the return are told to the
// second, and the return is seen at the tick it comes.
void TestAway::idlenessAskedOnlyWhenItCouldHaveReachedTheThreshold()
{
    FormFixture f;
    const QString job = f.path(QStringLiteral("asked.job"));
    f.pick(job);
    QString whyNot;
    QVERIFY(f.seams.watchInputIdleness(minutes(5), whyNot));
    f.form->setAwayAfter(minutes(5));
    f.seams.awayAnswers.push_back(AwayAnswer::KeepAsWork);
    f.seams.idle = milliseconds(0);
    f.click("StartButton");
    const int pollsBefore = f.seams.idlePolls;
    int lastInput = 0;
    int pollsAtWork = 0;
    int pollsAway = 0;
    for (int second = 1; second <= 780; ++second) {
        if ((second <= 360 && second % 30 == 0) || second == 780)
            lastInput = second;
        f.seams.advance(seconds(1));
        f.seams.idle = seconds(second - lastInput);
        const int polls = f.seams.idlePolls;
        f.form->SessionTimerTimer();
        QCoreApplication::processEvents();
        (second <= 360 ? pollsAtWork : pollsAway) += f.seams.idlePolls - polls;
        if (second == 780) // the return: asked at that very tick
            QCOMPARE(f.seams.idlePolls - polls, 1);
    }
    QCOMPARE(f.seams.idlePolls - pollsBefore, pollsAtWork + pollsAway);
    // A reading at the start, then one each time five minutes could have gone by without input.
    QVERIFY2(pollsAtWork >= 1 && pollsAtWork <= 3, qPrintable(QString::number(pollsAtWork)));
    // Away from 360 s: asked again when five minutes could have passed, then at every tick of
    // the stretch (660 s to 780 s), to see the return at once.
    QVERIFY2(pollsAway >= 120 && pollsAway <= 125, qPrintable(QString::number(pollsAway)));
    QCOMPARE(f.seams.awayQuestions,
             QStringList{asked(idle("09:18:05 AM", "09:25:05 AM", "00:07:00"))});
}

// The question found by a tick of the real timer waits in a loop of its own, as a person's box
// does; the timer's ticks go on reaching the window meanwhile.
void TestAway::theDisplayTicksBehindTheBox()
{
    struct CountingSeams : tavrino::test::ScriptedSeams {
        int readings = 0;
        int readingsWhileOpen = -1;
        Span monotonic() override
        {
            ++readings;
            return ScriptedSeams::monotonic();
        }
        std::optional<AwayAnswer> askAway(QWidget*, tavrino::AwayQuestion& question) override
        {
            awayQuestions << question.text;
            const int before = readings;
            QEventLoop loop;
            QTimer::singleShot(2500, &loop, &QEventLoop::quit);
            loop.exec();
            readingsWhileOpen = readings - before;
            return AwayAnswer::KeepAsWork;
        }
    };
    QTemporaryDir dir;
    CountingSeams seams;
    seams.clock = tavrino::test::someMorning();
    seams.stateDir = QFile::encodeName(dir.filePath(QStringLiteral("state"))).toStdString();
    TScreenForm form(seams);
    form.show();
    seams.chooserAnswers.push_back(dir.filePath(QStringLiteral("ticks.job")));
    form.OpenJobClick();
    form.StartButtonClick();
    seams.advance(minutes(3));
    seams.sleep(hours(1));
    QTRY_COMPARE_WITH_TIMEOUT(seams.awayQuestions.size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(seams.readingsWhileOpen >= 0, 5000);
    // Two ticks or so in two and a half seconds; one is enough to tell the box held none up.
    QVERIFY2(seams.readingsWhileOpen >= 1, qPrintable(QString::number(seams.readingsWhileOpen)));
}

QTEST_MAIN(TestAway)
#include "tst_away.moc"
