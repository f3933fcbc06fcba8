#include "store.h"

#include "joblog/logfile.h"
#include "joblog/pathwalk.h"
#include "joblog/sysio.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace tavrino::recovery {

namespace {

using joblog::closeFile;
using joblog::fileFailure;
using joblog::openInFolder;
using joblog::syncFile;
using joblog::writeAll;

constexpr std::string_view kRecordSuffix = ".record";
constexpr std::string_view kLockSuffix = ".lock";
constexpr std::string_view kNewSuffix = ".record.new";
// How far before the size a stop started from its block may begin: a stop cuts an end-of-text
// mark, and blank lines, at the end of the log before it writes.
constexpr off_t kStopReachBack = 4096;
// How much of a log after that point is searched for the block.
constexpr off_t kStopReachAhead = 16 << 20;

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reads up to `limit` bytes from `offset` on.
int readUpTo(int fd, off_t offset, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    char buffer[16384];
    while (bytes.size() < limit) {
        const ssize_t got =
            joblog::readAt(fd, buffer, std::min(sizeof buffer, limit - bytes.size()), offset);
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return 0;
}

// The user's home folder as the environment or the user database tells it, without a slash at
// its end; empty when neither does.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user ? user->pw_dir : nullptr;
    }
    std::string folder = home && home[0] == '/' ? home : "";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

Failure foreignLinkFailure(const std::string& folder)
{
    return {EPERM, "the path of the folder " + folder +
                       " leads through a link that another user made in a folder where everyone "
                       "may make files"};
}

std::string randomName()
{
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // No randomness to be had: the process number and the clock tell copies apart too.
        const auto mix = static_cast<unsigned long long>(::getpid()) ^
                         static_cast<unsigned long long>(::time(nullptr)) << 20;
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(mix >> (8 * i));
    }
    std::string name = "copy-";
    static constexpr char kHex[] = "0123456789abcdef";
    for (const unsigned char byte : bytes) {
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 15]);
    }
    return name;
}

std::string baseOf(const std::string& recordName)
{
    return recordName.substr(0, recordName.size() - kRecordSuffix.size());
}

// Takes the lock of the record `base` if no running copy holds it; the descriptor, or -1.
int claimLock(int folderFd, const std::string& base)
{
    const std::string lockName = base + std::string(kLockSuffix);
    const int fd = openInFolder(folderFd, lockName, O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return -1;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    // The lock must still be the one under that name: a copy that has just taken the record
    // over removes it.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 ||
        ::fstatat(folderFd, lockName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Forgets a record's companions once the record itself is gone.
void removeCompanions(int folderFd, const std::string& base)
{
    ::unlinkat(folderFd, (base + std::string(kNewSuffix)).c_str(), 0);
    ::unlinkat(folderFd, (base + std::string(kLockSuffix)).c_str(), 0);
}

enum class ReadOutcome { Read, Gone, NotAFile, NotTrusted, Failed };

ReadOutcome readRecord(int folderFd, const std::string& name, std::string& text, int& error)
{
    const int fd = openInFolder(folderFd, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        error = errno;
        if (error == ENOENT)
            return ReadOutcome::Gone;
        return error == ELOOP || error == ENXIO || error == EISDIR ? ReadOutcome::NotAFile
                                                                   : ReadOutcome::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return ReadOutcome::NotAFile;
    }
    // Only a record the user wrote, that nobody else could have changed, tells of the user's time.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        return ReadOutcome::NotTrusted;
    }
    error = readUpTo(fd, 0, kLongestRecord + 1, text);
    ::close(fd);
    return error == 0 ? ReadOutcome::Read : ReadOutcome::Failed;
}

AsideReason reasonFor(Unreadable why)
{
    switch (why) {
    case Unreadable::Truncated:
        return AsideReason::Truncated;
    case Unreadable::NewerLayout:
        return AsideReason::NewerLayout;
    case Unreadable::Garbled:
        break;
    }
    return AsideReason::Garbled;
}

} // namespace

std::string defaultFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/tavrino";
    const std::string home = homeFolder();
    if (home.empty())
        return std::string();
    return (home == "/" ? std::string() : home) + "/.local/state/tavrino";
}

bool blockAlreadyInLog(const Record& record)
{
    if (!record.stop)
        return false;
    const int fd = joblog::openFile(record.logPath, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    std::string tail;
    const off_t from = std::max<off_t>(0, record.stop->logSizeBefore - kStopReachBack);
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      info.st_dev == record.mark.device && info.st_ino == record.mark.inode &&
                      readUpTo(fd, from, kStopReachAhead, tail) == 0;
    ::close(fd);
    return read && holdsStoppedBlock(tail, *record.stop);
}

// Claim

Claim::Claim(int folderFd, int lockFd, std::string name, Record record)
    : folderFd_(folderFd), lockFd_(lockFd), name_(std::move(name)), record_(std::move(record))
{
}

Claim::Claim(Claim&& other) noexcept
    : folderFd_(other.folderFd_), lockFd_(other.lockFd_), name_(std::move(other.name_)),
      record_(std::move(other.record_))
{
    other.lockFd_ = -1;
}

Claim& Claim::operator=(Claim&& other) noexcept
{
    if (this != &other) {
        release();
        folderFd_ = other.folderFd_;
        lockFd_ = other.lockFd_;
        name_ = std::move(other.name_);
        record_ = std::move(other.record_);
        other.lockFd_ = -1;
    }
    return *this;
}

Claim::~Claim()
{
    release();
}

void Claim::release()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

Result<Done> Claim::drop()
{
    if (lockFd_ < 0)
        return Done{};
    if (::unlinkat(folderFd_, name_.c_str(), 0) != 0 && errno != ENOENT)
        return fileFailure(errno);
    const int error = syncFile(folderFd_);
    removeCompanions(folderFd_, baseOf(name_));
    release();
    if (error != 0)
        return fileFailure(error);
    return Done{};
}

// Store

// The thread that writes the minute records: one writing at a time, handed over and awaited.
struct Store::Background {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::string> pending; // the text to write
    bool busy = false;                  // a text is pending or being written
    bool stopping = false;
    std::optional<Failure> failure; // of the last writing, until settled
    std::thread thread;
};

Store::Store(std::string folder) : folder_(std::move(folder)), name_(randomName()) {}

std::optional<Failure> Store::openFolder(bool create)
{
    if (folderFd_ >= 0)
        return std::nullopt;
    if (folder_.empty() || folder_[0] != '/')
        return fileFailure(ENOENT);
    struct stat named {};
    const bool namedByALink = ::lstat(folder_.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
    // The same rule for links as for a job's path: the folder is where records are written, and
    // a folder that another user's link leads to could be any folder of the user's. The home
    // folder and those above it only the system makes.
    const std::string home = homeFolder();
    int fd = -1;
    bool made = false;
    if (const int error = joblog::openFolderWalked(folder_, create, home, fd, made)) {
        if (error == joblog::kForeignLinkError)
            return foreignLinkFailure(folder_);
        if (error == joblog::kNotMadeError)
            return Failure{ENOENT, "the home folder " + home + " does not exist"};
        return fileFailure(error);
    }
    // The folder must be the user's own: records in another's could be anybody's, and another
    // user could change what this copy writes there.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fileFailure(error);
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        return Failure{EPERM, "the folder " + folder_ + " belongs to another user"};
    }
    // Only the state folder itself is closed to others: a folder that a link names may be any
    // folder of the user's, whose mode is the user's business; it is used only when nobody else
    // may write to it.
    if (!made && (info.st_mode & 077) != 0) {
        if (namedByALink) {
            if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
                ::close(fd);
                return Failure{EPERM, "the folder " + folder_ +
                                          " is a link to a folder that others may write to"};
            }
        } else if (::fchmod(fd, 0700) != 0) {
            const int error = errno;
            ::close(fd);
            return fileFailure(error);
        }
    }
    folderFd_ = fd;
    return std::nullopt;
}

std::optional<Failure> Store::openForWriting()
{
    if (lockFd_ >= 0 || openFailure_)
        return openFailure_;
    openFailure_ = openFolder(true);
    if (openFailure_)
        return openFailure_;
    // Locked before it takes its name, so that no other copy ever sees this lock free.
    const std::string unnamed = name_ + ".lock.new";
    const int fd = openInFolder(folderFd_, unnamed, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::renameat(folderFd_, unnamed.c_str(), folderFd_,
                   (name_ + std::string(kLockSuffix)).c_str()) != 0) {
        openFailure_ = fileFailure(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlinkat(folderFd_, unnamed.c_str(), 0);
        }
        return openFailure_;
    }
    lockFd_ = fd;
    return std::nullopt;
}

Store::~Store()
{
    if (background_) {
        {
            std::lock_guard lock(background_->mutex);
            background_->stopping = true;
        }
        background_->changed.notify_all();
        background_->thread.join();
    }
    if (folderFd_ >= 0 && lockFd_ >= 0 && !hasRecord_)
        removeCompanions(folderFd_, name_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

std::string Store::recordPath() const
{
    return folder_ + '/' + name_ + std::string(kRecordSuffix);
}

Result<Done> Store::write(const Record& record)
{
    (void)settle(); // superseded by this writing
    return writeText(recordText(record));
}

void Store::writeLater(const Record& record)
{
    (void)settle();
    if (!background_) {
        background_ = std::make_unique<Background>();
        background_->thread = std::thread([this, work = background_.get()] {
            std::unique_lock lock(work->mutex);
            for (;;) {
                work->changed.wait(lock, [work] { return work->pending || work->stopping; });
                if (!work->pending)
                    return; // stopping, with nothing left to write
                const std::string text = std::move(*work->pending);
                work->pending.reset();
                lock.unlock();
                auto written = writeText(text);
                lock.lock();
                if (!written)
                    work->failure = written.failure();
                work->busy = false;
                work->changed.notify_all();
            }
        });
    }
    {
        std::lock_guard lock(background_->mutex);
        background_->pending = recordText(record);
        background_->busy = true;
    }
    background_->changed.notify_all();
}

Result<Done> Store::settle()
{
    if (!background_)
        return Done{};
    std::unique_lock lock(background_->mutex);
    background_->changed.wait(lock, [this] { return !background_->busy; });
    if (auto failure = std::exchange(background_->failure, std::nullopt))
        return *failure;
    return Done{};
}

Result<Done> Store::writeText(const std::string& text)
{
    if (auto failure = openForWriting())
        return *failure;
    // A new file of its own every time: whatever stands under the name, a link to another file
    // included, is taken away rather than written through.
    const std::string newName = name_ + std::string(kNewSuffix);
    if (::unlinkat(folderFd_, newName.c_str(), 0) != 0 && errno != ENOENT)
        return fileFailure(errno);
    const int fd = openInFolder(folderFd_, newName, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return fileFailure(errno);
    int error = writeAll(fd, text);
    if (error == 0)
        error = syncFile(fd);
    if (const int closed = closeFile(fd); error == 0)
        error = closed;
    if (error == 0 && ::renameat(folderFd_, newName.c_str(), folderFd_,
                                 (name_ + std::string(kRecordSuffix)).c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folderFd_, newName.c_str(), 0);
        return fileFailure(error);
    }
    hasRecord_ = true;
    if (const int synced = syncFile(folderFd_))
        return fileFailure(synced);
    (void)dropSuperseded(); // the session's record is this one now; a failure leaves it held
    return Done{};
}

Result<Done> Store::remove()
{
    (void)settle(); // what it wrote goes now anyway
    if (auto dropped = dropSuperseded(); !dropped)
        return dropped;
    if (folderFd_ < 0 || !hasRecord_)
        return Done{};
    if (::unlinkat(folderFd_, (name_ + std::string(kRecordSuffix)).c_str(), 0) != 0 &&
        errno != ENOENT)
        return fileFailure(errno);
    hasRecord_ = false;
    if (const int error = syncFile(folderFd_))
        return fileFailure(error);
    return Done{};
}

Found Store::find()
{
    Found found;
    if (openFolder(false))
        return found; // no folder, or not the user's: nothing to find; the first write says why
    // A listing of its own: a duplicate would share the read position of the folder's entries.
    const int listFd = openInFolder(folderFd_, ".", O_RDONLY | O_DIRECTORY);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        found.failure = fileFailure(errno);
        return found;
    }
    std::vector<std::string> records;
    std::vector<std::string> locks;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (endsWith(name, kRecordSuffix) && name.size() > kRecordSuffix.size())
            records.push_back(name);
        else if (endsWith(name, kLockSuffix) && name.size() > kLockSuffix.size())
            locks.push_back(name.substr(0, name.size() - kLockSuffix.size()));
    }
    ::closedir(listing);
    std::sort(records.begin(), records.end());

    const std::string own = name_ + std::string(kRecordSuffix);
    std::vector<Claim> claims;
    for (const std::string& name : records) {
        if (name == own)
            continue;
        const int lockFd = claimLock(folderFd_, baseOf(name));
        if (lockFd < 0)
            continue; // a running copy's, or being taken over by one
        std::string text;
        int error = 0;
        Claim claim(folderFd_, lockFd, name, Record{});
        switch (readRecord(folderFd_, name, text, error)) {
        case ReadOutcome::Gone:
            removeCompanions(folderFd_, baseOf(name));
            continue;
        case ReadOutcome::Failed:
            continue; // unreadable for now (EIO, EACCES): left for a later start
        case ReadOutcome::NotAFile:
            if (auto aside = setAside(claim, AsideReason::NotAFile))
                found.setAside.push_back(aside.value());
            continue;
        case ReadOutcome::NotTrusted:
            if (auto aside = setAside(claim, AsideReason::Garbled))
                found.setAside.push_back(aside.value());
            continue;
        case ReadOutcome::Read:
            break;
        }
        auto parsed = parseRecord(text);
        if (const auto* why = std::get_if<Unreadable>(&parsed)) {
            if (auto aside = setAside(claim, reasonFor(*why))) {
                aside.value().worked = workedHeld(text);
                found.setAside.push_back(aside.value());
            }
            continue;
        }
        claim.record_ = std::move(std::get<Record>(parsed));
        claims.push_back(std::move(claim));
    }

    // Lock files of copies that ended with no session running.
    for (const std::string& base : locks) {
        if (base == name_ ||
            std::binary_search(records.begin(), records.end(), base + std::string(kRecordSuffix)))
            continue;
        const int lockFd = claimLock(folderFd_, base);
        if (lockFd < 0)
            continue;
        struct stat info {};
        if (::fstatat(folderFd_, (base + std::string(kRecordSuffix)).c_str(), &info,
                      AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            removeCompanions(folderFd_, base);
        ::close(lockFd);
    }

    // The one whose copy was last seen alive; the others wait for later starts.
    const auto last =
        std::max_element(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
            return a.record().written < b.record().written;
        });
    if (last != claims.end())
        found.lastSeen = std::move(*last);
    return found;
}

Result<Done> Store::adopt(Claim& claim)
{
    (void)settle();
    std::optional<Failure> failure = openForWriting();
    if (!failure && ::renameat(folderFd_, claim.name_.c_str(), folderFd_,
                               (name_ + std::string(kRecordSuffix)).c_str()) != 0)
        failure = fileFailure(errno);
    if (failure) {
        // Still on disk under its old name, it would bring the session back after the session
        // has ended: it is held, and goes at this copy's first record or with the session.
        superseded_ = std::move(claim);
        return *failure;
    }
    hasRecord_ = true;
    const int error = syncFile(folderFd_);
    removeCompanions(folderFd_, baseOf(claim.name_));
    claim.release();
    if (error != 0)
        return fileFailure(error);
    return Done{};
}

Result<Done> Store::dropSuperseded()
{
    if (!superseded_)
        return Done{};
    auto dropped = superseded_->drop();
    if (dropped)
        superseded_.reset();
    return dropped;
}

Result<SetAside> Store::setAside(Claim& claim, AsideReason why)
{
    const std::string base = baseOf(claim.name_);
    std::string newName;
    int error = EEXIST;
    for (int attempt = 1; attempt <= 100 && error == EEXIST; ++attempt) {
        newName = base;
        newName += ".set-aside";
        if (attempt > 1)
            newName.append(1, '-').append(std::to_string(attempt));
        error = ::renameat2(folderFd_, claim.name_.c_str(), folderFd_, newName.c_str(),
                            RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
    }
    if (error != 0)
        return fileFailure(error);
    const int synced = syncFile(folderFd_);
    removeCompanions(folderFd_, base);
    claim.release();
    if (synced != 0)
        return fileFailure(synced);
    return SetAside{claim.name_, newName, why, std::nullopt};
}

} // namespace tavrino::recovery
