#include "logcreate.h"

#include "fileerror.h"
#include "logopen.h"
#include "sysio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::joblog {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int syncFolderOf(const std::string& path)
{
    FileHandle folder(openFile(folderOf(path), O_RDONLY | O_DIRECTORY));
    if (!folder.isOpen())
        return errno;
    const int error = syncFile(folder.get());
    if (error != 0 && error != EINVAL) // a file system that cannot flush a folder
        return error;
    return folder.close();
}

bool unsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == EPERM ||
           error == ENOSYS || error == EMLINK;
}

int createTemporary(const std::string& path, std::string& name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "%d.%u", static_cast<int>(::getpid()), counter++);
        name = folderOf(path) + "/.tavrino-new-" + suffix;
        const int fd = openFile(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

namespace {

// The header goes into a new, still nameless file in the log's folder; 0 or the errno.
int writeHeaderTo(int fd, const std::string& path)
{
    int error = writeAll(fd, headerLines(path));
    if (error == 0)
        error = syncFile(fd);
    return error;
}

// Links the nameless file `fd` to `path`, never over an existing file; 0 or the errno.
int linkNameless(int fd, const std::string& path)
{
    if (::access("/proc/self/fd", X_OK) == 0) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        return errno;
    }
    if (::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0)
        return 0;
    return errno;
}

// Gives a finished temporary file the log's name, never over an existing file: a hard link, or
// where the folder has none, a rename that never replaces. 0, or the errno (EEXIST: the name
// is taken).
int nameTemporary(const std::string& temporary, const std::string& path)
{
    if (::link(temporary.c_str(), path.c_str()) == 0)
        return ::unlink(temporary.c_str()) == 0 ? 0 : errno;
    if (!unsupported(errno))
        return errno;
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// The header written under a temporary name in the log's folder, which then takes the log's
// name; on failure the temporary file goes. 0 or the errno.
int createThroughTemporary(const std::string& path)
{
    std::string temporary;
    FileHandle file(createTemporary(path, temporary));
    if (!file.isOpen())
        return errno;
    int error = writeHeaderTo(file.get(), path);
    if (error == 0)
        error = file.close();
    if (error == 0)
        error = nameTemporary(temporary, path);
    if (error != 0)
        ::unlink(temporary.c_str());
    return error;
}

// Where the folder can neither hide a file nor link or rename one without replacing: the
// exclusive create of the name itself, with the header in one write.
int createInPlace(const std::string& path, bool& nameTaken)
{
    FileHandle file(openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!file.isOpen()) {
        nameTaken = errno == EEXIST;
        return errno;
    }
    if (const int error = writeHeaderTo(file.get(), path)) {
        ::unlink(path.c_str());
        return error;
    }
    return file.close();
}

Result<std::optional<PickedLog>> finishCreate(const std::string& path)
{
    if (const int error = syncFolderOf(path))
        return fileFailure(error);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fileFailure(errno);
    const std::string header = headerLines(path);
    const auto size = static_cast<off_t>(header.size());
    return std::optional<PickedLog>(
        PickedLog{true,
                  JobTotal{},
                  {info.st_dev, info.st_ino, size, size,
                   header.substr(header.size() - std::min(header.size(), LogMark::kTailKept))}});
}

} // namespace

Result<std::optional<PickedLog>> createLog(const std::string& path)
{
    const auto failed = [](int error) {
        // Creating, so a folder on the path that is missing makes the name invalid.
        return fileFailure(error == ENOENT ? ENOTDIR : error);
    };
    FileHandle nameless(openFile(folderOf(path), O_TMPFILE | O_WRONLY, 0666));
    if (nameless.isOpen()) {
        if (const int error = writeHeaderTo(nameless.get(), path))
            return failed(error);
        if (const int error = linkNameless(nameless.get(), path)) {
            if (error == EEXIST)
                return std::optional<PickedLog>(); // a file after all: it is never replaced
            return failed(error);
        }
        if (const int error = nameless.close())
            return failed(error);
        return finishCreate(path);
    }
    if (!unsupported(errno))
        return failed(errno);

    int error = createThroughTemporary(path);
    if (unsupported(error)) {
        bool nameTaken = false;
        error = createInPlace(path, nameTaken);
        if (nameTaken)
            error = EEXIST;
    }
    if (error == EEXIST)
        return std::optional<PickedLog>();
    if (error != 0)
        return failed(error);
    return finishCreate(path);
}

} // namespace tavrino::joblog
