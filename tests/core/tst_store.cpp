// The folder of session records: each copy's own record replaced whole and durably under its
// lock, the records of copies that died found and taken over, the last seen alive first, and
// records that cannot be read set aside by a rename, never deleted.

#include "faultfs.h"
#include "recovery/store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono;
using namespace tavrino;
using namespace tavrino::recovery;

namespace {

// Builds a record as if the session began at 09:00 on 4 March 2024 and was last written `minute`
// minutes later, all of them worked: recordAt(30) has worked 30 minutes and was written at 09:30.
// The same arguments give equal records, so tests compare what they read back with a fresh call.
// The mark belongs to no real log; a test that needs a matching one sets it itself.
Record recordAt(int minute, const std::string& log = "/jobs/harbor.job")
{
    Record r;
    r.logPath = log;
    r.mark = logIdentity(1, 2, 3);
    r.started = Moment{sys_days{year{2024} / March / 4} + hours{9}};
    r.worked = minutes(minute);
    r.written = r.started + minutes(minute);
    return r;
}

// Hidden and system entries are listed too, so a leftover temporary file or a dangling link cannot
// go unseen. Sorting by name puts a copy's ".lock" before its ".record", the order the expected
// lists rely on. A folder that does not exist gives an empty list, just like an empty one.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDir::Name);
}

// A copy of the program that writes `record` and dies without tidying up, as a crash leaves it.
void crashedCopy(const std::string& folder, const Record& record)
{
    // The child ends by _exit, which runs no destructors, so whatever the Store would tidy up at a
    // normal end stays in the folder. The result of the write travels back as the exit status: 0
    // for success, 1 for failure.
    const pid_t child = ::fork();
    if (child == 0) {
        Store store(folder);
        _exit(store.write(record) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A failed check returns from this helper only. The calling test is marked as failed but goes
    // on with its next line.
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The default name has two levels, and neither exists in a new temporary folder, so a first write
// there has to make the parent "state" as well as "tavrino".
std::string path(const QTemporaryDir& dir, const char* name = "state/tavrino")
{
    return dir.filePath(QLatin1String(name)).toStdString();
}

} // namespace

// QTest runs the private slots in the order declared, and a slot with a partner ending in _data
// runs once for each row of it. The class has no fields: each test builds its own folder, so the
// tests share only the process, its environment variables above all, which is why they put HOME
// back.
class TestStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theUsersStateFolder_data();
    void theUsersStateFolder();
    void ownRecordWrittenReplacedAndRemoved();
    void writtenLaterInTheOrderAsked();
    void aRunningCopysRecordIsNeverTaken();
    void lastSeenAliveFirstThenTheOthers();
    void adoptKeepsExactlyOneRecord();
    void aClaimHoldsOffOtherCopies();
    void aRecordNotAdoptedGoesAtTheNextStep_data();
    void aRecordNotAdoptedGoesAtTheNextStep();
    void unreadableRecordsAreSetAside();
    void untrustedFoldersLinksAndRecords_data();
    void untrustedFoldersLinksAndRecords();
    void linksOnTheFoldersPath_data();
    void linksOnTheFoldersPath();
    void theHomeFolderIsNeverMade_data();
    void theHomeFolderIsNeverMade();
    void aFolderThatCannotBeMade();
    void aFullDiskKeepsTheOldRecord();
    void blockAlreadyInTheLog();
};

// An unset variable and an empty one are separate rows because the environment tells them apart,
// though both must lead to the folder under HOME. A relative value must do so too, since it would
// otherwise depend on the working directory.
void TestStore::theUsersStateFolder_data()
{
    QTest::addColumn<QByteArray>("stateHome"); // "<unset>" for none
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("XDG_STATE_HOME")
        << QByteArray("/srv/ana/state") << QByteArray("/srv/ana/state/tavrino");
    QTest::newRow("unset") << QByteArray("<unset>") << QByteArray("/home/ana/.local/state/tavrino");
    QTest::newRow("empty") << QByteArray("") << QByteArray("/home/ana/.local/state/tavrino");
    QTest::newRow("relative: ignored")
        << QByteArray("state") << QByteArray("/home/ana/.local/state/tavrino");
}

void TestStore::theUsersStateFolder()
{
    QFETCH(QByteArray, stateHome);
    QFETCH(QByteArray, folder);
    const QByteArray oldHome = qgetenv("HOME"), oldState = qgetenv("XDG_STATE_HOME");
    // qgetenv gives an empty value both for an unset and for an empty variable, so whether it was
    // set has to be remembered separately to restore it exactly.
    const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("HOME", "/home/ana");
    if (stateHome == "<unset>")
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome);
    // Only the call itself runs under the changed environment. The comparison waits until
    // everything is restored, because a failing QCOMPARE returns at once and would leave the later
    // tests with a false HOME.
    const std::string found = defaultFolder();
    qputenv("HOME", oldHome);
    if (hadState)
        qputenv("XDG_STATE_HOME", oldState);
    else
        qunsetenv("XDG_STATE_HOME");
    QCOMPARE(QByteArray::fromStdString(found), folder);
}

void TestStore::ownRecordWrittenReplacedAndRemoved()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    {
        // The inner block ends the store's life before the last check, which looks at what its
        // destructor leaves in the folder.
        Store store(folder);
        struct stat info {};
        // Looking for records where no folder exists yet is an ordinary first start: it finds
        // nothing and must not create the folder as a side effect.
        QVERIFY(!store.find().lastSeen);
        QCOMPARE(::stat(dir.filePath(QStringLiteral("state")).toLocal8Bit().constData(), &info),
                 -1); // nothing made until the first record
        QVERIFY(store.write(recordAt(1)).ok());
        // Created for the user alone, parents too.
        QCOMPARE(::stat(folder.c_str(), &info), 0);
        // A plain mkdir under the common umask 022 would give 0755, so 0700 here shows that the
        // mode was narrowed on purpose, for the parent as well.
        QCOMPARE(info.st_mode & 0777, 0700u);
        QCOMPARE(::stat(dir.filePath(QStringLiteral("state")).toLocal8Bit().constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);

        // The same record is written twice before a different one, so both an unchanged and a
        // changed replacement have to succeed over an existing file.
        QVERIFY(store.write(recordAt(1)).ok());
        QVERIFY(store.write(recordAt(2)).ok());
        QCOMPARE(::stat(store.recordPath().c_str(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        QFile file(QString::fromStdString(store.recordPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto parsed = parseRecord(file.readAll().toStdString());
        // The variant is asked which alternative it holds first, since std::get throws on the
        // wrong one; the && keeps it from being reached then.
        QVERIFY(std::holds_alternative<Record>(parsed) && std::get<Record>(parsed) == recordAt(2));
        // The record and its lock, nothing half written.
        QCOMPARE(entries(QString::fromStdString(folder)),
                 (QStringList{QString::fromStdString(store.name() + ".lock"),
                              QString::fromStdString(store.name() + ".record")}));
        // Removing is repeatable: the second call finds no record and still succeeds. The lock
        // file stays, because this copy is still running.
        QVERIFY(store.remove().ok());
        QVERIFY(store.remove().ok());
        QCOMPARE(entries(QString::fromStdString(folder)),
                 QStringList{QString::fromStdString(store.name() + ".lock")});
    }
    QCOMPARE(entries(QString::fromStdString(folder)), QStringList()); // a normal end: no trace
}

// The minute's writing on the store's thread never overtakes what is asked after it.
void TestStore::writtenLaterInTheOrderAsked()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    // Reads the file itself rather than asking the store, so it shows what another start would
    // see. The empty optional stands for a file that cannot be opened as well as for one that does
    // not parse.
    auto onDisk = [](const Store& store) {
        QFile file(QString::fromStdString(store.recordPath()));
        if (!file.open(QIODevice::ReadOnly))
            return std::optional<Record>();
        auto parsed = parseRecord(file.readAll().toStdString());
        return std::holds_alternative<Record>(parsed) ? std::optional(std::get<Record>(parsed))
                                                      : std::nullopt;
    };
    // Declared after the temporary folder and therefore destroyed before it, so the folder still
    // exists while the store finishes the write left pending at the end.
    Store store(folder);
    store.writeLater(recordAt(1));
    // Waits for the queued write and hands back its result; without it the next line could read
    // the disk before the other thread has written.
    QVERIFY(store.settle().ok());
    QVERIFY(onDisk(store) == recordAt(1));
    // Whether a queued write could overtake a later call depends on how the threads happen to run,
    // so one lucky round would prove little. In each round record 2 is queued and 3 written
    // directly, so 3 must stand; then 4 is queued and the record removed, so nothing must be left.
    for (int round = 0; round < 50; ++round) {
        store.writeLater(recordAt(2));
        QVERIFY(store.write(recordAt(3)).ok()); // asked later: it stands
        QVERIFY(onDisk(store) == recordAt(3));
        store.writeLater(recordAt(4));
        QVERIFY(store.remove().ok()); // asked later: nothing comes back
        QVERIFY(!onDisk(store));
        // A queued write that was cut off or came late could also show up as its temporary file,
        // which carries the record's name with ".new" added.
        QVERIFY(!QFile::exists(QString::fromStdString(store.recordPath() + ".new")));
    }
    store.writeLater(recordAt(5)); // still pending when the store goes: written all the same
}

void TestStore::aRunningCopysRecordIsNeverTaken()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    // Two pipes keep the processes in step: `ready` brings the child's result to the parent, and
    // `finish` keeps the child alive, since nothing is ever written to it and the child stays
    // blocked in its read until it is killed.
    int ready[2], finish[2];
    QCOMPARE(::pipe(ready), 0);
    QCOMPARE(::pipe(finish), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        Store store(folder);
        const bool written = store.write(recordAt(5)).ok();
        char byte = written ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(finish[0], &byte, 1); // runs until told
        _exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported, so the search below runs while the child's record is on
    // disk and the child is certainly alive.
    QCOMPARE(::read(ready[0], &byte, 1), 1);
    QCOMPARE(byte, 'y');
    {
        // A record held by a living copy is passed over entirely: it is neither offered for
        // restoring nor taken for a bad one and renamed.
        Store mine(folder);
        Found found = mine.find();
        QVERIFY(!found.lastSeen);
        QVERIFY(found.setAside.empty());
    }
    ::kill(child, SIGKILL); // now it crashes
    // kill returns before the process is gone, and what it holds is released only when it ends.
    // Waiting here keeps the next search from still meeting the child's lock. SIGKILL cannot be
    // caught, so the child has no chance to tidy up.
    int status = 0;
    ::waitpid(child, &status, 0);
    Store mine(folder);
    Found found = mine.find();
    QVERIFY(found.lastSeen);
    QVERIFY(found.lastSeen->record() == recordAt(5));
}

// The three copies were last written at 09:30, 10:00 and 09:20, in the order they are made here,
// and must come back as 10:00, 09:30, 09:20. That order matches neither the order of creation nor
// the time worked.
void TestStore::lastSeenAliveFirstThenTheOthers()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    crashedCopy(folder, recordAt(30));
    Record pausedLater = recordAt(10); // paused early, yet its copy was alive the longest
    pausedLater.paused = true;
    pausedLater.pausedSince = pausedLater.started + minutes(10);
    // Written at 10:00 with only 10 minutes worked: sorted by time worked this record would come
    // last, sorted by time written it comes first.
    pausedLater.written = pausedLater.started + minutes(60);
    crashedCopy(folder, pausedLater);
    crashedCopy(folder, recordAt(20));

    Store store(folder);
    std::vector<Record> inTurn;
    // One turn more than there are records, so the last search has to come back empty. The bound
    // also ends the test if dropping a record did not remove it; the count below would then be 4
    // instead of 3.
    for (int start = 0; start < 4; ++start) {
        Found found = store.find();
        if (!found.lastSeen)
            break;
        inTurn.push_back(found.lastSeen->record());
        // Dropping deletes the claimed record, which is what lets the next search offer the one
        // after it.
        QVERIFY(found.lastSeen->drop().ok());
    }
    QCOMPARE(inTurn.size(), 3u);
    QVERIFY(inTurn[0] == pausedLater);
    QVERIFY(inTurn[1] == recordAt(30));
    QVERIFY(inTurn[2] == recordAt(20));
    // Dropped with their locks; this copy, with no record of its own yet, has no lock either.
    QCOMPARE(entries(QString::fromStdString(folder)), QStringList());
}

// Adopting moves the dead copy's record under this copy's own name. The listing must show two
// files, both named after this store, so neither a second copy of the record nor the dead copy's
// lock is left over.
void TestStore::adoptKeepsExactlyOneRecord()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    crashedCopy(folder, recordAt(7));
    Store store(folder);
    Found found = store.find();
    QVERIFY(found.lastSeen);
    QVERIFY(store.adopt(*found.lastSeen).ok());
    QVERIFY(store.hasRecord());
    QCOMPARE(entries(QString::fromStdString(folder)),
             (QStringList{QString::fromStdString(store.name() + ".lock"),
                          QString::fromStdString(store.name() + ".record")}));
    // Now it is a running copy's: another start leaves it alone.
    Store other(folder);
    // Both stores live in this one process, so being held must count between two Store objects and
    // not just between processes.
    QVERIFY(!other.find().lastSeen);
}

// The claim lasts as long as the Found object: while it lives another store finds nothing, and
// when it goes without adopt or drop the record is free again and unchanged.
void TestStore::aClaimHoldsOffOtherCopies()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    crashedCopy(folder, recordAt(7));
    Store first(folder);
    Store second(folder);
    {
        Found claimed = first.find();
        QVERIFY(claimed.lastSeen);
        QVERIFY(!second.find().lastSeen); // being restored by the first
    } // the first lets go without using it ("keep it for the next start")
    Found again = second.find();
    QVERIFY(again.lastSeen);
    QVERIFY(again.lastSeen->record() == recordAt(7));
}

// The two rows are the two ways out of a failed adopt: this copy writes a record of its own, or it
// removes its record because the session is over.
void TestStore::aRecordNotAdoptedGoesAtTheNextStep_data()
{
    QTest::addColumn<bool>("sessionEnds"); // or this copy writes its own record
    QTest::newRow("a record of this copy's own") << false;
    QTest::newRow("the session ends") << true;
}

// A restored session's record that cannot be renamed to this copy's name stays held, so that no
// other start restores it meanwhile, and goes once this copy's own record stands or the session
// ends: never left behind to bring an ended session back.
void TestStore::aRecordNotAdoptedGoesAtTheNextStep()
{
    QFETCH(bool, sessionEnds);
    QString why;
    // The test needs rights that not every machine grants, so where they are missing it is skipped
    // with the reason and not counted as a failure.
    if (!test::canFault(&why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const std::string folder = path(dir);
    crashedCopy(folder, recordAt(7));
    Store store(folder);
    QVERIFY(store.write(recordAt(1)).ok()); // this copy's lock is there: only the rename fails
    QVERIFY(store.remove().ok());
    Found found = store.find();
    QVERIFY(found.lastSeen);
    // Without write permission on the folder no name in it can be changed, while 0500 still lets
    // the files be listed and opened. This makes the rename fail and nothing before it.
    QCOMPARE(::chmod(folder.c_str(), 0500), 0);
    {
        // Root is not bound by mode bits, so the test gives up that privilege for this block. It
        // checks that this worked first, because otherwise the rename would simply succeed and the
        // failure under test would never happen.
        test::WithoutFileOverride asAUser;
        QVERIFY2(asAUser.active(), qPrintable(asAUser.error()));
        QVERIFY(!store.adopt(*found.lastSeen).ok());
    }
    QCOMPARE(::chmod(folder.c_str(), 0700), 0);
    const QString f = QString::fromStdString(folder);
    QCOMPARE(QDir(f).entryList({QStringLiteral("*.record")}, QDir::Files).size(), 1);
    // The folder can be written again and the record lies there under its ending, yet a third
    // store does not get it: the claim outlives the failed adopt.
    QVERIFY(!Store(folder).find().lastSeen); // held

    // Either way the dead copy's record and lock must both go. After remove this copy's lock alone
    // is left; after write its lock and its own record are left.
    if (sessionEnds) {
        QVERIFY(store.remove().ok());
        QCOMPARE(entries(f), QStringList{QString::fromStdString(store.name() + ".lock")});
    } else {
        QVERIFY(store.write(recordAt(8)).ok());
        QCOMPARE(entries(f), (QStringList{QString::fromStdString(store.name() + ".lock"),
                                          QString::fromStdString(store.name() + ".record")}));
    }
}

// Five entries are bad, each in its own way, and one is good. The bad ones must not keep the good
// one from being found in the same search.
void TestStore::unreadableRecordsAreSetAside()
{
    QTemporaryDir dir;
    const std::string folder = path(dir);
    const QString f = QString::fromStdString(folder);
    QVERIFY(QDir().mkpath(f));
    const QByteArray good = QByteArray::fromStdString(recordText(recordAt(3)));
    // QByteArray::replace changes nothing when the text is not found, so "layout 2" has to follow
    // the number that recordText writes. If it does not, c.record is simply a second good record
    // and the checks below fail.
    const QByteArray newer = QByteArray(good).replace("layout 2", "layout 4");
    // Plants a file as it stands, with no lock beside it, which the store treats like the record
    // of a copy that died. Opening for writing also replaces a file of the same name.
    auto put = [&](const char* name, const QByteArray& bytes) {
        QFile file(f + u'/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    put("a.record", good.left(good.size() / 2));
    put("b.record", "garbage\n");
    put("c.record", newer);
    QVERIFY(QDir(f).mkdir(QStringLiteral("d.record")));
    // The link leads to a file that exists and can be read, so it can be refused only for being a
    // link and not for a missing target.
    QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), f + QStringLiteral("/e.record")));
    put("f.record", good);

    Store store(folder);
    Found found = store.find();
    QVERIFY(found.lastSeen);
    QVERIFY(found.lastSeen->record() == recordAt(3));
    QCOMPARE(found.setAside.size(), 5u);
    const std::vector<std::pair<std::string, AsideReason>> expected = {
        {"a", AsideReason::Truncated},   {"b", AsideReason::Garbled},
        {"c", AsideReason::NewerLayout}, {"d", AsideReason::NotAFile},
        {"e", AsideReason::NotAFile},
    };
    // The results are compared by position, so their order by name is part of what is checked,
    // along with the new name and the reason for each.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        QCOMPARE(found.setAside[i].name, expected[i].first + ".record");
        QCOMPARE(found.setAside[i].newName, expected[i].first + ".set-aside");
        QVERIFY(found.setAside[i].why == expected[i].second);
    }
    // Renamed, never deleted: the bytes are all still there, and the link still a link.
    QFile newerAside(f + QStringLiteral("/c.set-aside"));
    QVERIFY(newerAside.open(QIODevice::ReadOnly));
    QCOMPARE(newerAside.readAll(), newer);
    QVERIFY(QFileInfo(f + QStringLiteral("/d.set-aside")).isDir());
    QVERIFY(QFileInfo(f + QStringLiteral("/e.set-aside")).isSymLink());
    QVERIFY(QFile::exists(QStringLiteral("/etc/passwd")));

    // Set aside once: a later start finds only what is still to be restored, and a second bad
    // record of the same name does not overwrite the first one set aside.
    put("c.record", "garbage again\n");
    // Releases the claim on f.record, so that the next search can offer it again, as the last line
    // expects.
    found.lastSeen.reset();
    Found later = store.find();
    QCOMPARE(later.setAside.size(), 1u);
    // "c.set-aside" is taken by the first bad record, so the second gets a number at the end. The
    // others were renamed away from ".record" and are not reported again, which leaves a count of
    // one.
    QCOMPARE(later.setAside[0].newName, std::string("c.set-aside-2"));
    QVERIFY(later.lastSeen);
}

// What another user may have put in the way: the folder, the record found in it, a link at the
// name the next record is written under, or a record damaged or made up.
void TestStore::untrustedFoldersLinksAndRecords_data()
{
    QTest::addColumn<QString>("folderOwner"); // "me" or "nobody"
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("recordOwner");
    QTest::addColumn<int>("recordMode");
    QTest::addColumn<QString>("link");    // at the next record's name: "", "hard", "symbolic"
    QTest::addColumn<QString>("damage");  // "", "check", or a bound the values break
    QTest::addColumn<QString>("outcome"); // "restored", "set aside" or "folder not used"
    const QString me = QStringLiteral("me"), nobody = QStringLiteral("nobody");
    const QString restored = QStringLiteral("restored"), aside = QStringLiteral("set aside");
    QTest::newRow("the user's folder and record") << me << 0700 << me << 0600 << ""
                                                  << "" << restored;
    // The user's own folder with too open a mode is repaired, not refused: the record in it is
    // restored, and the folder must have mode 0700 after the next write.
    QTest::newRow("the user's folder open to all: closed") << me << 0777 << me << 0600 << ""
                                                           << "" << restored;
    QTest::newRow("the user's folder open to its group: closed") << me << 0770 << me << 0600 << ""
                                                                 << "" << restored;
    // In a folder of the user's own this record would be set aside for its values. Here the
    // folder's owner settles the matter first, so the record is not even renamed.
    QTest::newRow("another user's folder and a record of 10 hours")
        << nobody << 0777 << nobody << 0644 << ""
        << "10 hours"
        << "folder not used";
    QTest::newRow("another user's folder, the user's record") << nobody << 0755 << me << 0600 << ""
                                                              << ""
                                                              << "folder not used";
    QTest::newRow("another user's record") << me << 0700 << nobody << 0600 << ""
                                           << "" << aside;
    // Write permission for group or others decides, not read permission: 0666 and 0620 each have
    // such a bit and the record is set aside, while 0644 has none and it is restored.
    QTest::newRow("a record all may write") << me << 0700 << me << 0666 << ""
                                            << "" << aside;
    QTest::newRow("a record its group may write") << me << 0700 << me << 0620 << ""
                                                  << "" << aside;
    QTest::newRow("a record all may read") << me << 0700 << me << 0644 << ""
                                           << "" << restored;
    QTest::newRow("a hard link at the new record's name") << me << 0700 << me << 0600 << "hard"
                                                          << "" << restored;
    QTest::newRow("a symbolic link at the new record's name")
        << me << 0700 << me << 0600 << "symbolic"
        << "" << restored;
    QTest::newRow("a changed value under its check") << me << 0700 << me << 0600 << ""
                                                     << "check" << aside;
    QTest::newRow("a start after the writing") << me << 0700 << me << 0600 << ""
                                               << "start after writing" << aside;
    QTest::newRow("worked 10 hours of 3 minutes") << me << 0700 << me << 0600 << ""
                                                  << "10 hours" << aside;
    QTest::newRow("worked near the largest span") << me << 0700 << me << 0600 << ""
                                                  << "largest span" << aside;
}

void TestStore::untrustedFoldersLinksAndRecords()
{
    QFETCH(QString, folderOwner);
    QFETCH(int, folderMode);
    QFETCH(QString, recordOwner);
    QFETCH(int, recordMode);
    QFETCH(QString, link);
    QFETCH(QString, damage);
    QFETCH(QString, outcome);
    const passwd* nobody = ::getpwnam("nobody");
    // Giving a file to another user takes root, so only the rows that need it are skipped; the
    // rest run for an ordinary user too. The same test keeps ownBy below from using a null passwd
    // entry.
    if ((folderOwner == u"nobody" || recordOwner == u"nobody") && (::geteuid() != 0 || !nobody))
        QSKIP("planting another user's files needs root and a user 'nobody'");
    auto ownBy = [nobody](const QString& owner, const std::string& file) {
        return owner == u"me" || ::lchown(file.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
    };

    QTemporaryDir dir;
    const std::string folder = path(dir);
    QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    QCOMPARE(::chmod(folder.c_str(), static_cast<mode_t>(folderMode)), 0);
    QVERIFY(ownBy(folderOwner, folder));

    // These values are changed before the text is made, so the text's own check agrees with them
    // and only the bounds can refuse them. For example, a start two hours past the writing is
    // 11:03 against 09:03, and 10 hours worked cannot fit in a session of 3 minutes.
    Record planted = recordAt(3);
    if (damage == u"start after writing")
        planted.started = planted.written + hours(2);
    else if (damage == u"10 hours")
        planted.worked = hours(10);
    else if (damage == u"largest span")
        planted.worked = Span{9223372036854};
    QByteArray text = QByteArray::fromStdString(recordText(planted));
    // Changed after the text is made, so the check no longer fits the value. The number searched
    // for is the 3 minutes of recordAt(3) in milliseconds: 3 × 60 × 1000 = 180000.
    if (damage == u"check")
        text.replace("worked-ms 180000", "worked-ms 980000");
    const std::string recordFile = folder + "/copy-0123456789abcdef.record";
    {
        QFile file(QString::fromStdString(recordFile));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    }
    // Set explicitly, because the umask applies when a file is created and would usually turn 0666
    // into 0644, which is a different row.
    QCOMPARE(::chmod(recordFile.c_str(), static_cast<mode_t>(recordMode)), 0);
    QVERIFY(ownBy(recordOwner, recordFile));

    // Created before the link is planted, because the link's name is built from the name this
    // store has chosen for itself.
    Store store(folder);
    // A file of the user's elsewhere, linked where this copy writes its next record.
    const QString victim = dir.filePath(QStringLiteral("precious"));
    const QByteArray precious = "the user's own file\n";
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(precious) == precious.size());
    }
    // A new record is first written under this temporary name. Opened carelessly, a link waiting
    // there would send the bytes into the file it leads to.
    const std::string linkName = folder + '/' + store.name() + ".record.new";
    if (link == u"hard")
        QCOMPARE(::link(victim.toLocal8Bit().constData(), linkName.c_str()), 0);
    else if (link == u"symbolic")
        QCOMPARE(::symlink(victim.toLocal8Bit().constData(), linkName.c_str()), 0);

    Found found = store.find();
    if (outcome == u"restored") {
        QVERIFY(found.setAside.empty());
        QVERIFY(found.lastSeen && found.lastSeen->record() == planted);
    } else if (outcome == u"set aside") {
        QVERIFY(!found.lastSeen);
        QCOMPARE(found.setAside.size(), 1u);
        // A record refused for its owner or its mode is reported with the same reason as one with
        // damaged contents.
        QVERIFY(found.setAside[0].why == AsideReason::Garbled);
        QVERIFY(QFile::exists(QString::fromStdString(folder) +
                              QStringLiteral("/copy-0123456789abcdef.set-aside")));
    } else { // not even looked into
        QVERIFY(!found.lastSeen && found.setAside.empty());
        // The record still lies under its old name and has its full length, so the refused folder
        // was left as it was.
        QCOMPARE(QFile(QString::fromStdString(recordFile)).size(), text.size());
    }
    found.lastSeen.reset();

    const auto written = store.write(recordAt(9));
    struct stat info {};
    QCOMPARE(::stat(folder.c_str(), &info), 0);
    if (outcome == u"folder not used") {
        QVERIFY(!written.ok());
        QCOMPARE(written.failure().message, "the folder " + folder + " belongs to another user");
        QVERIFY(!QFile::exists(QString::fromStdString(store.recordPath())));
        // The mode of a folder that belongs to someone else must stay as found, even though root
        // could change it.
        QCOMPARE(info.st_mode & 0777, static_cast<mode_t>(folderMode));
    } else {
        QVERIFY(written.ok());
        QCOMPARE(info.st_mode & 0777, 0700u);
        QFile file(QString::fromStdString(store.recordPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto parsed = parseRecord(file.readAll().toStdString());
        QVERIFY(std::holds_alternative<Record>(parsed) && std::get<Record>(parsed) == recordAt(9));
    }
    QFile kept(victim);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The new record was written correctly above, and the linked file still has its old contents,
    // so the link was replaced or removed and not opened.
    QCOMPARE(kept.readAll(), precious); // never written through
}

// Links on the way to the state folder, made by another user (as that user, with setpriv) or by
// the user, in a shared folder where everyone may make files (mode 1777, as /tmp) or in one of
// the user's. Another user's link there is never followed; only the state folder itself, when it
// is the user's real folder, is closed to others; no folder a link leads to changes its mode.
void TestStore::linksOnTheFoldersPath_data()
{
    QTest::addColumn<QString>("linkAt");  // the link's place under the test's folder
    QTest::addColumn<QString>("linkBy");  // "nobody" or "me"
    QTest::addColumn<int>("targetMode");  // of the folder the link leads to, "target"
    QTest::addColumn<QString>("folder");  // the state folder, under the test's folder
    QTest::addColumn<bool>("homeShared"); // HOME is the shared folder
    QTest::addColumn<QString>("refusal"); // the failure, %1 the folder; "" for a folder used
    const QString foreign =
        QStringLiteral("the path of the folder %1 leads through a link that another user made in "
                       "a folder where everyone may make files");
    QTest::newRow("another user's link as the state folder")
        << "shared/tavrino"
        << "nobody" << 0755 << "shared/tavrino" << false << foreign;
    QTest::newRow("another user's link to a shared folder of root's, as /tmp")
        << "shared/tavrino"
        << "nobody" << 01777 << "shared/tavrino" << false << foreign;
    // Here the link sits two levels above the state folder, so checking the last part of the path
    // alone would miss it.
    QTest::newRow("another user's .local in a shared home")
        << "shared/.local"
        << "nobody" << 0755 << "shared/.local/state/tavrino" << true << foreign;
    // The target keeps 0755, where a real state folder would be closed to 0700: the mode of a
    // folder reached through a link is not the store's to change.
    QTest::newRow("the user's own link in the shared folder: used, its target's mode kept")
        << "shared/tavrino"
        << "me" << 0755 << "shared/tavrino" << false << "";
    // The link is the user's own, but anyone could put files into its target, so it is refused
    // with a message of its own.
    QTest::newRow("the user's own link to a folder all may write to: not used")
        << "own/tavrino"
        << "me" << 0777 << "own/tavrino" << false
        << "the folder %1 is a link to a folder that others may write to";
    QTest::newRow("the user's own link above the state folder, made under it")
        << "own/state"
        << "me" << 0755 << "own/state/tavrino" << false << "";
}

void TestStore::linksOnTheFoldersPath()
{
    QFETCH(QString, linkAt);
    QFETCH(QString, linkBy);
    QFETCH(int, targetMode);
    QFETCH(QString, folder);
    QFETCH(bool, homeShared);
    QFETCH(QString, refusal);
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        QSKIP("a link made by another user needs root and a user 'nobody'");
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for the owner alone, and the other user has to pass through
    // it to make the link in "shared".
    QCOMPARE(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0); // nobody reaches in
    auto at = [&dir](const QString& name) {
        return dir.filePath(name).toStdString();
    };
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("shared"))));
    QCOMPARE(::chmod(at(QStringLiteral("shared")).c_str(), 01777), 0);
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("own"))));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("target"))));
    const std::string target = at(QStringLiteral("target"));
    QCOMPARE(::chmod(target.c_str(), static_cast<mode_t>(targetMode)), 0);
    if (linkBy == u"nobody") {
        QCOMPARE(QProcess::execute(
                     QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                      QStringLiteral("--clear-groups"), QStringLiteral("ln"), QStringLiteral("-s"),
                      QString::fromStdString(target), dir.filePath(linkAt)}),
                 0);
        // lstat looks at the link itself, whereas stat would follow it and report the owner of the
        // target. This confirms that the link really belongs to the other user before anything is
        // concluded from it.
        struct stat link {};
        QCOMPARE(::lstat(at(linkAt).c_str(), &link), 0);
        QCOMPARE(link.st_uid, ::getpwnam("nobody")->pw_uid);
    } else {
        QCOMPARE(::symlink(target.c_str(), at(linkAt).c_str()), 0);
    }

    const QByteArray oldHome = qgetenv("HOME");
    // "home" is never made in this test. The state folders of those rows lie outside it, so its
    // absence does not count against them.
    qputenv("HOME", QFile::encodeName(homeShared ? dir.filePath(QStringLiteral("shared"))
                                                 : dir.filePath(QStringLiteral("home"))));
    Store store(at(folder));
    const bool nothingFound = !store.find().lastSeen;
    const auto written = store.write(recordAt(1));
    // The second write shows that a refusal stands: the first attempt must not leave anything
    // behind that lets the next one through.
    const auto again = store.write(recordAt(2));
    qputenv("HOME", oldHome);
    QVERIFY(nothingFound);

    struct stat info {};
    QCOMPARE(::stat(target.c_str(), &info), 0);
    // The mask 07777 keeps the sticky bit in the comparison; with 0777 a folder changed from 01777
    // to 0777 would look untouched.
    QCOMPARE(info.st_mode & 07777, static_cast<mode_t>(targetMode));
    QCOMPARE(::stat(at(QStringLiteral("shared")).c_str(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 01777u);
    if (refusal.isEmpty()) {
        // The failure is asked for only when there is one, since the message argument may be
        // evaluated even when the check passes.
        QVERIFY2(written.ok(), written.ok() ? "" : written.failure().message.c_str());
        QVERIFY(QFile::exists(QString::fromStdString(store.recordPath())));
        return;
    }
    QVERIFY(!written.ok() && !again.ok());
    QCOMPARE(QString::fromStdString(written.failure().message), refusal.arg(dir.filePath(folder)));
    QCOMPARE(entries(QString::fromStdString(target)), QStringList()); // nothing made there
    QVERIFY(store.remove().ok());
}

// With no home folder the store makes none, nor the folders under it: a folder of the user's own
// outside it is made as asked.
void TestStore::theHomeFolderIsNeverMade_data()
{
    // What counts is whether the wanted folder lies under HOME, not whether it has the usual
    // ".local/state" in its path. `made` is expected both of the write's result and of the folder
    // on disk.
    QTest::addColumn<bool>("homeThere");
    QTest::addColumn<QString>("folder"); // under the test's folder
    QTest::addColumn<bool>("made");
    QTest::newRow("home there") << true << "home/.local/state/tavrino" << true;
    QTest::newRow("home missing") << false << "home/.local/state/tavrino" << false;
    QTest::newRow("home missing, the state folder under it")
        << false << "home/state/tavrino" << false;
    QTest::newRow("home missing, the state folder elsewhere")
        << false << "elsewhere/state/tavrino" << true;
}

void TestStore::theHomeFolderIsNeverMade()
{
    QFETCH(bool, homeThere);
    QFETCH(QString, folder);
    QFETCH(bool, made);
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    if (homeThere)
        QVERIFY(QDir().mkdir(home));
    const QByteArray oldHome = qgetenv("HOME");
    // HOME carries a slash at its end, which must neither hide that the state folder lies under it
    // nor appear in the message, which names the folder without it.
    qputenv("HOME", QFile::encodeName(home + u'/'));
    Store store(dir.filePath(folder).toStdString());
    const bool nothingFound = !store.find().lastSeen;
    const auto written = store.write(recordAt(1));
    qputenv("HOME", oldHome);
    QVERIFY(nothingFound);
    QCOMPARE(written.ok(), made);
    QCOMPARE(QFileInfo::exists(dir.filePath(folder)), made);
    // Holds in both directions: a missing home stays missing, and an existing one is still there.
    QCOMPARE(QFileInfo::exists(home), homeThere);
    if (!made)
        QCOMPARE(written.failure().message,
                 "the home folder " + home.toStdString() + " does not exist");
}

void TestStore::aFolderThatCannotBeMade()
{
    QTemporaryDir dir;
    // The file takes the place of the parent "state", so "tavrino" cannot be made under it.
    // Searching and removing still end quietly, and only the write reports the failure.
    QFile blocker(dir.filePath(QStringLiteral("state")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    Store store(path(dir));
    QVERIFY(!store.find().lastSeen);
    const auto written = store.write(recordAt(1));
    QVERIFY(!written.ok());
    QCOMPARE(written.failure().message, std::string("Invalid filename"));
    QVERIFY(store.remove().ok()); // nothing was there to remove
    Store nowhere("");
    QVERIFY(!nowhere.write(recordAt(1)).ok());
}

// A record that cannot be written whole leaves the last good one in place.
void TestStore::aFullDiskKeepsTheOldRecord()
{
    QString why;
    if (!test::canFault(&why))
        QSKIP(qPrintable(why));
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkdir(mount));
    // A file system of 64 KiB can be filled in a moment, 16 blocks of 4096 bytes at most, without
    // touching the real disk.
    QVERIFY(test::mountTmpfs(mount, 64 * 1024, false, &why));
    const std::string folder = mount.toStdString() + "/tavrino";
    {
        Store store(folder);
        QVERIFY(store.write(recordAt(4)).ok());
        // Fill the disk to the last byte.
        QFile filler(mount + QStringLiteral("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // QFile buffers what it is given, so a write can seem to succeed and the full disk show
        // only in flush. Both are checked, and the loop ends at the first that fails.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        Record huge = recordAt(9);
        // At 8001 bytes the path alone is larger than one block of the filler, so the record
        // cannot slip into space left over at the end.
        huge.logPath = "/" + std::string(8000, 'j');
        const auto written = store.write(huge);
        QVERIFY(!written.ok());
        QCOMPARE(written.failure().message, std::string("Disk full"));
        QFile file(QString::fromStdString(store.recordPath()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto parsed = parseRecord(file.readAll().toStdString());
        QVERIFY(std::holds_alternative<Record>(parsed) && std::get<Record>(parsed) == recordAt(4));
        // The failed attempt clears away its temporary file, so it does not go on taking space on
        // the full disk.
        QVERIFY(!QFile::exists(QString::fromStdString(store.recordPath() + ".new")));
    }
    // The store and the files above are closed by the end of the inner block; a file still open
    // there would keep the file system busy.
    QVERIFY(test::unmount(mount, &why));
}

void TestStore::blockAlreadyInTheLog()
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("job.job"));
    // The log as it stood before the stop. Its length is the offset at which the block is expected
    // to begin, used below for both the mark and the stop.
    const QByteArray before =
        "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/x.job\r\n\r\n";
    // From 09:12:05 to 10:02:00 are 49 minutes and 55 seconds, entered as 49 whole minutes, which
    // agrees with the record made by recordAt(49).
    const QByteArray block =
        "\r\nStart Time: March 4, 2024 -- 09:12:05 AM\r\n"
        "Stop Time:  March 4, 2024 -- 10:02:00 AM\r\n"
        "                    Time paused: 00:00:00\r\n"
        "                    Time this session:     0 hours,    49 minutes\r\n"
        "                    Total job time:        0 hours,    49 minutes\r\n";
    // Truncates and refills the same file, so its inode stays the same and a mark taken once still
    // fits after the log is rewritten.
    auto writeLog = [&](const QByteArray& bytes) {
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                file.write(bytes) == bytes.size());
    };
    writeLog(before + block);
    struct stat info {};
    QCOMPARE(::stat(log.toLocal8Bit().constData(), &info), 0);
    Record r = recordAt(49, log.toStdString());
    r.mark = logIdentity(info.st_dev, info.st_ino, static_cast<off_t>(before.size()));
    // The block is in the log already, yet the answer is no, because the record does not say that
    // a stop had begun.
    QVERIFY(!blockAlreadyInLog(r)); // no stop under way
    r.stop = StopUnderWay{static_cast<off_t>(before.size()), "March 4, 2024 -- 09:12:05 AM",
                          "March 4, 2024 -- 10:02:00 AM"};
    QVERIFY(blockAlreadyInLog(r));
    writeLog(before); // the stop never got to write
    QVERIFY(!blockAlreadyInLog(r));
    // Another file under the same name holds the block: not this session's log.
    {
        // Made while the old log still exists, so it cannot be given the same inode number. Its
        // bytes are those that gave a yes above; after the rename only the file's identity
        // differs, and that alone must turn the answer to no.
        QFile other(log + QStringLiteral(".new"));
        const QByteArray bytes = before + block;
        QVERIFY(other.open(QIODevice::WriteOnly) && other.write(bytes) == bytes.size());
    }
    QCOMPARE(::rename((log + QStringLiteral(".new")).toLocal8Bit().constData(),
                      log.toLocal8Bit().constData()),
             0);
    QVERIFY(!blockAlreadyInLog(r));
    QVERIFY(QFile::remove(log));
    // A log that no longer exists also gives a plain no.
    QVERIFY(!blockAlreadyInLog(r));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
