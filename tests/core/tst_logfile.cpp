// The job log on disk: picking, appending a session, reading lines, and the failures of each,
// with real file-system faults where root can make them.

#include "faultfs.h"
#include "joblog/logfile.h"
#include "syscallfaults.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrino;
using namespace tavrino::joblog;

// Lets a JobTotal pass through a data column: addColumn<JobTotal>, the << of a row and QFETCH hand
// values on by their meta type. The macro has to stand at global scope, which is why it comes
// before the namespaces and names the type in full.
Q_DECLARE_METATYPE(tavrino::joblog::JobTotal)

namespace tavrino::joblog {
// QCOMPARE finds this overload by argument-dependent lookup, so it must stay in the namespace of
// JobTotal. A failed comparison then prints "8 hours 3 minutes" for both sides. QTest::toString
// allocates the text, and the test library frees it after printing.
char* toString(const JobTotal& total)
{
    return QTest::toString(QByteArray::number(total.hours) + " hours " +
                           QByteArray::number(total.minutes) + " minutes");
}
} // namespace tavrino::joblog

namespace {

// Copies by length and not up to a zero byte, so the whole text is compared. QCOMPARE can also
// print a QByteArray with its control characters shown, which helps where two logs differ only in
// CR, LF or code 26.
QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

const char* const kPath = "/jobs/harbor.job"; // the path line of the logs written by hand

// The stamps and the paused text are fixed; only the measured time varies. They agree for
// session(3, 5) alone: 09:12:05 to 12:37:51 is 3:25:46, less 0:20:14 paused is 3:05:32. The other
// tests can still use any hours and minutes, because the append writes the measured time it is
// given beside the stamps.
SessionParts session(std::int64_t hours, int minutes)
{
    return {"March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM", "00:20:14", hours,
            minutes};
}

// The block that appending `session(hours, minutes)` to a log with `total` should add.
QByteArray blockFor(std::int64_t hours, int minutes, JobTotal total)
{
    // `total` is the figure the block's last line shows, so it already includes this session.
    // After a log of 8 hours 3 minutes, a session of 1 hour 0 is written as blockFor(1, 0, {9,
    // 3}).
    const SessionParts parts = session(hours, minutes);
    return bytes(
        sessionBlock({parts.startStamp, parts.stopStamp, parts.pausedText, hours, minutes, total}));
}

// A log with two recorded sessions and a total of 8 hours 3 minutes.
QByteArray twoSessionLog()
{
    // The total carries minutes into hours: 3:05 and 4:58 make 7 hours 63 minutes, written as 8
    // hours 3 minutes. Most tests below start from this {8, 3}, so a change here changes the
    // totals they expect.
    return bytes(headerLines(kPath)) + blockFor(3, 5, {3, 5}) + blockFor(4, 58, {8, 3});
}

std::string inDir(const QString& dir, const char* name)
{
    return dir.toStdString() + '/' + name;
}

// Truncating rewrites the same file and keeps its inode, so a mark taken before still names it by
// device and inode; the tests that edit a log behind the program's back depend on that. The flush
// makes a write error, such as a full disk, show in the result instead of being lost when the file
// closes.
bool writeFile(const std::string& path, const QByteArray& content)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(content) == content.size() && file.flush();
}

// A file that cannot be opened gives a text no test expects, not an empty array. Otherwise a
// missing log would pass for an empty one in the tests that compare with QByteArray().
QByteArray readFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// lstat looks at the name itself, so a link whose target is missing still counts as there. Any
// failure reads as absent, also one for lack of permission, so the answer means something only
// where the folder can be searched.
bool exists(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The file and its size, as a mark holds them (the bytes it keeps aside).
LogMark markOnDisk(const std::string& path)
{
    // stat follows links, unlike exists() above, so the mark describes the log a link leads to. On
    // failure the mark is empty and compares unequal to that of a real file.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {info.st_dev, info.st_ino, info.st_size, 0, {}};
}

// Drops the last two fields of a mark, which markOnDisk() cannot know, so that the two can be
// compared on device, inode and size alone.
LogMark placeOf(const LogMark& mark)
{
    return {mark.device, mark.inode, mark.size, 0, {}};
}

// A stop with nothing left behind by an earlier one, which leaves nothing behind either.
Result<AppendOutcome> appendFresh(const std::string& path, const LogMark& seen, JobTotal total,
                                  const SessionParts& parts)
{
    // A fresh LeftBehind for each call means that no state passes from one stop to the next; the
    // tests of that state call appendSession() themselves. Bytes left behind give a warning only,
    // and the outcome goes back to the caller unchanged.
    LeftBehind left;
    auto outcome = appendSession(path, seen, total, parts, left);
    if (left.any())
        qWarning("a stop left bytes behind");
    return outcome;
}

// Hidden files are listed so that a temporary name with a leading dot cannot go unnoticed, and
// System adds such things as FIFOs and broken links. Folders are left out. QDir sorts by name
// unless told otherwise, so callers can compare with a list in that order.
QStringList filesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

// Holds a flock lock on a file the way another copy of the program would.
class OtherHolder {
public:
    // A flock lock belongs to the open file, not to the process, so this separate open conflicts
    // with the code under test although both run in one process. LOCK_NB makes the constructor
    // return at once when the lock is taken; the test must then check locked().
    OtherHolder(const std::string& path, int operation)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        locked_ = fd_ >= 0 && ::flock(fd_, operation | LOCK_NB) == 0;
    }
    // Closing the descriptor also releases the lock, so the lock lasts exactly as long as the
    // object.
    ~OtherHolder()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice and drop the lock while the first object still
    // stands for it.
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// Fills the file system that holds `dir` to its last block.
bool fill(const QString& dir)
{
    QFile filler(dir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    // Written through the bare descriptor a page at a time, so no buffer hides the moment the disk
    // is full. The loop ends at the first write that does not take the whole page.
    const QByteArray page(4096, 'f');
    while (::write(filler.handle(), page.constData(), page.size()) == page.size()) {
    }
    // errno has to be read right after the write that failed, before another call can change it.
    // True means the loop stopped for lack of room and not for some other error. The filler file
    // stays, and the test removes it when it wants the room back.
    return errno == ENOSPC;
}

// Each evaluates `result` once: it may be the call under test.
#define QCOMPARE_FAILURE(result, expectedCode, expectedMessage)                                    \
    do {                                                                                           \
        const auto& outcome_ = (result);                                                           \
        QVERIFY2(!outcome_.ok(), "succeeded where a failure was expected");                        \
        QCOMPARE(outcome_.failure().code, expectedCode);                                           \
        QCOMPARE(bytes(outcome_.failure().message), QByteArray(expectedMessage));                  \
    } while (false)

// Holding the outcome by reference keeps a temporary alive to the end of the block, so the message
// pointer stays valid while it is printed. The message may be evaluated on success too, hence the
// second look at ok() before failure() is touched. QVERIFY2 returns from the enclosing function,
// so the macro belongs directly in a test function and not in a helper with a result.
#define QVERIFY_OK(result)                                                                         \
    do {                                                                                           \
        const auto& outcome_ = (result);                                                           \
        QVERIFY2(outcome_.ok(), outcome_.ok() ? "" : outcome_.failure().message.c_str());          \
    } while (false)

} // namespace

// The test library pairs each function with the one of the same name ending in _data and runs it
// once per row, with init() before and cleanup() after each run. Rows therefore share no files:
// each starts in a new, empty temporary folder.
class TestLogFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Private slots with this name and the next are called by the test library itself, around each
    // row and not once per class.
    void init();
    void cleanup();

    void failureMessages_data();
    void failureMessages();

    void pickNewLog();
    void pickExistingLog_data();
    void pickExistingLog();
    void createFallbacks_data();
    void createFallbacks();
    void createKilledPartWay_data();
    void createKilledPartWay();
    void pickMissingFolder_data();
    void pickMissingFolder();
    void notAPlainFile_data();
    void notAPlainFile();
    void linksInSharedFolders_data();
    void linksInSharedFolders();

    void appendSessions();
    void appendRules_data();
    void appendRules();
    void appendAfterAnotherWriter();
    void appendAfterAnEdit_data();
    void appendAfterAnEdit();
    void appendToAnEmptyLog();
    void leftBehind_data();
    void leftBehind();
    void appendToDeletedLog();
    void unfinishedBlock_data();
    void unfinishedBlock();
    void lockHeldByAnother_data();
    void lockHeldByAnother();

    void lineSource_data();
    void lineSource();
    void linePieces_data();
    void linePieces();

    void readOnlyFileSystem();
    void diskFull();
    void permissionDenied();

private:
    std::string pathOf(const char* name) const { return inDir(dir_->path(), name); }
    QString mountPoint();

    // The folder of the current row; null between rows. It has to outlive a mount inside it, which
    // cleanup() takes care of by its order.
    std::unique_ptr<QTemporaryDir> dir_;
    // The mount point handed out by mountPoint(), or empty when the row asked for none.
    QString mounted_;
};

void TestLogFile::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Runs after a failed or skipped row as well, so a mount does not outlive its test. The unmount
// must come before dir_.reset(): deleting the folder removes what is inside it, and a mount point
// in use cannot be removed.
void TestLogFile::cleanup()
{
    if (!mounted_.isEmpty()) {
        QString error;
        if (!tavrino::test::unmount(mounted_, &error))
            qWarning("%s", qPrintable(error));
        mounted_.clear();
    }
    dir_.reset();
}

// A folder for a private mount, unmounted again by cleanup().
QString TestLogFile::mountPoint()
{
    // Noted before anything is mounted, so that cleanup() knows of the place even if the test
    // stops right after the mount. If the mount itself fails, the unmount has nothing to undo and
    // at worst gives a warning.
    mounted_ = dir_->path() + QStringLiteral("/mnt");
    QDir().mkdir(mounted_);
    return mounted_;
}

void TestLogFile::failureMessages_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("message");

    // Several system errors share one code and message. Those without a text of their own keep
    // their own number, as EWOULDBLOCK does with 11, and get "I/O error" with that number.
    QTest::newRow("ENOENT") << ENOENT << 2 << QByteArray("File not found");
    QTest::newRow("ENOTDIR") << ENOTDIR << 3 << QByteArray("Invalid filename");
    QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << 3 << QByteArray("Invalid filename");
    QTest::newRow("ELOOP") << ELOOP << 3 << QByteArray("Invalid filename");
    QTest::newRow("EMFILE") << EMFILE << 4 << QByteArray("Too many open files");
    QTest::newRow("ENFILE") << ENFILE << 4 << QByteArray("Too many open files");
    QTest::newRow("EACCES") << EACCES << 5 << QByteArray("File access denied");
    QTest::newRow("EPERM") << EPERM << 5 << QByteArray("File access denied");
    QTest::newRow("EROFS") << EROFS << 5 << QByteArray("File access denied");
    QTest::newRow("EISDIR") << EISDIR << 5 << QByteArray("File access denied");
    QTest::newRow("ENOSPC") << ENOSPC << 101 << QByteArray("Disk full");
    QTest::newRow("EDQUOT") << EDQUOT << 101 << QByteArray("Disk full");
    QTest::newRow("EWOULDBLOCK") << EWOULDBLOCK << 11 << QByteArray("I/O error 11");
    // EIO's number is 5, but it is no denial of access.
    QTest::newRow("EIO") << EIO << 5 << QByteArray("I/O error 5");
}

void TestLogFile::failureMessages()
{
    QFETCH(int, systemError);
    QFETCH(int, code);
    QFETCH(QByteArray, message);

    const Failure failure = fileFailure(systemError);
    QCOMPARE(failure.code, code);
    QCOMPARE(bytes(failure.message), message);
    // The code can be asked for without a message; both ways must give the same number. A code
    // alone does not fix the message: 5 goes with "File access denied" for EACCES and with "I/O
    // error 5" for EIO.
    QCOMPARE(fileErrorCode(systemError), code);
}

void TestLogFile::pickNewLog()
{
    const std::string path = pathOf("new.job");
    QVERIFY(!JobFileExists(path));

    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    QVERIFY(picked.value().created);
    QCOMPARE(picked.value().total, JobTotal{});
    QCOMPARE(readFile(path), bytes(headerLines(path)));
    QCOMPARE(placeOf(picked.value().mark), markOnDisk(path));
    // The header is 57 fixed bytes and the path it names, so a path of 40 bytes gives a log of 97.
    // diskFull() computes with the same 57 to place the end of its log exactly; a change of the
    // header's wording has to change both.
    QCOMPARE(picked.value().mark.size, off_t(path.size() + 57));
    QCOMPARE(filesIn(dir_->path()), QStringList{QStringLiteral("new.job")}); // nothing else made
    QVERIFY(JobFileExists(path));
    QVERIFY(!JobFileExists(""));
}

void TestLogFile::pickExistingLog_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<JobTotal>("total");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("contentAfter");

    // The header names kPath although the file lies elsewhere. Picking an existing log does not
    // mind the difference, which lets the rows be written without knowing the temporary folder.
    const QByteArray header = bytes(headerLines(kPath));
    const QByteArray log = twoSessionLog();
    QByteArray noLineEnd = log;
    noLineEnd.chop(2);
    QByteArray lfOnly = log;
    lfOnly.replace("\r\n", "\n");

    // In each row `contentAfter` equals `content`: picking a log that exists only reads it,
    // whether the pick succeeds or fails.
    QTest::newRow("two sessions") << log << true << JobTotal{8, 3} << QByteArray() << log;
    QTest::newRow("header only") << header << true << JobTotal{} << QByteArray() << header;
    QTest::newRow("empty file: only read")
        << QByteArray() << true << JobTotal{} << QByteArray() << QByteArray();
    QTest::newRow("blank lines after the total")
        << log + "\r\n\r\n"
        << true << JobTotal{8, 3} << QByteArray() << log + "\r\n\r\n";
    // 67 bytes is the length of the total line with its line end, so the chop leaves the session
    // line as the last. A session line also holds hours and minutes, and must not be taken for a
    // job total of 9 hours.
    QTest::newRow("total line lost: a session line last")
        << header + blockFor(9, 0, {9, 0}).chopped(67) << false << JobTotal{}
        << QByteArray("The log's last line is a session line, not a job total")
        << header + blockFor(9, 0, {9, 0}).chopped(67);
    QTest::newRow("last line without line end")
        << noLineEnd << true << JobTotal{8, 3} << QByteArray() << noLineEnd;
    // What stands behind a code 26 is not part of the text. The block there says 9 hours 3
    // minutes, yet the total read is the 8 hours 3 minutes in front of it.
    QTest::newRow("text ends at code 26")
        << log + "\x1a" + blockFor(1, 0, {9, 3}) << true << JobTotal{8, 3} << QByteArray()
        << log + "\x1a" + blockFor(1, 0, {9, 3});
    QTest::newRow("code 26 first: no line")
        << QByteArray("\x1a junk") << true << JobTotal{} << QByteArray() << QByteArray("\x1a junk");
    // An LF alone ends no line here, so the whole log is one long line and the text found where
    // the total's number belongs is a piece of words. The pick fails instead of starting again
    // from zero.
    QTest::newRow("LF-only log") << lfOnly << false << JobTotal{}
                                 << QByteArray("'INED ' is not a valid integer value") << lfOnly;
    // The line does contain a number, but not in the place where a total line has it, so it is
    // refused and not guessed at.
    QTest::newRow("hand-edited last line")
        << header + "I worked 8 hours\r\n"
        << false << JobTotal{} << QByteArray("'' is not a valid integer value")
        << header + "I worked 8 hours\r\n";
}

void TestLogFile::pickExistingLog()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    QFETCH(JobTotal, total);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, contentAfter);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, content));
    const auto picked = pickLog(path);
    if (ok) {
        QVERIFY_OK(picked);
        QVERIFY(!picked.value().created);
        QCOMPARE(picked.value().total, total);
        QCOMPARE(placeOf(picked.value().mark), markOnDisk(path));
    } else {
        // The two kinds of damage have codes of their own: 107 when the last line is a session
        // line, 106 when the place of the number holds no number. The row's message tells which of
        // them to expect.
        QCOMPARE_FAILURE(picked, message.startsWith("The log") ? 107 : 106, message);
    }
    QCOMPARE(readFile(path), contentAfter);
}

void TestLogFile::createFallbacks_data()
{
    QTest::addColumn<bool>("namelessFiles");
    QTest::addColumn<bool>("hardLinks");
    QTest::addColumn<bool>("renameWithoutReplacing");

    // The rows switch the ways off from the first on, each keeping those before it off, so
    // together they walk the whole chain: nameless file, hard link, rename without replacing,
    // exclusive creation.
    QTest::newRow("a nameless file, linked") << true << true << true;
    QTest::newRow("a temporary name, linked") << false << true << true;
    QTest::newRow("a temporary name, renamed") << false << false << true;
    QTest::newRow("the name itself, created exclusively") << false << false << false;
}

// Each way a folder allows gives the same new log, and leaves nothing else in the folder.
void TestLogFile::createFallbacks()
{
    QFETCH(bool, namelessFiles);
    QFETCH(bool, hardLinks);
    QFETCH(bool, renameWithoutReplacing);

    const QString folder = QDir(dir_->path()).canonicalPath();
    const std::string path = inDir(folder, "new.job");
    // The log's path and the fault target come from the same canonical folder. If the temporary
    // folder were reached through a link, two spellings of it could differ and the faults would
    // miss their calls.
    tavrino::test::setFaultTarget(folder.toStdString() + '/');
    if (!namelessFiles)
        tavrino::test::armFault(tavrino::test::Call::OpenTmpFile, {0, 1, EOPNOTSUPP, 0});
    if (!hardLinks)
        tavrino::test::armFault(tavrino::test::Call::Link, {0, 1, EPERM, 0});
    if (!renameWithoutReplacing)
        tavrino::test::armFault(tavrino::test::Call::Rename, {0, 1, EINVAL, 0});
    const auto picked = pickLog(path);
    // The counts are taken and the faults cleared before the first check. A failed check returns
    // from the function at once, and would otherwise leave the faults armed for the rows that
    // follow.
    const int links = tavrino::test::callsMade(tavrino::test::Call::Link);
    const int renames = tavrino::test::callsMade(tavrino::test::Call::Rename);
    tavrino::test::clearFaults();

    QVERIFY_OK(picked);
    QVERIFY(picked.value().created);
    QCOMPARE(readFile(path), bytes(headerLines(path)));
    QCOMPARE(filesIn(folder), QStringList{QStringLiteral("new.job")});
    QCOMPARE(links, namelessFiles ? 0 : 1); // the way each row is about was taken
    // A rename is tried only when both earlier ways are refused. In the last row it is counted
    // too, for it was tried and failed before the name itself was created. The link of the
    // nameless file is not among the counted Link calls, hence 0 in the first row above.
    QCOMPARE(renames, !namelessFiles && !hardLinks ? 1 : 0);
}

void TestLogFile::createKilledPartWay_data()
{
    // Bytes written before the kill; -1 for the whole header, -2 for all but its last byte.
    QTest::addColumn<int>("killAfter");
    QTest::addColumn<bool>("named");

    // Six kill points for each of the two ways, twelve rows in all. The one after the whole header
    // matters as well: the content is complete by then, but the log's name must still not be
    // there.
    for (const bool named : {false, true}) {
        const char* way = named ? "temporary name" : "nameless file";
        for (const int killAfter : {0, 1, 30, 60})
            QTest::addRow("%s, killed after %d bytes", way, killAfter) << killAfter << named;
        QTest::addRow("%s, killed one byte short of the header", way) << -2 << named;
        QTest::addRow("%s, killed after the whole header", way) << -1 << named;
    }
}

// A kill in the middle of the header's write leaves the name without a file, never with a
// part of a header, and the next pick makes the log whole.
void TestLogFile::createKilledPartWay()
{
    QFETCH(int, killAfter);
    QFETCH(bool, named);

    const QString folder = QDir(dir_->path()).canonicalPath();
    const std::string path = inDir(folder, "new.job");
    // The header's length depends on the path and is known only here. With a header of 97 bytes,
    // -1 becomes -1 + 97 + 1 = 97, the whole header, and -2 becomes 96, one byte short.
    if (killAfter < 0)
        killAfter += static_cast<int>(headerLines(path).size()) + 1;
    // The pick runs in a process of its own because the kill ends the whole process. The extra
    // argument "named" selects the way through a temporary name.
    QProcess child;
    QStringList arguments{QString::fromStdString(path), QString::number(killAfter)};
    if (named)
        arguments << QStringLiteral("named");
    child.start(QStringLiteral(TAVRINO_PICK_CHILD), arguments);
    QVERIFY(child.waitForFinished(30000));
    // The child has to die by the signal. A normal exit would mean that the pick never reached the
    // kill point, and the checks below would prove nothing about a kill.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QVERIFY2(!exists(path), "a part of a header under the log's name");

    // Picks again in the same folder with whatever the killed child left there, so a leftover
    // temporary file must not stand in the way.
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    QVERIFY(picked.value().created);
    QCOMPARE(readFile(path), bytes(headerLines(path)));
    // The killed pick's temporary file may stay, under its own hidden name.
    for (const QString& name : filesIn(folder))
        QVERIFY2(name == u"new.job" || (named && name.startsWith(u".tavrino-new-")),
                 qPrintable(name));
}

void TestLogFile::pickMissingFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    // A missing folder is told as an invalid filename, code 3, and not as code 2, which stays for
    // a missing file. The second row reaches the same answer through a plain file in the folder's
    // place.
    QTest::newRow("folder missing") << QByteArray("missing/new.job");
    QTest::newRow("a file where a folder should be") << QByteArray("plain/new.job");
}

void TestLogFile::pickMissingFolder()
{
    QFETCH(QByteArray, name);
    QVERIFY(writeFile(pathOf("plain"), "not a folder"));
    const std::string path = pathOf(name.constData());

    const auto picked = pickLog(path);
    QCOMPARE_FAILURE(picked, 3, "Invalid filename");
    QVERIFY(!exists(path));
}

void TestLogFile::notAPlainFile_data()
{
    QTest::addColumn<QByteArray>("kind");
    QTest::newRow("folder") << QByteArray("folder");
    QTest::newRow("FIFO without a writer") << QByteArray("fifo");
    QTest::newRow("device") << QByteArray("device");
}

void TestLogFile::notAPlainFile()
{
    // The last kind uses /dev/null, which is there already, so the test needs no right to make a
    // device.
    QFETCH(QByteArray, kind);
    std::string path = pathOf("odd.job");
    if (kind == "folder")
        QVERIFY(QDir().mkdir(QString::fromStdString(path)));
    else if (kind == "fifo")
        QVERIFY(::mkfifo(path.c_str(), 0600) == 0);
    else
        path = "/dev/null";

    // Each of these would block on a FIFO if it waited for a writer; none may.
    QCOMPARE_FAILURE(pickLog(path), 5, "File access denied");
    QCOMPARE_FAILURE(appendFresh(path, {}, {}, session(1, 0)), 5, "File access denied");
    QCOMPARE_FAILURE(LogLineSource::open(path), 5, "File access denied");
}

namespace {

uid_t uidOf(const char* user)
{
    const passwd* entry = ::getpwnam(user);
    // The value for an unknown user has to be checked by the caller. Given to chown or lchown it
    // means "leave the owner as it is", so a missing account would quietly turn another user's
    // link into our own.
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

// A link at `path` to `target`, made by `owner` as if that user had planted it.
bool plantLink(const std::string& target, const std::string& path, uid_t owner)
{
    // lchown changes the owner of the link itself, where chown would follow it and change the
    // target. A relative target counts from the folder the link is in, so "../ours" in shared/
    // leads to its neighbour ours/.
    return ::symlink(target.c_str(), path.c_str()) == 0 &&
           ::lchown(path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
}

} // namespace

// A link that another user made in a folder where everyone may make files (a sticky, world-
// writable folder such as /tmp) is never followed, on the path or at its end, whatever the
// machine's fs.protected_symlinks says; a link of the user's own, or of the folder's owner, or
// in a folder that is not shared that way, is followed as before.
void TestLogFile::linksInSharedFolders_data()
{
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QByteArray>("folderOwner");
    QTest::addColumn<QByteArray>("linkOwner");
    QTest::addColumn<QByteArray>("way"); // name, folder, chain, missing, up
    QTest::addColumn<bool>("refused");

    // Keeps a row to one line and gives the columns their exact types, which the << of a test row
    // must match.
    const auto row = [](const char* name, int mode, const char* folderOwner, const char* linkOwner,
                        const char* way, bool refused) {
        QTest::newRow(name) << mode << QByteArray(folderOwner) << QByteArray(linkOwner)
                            << QByteArray(way) << refused;
    };
    // "me" is the user the test runs as.
    row("another user's link as the name", 01777, "me", "nobody", "name", true);
    row("another user's link as a folder on the way", 01777, "me", "nobody", "folder", true);
    // Only the second link of this chain is in the shared folder. Looking at the first link alone,
    // or at the final target alone, would miss it.
    row("a link of ours that leads to another user's", 01777, "me", "nobody", "chain", true);
    row("another user's link to a name that is not there yet", 01777, "me", "nobody", "missing",
        true);
    row("a link neither ours nor the folder owner's", 01777, "daemon", "nobody", "name", true);
    row("our own link", 01777, "me", "me", "name", false);
    row("our own link as a folder on the way", 01777, "nobody", "me", "folder", false);
    // ".." after a link goes up from where the link led, as the kernel takes it.
    row("another user's link, then ..", 01777, "me", "nobody", "up", true);
    row("our own link, then ..", 01777, "me", "me", "up", false);
    row("the folder owner's link", 01777, "nobody", "nobody", "name", false);
    // This row and the next each take away one half of the rule: 0777 lacks the sticky bit, and
    // 01775 gives others no right to write. Either is enough for the link to be followed.
    row("a folder that is not sticky", 0777, "me", "nobody", "name", false);
    row("a sticky folder not everyone may write to", 01775, "me", "nobody", "name", false);
}

void TestLogFile::linksInSharedFolders()
{
    QFETCH(int, folderMode);
    QFETCH(QByteArray, folderOwner);
    QFETCH(QByteArray, linkOwner);
    QFETCH(QByteArray, way);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("needs root, to make files that belong to other users");
    // "me" is the effective user, which is root whenever the test gets this far. Planting links
    // for other users is what needs root.
    const auto owner = [](const QByteArray& user) {
        return user == "me" ? ::geteuid() : uidOf(user.constData());
    };
    // Both accounts must exist before anything is made, for the reason given at uidOf(): an
    // unknown one would make the row test the wrong owner without failing.
    QVERIFY(owner(folderOwner) != static_cast<uid_t>(-1) &&
            owner(linkOwner) != static_cast<uid_t>(-1));

    // ours/ holds our log; shared/ is the folder with other users' links.
    const std::string ours = pathOf("ours");
    const std::string shared = pathOf("shared");
    QVERIFY(::mkdir(ours.c_str(), 0700) == 0 && ::mkdir(shared.c_str(), 0700) == 0);
    QVERIFY(::chown(shared.c_str(), owner(folderOwner), static_cast<gid_t>(-1)) == 0);
    // Set by chmod because the mode given to mkdir is reduced by the umask: with a umask of 022, a
    // folder asked for as 0777 would come out as 0755 and not be shared at all.
    QVERIFY(::chmod(shared.c_str(), static_cast<mode_t>(folderMode)) == 0);
    const std::string target = ours + "/target.job";
    QVERIFY(writeFile(target, twoSessionLog()));
    QVERIFY(::chmod(target.c_str(), 0600) == 0);

    std::string path = shared + "/new.job";
    if (way == "name") {
        QVERIFY(plantLink("../ours/target.job", path, owner(linkOwner)));
    } else if (way == "folder") {
        QVERIFY(plantLink("../ours", shared + "/sub", owner(linkOwner)));
        path = shared + "/sub/target.job";
    } else if (way == "up") {
        QVERIFY(plantLink("../ours", shared + "/sub", owner(linkOwner)));
        // The kernel follows sub to ours/ first, goes up to the temporary folder and down into
        // ours/ again, which reaches the target. Striking out "sub/.." as text would give
        // shared/ours/target.job, which does not exist, and would also hide the link from the
        // check.
        path = shared + "/sub/../ours/target.job";
    } else if (way == "chain") {
        QVERIFY(plantLink("../ours/target.job", path, owner(linkOwner)));
        path = ours + "/alias.job";
        QVERIFY(plantLink("../shared/new.job", path, ::geteuid()));
    } else {
        // The link leads to a name in our folder that does not exist yet. A pick that followed it
        // would create ours/fresh.job where another user chose, so the refusal must come before
        // anything is made.
        QVERIFY(plantLink("../ours/fresh.job", path, owner(linkOwner)));
    }

    const auto picked = pickLog(path);
    // The stop gets an empty mark, so it has to judge the path for itself and cannot lean on an
    // earlier pick. Where it is let through, 8:03 and one hour make the 9:03 expected below.
    const auto stopped = appendFresh(path, {}, {8, 3}, session(1, 0));
    if (refused) {
        const char* message = "File access denied: the path leads through a link that another "
                              "user made in a folder where everyone may make files";
        QCOMPARE_FAILURE(picked, 5, message);
        QCOMPARE_FAILURE(stopped, 5, message);
        QCOMPARE(readFile(target), twoSessionLog());
        // Only the row with the missing target could have made this file; for the others the check
        // holds by itself.
        QVERIFY(!exists(ours + "/fresh.job"));
    } else {
        QVERIFY_OK(picked);
        QCOMPARE(picked.value().total, (JobTotal{8, 3}));
        QVERIFY_OK(stopped);
        QCOMPARE(readFile(target), twoSessionLog() + blockFor(1, 0, {9, 3}));
    }
}

void TestLogFile::appendSessions()
{
    const std::string path = pathOf("job.job");
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    const QByteArray header = readFile(path);

    const auto first = appendFresh(path, picked.value().mark, picked.value().total, session(3, 5));
    QVERIFY_OK(first);
    QVERIFY(first.value().wrote);
    QCOMPARE(first.value().total, (JobTotal{3, 5}));
    QCOMPARE(placeOf(first.value().mark), markOnDisk(path));

    // Each stop is given the mark and total the one before returned, as a running program does.
    // The minutes carry: 5 + 58 = 63, so 3:05 and 4:58 become 8:03.
    const auto second = appendFresh(path, first.value().mark, first.value().total, session(4, 58));
    QVERIFY_OK(second);
    QCOMPARE(second.value().total, (JobTotal{8, 3}));
    QCOMPARE(readFile(path), header + blockFor(3, 5, {3, 5}) + blockFor(4, 58, {8, 3}));

    // Under a minute: the total stays and nothing is written.
    const auto idle = appendFresh(path, second.value().mark, second.value().total, session(0, 0));
    QVERIFY_OK(idle);
    QVERIFY(!idle.value().wrote);
    QCOMPARE(idle.value().total, (JobTotal{8, 3}));
    // With nothing written the log's size is unchanged, so the mark must come back equal,
    // including the bytes it keeps aside, and can serve the next stop.
    QCOMPARE(idle.value().mark, second.value().mark);
    QCOMPARE(readFile(path), header + blockFor(3, 5, {3, 5}) + blockFor(4, 58, {8, 3}));

    const auto again = pickLog(path);
    QVERIFY_OK(again);
    QCOMPARE(again.value().total, (JobTotal{8, 3}));
}

void TestLogFile::appendRules_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint64>("sessionHours");
    QTest::addColumn<int>("sessionMinutes");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<JobTotal>("totalAfter"); // as the next pick reads it

    const QByteArray log = twoSessionLog();
    const QByteArray block = blockFor(1, 0, {9, 3});
    QByteArray noLineEnd = log;
    noLineEnd.chop(2);

    // The cut reaches exactly 128 bytes back from the end. A code 26 followed by 127 bytes is the
    // first of the last 128 and goes; followed by 128 it is the 129th from the end and stays.
    QTest::newRow("code 26 at the end is cut")
        << log + "\x1a" << qint64(1) << 0 << log + block << JobTotal{9, 3};
    QTest::newRow("code 26 among the last 128 bytes: it and what follows go")
        << log + "\x1a" + QByteArray(127, 'z') << qint64(1) << 0 << log + block << JobTotal{9, 3};
    // The session is recorded behind the code 26 that stayed, so the file has it while the next
    // pick, which stops reading there, still finds 8 hours 3 minutes.
    QTest::newRow("code 26 further back stays, and hides what follows")
        << log + "\x1a" + QByteArray(128, 'z') << qint64(1) << 0
        << log + "\x1a" + QByteArray(128, 'z') + block << JobTotal{8, 3};
    QTest::newRow("the cut happens even when nothing is written")
        << log + "\x1a" + QByteArray(20, 'z') << qint64(0) << 0 << log << JobTotal{8, 3};
    // The block begins with an empty line. Here its CR LF becomes the line end the old last line
    // lacked, so nothing is added in between and no blank line shows.
    QTest::newRow("a last line without line end is completed")
        << noLineEnd << qint64(1) << 0 << noLineEnd + block << JobTotal{9, 3};
}

void TestLogFile::appendRules()
{
    QFETCH(QByteArray, before);
    QFETCH(qint64, sessionHours);
    QFETCH(int, sessionMinutes);
    QFETCH(QByteArray, after);
    QFETCH(JobTotal, totalAfter);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, before));
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    QCOMPARE(picked.value().total, (JobTotal{8, 3}));

    const auto appended = appendFresh(path, picked.value().mark, picked.value().total,
                                      session(sessionHours, sessionMinutes));
    QVERIFY_OK(appended);
    QCOMPARE(readFile(path), after);
    QCOMPARE(placeOf(appended.value().mark), markOnDisk(path));

    // Reads the log anew instead of trusting the returned outcome: what counts for the next
    // session is the total a later pick finds.
    const auto again = pickLog(path);
    QVERIFY_OK(again);
    QCOMPARE(again.value().total, totalAfter);
}

void TestLogFile::appendAfterAnotherWriter()
{
    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, twoSessionLog()));
    const auto mine = pickLog(path);
    const auto theirs = pickLog(path);
    QVERIFY_OK(mine);
    QVERIFY_OK(theirs);

    // Another copy of the program records its session first.
    QVERIFY_OK(appendFresh(path, theirs.value().mark, theirs.value().total, session(1, 0)));

    // `mine` still holds the mark and total from before the other session. The total in the log,
    // 9:03, has to win: with 0:58 it makes 10:01, while the remembered 8:03 would give 9:01 and
    // lose the other copy's hour.
    const auto appended = appendFresh(path, mine.value().mark, mine.value().total, session(0, 58));
    QVERIFY_OK(appended);
    QCOMPARE(appended.value().total, (JobTotal{10, 1}));
    QCOMPARE(readFile(path), twoSessionLog() + blockFor(1, 0, {9, 3}) + blockFor(0, 58, {10, 1}));
}

void TestLogFile::appendAfterAnEdit_data()
{
    QTest::addColumn<QByteArray>("edited"); // the log as it stands at the stop
    QTest::addColumn<JobTotal>("base");     // the total the stop's session is added to

    const QByteArray log = twoSessionLog();
    QByteArray lfOnly = log;
    lfOnly.replace("\r\n", "\n");
    QByteArray lineChanged = log;
    lineChanged.replace("12:37:51 PM", "12:37:51 PM (site visit)");
    const QByteArray theirs = blockFor(1, 0, {9, 3});

    // The last line is now no total line, which would make a pick fail. The stop falls back on the
    // total it remembers instead of refusing the session.
    QTest::newRow("a note appended") << log + "call the client\r\n" << JobTotal{8, 3};
    QTest::newRow("a blank line appended") << log + "\r\n" << JobTotal{8, 3};
    QTest::newRow("rewritten with LF line ends") << lfOnly << JobTotal{8, 3};
    QTest::newRow("a line changed, and it grew") << lineChanged << JobTotal{8, 3};
    // The same block counts as 9:03 in the next row, where the log in front of it is untouched.
    // Here the earlier text changed as well, so the growth is not taken for another copy's session
    // and the remembered 8:03 stands.
    QTest::newRow("a line changed, then another copy's session")
        << lineChanged + theirs << JobTotal{8, 3};
    QTest::newRow("another copy's session, then blank lines") << log + theirs + "\r\n\r\n"
                                                              << JobTotal{9, 3};
    // Without the 67 bytes of its total line the other block gives no new total to build on, so
    // the remembered one is used.
    QTest::newRow("another copy's session without its total line")
        << log + theirs.chopped(67) << JobTotal{8, 3};
    QTest::newRow("shortened") << log.left(200) << JobTotal{8, 3};
    QTest::newRow("emptied") << QByteArray() << JobTotal{8, 3};
}

// Whatever a person or another program did to the log during the session, the stop records it,
// counted once on the right total, and the next pick reads that total back.
void TestLogFile::appendAfterAnEdit()
{
    QFETCH(QByteArray, edited);
    QFETCH(JobTotal, base);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, twoSessionLog()));
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    // Rewrites the file in place after the pick: same inode, different bytes. The stop therefore
    // cannot tell the edit from the file's identity and has to look at size and content.
    QVERIFY(writeFile(path, edited));

    const auto appended =
        appendFresh(path, picked.value().mark, picked.value().total, session(0, 58));
    QVERIFY_OK(appended);
    // 8:03 and 0:58 make 9:01, and from the base of 9:03 it is 10:01. The expected block is built
    // from this same total, so the returned figure and the written one are checked against each
    // other.
    const JobTotal total = tavrino::joblog::addSession(base, 0, 58);
    QCOMPARE(appended.value().total, total);
    // An emptied log gets its header back in front of the block.
    const QByteArray front = edited.isEmpty() ? bytes(headerLines(path)) : edited;
    QCOMPARE(readFile(path), front + blockFor(0, 58, total));
    const auto again = pickLog(path);
    QVERIFY_OK(again);
    QCOMPARE(again.value().total, total);
}

// A stop on a picked empty file writes the header and its block in one write.
void TestLogFile::appendToAnEmptyLog()
{
    const std::string path = pathOf("empty.job");
    QVERIFY(writeFile(path, {}));
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    QCOMPARE(readFile(path), QByteArray());

    // A session under a minute must not write the header either; the file stays empty until there
    // is a block to put behind it.
    const auto idle = appendFresh(path, picked.value().mark, picked.value().total, session(0, 0));
    QVERIFY_OK(idle);
    QCOMPARE(readFile(path), QByteArray()); // under a minute: still nothing

    const auto appended =
        appendFresh(path, picked.value().mark, picked.value().total, session(1, 0));
    QVERIFY_OK(appended);
    // The total starts from zero for a log that was empty when picked, so it equals the first
    // session.
    QCOMPARE(readFile(path), bytes(headerLines(path)) + blockFor(1, 0, {1, 0}));
}

void TestLogFile::leftBehind_data()
{
    QTest::addColumn<QByteArray>("leftWhere"); // "end", "before others", "gone"
    QTest::addColumn<int>("written");          // bytes of the block that reached the log
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("finishedEarlier");

    const int whole = blockFor(1, 0, {9, 3}).size();
    QTest::newRow("whole, at the end") << QByteArray("end") << whole << true << true;
    QTest::newRow("whole, another copy's block after it")
        << QByteArray("before others") << whole << true << true;
    QTest::newRow("a part at the end") << QByteArray("end") << 100 << true << false;
    // A part with other lines behind it can neither be completed nor cut off without touching
    // those lines, so this is the one row in which the stop must fail.
    QTest::newRow("a part, other lines after it")
        << QByteArray("before others") << 100 << false << false;
    // The bytes are no longer in the log although the record says that the whole block was
    // written. The session then counts as unrecorded and is written anew.
    QTest::newRow("edited away") << QByteArray("gone") << whole << true << false;
}

// A stop that could not take its block out again leaves it for the next stop, which must count
// the session once: finished with the block found whole, or written anew once its part is out.
void TestLogFile::leftBehind()
{
    QFETCH(QByteArray, leftWhere);
    QFETCH(int, written);
    QFETCH(bool, ok);
    QFETCH(bool, finishedEarlier);

    const std::string path = pathOf("job.job");
    const QByteArray log = twoSessionLog();
    QVERIFY(writeFile(path, log));
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);

    // What the failed stop meant to write, measured at 1 hour; the retry measures 1 hour 2.
    const QByteArray mine = blockFor(1, 0, {9, 3});
    // left(written) with the full length keeps the whole block, so the same line serves for the
    // whole and the partial rows.
    QByteArray onDisk = log + mine.left(written);
    if (leftWhere == "before others")
        onDisk += blockFor(0, 30, {9, 33});
    if (leftWhere == "gone")
        onDisk = log + "\r\n";
    QVERIFY(writeFile(path, onDisk));
    const LogMark& mark = picked.value().mark;
    // Describes the failed stop: the file, the place its block began, which is the size at the
    // pick, the whole block, how much of it arrived, and the total it would have made.
    LeftBehind left{mark.device,        mark.inode,           mark.size,
                    mine.toStdString(), std::size_t(written), {9, 3}};

    // Calls appendSession() directly, since appendFresh() would hide `left`, which the call both
    // reads and clears.
    const auto retried = appendSession(path, mark, picked.value().total, session(1, 2), left);
    if (!ok) {
        QCOMPARE_FAILURE(retried, kStuckPartFailure,
                         "The log holds part of this session's record with other lines after "
                         "it; remove that part by hand and stop again");
        QCOMPARE(readFile(path), onDisk); // nothing written, nothing taken
        QVERIFY(left.any());              // still there for the stop after
        return;
    }
    QVERIFY_OK(retried);
    QVERIFY(!left.any());
    QVERIFY(retried.value().wrote);
    QCOMPARE(retried.value().finishedEarlier, finishedEarlier);
    if (finishedEarlier) {
        // The block found whole stands as it was measured the first time, 1 hour 0, and the two
        // minutes more of the retry are not added: 9:03 and not 9:05.
        QCOMPARE(retried.value().total, (JobTotal{9, 3}));
        QCOMPARE(readFile(path), onDisk);
    } else if (leftWhere == "gone") {
        // Written anew, the session is the one measured at the retry: 8:03 and 1:02 make 9:05. The
        // same holds below, where the part is first taken out.
        QCOMPARE(readFile(path), onDisk + blockFor(1, 2, {9, 5}));
    } else {
        QCOMPARE(readFile(path), log + blockFor(1, 2, {9, 5}));
    }
    const QByteArray after = readFile(path);
    // Both measurements show as "1 hours", and the other sessions in these logs have 0, 3 or 4. A
    // session counted twice would therefore be found twice here, whichever form it took.
    QCOMPARE(after.count("Time this session:     1 hours"), 1);
}

Q_DECLARE_METATYPE(tavrino::joblog::AfterStopFrom)

// A stop cut off by a crash or a power cut while it wrote its block leaves a beginning of it
// after the place it began at: that is taken back. Bytes of anyone else's are kept.
void TestLogFile::unfinishedBlock_data()
{
    QTest::addColumn<bool>("emptyLog"); // the stop began on an empty log
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<AfterStopFrom>("outcome");
    // What the stop cut from the end of the log before it wrote: a code 26 and what followed it.
    QTest::addColumn<QByteArray>("cutFirst");

    const QByteArray ours = blockFor(1, 0, {9, 3}); // the block the record describes
    // The same hours, minutes and total as `ours`, so only the stamps and the paused text tell the
    // two blocks apart. A check of the shape or the figures alone would take back a session that
    // belongs to someone else.
    const QByteArray theirs = bytes(sessionBlock({"March 5, 2024 -- 08:00:00 AM",
                                                  "March 5, 2024 -- 09:00:00 AM",
                                                  "00:00:00",
                                                  1,
                                                  0,
                                                  {9, 3}}));
    // Places are found by searching the block, so a change of a line's length does not shift the
    // cuts. The +2 further down steps over the CR LF that ends the stop line.
    const qsizetype threeLines = ours.indexOf("Stop Time:  ");
    const qsizetype pausedLine = ours.indexOf("Time paused: ");
    const qsizetype sessionLine = ours.indexOf("Time this session: ");
    const qsizetype totalLine = ours.indexOf("Total job time: ");
    const qsizetype afterStopLine = ours.indexOf("\r\n", threeLines) + 2;
    const auto row = [](const char* name, bool empty, const QByteArray& after,
                        AfterStopFrom outcome, const QByteArray& cutFirst = {}) {
        QTest::newRow(name) << empty << after << outcome << cutFirst;
    };
    const auto back = AfterStopFrom::TakenBack;
    const auto kept = AfterStopFrom::Kept;
    row("its first three lines", false, ours.left(afterStopLine), back);
    row("its first byte", false, ours.left(1), back);
    row("between a CR and its LF", false, ours.left(afterStopLine - 1), back);
    row("cut in a stamp", false, ours.left(threeLines + 20), back);
    row("cut in the paused text", false, ours.left(pausedLine + 16), back);
    // "Time this session: " is 19 characters, followed by the hours padded to five places. Three
    // characters on is still inside the padding, and eight is past the number and inside the word
    // after it.
    row("cut in the session line's hours", false, ours.left(sessionLine + 19 + 3), back);
    row("cut in the words after them", false, ours.left(sessionLine + 19 + 8), back);
    row("cut in the total line", false, ours.left(totalLine + 30), back);
    // Even with its figures complete, the block counts as unfinished until its last line end is
    // there.
    row("all but the last line end", false, ours.chopped(2), back);
    row("into an empty log: the header and the first lines", true,
        bytes(headerLines(kPath)) + ours.left(afterStopLine), back);
    row("into an empty log: part of the header", true, bytes(headerLines(kPath)).left(20), back);
    row("nothing", false, {}, AfterStopFrom::Nothing);
    row("another session's block", false, theirs, kept);
    row("the beginning of another session's", false, theirs.left(afterStopLine), kept);
    row("a note", false, "\r\nnotes\r\n", kept);
    // The beginning is ours, but the note after it is not, and one foreign line is enough to keep
    // everything. Nothing is cut out of the middle.
    row("its first lines, then a note", false, ours.left(afterStopLine) + "notes\r\n", kept);
    // Four spaces and an x put a letter just where the hours' last digit belongs. The block's
    // hours are not known when it is taken back, so any digits would fit there but letters do not.
    row("letters where its numbers go", false, ours.left(sessionLine + 19) + "    x", kept);
    row("its whole block, then more", false, ours + theirs, kept);
    row("into an empty log: another path's header", true,
        bytes(headerLines("/elsewhere.job")) + ours.left(afterStopLine), kept);
    // The stop first cut a code 26: its block began before the size it saw.
    const QByteArray eof("\x1A");
    const QByteArray eofAndMore = QByteArray("\x1A") + QByteArray(60, ' ') + "\r\n";
    // Its empty line alone might be the log's own line end: it is left, as it carries nothing
    // (and what reaches past the size the stop saw is told as not the program's own).
    row("after a cut code 26: its first byte", false, ours.left(1), AfterStopFrom::Nothing, eof);
    row("after a cut code 26: its first line", false, ours.left(2), kept, eof);
    row("after a cut code 26: a byte past its first line", false, ours.left(3), back, eof);
    row("after a cut code 26: its first three lines", false, ours.left(afterStopLine), back, eof);
    // 63 bytes were cut and only 5 written, so the file is now shorter than the size the stop saw.
    // Looking only past that size would find nothing; the block's beginning has to be looked for
    // before it.
    row("after a cut code 26 and a line: a few bytes", false, ours.left(5), back, eofAndMore);
    row("after a cut code 26 and a line: most of it", false, ours.chopped(2), back, eofAndMore);
    row("after a cut code 26: nothing", false, {}, AfterStopFrom::Nothing, eof);
    row("after a cut code 26: another session's", false, theirs.left(afterStopLine), kept,
        eofAndMore);
    row("into a log of a code 26 alone", true, bytes(headerLines(kPath)) + ours.left(9), back, eof);
}

void TestLogFile::unfinishedBlock()
{
    QFETCH(bool, emptyLog);
    QFETCH(QByteArray, after);
    QFETCH(AfterStopFrom, outcome);
    QFETCH(QByteArray, cutFirst);

    // A log of the path its header names, so that a header of its own can be told.
    QTemporaryDir root;
    // kPath begins with a slash and can be hung under the temporary folder, giving a real file
    // whose path ends like the one in the rows.
    const std::string log = emptyLog ? root.path().toStdString() + kPath : pathOf("cut.job");
    if (emptyLog)
        QVERIFY(QDir().mkpath(root.path() + QStringLiteral("/jobs")));
    const QByteArray before = emptyLog ? QByteArray() : twoSessionLog();
    const QByteArray header = emptyLog ? bytes(headerLines(log)) : QByteArray();
    // The rows were written before the folder was known, with a header for kPath. It is swapped
    // for the header of the real path, so that it counts as the log's own. The header for
    // "/elsewhere.job" does not match and stays foreign.
    after.replace(bytes(headerLines(kPath)), header);
    QVERIFY(writeFile(log, before + after));
    const LogMark mark = markOnDisk(log);
    const SessionParts parts = session(1, 0);

    // The size the stop saw, before it cut what `cutFirst` holds.
    const off_t stopFrom = before.size() + cutFirst.size();
    const auto settled = takeBackUnfinishedBlock(log, mark.device, mark.inode, stopFrom,
                                                 parts.startStamp, parts.stopStamp);
    QVERIFY_OK(settled);
    QCOMPARE(settled.value(), outcome);
    // Either the log is back to the bytes in front of the block or it is untouched; no row allows
    // a part to be taken.
    QCOMPARE(readFile(log), outcome == AfterStopFrom::TakenBack ? before : before + after);

    // The same bytes in another file than the one the stop wrote to are left alone.
    if (outcome == AfterStopFrom::TakenBack) {
        // The call above has removed the bytes, so they are put back first. The rewrite keeps the
        // inode, which makes the changed inode in the next call the only difference.
        QVERIFY(writeFile(log, before + after));
        const auto elsewhere = takeBackUnfinishedBlock(log, mark.device, mark.inode + 1, stopFrom,
                                                       parts.startStamp, parts.stopStamp);
        QVERIFY_OK(elsewhere);
        QCOMPARE(elsewhere.value(), AfterStopFrom::Nothing);
        QCOMPARE(readFile(log), before + after);
    }
}

// A stop must not make the log anew, for a file with this one session would pass for the whole
// job. It fails with code 2 and leaves the name free.
void TestLogFile::appendToDeletedLog()
{
    const std::string path = pathOf("job.job");
    const auto picked = pickLog(path);
    QVERIFY_OK(picked);
    QVERIFY(::unlink(path.c_str()) == 0);

    QCOMPARE_FAILURE(appendFresh(path, picked.value().mark, picked.value().total, session(1, 0)), 2,
                     "File not found");
    QVERIFY(!exists(path));
}

void TestLogFile::lockHeldByAnother_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<bool>("pickWaitsInVain");

    QTest::newRow("another writes") << LOCK_EX << true;
    QTest::newRow("another reads") << LOCK_SH << false;
}

void TestLogFile::lockHeldByAnother()
{
    QFETCH(int, operation);
    QFETCH(bool, pickWaitsInVain);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, twoSessionLog()));
    // Held until the function returns, so the pick, the stop and the last read all happen under
    // it. readFile() is not hindered, because a flock lock binds only those who ask for one.
    OtherHolder other(path, operation);
    QVERIFY(other.locked());

    // A reader may read alongside another reader; nothing may write while anyone holds it.
    const auto picked = pickLog(path);
    if (pickWaitsInVain) {
        QCOMPARE_FAILURE(picked, 11, "I/O error 11");
    } else {
        QVERIFY_OK(picked);
        QCOMPARE(picked.value().total, (JobTotal{8, 3}));
    }
    // Writing needs the lock for itself, so it is refused even beside a mere reader. 11 is the
    // code for EWOULDBLOCK, the error of a lock that could not be had.
    QCOMPARE_FAILURE(appendFresh(path, markOnDisk(path), {8, 3}, session(1, 0)), 11,
                     "I/O error 11");
    QCOMPARE(readFile(path), twoSessionLog());
}

void TestLogFile::lineSource_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");

    // With 1048575 letters the CR is byte 1048576, the last of the first read. If the two were not
    // joined across the reads, the LF would start the next line and give "\nnext".
    const QByteArray longLine((1 << 20) - 1,
                              'x'); // its CR ends the first read, its LF begins the next
    QTest::newRow("CR LF across a read") << longLine + "\r\nnext\r\n"
                                         << QByteArrayList{longLine, "next"};
    // CR LF and a lone CR end a line, a lone LF is an ordinary character, two line ends in a row
    // give an empty line, and the last line needs no end.
    QTest::newRow("mixed line ends")
        << QByteArray("a\r\nb\rc\nd\r\n\r\ne") << QByteArrayList{"a", "b", "c\nd", "", "e"};
    QTest::newRow("code 26") << QByteArray("a\r\nb\x1a\r\nc\r\n") << QByteArrayList{"a", "b"};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
}

void TestLogFile::lineSource()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, content));
    auto source = LogLineSource::open(path);
    QVERIFY_OK(source);

    QByteArrayList read;
    std::string line;
    for (;;) {
        const auto more = source.value().next(line);
        QVERIFY_OK(more);
        if (!more.value())
            break;
        read << bytes(line);
    }
    QCOMPARE(read, lines);
    // Asking again after the end has to give the same answer and not fail or start over.
    QCOMPARE(source.value().next(line).value(), false);
}

void TestLogFile::linePieces_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArrayList>("lines");

    // The rows are built around the source's own bound, so they stay at the edges if it changes.
    // The size of a read is repeated by hand in the next line and has to follow the source if that
    // changes.
    constexpr int piece = static_cast<int>(LogLineSource::kMostPieceBytes);
    constexpr int read = 1 << 20; // the bytes read from the file at a time
    const auto run = [](int count, char c = 'x') {
        return QByteArray(count, c);
    };
    const QByteArray tail = "\r\nlast\r\n";
    const QByteArrayList tailLines{"last"};

    QTest::newRow("a line that fills a piece, then CR LF")
        << run(piece) + tail << QByteArrayList{run(piece)} + tailLines;
    QTest::newRow("a line one short of a piece, then CR LF")
        << run(piece - 1) + tail << QByteArrayList{run(piece - 1)} + tailLines;
    QTest::newRow("a line one past a piece, then CR LF")
        << run(piece + 1) + tail << QByteArrayList{run(piece + 1)} + tailLines;
    QTest::newRow("CR LF across a read, the CR ending a piece")
        << run(read - 1) + tail << QByteArrayList{run(read - 1)} + tailLines;
    QTest::newRow("CR as the last byte of a read, a CR after the LF")
        << run(read - 1) + "\r\n\r\nx" << QByteArrayList{run(read - 1), "", "x"};
    // 3145733 letters, an LF and one more full piece: the line runs over several reads, and its LF
    // must come through as part of the text and end no line.
    const QByteArray longLine = run(3 * read + 5) + "\n" + run(piece, 'y');
    QTest::newRow("a line of many reads with a lone LF, no line end")
        << "a\r\n" + longLine << QByteArrayList{"a", longLine};
    QTest::newRow("a line of many reads, then a line end at the very end")
        << longLine + "\r\n"
        << QByteArrayList{longLine};
    QTest::newRow("a last line of exactly a piece without line end")
        << "a\r" + run(piece) << QByteArrayList{"a", run(piece)};
    QTest::newRow("a lone CR at the end") << QByteArray("a\r") << QByteArrayList{"a"};
    QTest::newRow("a lone LF at the end") << QByteArray("a\r\nb\n") << QByteArrayList{"a", "b\n"};
    // Read as CR LF, CR, CR LF and a left-over LF: three empty lines, then a last line that holds
    // only the LF.
    QTest::newRow("only line ends")
        << QByteArray("\r\n\r\r\n\n") << QByteArrayList{"", "", "", "\n"};
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, \x1aa would be read as one number and not as code 26 and an a.
    QTest::newRow("code 26 first") << QByteArray("\x1a"
                                                 "a\r\n")
                                   << QByteArrayList{};
    // The CR has ended the line already when code 26 ends the text, so the LF behind it neither
    // adds to the line nor starts another.
    QTest::newRow("code 26 between CR and LF")
        << QByteArray("a\r\x1a\nb\r\n") << QByteArrayList{"a"};
    QTest::newRow("code 26 right after a full piece")
        << run(piece) + "\x1a\r\nb" << QByteArrayList{run(piece)};
    QTest::newRow("code 26 in a long line, past the first read")
        << run(read + 7) + "\x1a" + run(10) << QByteArrayList{run(read + 7)};
    QTest::newRow("code 26 after a line end, in a later read") << run(read + piece) + "\r\n\x1a\r\n"
                                                               << QByteArrayList{run(read + piece)};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
}

// Read in pieces, the log gives the same lines as read a line at a time, each piece bounded.
void TestLogFile::linePieces()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArrayList, lines);

    const std::string path = pathOf("job.job");
    QVERIFY(writeFile(path, content));

    auto whole = LogLineSource::open(path);
    QVERIFY_OK(whole);
    QByteArrayList wholeLines;
    std::string line;
    for (;;) {
        const auto more = whole.value().next(line);
        QVERIFY_OK(more);
        if (!more.value())
            break;
        wholeLines << bytes(line);
    }
    QCOMPARE(wholeLines, lines);

    // Pieces of the most the printer takes, and pieces small enough to cut a CR LF anywhere.
    for (const std::size_t most :
         {LogLineSource::kMostPieceBytes, std::size_t{1}, std::size_t{2}}) {
        auto pieces = LogLineSource::open(path);
        QVERIFY_OK(pieces);
        QByteArrayList pieceLines;
        QByteArray current;
        std::string piece;
        bool lineEnds = false;
        for (;;) {
            // `lineEnds` tells whether this piece finishes its line. Pieces are joined until it is
            // true, also for a last line without a line end, which is why `current` has to be
            // empty after the loop.
            const auto more = pieces.value().nextPiece(piece, lineEnds, most);
            QVERIFY_OK(more);
            if (!more.value())
                break;
            // The bound is what lets a caller hold a log of any line length in a fixed amount of
            // memory, so it is checked for each piece and not only for the joined result.
            QVERIFY2(piece.size() <= most, qPrintable(QString::number(piece.size())));
            current += bytes(piece);
            if (lineEnds) {
                pieceLines << current;
                current.clear();
            }
        }
        // The three sizes run inside one data row, so the size goes into the messages; the row's
        // name alone would not tell which of them failed.
        const QByteArray where = "pieces of " + QByteArray::number(qulonglong(most));
        QVERIFY2(current.isEmpty(), where.constData());
        QVERIFY2(pieceLines.size() == lines.size(), where.constData());
        QVERIFY2(pieceLines == lines, where.constData());
        QVERIFY2(!pieces.value().nextPiece(piece, lineEnds, most).value(), where.constData());
    }
}

void TestLogFile::readOnlyFileSystem()
{
    QString why;
    if (!tavrino::test::canFault(&why))
        QSKIP(qPrintable(why));
    const QString dir = mountPoint();
    QString error;
    QVERIFY2(tavrino::test::mountTmpfs(dir, 1 << 20, false, &error), qPrintable(error));
    const std::string log = inDir(dir, "job.job");
    QVERIFY(writeFile(log, twoSessionLog()));
    // The log has to be written before this, and the remount has to come before the pick, so that
    // the pick is shown to need no write access.
    QVERIFY2(tavrino::test::remountReadOnly(dir, &error), qPrintable(error));

    // The existing log can be picked, for that only reads it; nothing can be written.
    const auto picked = pickLog(log);
    QVERIFY_OK(picked);
    QCOMPARE(picked.value().total, (JobTotal{8, 3}));
    QCOMPARE_FAILURE(appendFresh(log, picked.value().mark, picked.value().total, session(1, 0)), 5,
                     "File access denied");
    QCOMPARE(readFile(log), twoSessionLog());

    const std::string fresh = inDir(dir, "new.job");
    QCOMPARE_FAILURE(pickLog(fresh), 5, "File access denied");
    QVERIFY(!exists(fresh));
}

void TestLogFile::diskFull()
{
    QString why;
    if (!tavrino::test::canFault(&why))
        QSKIP(qPrintable(why));
    const QString dir = mountPoint();
    QString error;
    // 64 KiB is sixteen pages of 4096 bytes, enough for the log and quickly filled.
    QVERIFY2(tavrino::test::mountTmpfs(dir, 64 * 1024, false, &error), qPrintable(error));

    // A log that ends 50 bytes short of a page boundary: the block's first bytes still fit in
    // its last page, the rest needs a page that a full disk has not got.
    const std::string log = inDir(dir, "job.job");
    const QByteArray blocks = blockFor(3, 5, {3, 5});
    // The path named in the header is stretched to make up the length: header 57 + path, then one
    // block, together 4046 bytes. The path is only text here and names no file.
    const std::size_t pathLength = 4096 - 50 - 57 - static_cast<std::size_t>(blocks.size());
    const QByteArray content = bytes(headerLines(std::string(pathLength, 'p'))) + blocks;
    QCOMPARE(content.size(), 4096 - 50);
    QVERIFY(writeFile(log, content));
    const auto picked = pickLog(log);
    QVERIFY_OK(picked);

    QVERIFY(fill(dir));
    QCOMPARE_FAILURE(appendFresh(log, picked.value().mark, picked.value().total, session(1, 0)),
                     101, "Disk full");
    // Some of the block may have reached the last page before the write failed. The log must be
    // back to its old bytes, or the next pick would find a broken last line.
    QCOMPARE(readFile(log), content);

    // A new log that cannot get its header is not made at all, and is made at the next pick.
    const std::string fresh = inDir(dir, "new.job");
    QCOMPARE_FAILURE(pickLog(fresh), 101, "Disk full");
    QVERIFY(!exists(fresh));
    // Also shows that the failed pick left no temporary file under a hidden name.
    QCOMPARE(filesIn(dir), (QStringList{QStringLiteral("filler"), QStringLiteral("job.job")}));

    QVERIFY(QFile::remove(dir + QStringLiteral("/filler")));
    // The retry uses the mark and total of the first pick, which still fit because the failed stop
    // changed nothing: 3:05 and one hour make 4:05.
    const auto appended =
        appendFresh(log, picked.value().mark, picked.value().total, session(1, 0));
    QVERIFY_OK(appended);
    QCOMPARE(readFile(log), content + blockFor(1, 0, {4, 5}));

    const auto repicked = pickLog(fresh);
    QVERIFY_OK(repicked);
    QCOMPARE(readFile(fresh), bytes(headerLines(fresh)));
}

void TestLogFile::permissionDenied()
{
    QString why;
    if (!tavrino::test::canFault(&why))
        QSKIP(qPrintable(why));

    const std::string unreadable = pathOf("secret.job");
    const std::string writeOnly = pathOf("writeonly.job");
    const std::string readOnly = pathOf("readonly.job");
    QVERIFY(writeFile(unreadable, twoSessionLog()));
    QVERIFY(writeFile(writeOnly, twoSessionLog()));
    QVERIFY(writeFile(readOnly, twoSessionLog()));
    // Three kinds of denial: no access at all, writing without reading, and reading without
    // writing. The files are filled first, while their modes still allow it.
    QVERIFY(::chmod(unreadable.c_str(), 0) == 0);
    QVERIFY(::chmod(writeOnly.c_str(), 0200) == 0);
    QVERIFY(::chmod(readOnly.c_str(), 0444) == 0);
    const QString lockedDir = dir_->path() + QStringLiteral("/locked");
    QVERIFY(QDir().mkdir(lockedDir));
    QVERIFY(::chmod(lockedDir.toLocal8Bit().constData(), 0555) == 0);
    const std::string inLockedDir = inDir(lockedDir, "new.job");

    // Root may pass over file modes, which would make the modes above mean nothing. The object
    // lasts to the end of the function, so everything below meets the modes as an ordinary user
    // would.
    tavrino::test::WithoutFileOverride asAnyone;
    QVERIFY2(asAnyone.active(), qPrintable(asAnyone.error()));

    // A file that cannot be read looks like no file, yet is never taken for a new job, not
    // even where it could be written.
    QVERIFY(!JobFileExists(unreadable));
    QCOMPARE_FAILURE(pickLog(unreadable), 5, "File access denied");
    QCOMPARE_FAILURE(appendFresh(unreadable, {}, {}, session(1, 0)), 5, "File access denied");
    // A log that could be written but not read must not be treated as new, since that would put a
    // header over the sessions already in it.
    QVERIFY(!JobFileExists(writeOnly));
    QCOMPARE_FAILURE(pickLog(writeOnly), 5, "File access denied");

    // A read-only log is picked, but the stop cannot record in it.
    const auto picked = pickLog(readOnly);
    QVERIFY_OK(picked);
    QCOMPARE(picked.value().total, (JobTotal{8, 3}));
    QCOMPARE_FAILURE(
        appendFresh(readOnly, picked.value().mark, picked.value().total, session(1, 0)), 5,
        "File access denied");

    // An empty read-only file is a job with nothing recorded: picking it writes nothing.
    const std::string emptyReadOnly = pathOf("empty-readonly.job");
    QVERIFY(writeFile(emptyReadOnly, {}));
    QVERIFY(::chmod(emptyReadOnly.c_str(), 0444) == 0);
    const auto pickedEmpty = pickLog(emptyReadOnly);
    QVERIFY_OK(pickedEmpty);
    QCOMPARE(pickedEmpty.value().total, JobTotal{});
    QCOMPARE(readFile(emptyReadOnly), QByteArray());

    QCOMPARE_FAILURE(pickLog(inLockedDir), 5, "File access denied");
    QVERIFY(!exists(inLockedDir));

    // The override is still off, so the two files need their rights back before they can be read
    // for the comparison. Being their owner is enough for the chmod.
    QVERIFY(::chmod(unreadable.c_str(), 0600) == 0);
    QVERIFY(::chmod(writeOnly.c_str(), 0600) == 0);
    QCOMPARE(readFile(unreadable), twoSessionLog());
    QCOMPARE(readFile(writeOnly), twoSessionLog());
    QCOMPARE(readFile(readOnly), twoSessionLog());
}

// Gives the tests a QCoreApplication without a display. The class is declared in a source file, so
// the moc output has to be included below it for its slots to be found.
QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
