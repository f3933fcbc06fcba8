// Opening along a path walked link by link: what is put in the way between the walk and the
// open is never opened, and a folder opened part by part is made only where it may be.

#include "joblog/pathwalk.h"

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrino::joblog;

namespace {

// A short write counts as failure, so a test never goes on with a file that holds only part of its
// content.
bool writeFile(const std::string& path, const std::string& content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    // The close stands first in the condition so that it runs even when the write fell short; the
    // other way round, a failed write would leave the descriptor open.
    return ::close(fd) == 0 && written;
}

// Reads from the descriptor's current position and leaves closing to the caller. A read error ends
// the loop just as the end of the file does, so the caller sees it only as missing text.
std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// What changes on the path between the walk and the open.
enum class Swap {
    Nothing,
    FolderForLink, // a folder on the way becomes a link to another folder
    FileForFile,   // another file is renamed over the name
    FileForLink,   // the name becomes a link to another file
    Appears,       // the file is made only after the walk
};

} // namespace

// Lets the enum be stored in a QVariant, which is how the data table hands values to QFETCH. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Swap)

class TestPathWalk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void openAfterTheWalk_data();
    void openAfterTheWalk();
    void folderMadeOnTheWay_data();
    void folderMadeOnTheWay();
};

void TestPathWalk::openAfterTheWalk_data()
{
    QTest::addColumn<Swap>("swap");
    QTest::addColumn<int>("error");
    QTest::newRow("nothing changed") << Swap::Nothing << 0;
    QTest::newRow("a folder on the way swapped for a link")
        << Swap::FolderForLink << kForeignLinkError;
    QTest::newRow("the file swapped for another") << Swap::FileForFile << kForeignLinkError;
    // Only here is the last name itself a link, for which open with O_NOFOLLOW gives ELOOP. In the
    // other swaps the path still ends at a regular file, so the change shows only against what the
    // walk found.
    QTest::newRow("the file swapped for a link") << Swap::FileForLink << ELOOP;
    QTest::newRow("a file where the walk found none") << Swap::Appears << kForeignLinkError;
}

// ours/job.job is the file walked to; elsewhere/job.job is another's that a swap leads to.
void TestPathWalk::openAfterTheWalk()
{
    QFETCH(Swap, swap);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string ours = root + "/ours";
    const std::string path = ours + "/job.job";
    const std::string elsewhere = root + "/elsewhere";
    QVERIFY(::mkdir(ours.c_str(), 0700) == 0 && ::mkdir(elsewhere.c_str(), 0700) == 0);
    QVERIFY(writeFile(elsewhere + "/job.job", "another's"));
    if (swap != Swap::Appears)
        QVERIFY(writeFile(path, "ours"));

    // The walk has to come before the switch below: its result is carried over the change and then
    // handed to openWalked.
    const WalkedPath walked = walkLinks(path);
    QVERIFY(!walked.foreignLink);
    QCOMPARE(walked.path, path);

    switch (swap) {
    case Swap::Nothing:
        break;
    case Swap::FolderForLink:
        // The folder still holds job.job, so it is moved aside to free its name for the link. The
        // same path then leads to elsewhere/job.job.
        QVERIFY(::rename(ours.c_str(), (root + "/moved").c_str()) == 0);
        QVERIFY(::symlink(elsewhere.c_str(), ours.c_str()) == 0);
        break;
    case Swap::FileForFile:
        QVERIFY(::rename((elsewhere + "/job.job").c_str(), path.c_str()) == 0);
        break;
    case Swap::FileForLink:
        // symlink fails with EEXIST on a name that is taken, so the file has to go first.
        QVERIFY(::unlink(path.c_str()) == 0);
        QVERIFY(::symlink((elsewhere + "/job.job").c_str(), path.c_str()) == 0);
        break;
    case Swap::Appears:
        // The same rename as for FileForFile, but onto a free name: the walk saw no file here at
        // all.
        QVERIFY(::rename((elsewhere + "/job.job").c_str(), path.c_str()) == 0);
        break;
    }

    // Neither a descriptor nor -1, so the check for -1 after an error proves that the call set it.
    int fd = -2;
    QCOMPARE(openWalked(walked, O_RDONLY, fd), error);
    if (error != 0) {
        QCOMPARE(fd, -1);
        return;
    }
    QVERIFY(fd >= 0);
    QCOMPARE(readAll(fd), std::string("ours"));
    // The flags passed were only O_RDONLY, so close-on-exec has to come from openWalked itself.
    QCOMPARE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(fd);
}

void TestPathWalk::folderMadeOnTheWay_data()
{
    QTest::addColumn<QString>("folder"); // under the temporary folder
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("notMade"); // under the temporary folder; empty for none
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("made");
    QTest::newRow("there already") << "there" << true << "" << 0 << false;
    QTest::newRow("there, through a link of ours") << "link" << false << "" << 0 << false;
    QTest::newRow("missing, made") << "a/b/c" << true << "" << 0 << true;
    QTest::newRow("missing, not to be made") << "a/b" << false << "" << ENOENT << false;
    // Nothing creates "home" beforehand, so this fails although create is true; "there/state"
    // below succeeds because its never-made folder exists.
    QTest::newRow("missing below the folder never made")
        << "home/state" << true << "home" << kNotMadeError << false;
    QTest::newRow("the folder never made itself")
        << "home" << true << "home" << kNotMadeError << false;
    QTest::newRow("made below a folder never made that is there")
        << "there/state" << true << "there" << 0 << true;
    QTest::newRow("a file on the way") << "file/state" << true << "" << ENOTDIR << false;
}

void TestPathWalk::folderMadeOnTheWay()
{
    QFETCH(QString, folder);
    QFETCH(bool, create);
    QFETCH(QString, notMade);
    QFETCH(int, error);
    QFETCH(bool, made);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();
    QVERIFY(::mkdir((root + "/there").c_str(), 0755) == 0);
    // The target is relative and is resolved from the link's own folder, so it leads to
    // root/there.
    QVERIFY(::symlink("there", (root + "/link").c_str()) == 0);
    QVERIFY(writeFile(root + "/file", ""));
    const std::string path = root + '/' + folder.toStdString();

    int fd = -2;
    // Starts as the opposite of what is expected, so a call that leaves it untouched fails the
    // comparison, on the error rows too.
    bool wasMade = !made;
    QCOMPARE(openFolderWalked(path, create,
                              notMade.isEmpty() ? "" : root + '/' + notMade.toStdString(), fd,
                              wasMade),
             error);
    QCOMPARE(wasMade, made);
    if (error != 0) {
        QCOMPARE(fd, -1);
        return;
    }
    struct stat opened {
    }, named{};
    QVERIFY(::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0);
    QVERIFY(S_ISDIR(opened.st_mode));
    // Device and inode together identify a folder. stat follows links, so for "link" both sides
    // are the folder "there".
    QVERIFY(opened.st_dev == named.st_dev && opened.st_ino == named.st_ino);
    // The mask drops the file type bits. Only the last folder is checked, such as c in a/b/c;
    // "there" was set up with 0755, so the check is kept to folders the call made.
    if (made)
        QCOMPARE(opened.st_mode & 07777, static_cast<mode_t>(0700));
    ::close(fd);
}

QTEST_GUILESS_MAIN(TestPathWalk)
#include "tst_pathwalk.moc"
