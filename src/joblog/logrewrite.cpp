/*
 * Replaces a log as a whole: the text is read under an exclusive lock, passed to a callback, and
 * the result is written to a temporary file that is renamed over the log. The old text stays as a
 * backup beside it. Until that last rename the log's name keeps leading to the old file, so a
 * failure on the way leaves the log as it was.
 */
#include "logfile.h"

#include "logcreate.h"
#include "logopen.h"
#include "pathwalk.h"
#include "sysio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::joblog {

namespace {

// Keeps the log in `fd` (named `real`) as `backup`: a second name for the same file, or where the
// folder has no links, a copy of `bytes`, flushed; put in place by a rename over an older one.
int keepBackup(const std::string& real, const std::string& backup, const std::string& bytes)
{
    std::string temporary;
    FileHandle copy(createTemporary(real, temporary));
    if (!copy.isOpen())
        return errno;
    // Only the unused name is wanted here: link() fails when its new name already exists, so the
    // file just made must go first.
    copy.close();
    ::unlink(temporary.c_str());
    int error = 0;
    if (::link(real.c_str(), temporary.c_str()) != 0) {
        if (!unsupported(errno))
            return errno;
        copy.reset(createTemporary(real, temporary));
        if (!copy.isOpen())
            return errno;
        error = writeAll(copy.get(), bytes);
        if (error == 0)
            error = syncFile(copy.get());
        // The copy is closed whatever happened before, but an earlier error is the one reported.
        if (const int closed = copy.close(); error == 0)
            error = closed;
    }
    if (error == 0 && ::rename(temporary.c_str(), backup.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

} // namespace

std::string backupPathOf(const std::string& path)
{
    return path + "~";
}

Result<std::optional<std::string>> rewriteLog(const std::string& path, const LogRewrite& rewrite)
{
    const WalkedPath walked = walkLinks(path);
    if (walked.foreignLink)
        return openFailure(kForeignLinkError);
    // From here on the path without links is used, so that the renames replace the file itself and
    // not a link to it, and the backup lands beside that file.
    const std::string& real = walked.path;
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, real, O_RDONLY, LOCK_EX, info))
        return openFailure(error);
    std::string bytes;
    if (const int error = readBytes(file.get(), 0, static_cast<std::size_t>(info.st_size), bytes))
        return fileFailure(error);
    auto made = rewrite(bytes);
    if (!made)
        return made.failure();
    // The callback wants no change: this returns before a temporary file or a backup is made.
    if (!made.value())
        return std::optional<std::string>();

    std::string temporary;
    FileHandle fresh(createTemporary(real, temporary));
    if (!fresh.isOpen())
        return fileFailure(errno);
    int error = 0;
    if (::fchmod(fresh.get(), info.st_mode & 07777) != 0)
        error = errno;
    // Only root may give a file to another owner; without this, a rewrite by root would take the
    // log away from its user.
    if (error == 0 && ::geteuid() == 0 && (info.st_uid != 0 || info.st_gid != 0) &&
        ::fchown(fresh.get(), info.st_uid, info.st_gid) != 0)
        error = errno;
    if (error == 0)
        error = writeAll(fresh.get(), *made.value());
    // Flushed before the rename, so that after a crash the name does not lead to a file whose data
    // never reached the disk.
    if (error == 0)
        error = syncFile(fresh.get());
    if (const int closed = fresh.close(); error == 0)
        error = closed;
    // The backup must come before the last rename, which takes the log's name away from the old
    // file.
    if (error == 0)
        error = keepBackup(real, backupPathOf(real), bytes);
    // Nobody renames a log under its lock but a rewrite: the name still holds the file read.
    struct stat named {};
    if (error == 0 &&
        (::stat(real.c_str(), &named) != 0 || !sameFile(named, info.st_dev, info.st_ino)))
        error = EAGAIN;
    if (error == 0 && ::rename(temporary.c_str(), real.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return fileFailure(error);
    }
    // The new log is already in place here, so a failure tells only that the folder entry may not
    // have reached the disk.
    if (const int synced = syncFolderOf(real))
        return fileFailure(synced);
    return std::optional<std::string>(backupPathOf(real));
}

} // namespace tavrino::joblog
