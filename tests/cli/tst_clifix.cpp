// tavrino-cli's commands that undo mistakes: fix chains a log's totals again and remove takes a
// session out, each writing every other byte as it was and keeping the old log as LOG~; add's
// refusal of a session after now; the date words of --from and --to against fixed clocks; the
// text report for people.

#include "cli/datewords.h"
#include "cli/report/formats.h"
#include "clirun.h"
#include "joblog/logfile.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

using namespace tavrino;
using namespace tavrino::test;

namespace {

class CliRoot : public QTemporaryDir {
public:
    CliRoot() { QDir::setCurrent(path()); }
    ~CliRoot() { QDir::setCurrent(QDir::tempPath()); }
};

// Three sessions: 3:00, 8:00 and 1:21, which make 12:21.
QByteArray first(int totalHours = 3, int totalMinutes = 0)
{
    return block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 12:00:00 PM", "00:00:00", 3, 0,
                 totalHours, totalMinutes);
}
QByteArray second(int totalHours = 11, int totalMinutes = 0)
{
    return block("March 5, 2024 -- 09:00:00 AM", "March 5, 2024 -- 05:00:00 PM", "00:00:00", 8, 0,
                 totalHours, totalMinutes);
}
QByteArray third(int totalHours = 12, int totalMinutes = 21)
{
    return block("March 6, 2024 -- 09:00:00 AM", "March 6, 2024 -- 10:21:00 AM", "00:00:00", 1, 21,
                 totalHours, totalMinutes);
}
QByteArray threeSessions()
{
    return header() + first() + second() + third();
}

QByteArray replaced(QByteArray bytes, const QByteArray& from, const QByteArray& to)
{
    Q_ASSERT(bytes.contains(from));
    return bytes.replace(from, to);
}

// The lines "PATH:LINE: ..." of the output, by their line numbers.
QList<int> linesNamed(const QByteArray& out)
{
    QList<int> lines;
    const QRegularExpression named(QStringLiteral("^a\\.job:(\\d+): "),
                                   QRegularExpression::MultilineOption);
    for (auto it = named.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        lines << it.next().captured(1).toInt();
    return lines;
}

qint64 utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toSecsSinceEpoch();
}

} // namespace

class TestCliFix : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { qputenv("XDG_STATE_HOME", state.path().toUtf8()); }
    void cleanup() { useZoneAndLocale("UTC", "C.UTF-8"); }

    void fix_data();
    void fix();
    void anAddThatWaitedGoesIntoTheNewLog();
    void removeThenAddGivesTheBytesBack();
    void removeTakesOneOut_data();
    void removeTakesOneOut();
    void refusals_data();
    void refusals();
    void addAfterNow();
    void dateWords_data();
    void dateWords();
    void reportDateWords();
    void textReportNames_data();
    void textReportNames();
    void sessionsByStartInEveryFormat();
    void manySessionsOutOfOrder();
    void textColumnsPastAMillionHours();
    void versionOption();

private:
    QTemporaryDir state;
};

void TestCliFix::fix_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("fixed"); // empty: the log stays as it is, with no backup
    QTest::addColumn<QList<int>>("changed");

    const QByteArray right = threeSessions();
    // A block deleted in an editor: the last total is now too large by its 8 hours.
    QTest::newRow("a deleted block") << header() + first() + third() << QStringList{}
                                     << header() + first() + third(4, 21) << QList<int>{15};
    // The second session shortened by an hour, its paused line and session line both edited,
    // so that they agree with its stamps: both totals from it on are an hour too large.
    const QByteArray shortened =
        replaced(right, "00:00:00\r\n                    Time this session:     8 hours",
                 "01:00:00\r\n                    Time this session:     7 hours");
    QTest::newRow("an edited session line")
        << shortened << QStringList{}
        << replaced(replaced(shortened, "Total job time:       11 hours,     0 minutes",
                             "Total job time:       10 hours,     0 minutes"),
                    "Total job time:       12 hours,    21 minutes",
                    "Total job time:       11 hours,    21 minutes")
        << QList<int>{15, 21};
    // The session line alone edited: it disagrees with its stamps, and only a user who says
    // the session lines are right gets the totals chained from them.
    const QByteArray sessionOnly =
        replaced(right, "Time this session:     8 hours", "Time this session:     7 hours");
    QTest::newRow("a session line that disagrees, trusted")
        << sessionOnly << QStringList{"--trust-sessions"}
        << replaced(replaced(sessionOnly, "Total job time:       11 hours,     0 minutes",
                             "Total job time:       10 hours,     0 minutes"),
                    "Total job time:       12 hours,    21 minutes",
                    "Total job time:       11 hours,    21 minutes")
        << QList<int>{15, 21};
    // Retyped by hand with the right value in the wrong columns, and with a wrong value.
    QTest::newRow("a total line typed in other columns")
        << replaced(right, "Total job time:       12 hours,    21 minutes",
                    "Total job time: 12 hours, 21 minutes")
        << QStringList{} << right << QList<int>{21};
    QTest::newRow("a total line typed wrong")
        << replaced(right, "Total job time:       11 hours,     0 minutes",
                    "Total job time:       11 hours,     9 minutes")
        << QStringList{} << right << QList<int>{15};
    // A note between the blocks, an LF inside a line and a Ctrl-Z with bytes after it stay as
    // they were; only the wrong total changes.
    const QByteArray noted =
        header() + first() + "\r\ninvoiced\nMarch 5\r\n" + third() + "\x1a" + "after the end";
    QTest::newRow("the other bytes kept")
        << noted << QStringList{}
        << replaced(noted, "Total job time:       12 hours,    21 minutes",
                    "Total job time:        4 hours,    21 minutes")
        << QList<int>{17};
    QTest::newRow("every total right") << right << QStringList{} << QByteArray() << QList<int>{};
    QTest::newRow("--dry-run") << header() + first() + third() << QStringList{"--dry-run"}
                               << QByteArray() << QList<int>{15};
}

void TestCliFix::fix()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, fixed);
    QFETCH(QList<int>, changed);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
    QVERIFY(QFile::setPermissions("a.job", QFile::ReadOwner | QFile::WriteOwner));

    const CliRun run = runCli(QStringList{"fix"} + options + QStringList{"a.job"});
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(linesNamed(run.out), changed);
    if (fixed.isEmpty()) {
        QCOMPARE(readFile("a.job"), log);
        QVERIFY(!QFile::exists("a.job~"));
        return;
    }
    QCOMPARE(readFile("a.job"), fixed);
    QCOMPARE(readFile("a.job~"), log);
    QCOMPARE(QFile::permissions("a.job"), QFile::permissions("a.job~"));
    QVERIFY(QDir().entryList(QDir::Hidden | QDir::Files).filter("tavrino").isEmpty());
    // The check finds no total wrong any more (a note or a trusted session line it may name).
    const CliRun checked = runCli({"check", "a.job"});
    QVERIFY2(!checked.out.contains("the total is"), checked.out.constData());
    // Fixed again, nothing is left to change.
    const CliRun again = runCli(QStringList{"fix"} + options + QStringList{"a.job"});
    QCOMPARE(again.status, 0);
    QVERIFY(linesNamed(again.out).isEmpty());
    QCOMPARE(readFile("a.job"), fixed);
}

// An add in another process that waits for the lock while the log is written again appends to
// the new log, never to the old one that the backup keeps.
void TestCliFix::anAddThatWaitedGoesIntoTheNewLog()
{
    CliRoot root;
    const QByteArray wrong = header() + first() + third();
    QVERIFY(writeFiles(root.path(), {{"a.job", wrong}}));
    QProcess add;
    const auto rewritten =
        joblog::rewriteLog("a.job", [&](const std::string&) -> Result<std::optional<std::string>> {
            add.start(QStringLiteral(TAVRINO_CLI), {"add", "a.job", "--start", "2024-03-07 09:00",
                                                    "--stop", "2024-03-07 10:00"});
            if (!add.waitForStarted())
                return Failure{1, "no add"};
            QThread::msleep(500); // it opens the log and waits for the lock
            return std::optional<std::string>(
                QByteArray(header() + first() + third(4, 21)).toStdString());
        });
    QVERIFY(rewritten && rewritten.value());
    QVERIFY(add.waitForFinished(30000));
    QVERIFY2(add.exitCode() == 0, add.readAllStandardError().constData());
    QCOMPARE(readFile("a.job~"), wrong);
    QCOMPARE(readFile("a.job"), header() + first() + third(4, 21) +
                                    block("March 7, 2024 -- 09:00:00 AM",
                                          "March 7, 2024 -- 10:00:00 AM", "00:00:00", 1, 0, 5, 21));
}

// The last session taken out and put back with the add that remove prints: the same bytes.
void TestCliFix::removeThenAddGivesTheBytesBack()
{
    CliRoot root;
    const QByteArray log = threeSessions();
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
    const CliRun removed = runCli({"remove", "a.job", "--session", "3"});
    QVERIFY2(removed.status == 0, removed.err.constData());
    QCOMPARE(readFile("a.job"), header() + first() + second());
    QCOMPARE(readFile("a.job~"), log);
    QVERIFY(removed.out.contains("Start Time: March 6, 2024 -- 09:00:00 AM\n"));

    const QRegularExpression addBack(QStringLiteral(
        "To add it back: tavrino-cli add a\\.job --start \"([^\"]+)\" --stop \"([^\"]+)\" "
        "--paused (\\S+)\n"));
    const auto match = addBack.match(QString::fromUtf8(removed.out));
    QVERIFY2(match.hasMatch(), removed.out.constData());
    const CliRun added = runCli({"add", "a.job", "--start", match.captured(1), "--stop",
                                 match.captured(2), "--paused", match.captured(3)});
    QVERIFY2(added.status == 0, added.err.constData());
    QCOMPARE(readFile("a.job"), log);
}

void TestCliFix::removeTakesOneOut_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("which");
    QTest::addColumn<QByteArray>("after");

    const QByteArray log = threeSessions();
    QTest::newRow("the middle one by its start")
        << log << QStringList{"--start", "2024-03-05 09:00"} << header() + first() + third(4, 21);
    QTest::newRow("the first one by its number")
        << log << QStringList{"--session", "1"} << header() + second(8, 0) + third(9, 21);
    // Numbered by their starts, as report --by session lists them, not by their place.
    const QByteArray moved = header() + first() + third(4, 21) + second(12, 21);
    QTest::newRow("numbered by the start")
        << moved << QStringList{"--session", "2"} << header() + first() + third(4, 21);
    QTest::newRow("the only one") << header() + first() << QStringList{"--session", "1"}
                                  << header();
}

void TestCliFix::removeTakesOneOut()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, which);
    QFETCH(QByteArray, after);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
    const CliRun run = runCli(QStringList{"remove", "a.job"} + which);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(readFile("a.job"), after);
    QCOMPARE(readFile("a.job~"), log);
    QCOMPARE(runCli({"check", "a.job"}).status, 0);
}

// Each refusal names its reason in one sentence and leaves the log, and any backup, as they
// were.
void TestCliFix::refusals_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");

    const QByteArray log = threeSessions();
    const QByteArray broken = replaced(log,
                                       "                    Time paused: 00:00:00\r\n"
                                       "                    Time this session:     8",
                                       "                    Time this session:     8");
    const QByteArray disagreeing =
        replaced(header() + first() + third(), "Time this session:     1 hours,    21",
                 "Time this session:     2 hours,    21");
    QTest::newRow("fix: a block that cannot be read")
        << broken << QStringList{"fix", "a.job"} << 1 << "has no paused line";
    QTest::newRow("fix: a session line that disagrees")
        << disagreeing << QStringList{"fix", "a.job"} << 1 << "--trust-sessions";
    QTest::newRow("fix: not a log") << QByteArray("a shopping list\r\n")
                                    << QStringList{"fix", "a.job"} << 1 << "cannot all be read";
    QTest::newRow("fix: no log") << QByteArray() << QStringList{"fix", "a.job"} << 1
                                 << "File not found";
    QTest::newRow("fix: two logs")
        << log << QStringList{"fix", "a.job", "b.job"} << 2 << "only one job log";
    QTest::newRow("remove: a number past the sessions")
        << log << QStringList{"remove", "a.job", "--session", "4"} << 1 << "lists 3 sessions";
    QTest::newRow("remove: no session then")
        << log << QStringList{"remove", "a.job", "--start", "2024-03-05 10:00"} << 1
        << "no session started at 2024-03-05 10:00";
    QTest::newRow("remove: two sessions then")
        << log + first(15, 21) << QStringList{"remove", "a.job", "--start", "2024-03-04 09:00"} << 1
        << "more than one session started then";
    QTest::newRow("remove: a block that cannot be read")
        << broken << QStringList{"remove", "a.job", "--session", "1"} << 1 << "has no paused line";
    QTest::newRow("remove: both ways of naming it")
        << log << QStringList{"remove", "a.job", "--session", "1", "--start", "2024-03-04 09:00"}
        << 2 << "either --session N or --start";
    QTest::newRow("remove: a number that is none")
        << log << QStringList{"remove", "a.job", "--session", "0"} << 2 << "a number from 1";
    QTest::newRow("add: a session after now")
        << log
        << QStringList{"add", "a.job", "--start", "2999-01-30 09:00", "--stop", "2999-01-30 10:00"}
        << 1 << "ends after now";
    QTest::newRow("add: a discarded session that is not kept")
        << log << QStringList{"add", "--discarded", "0badc0de"} << 1
        << "no discarded session has the ID '0badc0de'";
    QTest::newRow("add: --discarded with times")
        << log << QStringList{"add", "a.job", "--discarded", "0badc0de"} << 2
        << "give nothing else";
}

void TestCliFix::refusals()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, reason);
    CliRoot root;
    if (!log.isEmpty())
        QVERIFY(writeFiles(root.path(), {{"a.job", log}, {"a.job~", "an older backup"}}));
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, status);
    QCOMPARE(run.out, QByteArray());
    QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
    QVERIFY2(run.err.endsWith(status == 2 ? "--help)\n" : "\n"), run.err.constData());
    if (log.isEmpty()) {
        QVERIFY(!QFile::exists("a.job"));
    } else {
        QCOMPARE(readFile("a.job"), log);
        QCOMPARE(readFile("a.job~"), QByteArray("an older backup"));
    }
    QVERIFY(QDir().entryList(QDir::Hidden | QDir::Files).filter("tavrino").isEmpty());
}

// A planned session goes in with --allow-future; a past one needs nothing.
void TestCliFix::addAfterNow()
{
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", threeSessions()}}));
    const QDateTime now = QDateTime::currentDateTime();
    const auto wall = [](const QDateTime& t) {
        return t.toString("yyyy-MM-dd HH:mm:ss");
    };
    // Ending a minute from now is after now already.
    CliRun run = runCli(
        {"add", "a.job", "--start", wall(now.addSecs(-3600)), "--stop", wall(now.addSecs(60))});
    QCOMPARE(run.status, 1);
    QCOMPARE(readFile("a.job"), threeSessions());
    run = runCli({"add", "a.job", "--start", wall(now.addSecs(-3600)), "--stop",
                  wall(now.addSecs(60)), "--allow-future"});
    QVERIFY2(run.status == 0, run.err.constData());
    run = runCli({"add", "a.job", "--start", wall(now.addDays(-2)), "--stop",
                  wall(now.addDays(-2).addSecs(600))});
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(runCli({"check", "a.job"}).status, 0);
}

void TestCliFix::dateWords_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("from"); // the day as --from takes it
    QTest::addColumn<QString>("to");   // and as --to takes it

    // Half past midnight on New Year's Day in Berlin is still the old year in UTC.
    const qint64 newYear = utc("2024-12-31T23:30:00Z"); // Wednesday 2025-01-01 00:30 local
    const QByteArray berlin("Europe/Berlin");
    const struct {
        const char* word;
        const char* from;
        const char* to;
    } yearEnd[] = {
        {"today", "2025-01-01", "2025-01-01"},      {"yesterday", "2024-12-31", "2024-12-31"},
        {"wednesday", "2025-01-01", "2025-01-01"}, // today is the last Wednesday
        {"monday", "2024-12-30", "2024-12-30"},     {"thursday", "2024-12-26", "2024-12-26"},
        {"this-week", "2024-12-30", "2025-01-05"},  {"last-week", "2024-12-23", "2024-12-29"},
        {"this-month", "2025-01-01", "2025-01-31"}, {"last-month", "2024-12-01", "2024-12-31"},
        {"2024-02-29", "2024-02-29", "2024-02-29"},
    };
    for (const auto& c : yearEnd)
        QTest::addRow("year's end: %s", c.word) << berlin << newYear << c.word << c.from << c.to;
    // The same instant in UTC is the last day of the old year.
    QTest::newRow("year's end in UTC: this-month") << QByteArray("UTC") << newYear << "this-month"
                                                   << "2024-12-01"
                                                   << "2024-12-31";
    // Half past midnight just after the spring change: an offset taken from before it would
    // still say Sunday.
    const qint64 afterSpring = utc("2024-03-31T22:30:00Z"); // Monday 2024-04-01 00:30 CEST
    const struct {
        const char* word;
        const char* from;
        const char* to;
    } spring[] = {
        {"today", "2024-04-01", "2024-04-01"},      {"sunday", "2024-03-31", "2024-03-31"},
        {"this-week", "2024-04-01", "2024-04-07"},  {"last-week", "2024-03-25", "2024-03-31"},
        {"last-month", "2024-03-01", "2024-03-31"},
    };
    for (const auto& c : spring)
        QTest::addRow("after the spring change: %s", c.word)
            << berlin << afterSpring << c.word << c.from << c.to;
    // Half past midnight before the change on the last Sunday of March, and a leap February.
    QTest::newRow("before the spring change: today")
        << berlin << utc("2024-03-30T23:30:00Z") << "today"
        << "2024-03-31"
        << "2024-03-31";
    QTest::newRow("a leap February: last-month")
        << berlin << utc("2024-03-15T12:00:00Z") << "last-month"
        << "2024-02-01"
        << "2024-02-29";
    // New York's autumn change: 23:30 local on Saturday, before and after it.
    QTest::newRow("New York, the autumn change: yesterday")
        << QByteArray("America/New_York") << utc("2024-11-04T04:30:00Z") << "yesterday"
        << "2024-11-02"
        << "2024-11-02";
}

void TestCliFix::dateWords()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, now);
    QFETCH(QString, word);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QVERIFY(useZoneAndLocale(zone, "C.UTF-8"));
    const std::int64_t today = cli::localDayOf(now);
    const auto first = cli::dayNamed(word.toStdString(), cli::PeriodEnd::First, today);
    const auto last = cli::dayNamed(word.toStdString(), cli::PeriodEnd::Last, today);
    QVERIFY(first && last);
    QCOMPARE(QString::fromStdString(cli::isoDate(*first)), from);
    QCOMPARE(QString::fromStdString(cli::isoDate(*last)), to);
    for (const char* none : {"Today", "next-week", "mon", "2024-02-30", ""})
        QVERIFY(!cli::dayNamed(none, cli::PeriodEnd::First, today));
}

// The words reach the report: this week's sessions, by the day, and a word that is no date.
void TestCliFix::reportDateWords()
{
    CliRoot root;
    const QDate today = QDate::currentDate();
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const auto stamp = [](const QDate& day, const char* time) -> QByteArray {
        return QLocale::c().toString(day, "MMMM d, yyyy").toUtf8() + " -- " + time;
    };
    const QByteArray log =
        header() +
        block(stamp(monday.addDays(-7), "09:00:00 AM"), stamp(monday.addDays(-7), "10:00:00 AM"),
              "00:00:00", 1, 0, 1, 0) +
        block(stamp(monday, "09:00:00 AM"), stamp(monday, "11:00:00 AM"), "00:00:00", 2, 0, 3, 0);
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
    CliRun run = runCli({"report", "--by", "job", "--format", "csv", "--from", "this-week", "--to",
                         "this-week", "a.job"});
    QCOMPARE(run.status, 0);
    QVERIFY2(run.out.endsWith(",a.job,1,120\r\n"), run.out.constData());
    run = runCli({"report", "--by", "job", "--format", "csv", "--from", "last-week", "--to",
                  "last-week", "a.job"});
    QVERIFY2(run.out.endsWith(",a.job,1,60\r\n"), run.out.constData());
    run = runCli({"report", "--from", "lastweek", "a.job"});
    QCOMPARE(run.status, 2);
    QVERIFY(run.err.contains("--from takes a date YYYY-MM-DD, today, yesterday"));
}

void TestCliFix::textReportNames_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("distinct names") << QStringList{"a.job", "sub/b.job"} << QStringList{"a", "b"};
    QTest::newRow("a name twice") << QStringList{"a.job", "sub/a.job", "c.job"}
                                  << QStringList{"a.job", "sub/a.job", "c"};
    QTest::newRow("a file without .job") << QStringList{"notes"} << QStringList{"notes"};
}

// The text report names a job by its file's name, the path only where two share one, and the
// CSV keeps the path as before.
void TestCliFix::textReportNames()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, shown);
    CliRoot root;
    // Each its own job, with a session of its own: logs of the same sessions would be copies.
    QMap<QString, QByteArray> files;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QByteArray day = QByteArray::number(4 + i);
        files[paths[i]] = header(paths[i].toUtf8()) +
                          block("March " + day + ", 2024 -- 09:00:00 AM",
                                "March " + day + ", 2024 -- 10:00:00 AM", "00:00:00", 1, 0, 1, 0);
    }
    QVERIFY(writeFiles(root.path(), files));
    const CliRun run = runCli(QStringList{"report", "--by", "job"} + paths);
    QCOMPARE(run.status, 0);
    const QList<QByteArray> lines = run.out.split('\n');
    QCOMPARE(lines.size(), 1 + paths.size() + 2);
    for (qsizetype i = 0; i < paths.size(); ++i)
        QVERIFY2(lines[1 + i].endsWith(QByteArray(QByteArray("  ") + shown[i].toUtf8())),
                 lines[1 + i].constData());
    const CliRun csv = runCli(QStringList{"report", "--by", "job", "--format", "csv"} + paths);
    for (const QString& path : paths)
        QVERIFY2(csv.out.contains(QByteArray(QByteArray(",") + path.toUtf8() + ",1,60")),
                 csv.out.constData());
}

// Two logs whose sessions interleave, one of them out of order by a hand edit: every format
// lists them by their starts, with the same values as before.
void TestCliFix::sessionsByStartInEveryFormat()
{
    CliRoot root;
    const QByteArray a = header() + third(1, 21) + first(4, 21); // March 6, then March 4
    const QByteArray b =
        header("/jobs/b.job") + block("March 5, 2024 -- 08:00:00 AM",
                                      "March 5, 2024 -- 08:30:00 AM", "00:20:14", 0, 10, 0, 10);
    QVERIFY(writeFiles(root.path(), {{"a.job", a}, {"b.job", b}}));
    const QStringList days{"2024-03-04", "2024-03-05", "2024-03-06"};
    const auto starts = [](const QByteArray& out, const QString& pattern) {
        QStringList found;
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        for (auto it = re.globalMatch(QString::fromUtf8(out)); it.hasNext();)
            found << it.next().captured(1);
        return found;
    };
    const QStringList order{"a.job", "b.job"};
    const CliRun text = runCli(QStringList{"report", "--by", "session"} + order);
    QCOMPARE(starts(text.out, QStringLiteral("^\\d+  (\\d{4}-\\d\\d-\\d\\d)T")), days);
    QVERIFY2(text.out.contains("0:20:14      0:10  b\n"), text.out.constData());
    QVERIFY(text.out.contains("\n2  2024-03-05T08:00:00+00:00"));
    const CliRun csv = runCli(QStringList{"report", "--by", "session", "--format", "csv"} + order);
    QCOMPARE(starts(csv.out, QStringLiteral("^[ab]\\.job,(\\d{4}-\\d\\d-\\d\\d)T")), days);
    QVERIFY(
        csv.out.contains("\r\nb.job,2024-03-05T08:00:00+00:00,2024-03-05T08:30:00+00:00,1214,10,"));
    const CliRun json =
        runCli(QStringList{"report", "--by", "session", "--format", "json"} + order);
    QCOMPARE(starts(json.out, QStringLiteral("\"start\":\"(\\d{4}-\\d\\d-\\d\\d)T")), days);
    QVERIFY(json.out.startsWith("[\n{") && json.out.endsWith("}\n]\n"));
    QCOMPARE(json.out.count(",\n{"), 2);
    // The page's table of sessions comes after its chart: its dates are the last ones.
    const CliRun page =
        runCli(QStringList{"report", "--by", "session", "--format", "html"} + order);
    QCOMPARE(page.status, 0);
    const QStringList pageDates = starts(page.out, QStringLiteral("(March \\d, 2024)"));
    QVERIFY(pageDates.size() >= 3);
    QCOMPARE(pageDates.mid(pageDates.size() - 3),
             (QStringList{"March 4, 2024", "March 5, 2024", "March 6, 2024"}));
    const CliRun ics = runCli(QStringList{"report", "--format", "ics"} + order);
    QCOMPARE(starts(ics.out, QStringLiteral("^DTSTART:(\\d{8})T")),
             (QStringList{"20240304", "20240305", "20240306"}));
}

// More sessions than are kept in memory, each pair of days written in the wrong order: the
// calendar and the table still list every one of them by its start.
void TestCliFix::manySessionsOutOfOrder()
{
    // Out of order, and in order, which is read back straight through.
    for (const bool swapped : {true, false}) {
        CliRoot root;
        constexpr int kDays = 30000;
        QByteArray log = header();
        const QDate first(2000, 1, 1);
        for (int i = 0; i < kDays; ++i) {
            const QDate day = first.addDays(!swapped ? i : i % 2 == 0 ? i + 1 : i - 1);
            const QByteArray date = QLocale::c().toString(day, "MMMM d, yyyy").toUtf8();
            log += block(date + " -- 09:00:00 AM", date + " -- 10:00:00 AM", "00:00:00", 1, 0,
                         i + 1, 0);
        }
        QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
        const CliRun ics = runCli({"report", "--format", "ics", "a.job"});
        QCOMPARE(ics.status, 0);
        QVERIFY(ics.out.size() > 4 << 20);
        QStringList starts;
        const QRegularExpression start(QStringLiteral("^DTSTART:(\\d{8})T"),
                                       QRegularExpression::MultilineOption);
        for (auto it = start.globalMatch(QString::fromLatin1(ics.out)); it.hasNext();)
            starts << it.next().captured(1);
        QCOMPARE(starts.size(), kDays);
        for (int i = 0; i < kDays; ++i)
            QCOMPARE(starts[i], first.addDays(i).toString("yyyyMMdd"));
        const CliRun text = runCli({"report", "--by", "session", "a.job"});
        const QList<QByteArray> lines = text.out.split('\n');
        QVERIFY(lines[1].startsWith("    1  2000-01-01T09:00:00+00:00"));
        const QByteArray last = QByteArray::number(kDays) + "  " +
                                first.addDays(kDays - 1).toString("yyyy-MM-dd").toUtf8();
        QVERIFY2(lines[kDays].startsWith(last), lines[kDays].constData());
    }
}

// A job of more than a million hours: every column still stands apart under its heading.
void TestCliFix::textColumnsPastAMillionHours()
{
    CliRoot root;
    const QByteArray huge =
        header() +
        block("January 1, 2000 -- 09:00:00 AM", "January 30, 2114 -- 01:00:00 AM", "00:00:00",
              1000000, 0, 1000000, 0) +
        first(1000003, 0);
    QVERIFY(writeFiles(root.path(), {{"a.job", huge}}));
    for (const char* by : {"day", "session", "job"}) {
        const CliRun run = runCli({"report", "--by", by, "a.job"});
        QCOMPARE(run.status, 0);
        const QList<QByteArray> lines = run.out.trimmed().split('\n');
        const qsizetype workedEnd = lines.first().indexOf("Worked") + 6;
        for (const QByteArray& line : lines) {
            QVERIFY2(line.size() >= workedEnd && line[workedEnd - 1] != ' ' &&
                         (line.size() == workedEnd || line[workedEnd] == ' '),
                     run.out.constData());
            // The hours are a cell of their own, two spaces after the one before.
            const QByteArray upTo = line.left(workedEnd);
            const qsizetype gap = upTo.lastIndexOf(' ');
            QVERIFY2(gap >= 1 && upTo[gap - 1] == ' ', run.out.constData());
            const QByteArray worked = upTo.mid(gap + 1);
            QVERIFY2(worked == "Worked" || QRegularExpression(QStringLiteral("^\\d+:\\d\\d$"))
                                               .match(QString::fromLatin1(worked))
                                               .hasMatch(),
                     run.out.constData());
            if (line.trimmed().startsWith("Total"))
                QCOMPARE(worked, QByteArray("1000003:00"));
        }
        QVERIFY2(run.out.contains("1000003:00"), run.out.constData());
    }
}

void TestCliFix::versionOption()
{
    const CliRun shortOption = runCli({"-v"});
    const CliRun longOption = runCli({"--version"});
    QCOMPARE(shortOption.status, 0);
    QVERIFY(shortOption.out.startsWith("tavrino-cli "));
    QCOMPARE(shortOption.out, longOption.out);
}

QTEST_GUILESS_MAIN(TestCliFix)
#include "tst_clifix.moc"
