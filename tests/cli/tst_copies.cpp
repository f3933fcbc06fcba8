// A job kept on several machines: conflict copies counted once by report, named by check, taken
// in by merge, and git's merge of a log through merge-driver.

#include "clirun.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tavrino;
using namespace tavrino::test;

namespace {

struct Session {
    int day;    // of March 2024
    int start;  // minute of the day
    int length; // minutes worked, nothing paused
};

// The sessions the tables name by letter.
Session sessionNamed(char name)
{
    // The letters a to e run in order of start time, so a string out of alphabetical order is a
    // log out of time order. Sessions c and d share March 6, and o (09:30 to 09:45) overlaps c
    // (09:00 to 10:00). A letter missing here stops the whole program through qFatal, which is why
    // nothing is returned after it.
    switch (name) {
    case 'a':
        return {4, 9 * 60, 90};
    case 'b':
        return {5, 9 * 60, 90};
    case 'c':
        return {6, 9 * 60, 60};
    case 'd':
        return {6, 13 * 60, 75};
    case 'e':
        return {7, 9 * 60, 30};
    case 'o':
        return {6, 9 * 60 + 30, 15}; // within c
    default:
        qFatal("no session %c", name);
    }
}

// The minute must lie between 0 and 1439, as one past midnight does not move on to the next day.
// The latest end in the table is that of d, 780 + 75 = 855, which gives "02:15:00 PM".
QByteArray stamp(int day, int minute)
{
    const int hour = minute / 60;
    // Hours 0 and 12 both read as 12 on a twelve-hour clock, where the remainder alone would give
    // 0; hour 13 becomes 1.
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QByteArray("March ") + QByteArray::number(day) + ", 2024 -- " +
           QByteArray::number(twelve).rightJustified(2, '0') + ':' +
           QByteArray::number(minute % 60).rightJustified(2, '0') + ":00 " +
           (hour < 12 ? "AM" : "PM");
}

// The block of session `name` after a job total of `total` minutes.
QByteArray blockOf(char name, int& total)
{
    // The total grows before the block is written, because the total in a block includes its own
    // session. For c after a and b, it goes from 180 to 240, so the block gets 1 hour 0 minutes
    // worked and 4 hours 0 minutes in all. The caller's variable carries it to the next block.
    const Session s = sessionNamed(name);
    total += s.length;
    return block(stamp(s.day, s.start), stamp(s.day, s.start + s.length), "00:00:00", s.length / 60,
                 s.length % 60, total / 60, total % 60);
}

// A log of the named sessions, in that order, as stops write them.
QByteArray logOf(const char* sessions, const QByteArray& path = "/jobs/harbor.job")
{
    // Letters are taken as they stand, neither sorted nor made unique: "aedb" puts e second, and
    // "aa" writes the same session twice with totals of 90 and 180 minutes.
    QByteArray log = header(path);
    int total = 0;
    for (const char* name = sessions; *name != '\0'; ++name)
        log += blockOf(*name, total);
    return log;
}

// The sessions `added` after the log of `before`, as an append carries the total on.
QByteArray appended(const char* before, const char* added)
{
    // The total has to be counted again, since logOf returns nothing but the text. The result
    // equals logOf of the two strings joined, so appended("ac", "bde") is logOf("acbde"); the
    // split shows which blocks were there before and which a merge must add.
    QByteArray log = logOf(before);
    int total = 0;
    for (const char* name = before; *name != '\0'; ++name)
        total += sessionNamed(*name).length;
    for (const char* name = added; *name != '\0'; ++name)
        log += blockOf(*name, total);
    return log;
}

// A temporary directory that is also the current directory while it lives, so that tests can pass
// and read back bare names such as harbor.job. The current directory belongs to the whole process,
// so two of these must not live at once.
class CliRoot : public QTemporaryDir {
public:
    CliRoot() { QDir::setCurrent(path()); }
    // This body runs before the base class removes the directory. Leaving it first matters because
    // some systems refuse to remove a current directory, and later code would be left in one that
    // is gone.
    ~CliRoot() { QDir::setCurrent(QDir::tempPath()); }
};

using Files = QMap<QString, QByteArray>;

const QString kSyncthingCopy = QStringLiteral("harbor.sync-conflict-20240306-151002-ABCDEFG.job");
// The spaces, parentheses and apostrophe are useful here: a command line that check suggests has
// to quote this name, while the Syncthing name needs no quoting.
const QString kDropboxCopy = QStringLiteral("harbor (Ana's conflicted copy 2024-03-06).job");

} // namespace

// QTest pairs each slot with the one of the same name ending in _data and runs it once per row.
// The tests share no files, as every row or case makes a CliRoot of its own.
class TestCopies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QTest calls this before each row, so dates and number formats do not depend on the machine
    // or on what an earlier row set.
    void init() { useZoneAndLocale("UTC", "C.UTF-8"); }

    void reportCountsOnce_data();
    void reportCountsOnce();
    void documentsNameEachJob();
    void checkNamesCopies_data();
    void checkNamesCopies();
    void mergeAppends_data();
    void mergeAppends();
    void mergeRefuses();
    void mergeDriver_data();
    void mergeDriver();
};

// Each row expects the union of the sessions of a log and its copies. In the first, abc is 240
// minutes and abd is 255; taking the shared 180 away once leaves 4 sessions and 315 minutes.
void TestCopies::reportCountsOnce_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("rows");   // the CSV rows by job: job,sessions,worked_minutes
    QTest::addColumn<QStringList>("copies"); // the files said to be copies, on stderr

    QTest::newRow("a log of 3 and its copy of 3, two shared")
        << Files{{"harbor.job", logOf("abc")}, {kSyncthingCopy, logOf("abd")}}
        << QStringList{"./harbor.job,4,315"} << QStringList{kSyncthingCopy};
    // The second file is a copy of the first, and the third, with two conflict marks in its name,
    // a copy of the second. Both must be traced back to harbor.job.
    QTest::newRow("a copy of a copy")
        << Files{{"harbor.job", logOf("a")},
                 {"harbor (conflicted copy 2024-03-06).job", logOf("ab")},
                 {"harbor (conflicted copy 2024-03-06) (conflicted copy 2024-03-07).job",
                  logOf("abc")}}
        << QStringList{"./harbor.job,3,240"}
        << QStringList{"harbor (conflicted copy 2024-03-06).job",
                       "harbor (conflicted copy 2024-03-06) (conflicted copy 2024-03-07).job"};
    QTest::newRow("two tools' copies of one log")
        << Files{{"harbor.job", logOf("ab")},
                 {kSyncthingCopy, logOf("abc")},
                 {kDropboxCopy, logOf("abd")}}
        << QStringList{"./harbor.job,4,315"} << QStringList{kSyncthingCopy, kDropboxCopy};
    // No conflict mark ties these two names together. What they share is the header path and first
    // session a, and this holds across directories.
    QTest::newRow("a copy by content, under a name of its own")
        << Files{{"harbor.job", logOf("ac")}, {"laptop/harbor from the laptop.job", logOf("ab")}}
        << QStringList{"./harbor.job,3,240"} << QStringList{"laptop/harbor from the laptop.job"};
    // Two kinds of match are chained: laptop.job belongs to harbor.job by content, and its
    // conflict copy belongs to laptop.job by name. The notes must name harbor.job for both, and a,
    // b, c and d make 315 minutes.
    QTest::newRow("a conflict copy of a copy by content")
        << Files{{"harbor.job", logOf("ab")},
                 {"laptop.job", logOf("ac")},
                 {"laptop (conflicted copy 2024-03-06).job", logOf("acd")}}
        << QStringList{"./harbor.job,4,315"}
        << QStringList{"laptop.job", "laptop (conflicted copy 2024-03-06).job"};
    // The altered total is the one after session a, 90 minutes. The searched text must match what
    // block() writes to the byte: replace changes nothing when it finds nothing, and the row would
    // then no longer have differing totals.
    QByteArray otherTotals = logOf("ab");
    otherTotals.replace("Total job time:        1 hours,    30 minutes",
                        "Total job time:        9 hours,    30 minutes");
    QTest::newRow("a session is its lines, whatever the totals after it say")
        << Files{{"harbor.job", logOf("abc")}, {kSyncthingCopy, otherTotals}}
        << QStringList{"./harbor.job,3,240"} << QStringList{kSyncthingCopy};
    // Repeats within one file are kept, and a copy adds what exceeds them: a counts twice as in
    // the log, b once from the copy, so 3 sessions of 90 minutes make 270.
    QTest::newRow("a session twice in the log and once in the copy")
        << Files{{"harbor.job", logOf("aa")}, {kSyncthingCopy, logOf("ab")}}
        << QStringList{"./harbor.job,3,270"} << QStringList{kSyncthingCopy};
    // The header path decides here. Equal sessions under /jobs/harbor.job and /jobs/quay.job stay
    // two jobs, and no file is said to be a copy.
    QTest::newRow("another job with the same sessions")
        << Files{{"harbor.job", logOf("ab")}, {"quay.job", logOf("ab", "/jobs/quay.job")}}
        << QStringList{"./harbor.job,2,180", "./quay.job,2,180"} << QStringList{};
    QTest::newRow("a copy whose log is not there")
        << Files{{kSyncthingCopy, logOf("ab")}} << QStringList{"./" + kSyncthingCopy + ",2,180"}
        << QStringList{};
    // The conflict name points to a harbor.job that does not exist, and quay.job has another
    // header, so the file is reported as a log of its own.
    QTest::newRow("a copy's name beside another log")
        << Files{{"quay.job", logOf("ab", "/jobs/quay.job")}, {kSyncthingCopy, logOf("ab")}}
        << QStringList{"./" + kSyncthingCopy + ",2,180", "./quay.job,2,180"} << QStringList{};
}

void TestCopies::reportCountsOnce()
{
    QFETCH(Files, files);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, copies);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));

    // Searching "." is what puts "./" before the paths in the rows and notes.
    const CliRun run = runCli({"report", "--by", "job", "--format", "csv", "."});
    QCOMPARE(run.status, 0);
    QStringList found;
    // The first line holds the column names. The text after the last line break is empty and is
    // skipped.
    for (const QByteArray& line : run.out.split('\n').mid(1)) {
        if (line.isEmpty())
            continue;
        // period,job,sessions,worked_minutes
        const QList<QByteArray> fields = line.trimmed().split(',');
        QCOMPARE(fields.size(), 4);
        // The period is dropped, as the rows compare totals by job. Quotes are removed because a
        // path with special characters may be quoted; splitting at plain commas works as long as
        // no path in the table holds one.
        found << QString::fromUtf8(fields[1] + ',' + fields[2] + ',' + fields[3]).remove('"');
    }
    // Rows are compared unsorted, so the order of the jobs in the output is tested too.
    QCOMPARE(found, rows);
    // Other notes (a total that does not add up) may stand among them.
    QStringList said;
    for (const QByteArray& note : run.err.split('\n')) {
        const qsizetype at = note.indexOf(": taken for a copy of ./harbor.job (");
        if (at >= 0) {
            QVERIFY2(note.endsWith("; each session is counted once"), note.constData());
            said << QString::fromUtf8(note.mid(0, at)).remove(QStringLiteral("tavrino-cli: ./"));
        }
    }
    // Both lists are sorted, so the order of the notes is left open while a missing, extra or
    // repeated one still fails.
    said.sort();
    copies.sort();
    QCOMPARE(said, copies);
    // A report must leave the log and its copies byte for byte as they were.
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(it.key()), it.value());
}

// The page names each job by its own log, where a copy of another job's log comes before it.
void TestCopies::documentsNameEachJob()
{
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"harbor.job", logOf("ab")},
                                     {kSyncthingCopy, logOf("abc")},
                                     {"quay.job", logOf("e", "/jobs/quay.job")}}));
    // Session c stands in the copy alone, so whatever the grouping, its time has to appear under
    // harbor and the copy's file name nowhere in the page.
    for (const char* by : {"session", "day", "job"}) {
        const CliRun page = runCli({"report", "--by", by, "--format", "html", "."});
        QCOMPARE(page.status, 0);
        QVERIFY2(page.out.contains("<td class=\"job\">harbor</td>"), by);
        QVERIFY2(page.out.contains("<td class=\"job\">quay</td>"), by);
        QVERIFY2(!page.out.contains("sync-conflict"), by);
    }
}

void TestCopies::checkNamesCopies_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines"); // in the output, in this order

    const Files copyWithMore{{"harbor.job", logOf("abc")}, {kDropboxCopy, logOf("abde")}};
    // The expected text is a shell command. Inside single quotes an apostrophe cannot be escaped,
    // so the quote is closed, an escaped apostrophe added, and the quote opened again.
    const QString merge = "./harbor.job: to take the sessions only its copies hold into it, run "
                          "tavrino-cli merge ./harbor.job './harbor (Ana'\\''s conflicted copy "
                          "2024-03-06).job' and then remove the copies";
    QTest::newRow("a copy that holds sessions the log lacks")
        << copyWithMore << QStringList{"."} << 1
        << QStringList{"./" + kDropboxCopy + ": 4 sessions, the log holds together",
                       "./harbor.job: 3 sessions, the log holds together",
                       "./" + kDropboxCopy +
                           ": a conflict copy of ./harbor.job (by its conflict name); 2 sessions "
                           "only it holds:",
                       "./" + kDropboxCopy +
                           ":17: only in the copy: March 6, 2024 -- 01:00:00 PM to March 6, "
                           "2024 -- 02:15:00 PM, 1 hours 15 minutes",
                       "./" + kDropboxCopy +
                           ":23: only in the copy: March 7, 2024 -- 09:00:00 AM to March 7, "
                           "2024 -- 09:30:00 AM, 0 hours 30 minutes",
                       merge};
    // Naming a file instead of "." drops the "./" from every path in the output, here and in the
    // next row.
    QTest::newRow("the log named alone: the copy beside it is found")
        << copyWithMore << QStringList{"harbor.job"} << 1
        << QStringList{"harbor.job: 3 sessions, the log holds together",
                       kDropboxCopy +
                           ": a conflict copy of harbor.job (by its conflict name); 2 sessions "
                           "only it holds:"};
    QTest::newRow("the copy named alone: the log beside it is found")
        << copyWithMore << QStringList{kDropboxCopy} << 1
        << QStringList{kDropboxCopy + ": 4 sessions, the log holds together",
                       kDropboxCopy + ": a conflict copy of harbor.job (by its conflict name); 2 "
                                      "sessions only it holds:"};
    QTest::newRow("a copy that holds nothing more")
        << Files{{"harbor.job", logOf("abc")}, {kSyncthingCopy, logOf("ab")}} << QStringList{"."}
        << 0
        << QStringList{"./harbor.job: 3 sessions, the log holds together",
                       "./" + kSyncthingCopy + ": 2 sessions, the log holds together",
                       "./" + kSyncthingCopy +
                           ": a conflict copy of ./harbor.job (by its conflict name); it holds "
                           "no session that the log lacks and may be removed"};
    QTest::newRow("a copy by content")
        << Files{{"harbor.job", logOf("ab")}, {"old/harbor.job", logOf("ac")}} << QStringList{"."}
        << 1
        << QStringList{"./harbor.job: 2 sessions, the log holds together",
                       "./old/harbor.job: 2 sessions, the log holds together",
                       "./old/harbor.job: a conflict copy of ./harbor.job (the same header and "
                       "first session); 1 session only it holds:",
                       "./old/harbor.job:11: only in the copy: March 6, 2024 -- 09:00:00 AM to "
                       "March 6, 2024 -- 10:00:00 AM, 1 hours 00 minutes",
                       "./harbor.job: to take the sessions only its copies hold into it, run "
                       "tavrino-cli merge ./harbor.job ./old/harbor.job and then remove the "
                       "copies"};
    QTest::newRow("no copies") << Files{{"harbor.job", logOf("ab")}} << QStringList{"."} << 0
                               << QStringList{"./harbor.job: 2 sessions, the log holds together"};
}

void TestCopies::checkNamesCopies()
{
    QFETCH(Files, files);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));

    const CliRun run = runCli(QStringList{"check"} + arguments);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, status);
    const QStringList out = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    // The position never moves back, so the expected lines must appear in this order, while other
    // lines may stand between them.
    qsizetype at = 0;
    for (const QString& line : lines) {
        while (at < out.size() && out[at] != line)
            ++at;
        QVERIFY2(at < out.size(), qPrintable(line + QStringLiteral("\nnot in\n") + run.out));
    }
    for (auto it = files.begin(); it != files.end(); ++it)
        QCOMPARE(readFile(it.key()), it.value());
}

// The expected log is compared whole, so each row fixes the old blocks, the order of the added
// ones and their totals.
void TestCopies::mergeAppends_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("log");   // harbor.job afterwards
    QTest::addColumn<QStringList>("said"); // lines of the output, in this order

    QTest::newRow("in the order of their start times, the totals carried on")
        << Files{{"harbor.job", logOf("ac")}, {kSyncthingCopy, logOf("aedb")}}
        << QStringList{"harbor.job", kSyncthingCopy} << 0 << appended("ac", "bde")
        << QStringList{"harbor.job: added March 5, 2024 -- 09:00:00 AM to March 5, 2024 -- "
                       "10:30:00 AM, 1 hours 30 minutes from " +
                           kSyncthingCopy + ":23",
                       "harbor.job: added March 6, 2024 -- 01:00:00 PM to March 6, 2024 -- "
                       "02:15:00 PM, 1 hours 15 minutes from " +
                           kSyncthingCopy + ":17",
                       "harbor.job: added March 7, 2024 -- 09:00:00 AM to March 7, 2024 -- "
                       "09:30:00 AM, 0 hours 30 minutes from " +
                           kSyncthingCopy + ":11",
                       "harbor.job: 3 sessions added; the job's total is 5 hours 45 minutes",
                       kSyncthingCopy +
                           ": the log holds every session of it now; the copy may be removed"};
    // Session b is in both copies and is added once: 90 + 90 + 60 makes 240 minutes.
    QTest::newRow("a session two copies hold, once")
        << Files{{"harbor.job", logOf("a")},
                 {kSyncthingCopy, logOf("ab")},
                 {kDropboxCopy, logOf("abc")}}
        << QStringList{"harbor.job", kSyncthingCopy, kDropboxCopy} << 0 << appended("a", "bc")
        << QStringList{"harbor.job: 2 sessions added; the job's total is 4 hours 0 minutes"};
    QTest::newRow("nothing to add")
        << Files{{"harbor.job", logOf("abc")}, {kSyncthingCopy, logOf("ab")}}
        << QStringList{"harbor.job", kSyncthingCopy} << 0 << logOf("abc")
        << QStringList{"harbor.job: 0 sessions added",
                       kSyncthingCopy +
                           ": the log holds every session of it now; the copy may be removed"};
    // A status of 1 does not mean that nothing was written: o is held back because it overlaps c,
    // but d still goes in, taking the total from 150 to 225 minutes.
    QTest::newRow("an overlapping session left out, the others added")
        << Files{{"harbor.job", logOf("ac")}, {kSyncthingCopy, logOf("aod")}}
        << QStringList{"harbor.job", kSyncthingCopy} << 1 << appended("ac", "d")
        << QStringList{"harbor.job: 1 session added; the job's total is 3 hours 45 minutes",
                       kSyncthingCopy + ": 1 session left out; keep the copy until they are "
                                        "settled"};
    // With the overlap allowed, o is added before d by start time, and 150 + 15 + 75 makes 240
    // minutes.
    QTest::newRow("an overlapping session taken in when allowed")
        << Files{{"harbor.job", logOf("ac")}, {kSyncthingCopy, logOf("aod")}}
        << QStringList{"--allow-overlap", "harbor.job", kSyncthingCopy} << 0 << appended("ac", "od")
        << QStringList{"harbor.job: 2 sessions added; the job's total is 4 hours 0 minutes"};
    QTest::newRow("a log of another header, forced")
        << Files{{"harbor.job", logOf("a")}, {"quay.job", logOf("ab", "/jobs/quay.job")}}
        << QStringList{"--force", "harbor.job", "quay.job"} << 0 << appended("a", "b")
        << QStringList{"harbor.job: 1 session added; the job's total is 3 hours 0 minutes"};
}

void TestCopies::mergeAppends()
{
    QFETCH(Files, files);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, log);
    QFETCH(QStringList, said);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));

    const CliRun run = runCli(QStringList{"merge"} + arguments);
    QCOMPARE(run.status, status);
    QCOMPARE(readFile("harbor.job"), log);
    const QStringList out = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    qsizetype at = 0;
    for (const QString& line : said) {
        while (at < out.size() && out[at] != line)
            ++at;
        QVERIFY2(at < out.size(), qPrintable(line + QStringLiteral("\nnot in\n") + run.out));
    }
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it.key() != QStringLiteral("harbor.job"))
            QCOMPARE(readFile(it.key()), it.value()); // a copy is never touched
    }
    // What was left out is named, and check keeps naming it.
    if (status != 0) {
        QVERIFY2(run.err.contains("left out: "), run.err.constData());
        QVERIFY2(run.err.contains("overlaps the session at harbor.job:11"), run.err.constData());
        const CliRun check = runCli({"check", "harbor.job"});
        QCOMPARE(check.status, 1);
        QVERIFY2(check.out.contains("1 session only it holds"), check.out.constData());
    }
    // Again: nothing more is added.
    const CliRun again = runCli(QStringList{"merge"} + arguments);
    QCOMPARE(again.status, status);
    QCOMPARE(readFile("harbor.job"), log);
    QVERIFY2(again.out.contains("harbor.job: 0 sessions added\n"), again.out.constData());
}

// Status 1 stands for files that cannot be merged and 2 for a command line without a copy. In each
// case the files given must stay unchanged.
void TestCopies::mergeRefuses()
{
    struct Case {
        const char* what;
        Files files;
        QStringList arguments;
        int status;
        QByteArray message; // on stderr
    };
    const QList<Case> cases{
        {"a log of another header",
         {{"harbor.job", logOf("a")}, {"quay.job", logOf("ab", "/jobs/quay.job")}},
         {"harbor.job", "quay.job"},
         1,
         "quay.job is not a copy of harbor.job: its header names another path"},
        {"a copy that is not there",
         {{"harbor.job", logOf("a")}},
         {"harbor.job", kSyncthingCopy},
         1,
         "File not found; nothing was added"},
        {"a log that is not there",
         {{kSyncthingCopy, logOf("ab")}},
         {"harbor.job", kSyncthingCopy},
         1,
         "harbor.job: File not found"},
        {"a log whose last line holds no total",
         {{"harbor.job", logOf("a") + "invoice sent\r\n"}, {kSyncthingCopy, logOf("ab")}},
         {"harbor.job", kSyncthingCopy},
         1,
         "harbor.job: "},
        {"no copy", {{"harbor.job", logOf("a")}}, {"harbor.job"}, 2, "a conflict copy is missing"},
    };
    for (const Case& c : cases) {
        // Made inside the loop, so each case starts in an empty directory and leaves nothing for
        // the next.
        CliRoot root;
        QVERIFY(writeFiles(root.path(), c.files));
        const CliRun run = runCli(QStringList{"merge"} + c.arguments);
        QVERIFY2(run.status == c.status, c.what);
        QVERIFY2(run.err.contains(c.message),
                 qPrintable(QString::fromUtf8(c.what) + ": " + run.err));
        for (auto it = c.files.begin(); it != c.files.end(); ++it)
            QVERIFY2(readFile(it.key()) == it.value(), c.what);
    }
}

// On success the result is our side as it stands plus the sessions theirs added since the
// ancestor. On a conflict the status is 1 and our side is kept unchanged.
void TestCopies::mergeDriver_data()
{
    QTest::addColumn<QByteArray>("ancestor");
    QTest::addColumn<QByteArray>("ours");
    QTest::addColumn<QByteArray>("theirs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("merged"); // what %A holds afterwards

    // Session d cannot be copied over as it is: its block says 255 minutes in all on their side,
    // but after c the total has to be 315.
    QTest::newRow("a session on each side")
        << logOf("ab") << logOf("abc") << logOf("abd") << 0 << appended("abc", "d");
    // Sessions b and c started before e but follow it, since our side is not reordered.
    QTest::newRow("several on each side, ours as they stand")
        << logOf("a") << logOf("ae") << logOf("abc") << 0 << appended("ae", "bc");
    QTest::newRow("the same session added on both sides, once")
        << logOf("a") << logOf("abc") << logOf("ab") << 0 << logOf("abc");
    // The ancestor is empty when neither side had the file before, so both whole logs count as
    // added, while the header they share must appear once.
    QTest::newRow("a log both sides made")
        << QByteArray() << logOf("a") << logOf("b") << 0 << appended("a", "b");
    // With the end mark the ancestor is no longer an exact beginning of either side, yet this must
    // not count as an edit of old lines.
    QTest::newRow("a Ctrl-Z at the ancestor's end, cut by both appends")
        << logOf("ab") + "\x1a" << logOf("abc") << logOf("abd") << 0 << appended("abc", "d");
    QByteArray edited = logOf("abd");
    edited.replace("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 08:00:00 AM");
    QTest::newRow("theirs edited an old line: a conflict")
        << logOf("ab") << logOf("abc") << edited << 1 << logOf("abc");
    // The expected result is the edited log itself: a conflict on our side does not restore the
    // old header.
    QByteArray oursEdited = logOf("abc");
    oursEdited.replace("/jobs/harbor.job", "/jobs/Harbor.job");
    QTest::newRow("ours edited the header: a conflict")
        << logOf("ab") << oursEdited << logOf("abd") << 1 << oursEdited;
    QTest::newRow("theirs added a note: a conflict")
        << logOf("ab") << logOf("abc") << logOf("ab") + "invoice sent\r\n"
        << 1 << logOf("abc");
}

void TestCopies::mergeDriver()
{
    QFETCH(QByteArray, ancestor);
    QFETCH(QByteArray, ours);
    QFETCH(QByteArray, theirs);
    QFETCH(int, status);
    QFETCH(QByteArray, merged);
    CliRoot root;
    // The three names stand for git's %O, %A and %B: ancestor, ours and theirs. Git takes the
    // result from %A and treats a nonzero exit status as a conflict, so A is the one file that may
    // change.
    QVERIFY(writeFiles(root.path(), {{"O", ancestor}, {"A", ours}, {"B", theirs}}));

    const CliRun run = runCli({"merge-driver", "O", "A", "B"});
    QCOMPARE(run.status, status);
    QCOMPARE(readFile("A"), merged);
    QCOMPARE(readFile("O"), ancestor);
    QCOMPARE(readFile("B"), theirs);
    // A conflict has to be explained on stderr; a merged log has to pass check, which would catch
    // totals that were not carried on.
    if (status != 0)
        QVERIFY2(run.err.contains("the merge is left to you"), run.err.constData());
    else
        QVERIFY2(runCli({"check", "A"}).status == 0, "the merged log holds together");
}

// The tests need no window system, so no GUI application is created. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCopies)
#include "tst_copies.moc"
