#include "logfile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::joblog {

namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::align_val_t kPageAlignment{4096};
// A code 26 among this many bytes at the end of a log is cut before appending.
constexpr off_t kEndOfTextReach = 128;
// How long to wait for another copy of the program to let go of a log.
constexpr std::chrono::seconds kLockPatience{2};
constexpr std::chrono::milliseconds kLockPoll{20};

// Closes the descriptor it owns unless it was closed on purpose, with its result checked.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over to a new owner.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // 0, or the errno of a failed close. EINTR leaves the descriptor closed on Linux and, with
    // the data already flushed by fsync where it matters, is no failure.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR)
            return errno;
        return 0;
    }

private:
    int fd_;
};

// The file layer's number for the system errors it names; nothing for the others.
std::optional<int> fileLayerCode(int systemError)
{
    switch (systemError) {
    case ENOENT:
        return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: // a path that resolves to nothing usable is a bad name, not a missing file
        return 3;
    case EMFILE:
    case ENFILE:
        return 4;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return 5;
    case ENOSPC:
    case EDQUOT:
        return 101;
    default:
        return std::nullopt;
    }
}

int openFile(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Takes a flock lock, waiting a little for another holder rather than freezing the window.
// 0, or the errno (EWOULDBLOCK when the other holder kept it).
int lockFile(int fd, int operation)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= giveUpAt)
            return errno;
        const timespec pause{0, std::chrono::nanoseconds(kLockPoll).count()};
        ::nanosleep(&pause, nullptr);
    }
}

int syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

int truncateFile(int fd, off_t size)
{
    while (::ftruncate(fd, size) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes every byte, through short writes; 0 or the errno.
int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC; // no progress and no reason given: the device takes no more
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Reads up to `size` bytes at `offset`; the count, or -1 with errno set.
ssize_t readAt(int fd, char* buffer, std::size_t size, off_t offset)
{
    ssize_t got;
    do {
        got = ::pread(fd, buffer, size, offset);
    } while (got < 0 && errno == EINTR);
    return got;
}

// A log must be a plain file: a folder, FIFO or device is refused before anything waits on it.
int checkRegular(int fd, struct stat& info)
{
    if (::fstat(fd, &info) != 0)
        return errno;
    return S_ISREG(info.st_mode) ? 0 : EISDIR;
}

LogMark markOf(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size};
}

// Opens an existing log, which must be a regular file, and takes its lock; `info` then tells
// what the log is once locked. 0, or the system error of the step that failed.
int openLocked(FileHandle& file, const std::string& path, int flags, int lock, struct stat& info)
{
    file.reset(openFile(path, flags | O_NONBLOCK));
    if (!file.isOpen())
        return errno;
    if (const int error = checkRegular(file.get(), info))
        return error;
    if (const int error = lockFile(file.get(), lock))
        return error;
    if (::fstat(file.get(), &info) != 0)
        return errno;
    return 0;
}

// The job's total from the last line of the text in `fd`, read from its first byte.
// Memory to read into, aligned to a page: the kernel copies into a buffer at an odd address
// several times slower, and reading the whole log is all a pick does.
class ReadBuffer {
public:
    ReadBuffer() : data_(static_cast<char*>(::operator new(kReadChunk, kPageAlignment))) {}
    ~ReadBuffer() { ::operator delete(data_, kPageAlignment); }
    ReadBuffer(const ReadBuffer&) = delete;
    ReadBuffer& operator=(const ReadBuffer&) = delete;

    char* data() { return data_; }
    std::size_t size() const { return kReadChunk; }

private:
    char* data_;
};

Result<JobTotal> readTotal(int fd)
{
    LastLineScanner scanner;
    ReadBuffer buffer;
    off_t offset = 0;
    for (;;) {
        const ssize_t got = readAt(fd, buffer.data(), buffer.size(), offset);
        if (got < 0)
            return fileFailure(errno);
        if (got == 0)
            break;
        offset += got;
        if (!scanner.feed({buffer.data(), static_cast<std::size_t>(got)}))
            break;
    }
    scanner.finish();
    if (!scanner.hasLine())
        return JobTotal{}; // the text ends before its first byte: nothing recorded
    if (scanner.lastLineCut())
        return parseTotalColumns(scanner.lastLine()); // far too long to be a total line
    return parseTotalLine(scanner.lastLine());
}

// Writes the header into an empty log and makes it durable; on failure the log is empty again.
int writeHeader(int fd, const std::string& path)
{
    int error = writeAll(fd, headerLines(path));
    if (error == 0)
        error = syncFile(fd);
    if (error != 0) {
        truncateFile(fd, 0);
        syncFile(fd);
    }
    return error;
}

Result<PickedLog> finishPick(FileHandle& file, bool created, JobTotal total)
{
    struct stat info {};
    if (::fstat(file.get(), &info) != 0)
        return fileFailure(errno);
    if (const int error = file.close())
        return fileFailure(error);
    return PickedLog{created, total, markOf(info)};
}

// An empty log gets its header, under an exclusive lock; a log that someone filled meanwhile
// is read instead.
Result<PickedLog> completeEmptyLog(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDWR, LOCK_EX, info))
        return fileFailure(error);
    if (info.st_size == 0) {
        if (const int error = writeHeader(file.get(), path))
            return fileFailure(error);
        return finishPick(file, false, JobTotal{});
    }
    auto total = readTotal(file.get());
    if (!total)
        return total.failure();
    return finishPick(file, false, total.value());
}

Result<PickedLog> readExistingLog(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDONLY, LOCK_SH, info))
        return fileFailure(error);
    if (info.st_size == 0) {
        file.close(); // only read; its lock goes with it
        return completeEmptyLog(path);
    }
    auto total = readTotal(file.get());
    if (!total)
        return total.failure();
    return finishPick(file, false, total.value());
}

Result<PickedLog> createLog(const std::string& path)
{
    FileHandle file(openFile(path, O_WRONLY | O_CREAT | O_EXCL, 0666));
    if (!file.isOpen()) {
        const int error = errno;
        if (error == EEXIST)
            return readExistingLog(path); // there is a file after all: it is never emptied
        if (error == ENOENT)
            return fileFailure(ENOTDIR); // creating, so a folder on the path is missing
        return fileFailure(error);
    }
    if (const int error = lockFile(file.get(), LOCK_EX))
        return fileFailure(error);
    if (const int error = writeHeader(file.get(), path))
        return fileFailure(error);
    return finishPick(file, true, JobTotal{});
}

// Cuts the log at a code 26 among its last bytes; the size that remains, or -errno.
off_t cutAtEndOfText(int fd, off_t size)
{
    const off_t from = size > kEndOfTextReach ? size - kEndOfTextReach : 0;
    char tail[kEndOfTextReach];
    const ssize_t got = readAt(fd, tail, static_cast<std::size_t>(size - from), from);
    if (got < 0)
        return -errno;
    const void* found = std::memchr(tail, kEndOfText, static_cast<std::size_t>(got));
    if (found == nullptr)
        return size;
    const off_t cut = from + (static_cast<const char*>(found) - tail);
    if (const int error = truncateFile(fd, cut))
        return -error;
    return cut;
}

// After a close that failed behind a written block: takes the block out again if the log
// still ends with it. Best effort; the close's failure is what gets reported.
void takeBackBlock(const std::string& path, const LogMark& written, off_t sizeBefore)
{
    FileHandle file(openFile(path, O_WRONLY | O_NONBLOCK));
    if (!file.isOpen())
        return;
    struct stat info {};
    if (checkRegular(file.get(), info) != 0 || lockFile(file.get(), LOCK_EX) != 0 ||
        ::fstat(file.get(), &info) != 0 || !(markOf(info) == written))
        return;
    if (truncateFile(file.get(), sizeBefore) == 0)
        syncFile(file.get());
    file.close();
}

} // namespace

std::string fileErrorMessage(int code)
{
    switch (code) {
    case 2:
        return "File not found";
    case 3:
        return "Invalid filename";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 100:
        return "Read beyond end of file";
    case 101:
        return "Disk full";
    case 106:
        return "Invalid numeric input";
    default:
        return "I/O error " + std::to_string(code);
    }
}

int fileErrorCode(int systemError)
{
    return fileLayerCode(systemError).value_or(systemError);
}

Failure fileFailure(int systemError)
{
    if (const auto code = fileLayerCode(systemError))
        return {*code, fileErrorMessage(*code)};
    return {systemError, "I/O error " + std::to_string(systemError)};
}

Failure conversionFailure(std::string_view text)
{
    std::string message;
    message.reserve(text.size() + 32);
    message.append(1, '\'').append(text).append("' is not a valid integer value");
    return {106, std::move(message)};
}

bool JobFileExists(const std::string& path)
{
    if (path.empty())
        return false;
    const int fd = openFile(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

Result<PickedLog> pickLog(const std::string& path)
{
    if (!JobFileExists(path))
        return createLog(path);
    return readExistingLog(path);
}

Result<AppendOutcome> appendSession(const std::string& path, const LogMark& seen,
                                    JobTotal totalWhenSeen, const SessionParts& session)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDWR | O_APPEND, LOCK_EX, info))
        return fileFailure(error);
    const bool asSeen = markOf(info) == seen;

    const off_t cutSize = cutAtEndOfText(file.get(), info.st_size);
    if (cutSize < 0)
        return fileFailure(static_cast<int>(-cutSize));

    JobTotal base = totalWhenSeen;
    if (!asSeen) {
        // Another copy of the program may have recorded a session since the pick.
        auto current = readTotal(file.get());
        if (!current)
            return current.failure();
        base = current.value();
    }

    AppendOutcome outcome;
    outcome.total = addSession(base, session.sessionHours, session.sessionMinutes);
    std::string block;
    if (session.sessionHours > 0 || session.sessionMinutes > 0) { // at least a minute
        block = sessionBlock({session.startStamp, session.stopStamp, session.pausedText,
                              session.sessionHours, session.sessionMinutes, outcome.total});
        int error = writeAll(file.get(), block);
        if (error == 0)
            error = syncFile(file.get());
        if (error != 0) {
            truncateFile(file.get(), cutSize);
            syncFile(file.get());
            return fileFailure(error);
        }
        outcome.wrote = true;
    } else if (cutSize != info.st_size) {
        if (const int error = syncFile(file.get()))
            return fileFailure(error);
    }

    outcome.mark = {info.st_dev, info.st_ino, cutSize + static_cast<off_t>(block.size())};
    if (const int error = file.close()) {
        if (outcome.wrote)
            takeBackBlock(path, outcome.mark, cutSize);
        return fileFailure(error);
    }
    return outcome;
}

// LogLineSource

Result<LogLineSource> LogLineSource::open(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDONLY, LOCK_SH, info))
        return fileFailure(error);
    return Result<LogLineSource>(LogLineSource(file.release()));
}

LogLineSource::LogLineSource(int fd) : fd_(fd) {}

LogLineSource::LogLineSource(LogLineSource&& other) noexcept
    : fd_(other.fd_), buffer_(std::move(other.buffer_)), offset_(other.offset_),
      atEnd_(other.atEnd_), afterCarriageReturn_(other.afterCarriageReturn_)
{
    other.fd_ = -1;
}

LogLineSource& LogLineSource::operator=(LogLineSource&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        offset_ = other.offset_;
        atEnd_ = other.atEnd_;
        afterCarriageReturn_ = other.afterCarriageReturn_;
        other.fd_ = -1;
    }
    return *this;
}

LogLineSource::~LogLineSource()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Result<bool> LogLineSource::next(std::string& line)
{
    line.clear();
    bool started = false;
    for (;;) {
        if (offset_ == buffer_.size()) {
            if (atEnd_)
                return started;
            buffer_.resize(kReadChunk);
            ssize_t got;
            do {
                got = ::read(fd_, buffer_.data(), buffer_.size());
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                const int error = errno;
                buffer_.clear();
                offset_ = 0;
                return fileFailure(error);
            }
            buffer_.resize(static_cast<std::size_t>(got));
            offset_ = 0;
            if (got == 0) {
                atEnd_ = true;
                continue;
            }
            if (const auto endOfText = buffer_.find(kEndOfText); endOfText != std::string::npos) {
                buffer_.resize(endOfText); // the text ends here; nothing after it is read
                atEnd_ = true;
            }
            continue;
        }
        if (afterCarriageReturn_) {
            afterCarriageReturn_ = false;
            if (buffer_[offset_] == '\n') {
                ++offset_;
                continue;
            }
        }
        const std::size_t carriageReturn = buffer_.find('\r', offset_);
        if (carriageReturn == std::string::npos) {
            line.append(buffer_, offset_, std::string::npos);
            offset_ = buffer_.size();
            started = true;
            continue;
        }
        line.append(buffer_, offset_, carriageReturn - offset_);
        offset_ = carriageReturn + 1;
        afterCarriageReturn_ = true;
        return true;
    }
}

} // namespace tavrino::joblog
