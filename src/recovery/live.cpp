#include "live.h"

#include "joblog/logfile.h"
#include "joblog/pathwalk.h"
#include "joblog/sysio.h"
#include "record.h"
#include "store.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace tavrino::recovery {

namespace {

constexpr std::string_view kRecordSuffix = ".record";
constexpr std::string_view kLockSuffix = ".lock";

// Whether a running copy holds the lock of the record `base`: its lock file is there and
// cannot be taken, even shared. Never creates the lock file.
bool heldByRunningCopy(int folderFd, const std::string& base)
{
    const joblog::FileHandle lock(
        joblog::openInFolder(folderFd, base + std::string(kLockSuffix), O_RDONLY | O_NONBLOCK));
    if (!lock.isOpen())
        return false; // no lock file: the copy ended
    for (;;) {
        if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
            ::flock(lock.get(), LOCK_UN);
            return false;
        }
        if (errno != EINTR)
            return errno == EWOULDBLOCK;
    }
}

// The record's text when it is a plain file of the user's that nobody else may write to.
std::optional<std::string> trustedText(int folderFd, const std::string& name)
{
    const joblog::FileHandle file(joblog::openInFolder(folderFd, name, O_RDONLY | O_NONBLOCK));
    struct stat info {};
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    for (off_t offset = 0; text.size() <= kLongestRecord;) {
        const ssize_t got = joblog::readAt(file.get(), buffer, sizeof buffer, offset);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    if (text.size() > kLongestRecord)
        return std::nullopt;
    return text;
}

} // namespace

Result<std::vector<LiveSession>> liveSessions(const std::string& folder)
{
    const std::string where = folder.empty() ? defaultFolder() : folder;
    std::vector<LiveSession> sessions;
    if (where.empty())
        return sessions;
    const int opened = joblog::openFile(where, O_RDONLY | O_DIRECTORY);
    if (opened < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return sessions; // no copy has kept a record yet
        return joblog::fileFailure(errno);
    }
    const joblog::FileHandle folderFd(opened);
    struct stat info {};
    if (::fstat(folderFd.get(), &info) != 0)
        return joblog::fileFailure(errno);
    if (info.st_uid != ::geteuid())
        return sessions; // not the user's: its records could be anybody's, as a start sees it

    const int listFd = joblog::openInFolder(folderFd.get(), ".", O_RDONLY | O_DIRECTORY);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (listing == nullptr) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        return joblog::fileFailure(error);
    }
    std::vector<std::string> records;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name.size() > kRecordSuffix.size() && name.ends_with(kRecordSuffix))
            records.emplace_back(name);
    }
    ::closedir(listing);

    for (const std::string& name : records) {
        const std::string base = name.substr(0, name.size() - kRecordSuffix.size());
        if (!heldByRunningCopy(folderFd.get(), base))
            continue;
        const auto text = trustedText(folderFd.get(), name);
        if (!text)
            continue;
        auto parsed = parseRecord(*text);
        const Record* record = std::get_if<Record>(&parsed);
        if (record == nullptr)
            continue;
        sessions.push_back({name, record->logPath, record->mark.device, record->mark.inode,
                            record->started, record->paused, record->pausedSince, record->worked,
                            record->written});
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const LiveSession& a, const LiveSession& b) { return a.started < b.started; });
    return sessions;
}

bool timesLog(const LiveSession& session, dev_t device, ino_t inode)
{
    if (session.logDevice == device && session.logInode == inode)
        return true;
    struct stat now {};
    return ::stat(session.logPath.c_str(), &now) == 0 && now.st_dev == device &&
           now.st_ino == inode;
}

} // namespace tavrino::recovery
