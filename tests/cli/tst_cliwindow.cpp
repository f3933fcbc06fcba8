// tavrino-cli add beside the window: the block it appends is the very block the window's stop
// writes for the same moments, and adds in other processes racing a stop on the same log
// leave every block once with exact totals.

#include "clirun.h"
#include "formfixture.h"

#include <QProcess>
#include <QtTest>
#include <ctime>

using namespace std::chrono;
using tavrino::Moment;
using tavrino::test::FormFixture;

namespace {

// The local wall time of a moment in the current time zone, as add takes it.
QString localText(Moment moment)
{
    const auto time = static_cast<std::time_t>(floor<seconds>(moment).time_since_epoch().count());
    std::tm local{};
    localtime_r(&time, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return QString::fromLatin1(text);
}

QString pausedText(seconds paused)
{
    return QStringLiteral("%1:%2:%3")
        .arg(paused.count() / 3600)
        .arg(paused.count() / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(paused.count() % 60, 2, 10, QLatin1Char('0'));
}

Moment at(int y, unsigned m, unsigned d, int hh, int mm, int ss)
{
    return Moment{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

QByteArray priorLog(int totalHours, int totalMinutes)
{
    using tavrino::test::block;
    using tavrino::test::header;
    return header() + block("March 1, 2024 -- 09:00:00 AM", "March 1, 2024 -- 07:45:00 PM",
                            "00:00:00", totalHours, totalMinutes, totalHours, totalMinutes);
}

} // namespace

class TestCliWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { tavrino::test::useZoneAndLocale("UTC", "C.UTF-8"); }
    void sameBytesAsTheStop_data();
    void sameBytesAsTheStop();
    void addsRaceAStop();
    void editsRefusedWhileTimed();
    void addBesideARunningSession_data();
    void addBesideARunningSession();
};

void TestCliWindow::sameBytesAsTheStop_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("prior"); // empty: the pick makes a new log
    QTest::addColumn<Moment>("start");
    QTest::addColumn<int>("runSeconds");
    QTest::addColumn<int>("pauseSeconds");
    QTest::addColumn<int>("againSeconds");

    QTest::newRow("a new log") << QByteArray("UTC") << QByteArray() << at(2024, 3, 4, 9, 12, 5)
                               << 3905 << 0 << 0;
    QTest::newRow("paused, seconds dropped")
        << QByteArray("UTC") << priorLog(3, 5) << at(2024, 3, 5, 9, 0, 0) << 7200 << 1214 << 3659;
    QTest::newRow("across midnight")
        << QByteArray("UTC") << priorLog(3, 5) << at(2024, 3, 4, 23, 30, 0) << 6300 << 0 << 0;
    QTest::newRow("a pause of more than a day")
        << QByteArray("UTC") << priorLog(3, 5) << at(2024, 3, 4, 8, 0, 0) << 1800 << 93600 << 600;
    QTest::newRow("a Ctrl-Z that an old editor left at the end")
        << QByteArray("UTC") << priorLog(3, 5) + "\x1a" << at(2024, 3, 6, 8, 0, 0) << 3600 << 0
        << 0;
    QTest::newRow("minutes carried into the hours")
        << QByteArray("UTC") << priorLog(10, 45) << at(2024, 3, 6, 8, 0, 0) << 5400 << 0 << 0;
    QTest::newRow("summer time in Berlin") << QByteArray("Europe/Berlin") << priorLog(3, 5)
                                           << at(2024, 7, 1, 8, 0, 0) << 3600 << 0 << 0;
    QTest::newRow("over the spring change in Berlin")
        << QByteArray("Europe/Berlin") << priorLog(3, 5) << at(2024, 3, 31, 0, 30, 0) << 3600 << 600
        << 3600;
}

void TestCliWindow::sameBytesAsTheStop()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, prior);
    QFETCH(Moment, start);
    QFETCH(int, runSeconds);
    QFETCH(int, pauseSeconds);
    QFETCH(int, againSeconds);
    QVERIFY(tavrino::test::useZoneAndLocale(zone, "C.UTF-8"));

    FormFixture f;
    const QString windowLog = f.path(QStringLiteral("window.job"));
    const QString cliLog = f.path(QStringLiteral("cli.job"));
    if (!prior.isEmpty())
        QVERIFY(FormFixture::write(windowLog, prior));
    f.seams.clock = start;
    f.pick(windowLog);
    QVERIFY(FormFixture::write(cliLog, FormFixture::read(windowLog)));

    f.click("StartButton");
    f.seams.advance(seconds(runSeconds));
    if (pauseSeconds > 0) {
        f.click("PauseButton");
        f.seams.advance(seconds(pauseSeconds));
        f.click("PauseButton");
        f.seams.advance(seconds(againSeconds));
    }
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    const QByteArray written = FormFixture::read(windowLog);
    QVERIFY(written.size() > FormFixture::read(cliLog).size());

    QStringList arguments{QStringLiteral("add"),     cliLog,
                          QStringLiteral("--start"), localText(start),
                          QStringLiteral("--stop"),  localText(f.seams.clock)};
    if (pauseSeconds > 0)
        arguments << QStringLiteral("--paused") << pausedText(seconds(pauseSeconds));
    const auto run = tavrino::test::runCli(arguments);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(FormFixture::read(cliLog), written);
}

// Two adds in processes of their own and the window's stop on one log, several times over:
// each block stands once and every total is the one before plus its session.
void TestCliWindow::addsRaceAStop()
{
    FormFixture f;
    for (int round = 0; round < 8; ++round) {
        const QString log = f.path(QStringLiteral("race-%1.job").arg(round));
        QVERIFY(FormFixture::write(log, priorLog(10, 45)));
        f.seams.clock = at(2024, 3, 4, 9, 0, 0);
        f.pick(log);
        f.click("StartButton");
        f.seams.advance(minutes(50));

        QList<QProcess*> adds;
        for (const char* day : {"2024-03-05", "2024-03-06"}) {
            auto* add = new QProcess(this);
            add->start(QStringLiteral(TAVRINO_CLI),
                       {QStringLiteral("add"), log, QStringLiteral("--start"),
                        QLatin1String(day) + QStringLiteral(" 09:00"), QStringLiteral("--stop"),
                        QLatin1String(day) + QStringLiteral(" 09:50")});
            adds << add;
        }
        // Every other round the adds finish first, so that the stop finds the log grown since
        // its pick; in the others they race it.
        if (round % 2 == 1) {
            for (QProcess* add : adds)
                QVERIFY(add->waitForFinished(30000));
        }
        f.click("StopButton");
        QVERIFY(f.seams.errors.isEmpty());
        for (QProcess* add : adds) {
            QVERIFY(add->state() == QProcess::NotRunning || add->waitForFinished(30000));
            QVERIFY2(add->exitStatus() == QProcess::NormalExit && add->exitCode() == 0,
                     add->readAllStandardError().constData());
            delete add;
        }

        const QByteArray bytes = FormFixture::read(log);
        for (const char* start : {"Start Time: March 4, 2024 -- 09:00:00 AM\r\n",
                                  "Start Time: March 5, 2024 -- 09:00:00 AM\r\n",
                                  "Start Time: March 6, 2024 -- 09:00:00 AM\r\n"})
            QCOMPARE(bytes.count(start), 1);
        const auto checked = tavrino::test::runCli({QStringLiteral("check"), log});
        QVERIFY2(checked.status == 0, checked.out.constData());
        QVERIFY(bytes.endsWith("Total job time:       13 hours,    15 minutes\r\n"));
    }
}

// While a window times a session on the job, running or paused, fix and remove leave the log
// and its backup as they are and say why; once it has stopped, fix goes ahead.
void TestCliWindow::editsRefusedWhileTimed()
{
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    FormFixture f(state.filePath(QStringLiteral("tavrino")));
    const QString log = f.path(QStringLiteral("timed.job"));
    // The total of its only session typed wrong: a fix would change it.
    QByteArray wrong = priorLog(10, 45);
    wrong.replace("Total job time:       10 hours,    45 minutes",
                  "Total job time:       11 hours,    45 minutes");
    QVERIFY(FormFixture::write(log, wrong));
    f.seams.clock = at(2024, 3, 4, 9, 0, 0);
    f.pick(log);
    f.click("StartButton");
    f.seams.advance(minutes(50));

    const QList<QStringList> edits{
        {QStringLiteral("fix"), log},
        {QStringLiteral("remove"), log, QStringLiteral("--session"), QStringLiteral("1")}};
    for (const bool paused : {false, true}) {
        if (paused)
            f.click("PauseButton");
        for (const QStringList& edit : edits) {
            const auto run = tavrino::test::runCli(edit);
            QCOMPARE(run.status, 1);
            const QByteArray why =
                QByteArray("a copy of Tavrino is timing a session on this log (") +
                (paused ? "paused, " : "") + "started 2024-03-04 09:00:00); stop it first";
            QVERIFY2(run.err.contains(why), run.err.constData());
            QCOMPARE(FormFixture::read(log), wrong);
            QVERIFY(!QFile::exists(log + QLatin1Char('~')));
        }
    }
    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    // The stop added its 50 minutes to the wrong total; the fix chains them on the right one.
    const QByteArray stopped = FormFixture::read(log);
    QVERIFY(stopped.endsWith("Total job time:       12 hours,    35 minutes\r\n"));
    const auto fixed = tavrino::test::runCli({QStringLiteral("fix"), log});
    QVERIFY2(fixed.status == 0, fixed.err.constData());
    QVERIFY(FormFixture::read(log).endsWith("Total job time:       11 hours,    35 minutes\r\n"));
    QCOMPARE(FormFixture::read(log + QLatin1Char('~')), stopped);
}

void TestCliWindow::addBesideARunningSession_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("otherLog"); // the add goes to another job's log
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QByteArray>("refusal"); // empty: the add is recorded

    const QString inside[2] = {QStringLiteral("2024-03-04 17:00"),
                               QStringLiteral("2024-03-04 17:30")};
    QTest::newRow("inside the running session")
        << false << false << inside[0] << inside[1]
        << QByteArray("a running copy of Tavrino is timing a session on this log since "
                      "2024-03-04 16:56:00, which the session to add would overlap");
    QTest::newRow("inside the paused session")
        << true << false << inside[0] << inside[1]
        << QByteArray("since 2024-03-04 16:56:00 (paused now), which the session to add would "
                      "overlap");
    QTest::newRow("ending after the start: still to be recorded")
        << false << false << QStringLiteral("2024-03-04 16:00")
        << QStringLiteral("2024-03-04 16:57")
        << QByteArray("is timing a session on this log since 2024-03-04 16:56:00");
    QTest::newRow("ending before the session began")
        << false << false << QStringLiteral("2024-03-04 15:00")
        << QStringLiteral("2024-03-04 16:56") << QByteArray();
    QTest::newRow("another job's log") << false << true << inside[0] << inside[1] << QByteArray();
}

// The window times a session since 16:56; an add of time it will record when it stops is
// refused with the log untouched, and the stop still records its session on the right total.
void TestCliWindow::addBesideARunningSession()
{
    QFETCH(bool, paused);
    QFETCH(bool, otherLog);
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QByteArray, refusal);

    // The folder where the command looks for the records of running copies.
    const QByteArray state = qgetenv("XDG_STATE_HOME");
    QVERIFY(!state.isEmpty());
    FormFixture f(QFile::decodeName(state) + QStringLiteral("/tavrino"));
    const QString windowLog = f.path(QStringLiteral("timed.job"));
    const QString otherJob = f.path(QStringLiteral("other.job"));
    QVERIFY(FormFixture::write(windowLog, priorLog(10, 45)));
    QVERIFY(FormFixture::write(otherJob, priorLog(10, 45)));
    f.seams.clock = at(2024, 3, 4, 16, 56, 0);
    f.pick(windowLog);
    f.click("StartButton");
    f.seams.advance(minutes(50));
    if (paused)
        f.click("PauseButton");
    const QString addedTo = otherLog ? otherJob : windowLog;
    const QByteArray before = FormFixture::read(addedTo);

    const auto run =
        tavrino::test::runCli({QStringLiteral("add"), addedTo, QStringLiteral("--start"), start,
                               QStringLiteral("--stop"), stop});
    if (refusal.isEmpty()) {
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY(FormFixture::read(addedTo).size() > before.size());
    } else {
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(refusal), run.err.constData());
        QVERIFY(run.err.contains(QFile::encodeName(addedTo)));
        QCOMPARE(FormFixture::read(addedTo), before);
    }

    f.click("StopButton");
    QVERIFY(f.seams.errors.isEmpty());
    const auto checked = tavrino::test::runCli({QStringLiteral("check"), windowLog});
    QVERIFY2(checked.status == 0, checked.out.constData());
}

QTEST_MAIN(TestCliWindow)
#include "tst_cliwindow.moc"
