// The window's session from outside it, in-process: the four commands in each state, as the
// bus and the tray menu give them; the changes told on the session bus (on one of the test's
// own) once each and never with the tick; and tavrino-cli's answers where a box waits or a
// stop cannot write the log.

#include "formfixture.h"
#include "remote/service/busservice.h"
#include "remote/service/sessioncommands.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDialog>
#include <QDir>
#include <QProcess>
#include <QtTest>

using namespace tavrino;
using namespace tavrino::remote;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    int exitCode = -1;
    QString err;
};

// tavrino-cli with `arguments`, while this process's event loop answers the bus.
Outcome cli(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(TAVRINO_CLI), arguments);
    if (!process.waitForStarted(5000))
        return {};
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

// Counts the PropertiesChanged signals that reach a second connection to the bus.
class SignalCounter : public QObject {
    Q_OBJECT
public:
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("counter"));
    int count = 0;
    QStringList states;
    SignalCounter()
    {
        bus.connect(QString(), QStringLiteral("/org/tavrino/Tavrino"),
                    QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(changed(QString, QVariantMap, QStringList)));
    }
public Q_SLOTS:
    void changed(const QString&, const QVariantMap& properties, const QStringList&)
    {
        ++count;
        states << properties.value(QStringLiteral("State")).toString();
    }
};

} // namespace

class TestBusService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandsInEachState_data();
    void commandsInEachState();
    void changesToldOnceAndNotWithTheTick();
    void refusedWhileABoxWaits();
    void stopThatCannotWriteTheLog();
};

void TestBusService::commandsInEachState_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("sentence"); // empty: done
    QTest::addColumn<QString>("after");
    const int start = int(SessionCommand::Start), pause = int(SessionCommand::Pause),
              restart = int(SessionCommand::Restart), stop = int(SessionCommand::Stop);
    const QString noJob = QStringLiteral("No job is picked: pick a job first.");
    const QString noSession = QStringLiteral("No session is running.");
    const struct {
        const char* state;
        int command;
        QString sentence;
        const char* after;
    } rows[] = {
        {"none", start, noJob, "none"},
        {"none", pause, noJob, "none"},
        {"none", restart, noJob, "none"},
        {"none", stop, noJob, "none"},
        {"picked", start, {}, "running"},
        {"picked", pause, noSession, "picked"},
        {"picked", restart, noSession, "picked"},
        {"picked", stop, noSession, "picked"},
        {"running", start, QStringLiteral("A session is already running."), "running"},
        {"running", pause, {}, "paused"},
        {"running", restart, QStringLiteral("The session is not paused."), "running"},
        {"running", stop, {}, "none"},
        {"paused", start, QStringLiteral("A session is already running."), "paused"},
        {"paused", pause, QStringLiteral("The session is already paused."), "paused"},
        {"paused", restart, {}, "running"},
        {"paused", stop, {}, "none"},
    };
    const char* names[] = {"Start", "Pause", "Restart", "Stop"};
    for (const auto& row : rows)
        QTest::addRow("%s: %s", row.state, names[row.command])
            << QString::fromLatin1(row.state) << row.command << row.sentence
            << QString::fromLatin1(row.after);
}

// Each command does what the button does, through its handler, or is refused with the
// sentence and leaves the window as it was: its captions and the log.
void TestBusService::commandsInEachState()
{
    QFETCH(QString, state);
    QFETCH(int, command);
    QFETCH(QString, sentence);
    QFETCH(QString, after);
    test::FormFixture f;
    const QString log = f.path(QStringLiteral("job.job"));
    if (state != QLatin1String("none"))
        f.pick(log);
    if (state == QLatin1String("running") || state == QLatin1String("paused")) {
        f.click("StartButton");
        f.seams.advance(90s);
    }
    if (state == QLatin1String("paused"))
        f.click("PauseButton");
    QCOMPARE(QString::fromLatin1(stateWord(*f.form)), state);
    f.seams.advance(30s);
    const QStringList captions{f.text("StartButton"), f.text("PauseButton"), f.text("StopButton")};
    const QByteArray logBefore = test::FormFixture::read(log);

    const CommandOutcome outcome = runCommand(*f.form, static_cast<SessionCommand>(command));
    QCOMPARE(outcome.sentence, sentence);
    QCOMPARE(outcome.done(), sentence.isEmpty());
    QCOMPARE(QString::fromLatin1(stateWord(*f.form)), after);
    if (!sentence.isEmpty()) {
        QCOMPARE(outcome.refusal, Refusal::NotNow);
        QCOMPARE((QStringList{f.text("StartButton"), f.text("PauseButton"), f.text("StopButton")}),
                 captions);
        QCOMPARE(test::FormFixture::read(log), logBefore);
    }
    // Recorded as the button records it: 90 s before the pause, and 30 s more while running.
    if (command == int(SessionCommand::Stop) && sentence.isEmpty()) {
        const QByteArray line = QByteArray("Time this session:     0 hours,    ") +
                                (state == QLatin1String("paused") ? "01" : "02") + " minutes";
        QVERIFY2(test::FormFixture::read(log).contains(line),
                 test::FormFixture::read(log).constData());
    }
    QVERIFY(f.seams.errors.isEmpty());
}

// Every change of state or job is told once, with every property; the tick tells nothing,
// nor does a command that was refused.
void TestBusService::changesToldOnceAndNotWithTheTick()
{
    test::FormFixture f;
    BusService service(*f.form, f.seams);
    QString whyNot;
    QVERIFY2(service.registerOnSessionBus(whyNot), qPrintable(whyNot));
    SignalCounter counter;
    QVERIFY(counter.bus.isConnected());
    const auto settle = [] {
        QTest::qWait(200);
    };

    f.pick(f.path(QStringLiteral("told.job")));
    settle();
    f.click("StartButton");
    settle();
    QCOMPARE(counter.states, (QStringList{QStringLiteral("picked"), QStringLiteral("running")}));
    for (int second = 0; second < 5; ++second) {
        f.seams.advance(1s);
        f.form->SessionTimerTimer();
    }
    runCommand(*f.form, SessionCommand::Start); // refused
    settle();
    QCOMPARE(counter.count, 2);
    QCOMPARE(service.workedMilliseconds(), 5000);

    f.click("PauseButton");
    settle();
    QCOMPARE(counter.states.last(), QStringLiteral("paused"));
    f.seams.advance(7s);
    QCOMPARE(service.pausedMilliseconds(), 7000);
    QCOMPARE(service.workedMilliseconds(), 5000);
    f.click("StopButton"); // under a minute: not recorded, the job closed
    settle();
    QCOMPARE(counter.states, (QStringList{QStringLiteral("picked"), QStringLiteral("running"),
                                          QStringLiteral("paused"), QStringLiteral("none")}));
    QCOMPARE(service.job(), QString());
}

// While one of the program's boxes waits for an answer, the buttons cannot be pressed: the
// command line is told so, and the session is left alone.
void TestBusService::refusedWhileABoxWaits()
{
    test::FormFixture f;
    BusService service(*f.form, f.seams);
    QString whyNot;
    QVERIFY2(service.registerOnSessionBus(whyNot), qPrintable(whyNot));
    f.pick(f.path(QStringLiteral("box.job")));
    QDialog box(f.form.get());
    box.setModal(true);
    box.show();
    QVERIFY(QApplication::activeModalWidget() == &box);
    const Outcome refused = cli({QStringLiteral("start")});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.err, QStringLiteral("tavrino-cli: start: Tavrino is waiting for an answer "
                                         "in one of its windows.\n"));
    QCOMPARE(service.state(), QStringLiteral("picked"));
    box.hide();
    const Outcome started = cli({QStringLiteral("start")});
    QCOMPARE(started.err, QString());
    QCOMPARE(started.exitCode, 0);
    QCOMPARE(service.state(), QStringLiteral("running"));
}

// A stop that cannot write the log keeps the session, as the button's does, and says so to the
// command line, which exits 1; the window's own box tells why.
void TestBusService::stopThatCannotWriteTheLog()
{
    test::FormFixture f;
    BusService service(*f.form, f.seams);
    QString whyNot;
    QVERIFY2(service.registerOnSessionBus(whyNot), qPrintable(whyNot));
    const QString log = f.path(QStringLiteral("gone.job"));
    f.pick(log);
    f.click("StartButton");
    f.seams.advance(5min);
    // The log's place taken by a folder: it cannot be opened for the stop.
    QVERIFY(QFile::remove(log));
    QVERIFY(QDir().mkdir(log));
    const Outcome stopped = cli({QStringLiteral("stop")});
    QCOMPARE(stopped.exitCode, 1);
    QCOMPARE(stopped.err, QStringLiteral("tavrino-cli: stop: The session was not stopped: the "
                                         "window says why.\n"));
    QCOMPARE(service.state(), QStringLiteral("running"));
    QCOMPARE(f.seams.errors.size(), 1);
    QCOMPARE(f.text("StopButton"), QStringLiteral("Stop Session"));
}

QTEST_MAIN(TestBusService)
#include "tst_busservice.moc"
