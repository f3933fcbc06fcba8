#include "logfile.h"

#include "logcreate.h"
#include "logopen.h"
#include "pathwalk.h"
#include "sysio.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::joblog {

namespace {

constexpr std::align_val_t kPageAlignment{4096};
// A code 26 among this many bytes at the end of a log is cut before appending.
constexpr off_t kEndOfTextReach = 128;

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

// Feeds the bytes of `fd` from `from` up to `to` (or its end) to `scanner`; 0 or the errno.
int scan(int fd, off_t from, std::optional<off_t> to, LastLineScanner& scanner)
{
    ReadBuffer buffer;
    for (off_t offset = from; !to || offset < *to;) {
        std::size_t want = buffer.size();
        if (to)
            want = std::min(want, static_cast<std::size_t>(*to - offset));
        const ssize_t got = readAt(fd, buffer.data(), want, offset);
        if (got < 0)
            return errno;
        if (got == 0)
            break;
        offset += got;
        if (!scanner.feed({buffer.data(), static_cast<std::size_t>(got)}))
            break;
    }
    scanner.finish();
    return 0;
}

// The job's total from the text in `fd`, read from its first byte (priorTotal).
Result<JobTotal> readTotal(int fd)
{
    LastLineScanner scanner;
    if (const int error = scan(fd, 0, std::nullopt, scanner))
        return fileFailure(error);
    return priorTotal(scanner);
}

// Where an append cuts a log of `size` bytes whose last bytes are `end`: at its first code 26
// among the last 128 bytes, otherwise nowhere (`size`).
off_t cutPointIn(std::string_view end, off_t size)
{
    const std::string_view reach =
        end.substr(end.size() > kEndOfTextReach ? end.size() - kEndOfTextReach : 0);
    const std::size_t found = reach.find(kEndOfText);
    if (found == std::string_view::npos)
        return size;
    return size - static_cast<off_t>(reach.size() - found);
}

// The mark of the log in `fd` as it stands at `size` bytes.
Result<LogMark> markOf(int fd, const struct stat& identity, off_t size)
{
    const off_t span = std::min(size, static_cast<off_t>(LogMark::kTailKept) + kEndOfTextReach);
    std::string end;
    if (const int error = readBytes(fd, size - span, static_cast<std::size_t>(span), end))
        return fileFailure(error);
    LogMark mark{identity.st_dev, identity.st_ino, size, size, {}};
    mark.kept = cutPointIn(end, size - span + static_cast<off_t>(end.size()));
    const auto keptInEnd = static_cast<std::size_t>(mark.kept - (size - span));
    const std::size_t tail = std::min(keptInEnd, LogMark::kTailKept);
    mark.tail = end.substr(keptInEnd - tail, tail);
    return mark;
}

Result<PickedLog> readExistingLog(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDONLY, LOCK_SH, info))
        return openFailure(error);
    auto total = readTotal(file.get());
    if (!total)
        return total.failure();
    auto mark = markOf(file.get(), info, info.st_size);
    if (!mark)
        return mark.failure();
    if (const int error = file.close())
        return fileFailure(error);
    return PickedLog{false, total.value(), std::move(mark.value())};
}

// Cuts the log at a code 26 among its last bytes; the size that remains, or -errno.
off_t cutAtEndOfText(int fd, off_t size)
{
    const off_t from = size > kEndOfTextReach ? size - kEndOfTextReach : 0;
    std::string end;
    if (const int error = readBytes(fd, from, static_cast<std::size_t>(size - from), end))
        return -error;
    const off_t cut = cutPointIn(end, from + static_cast<off_t>(end.size()));
    if (cut == size)
        return size;
    if (const int error = truncateFile(fd, cut))
        return -error;
    return cut;
}

// The total of another copy's session recorded since `seen`: the log is the same file, has
// grown from exactly the bytes it held then, and what was added ends with a readable total
// line. Nothing otherwise (a hand edit, a rewrite, a blank line, a note).
Result<std::optional<JobTotal>> totalAddedSince(int fd, const struct stat& info,
                                                const LogMark& seen, off_t size)
{
    if (!sameFile(info, seen.device, seen.inode) || size <= seen.kept)
        return std::optional<JobTotal>();
    std::string before;
    const off_t tailAt = seen.kept - static_cast<off_t>(seen.tail.size());
    if (const int error = readBytes(fd, tailAt, seen.tail.size(), before))
        return fileFailure(error);
    if (before != seen.tail)
        return std::optional<JobTotal>();
    LastLineScanner added;
    if (const int error = scan(fd, seen.kept, size, added))
        return fileFailure(error);
    if (!added.hasLine() || added.lastLineCut())
        return std::optional<JobTotal>();
    const auto total = parseTotalLine(added.lastLine());
    if (!total)
        return std::optional<JobTotal>();
    return std::optional<JobTotal>(total.value());
}

// Looks for what an earlier stop left behind. True when it stands whole where it went; false
// when it is gone or its part at the end has been removed (and `left` is cleared).
Result<bool> settleLeftBehind(int fd, struct stat& info, LeftBehind& left)
{
    const off_t end = left.offset + static_cast<off_t>(left.written);
    std::string there;
    if (sameFile(info, left.device, left.inode) && info.st_size >= end) {
        if (const int error = readBytes(fd, left.offset, left.written, there))
            return fileFailure(error);
    }
    if (there.size() != left.written ||
        std::string_view(left.bytes).substr(0, left.written) != there) {
        left = {}; // edited away, or another file: nothing of it to settle
        return false;
    }
    if (left.written == left.bytes.size())
        return true;
    if (info.st_size != end) // lines follow the part: taking it out would take theirs too
        return Failure{kStuckPartFailure,
                       "The log holds part of this session's record with other lines after it; "
                       "remove that part by hand and stop again"};
    if (const int error = truncateFile(fd, left.offset))
        return fileFailure(error);
    info.st_size = left.offset;
    left = {};
    if (const int error = syncFile(fd))
        return fileFailure(error);
    return false;
}

// After a close that failed behind a written block: takes the block out again if the log
// still ends with it. True when the log no longer holds it.
bool takeBackBlock(const std::string& path, const LogMark& written, off_t sizeBefore)
{
    FileHandle file(-1);
    if (openWalked(file, path, O_WRONLY | O_NONBLOCK) != 0)
        return false;
    struct stat info {};
    if (checkRegular(file.get(), info) != 0 || lockFile(file.get(), LOCK_EX) != 0 ||
        ::fstat(file.get(), &info) != 0 || !sameFile(info, written.device, written.inode) ||
        info.st_size != written.size)
        return false;
    if (truncateFile(file.get(), sizeBefore) != 0)
        return false;
    syncFile(file.get());
    file.close();
    return true;
}

// The stop's append: `bytes` go at `cutSize`, the end of the log open in `file` (the file
// `info`), with one write, every byte checked, and are flushed to disk. On a failure they are
// taken out again; where that fails, `left` says what stays in the log (bytes that end with
// `total`). The mark after them, or the failure; the file is closed either way.
Result<LogMark> appendBytes(FileHandle& file, const std::string& path, const struct stat& info,
                            off_t cutSize, const std::string& bytes, JobTotal total,
                            LeftBehind& left)
{
    const LeftBehind mine{info.st_dev, info.st_ino, cutSize, bytes, 0, total};
    std::size_t written = 0;
    int error = writeAll(file.get(), bytes, &written);
    if (error == 0)
        error = syncFile(file.get());
    if (error != 0) {
        if (written > 0) {
            if (truncateFile(file.get(), cutSize) == 0) {
                syncFile(file.get());
            } else {
                left = mine;
                left.written = written;
            }
        }
        return fileFailure(error);
    }
    const off_t sizeAfter = cutSize + static_cast<off_t>(bytes.size());
    auto mark = markOf(file.get(), info, sizeAfter);
    LogMark after = mark ? std::move(mark.value())
                         : LogMark{info.st_dev, info.st_ino, sizeAfter, sizeAfter, {}};
    if (const int closeError = file.close()) {
        if (!takeBackBlock(path, after, cutSize)) {
            left = mine;
            left.written = bytes.size();
        }
        return fileFailure(closeError);
    }
    return after;
}

} // namespace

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
    // Before anything is made: a new log must not land in a folder a foreign link leads to.
    if (walkLinks(path).foreignLink)
        return openFailure(kForeignLinkError);
    if (!JobFileExists(path)) {
        auto created = createLog(path);
        if (!created)
            return created.failure();
        if (created.value()) // otherwise a file took the name meanwhile, and is read instead
            return std::move(*created.value());
    }
    return readExistingLog(path);
}

Result<AppendOutcome> appendSession(const std::string& path, const LogMark& seen,
                                    JobTotal totalWhenSeen, const SessionParts& session,
                                    LeftBehind& left)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDWR | O_APPEND, LOCK_EX, info))
        return openFailure(error);

    if (left.any()) {
        const auto whole = settleLeftBehind(file.get(), info, left);
        if (!whole)
            return whole.failure();
        if (whole.value()) {
            // The earlier stop's block is the session's record: made durable, it is done.
            if (const int error = syncFile(file.get()))
                return fileFailure(error);
            AppendOutcome outcome{
                true, true, left.total, {info.st_dev, info.st_ino, info.st_size, info.st_size, {}}};
            if (const int error = file.close())
                return fileFailure(error);
            left = {};
            return outcome;
        }
    }
    const bool asSeen = sameFile(info, seen.device, seen.inode) && info.st_size == seen.size;

    const off_t cutSize = cutAtEndOfText(file.get(), info.st_size);
    if (cutSize < 0)
        return fileFailure(static_cast<int>(-cutSize));

    AppendOutcome outcome;
    outcome.total = totalWhenSeen;
    outcome.mark = {info.st_dev, info.st_ino, cutSize, cutSize, {}};
    if (session.sessionHours <= 0 && session.sessionMinutes <= 0) { // under a minute
        if (cutSize != info.st_size) {
            if (const int error = syncFile(file.get()))
                return fileFailure(error);
        }
        if (asSeen && cutSize == info.st_size)
            outcome.mark = seen;
        if (const int error = file.close())
            return fileFailure(error);
        return outcome;
    }

    JobTotal base = totalWhenSeen;
    if (!asSeen) {
        const auto theirs = totalAddedSince(file.get(), info, seen, cutSize);
        if (!theirs)
            return theirs.failure();
        if (theirs.value())
            base = *theirs.value();
    }
    outcome.total = addSession(base, session.sessionHours, session.sessionMinutes);
    std::string bytes = cutSize == 0 ? headerLines(path) : std::string();
    bytes += sessionBlock({session.startStamp, session.stopStamp, session.pausedText,
                           session.sessionHours, session.sessionMinutes, outcome.total});
    auto mark = appendBytes(file, path, info, cutSize, bytes, outcome.total, left);
    if (!mark)
        return mark.failure();
    outcome.wrote = true;
    outcome.mark = std::move(mark.value());
    return outcome;
}

Result<BlocksAppended> appendUnderLock(const std::string& path, const BlocksToAppend& choose,
                                       LeftBehind& left, std::chrono::milliseconds patience)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDWR | O_APPEND, LOCK_EX, info, patience))
        return openFailure(error);
    // Everything from here to the write happens under this one hold of the lock: no other
    // writer can come between what the caller tests and what is appended.
    const auto total = readTotal(file.get());
    if (!total)
        return total.failure();
    const HeldLog held{file.get(), info.st_dev, info.st_ino, info.st_size, total.value()};
    auto chosen = choose(held);
    if (!chosen)
        return chosen.failure();

    BlocksAppended outcome;
    outcome.total = total.value();
    outcome.mark = {info.st_dev, info.st_ino, info.st_size, info.st_size, {}};
    if (chosen.value().empty()) {
        if (const int error = file.close())
            return fileFailure(error);
        return outcome;
    }
    for (const SessionParts& session : chosen.value()) {
        if (session.sessionHours < 0 || session.sessionMinutes < 0 || session.sessionMinutes > 59 ||
            (session.sessionHours == 0 && session.sessionMinutes == 0))
            return Failure{kNotASessionFailure,
                           "A session of under a minute or of no whole minutes is never recorded"};
    }

    const off_t cutSize = cutAtEndOfText(file.get(), info.st_size);
    if (cutSize < 0)
        return fileFailure(static_cast<int>(-cutSize));
    std::string bytes = cutSize == 0 ? headerLines(path) : std::string();
    JobTotal running = total.value();
    for (const SessionParts& session : chosen.value()) {
        running = addSession(running, session.sessionHours, session.sessionMinutes);
        bytes += sessionBlock({session.startStamp, session.stopStamp, session.pausedText,
                               session.sessionHours, session.sessionMinutes, running});
    }
    auto mark = appendBytes(file, path, info, cutSize, bytes, running, left);
    if (!mark)
        return mark.failure();
    outcome.count = chosen.value().size();
    outcome.total = running;
    outcome.mark = std::move(mark.value());
    return outcome;
}

Result<PickedLog> readLog(const std::string& path)
{
    return readExistingLog(path);
}

Result<int> openLogForReading(const std::string& path)
{
    FileHandle file(-1);
    struct stat info {};
    if (const int error = openLocked(file, path, O_RDONLY, LOCK_SH, info))
        return openFailure(error);
    return file.release();
}

Result<AfterStopFrom> takeBackUnfinishedBlock(const std::string& path, dev_t device, ino_t inode,
                                              off_t stopFrom, std::string_view startStamp,
                                              std::string_view stopStamp)
{
    FileHandle file(-1);
    struct stat info {};
    int error = openLocked(file, path, O_RDWR, LOCK_EX, info);
    const int writeError = error;
    if (error == EACCES || error == EPERM || error == EROFS) // there may be nothing to cut
        error = openLocked(file, path, O_RDONLY, LOCK_SH, info);
    if (error)
        return openFailure(error);
    if (!sameFile(info, device, inode) || stopFrom < 0)
        return AfterStopFrom::Nothing;
    // The stop cuts a code 26 near the end before it writes, so its block may begin up to that
    // far before the size it saw; the log may then even be shorter than that size.
    const off_t earliest = std::max<off_t>(0, stopFrom - kEndOfTextReach);
    if (info.st_size <= earliest)
        return AfterStopFrom::Nothing;

    // A block is a few hundred bytes; a new log's header comes before it.
    constexpr off_t kLongestBlock = 4096;
    const std::string newLogHeader = headerLines(path);
    if (info.st_size - earliest >
        static_cast<off_t>(newLogHeader.size()) + kLongestBlock + kEndOfTextReach)
        return info.st_size > stopFrom ? AfterStopFrom::Kept : AfterStopFrom::Nothing;
    std::string tail;
    if (const int readError = readBytes(file.get(), earliest,
                                        static_cast<std::size_t>(info.st_size - earliest), tail))
        return fileFailure(readError);
    // Where the block began: at the size the stop saw, or else as little before it as the cut
    // of a code 26 explains. Before that size only bytes past the block's empty line tell it
    // from the line end of the log's own last line; an empty line left there carries nothing.
    std::optional<off_t> began;
    for (off_t at = std::min(stopFrom, info.st_size - 1); at >= earliest && !began; --at) {
        const std::string_view after =
            std::string_view(tail).substr(static_cast<std::size_t>(at - earliest));
        const bool told = at == stopFrom || after.size() > kLineEnd.size();
        if (told && isStartOfSessionBlock(after, at == 0 ? std::string_view(newLogHeader) : "",
                                          startStamp, stopStamp))
            began = at;
    }
    if (!began)
        return info.st_size > stopFrom ? AfterStopFrom::Kept : AfterStopFrom::Nothing;

    if (writeError)
        return openFailure(writeError);
    if (const int cutError = truncateFile(file.get(), *began))
        return fileFailure(cutError);
    if (const int syncError = syncFile(file.get()))
        return fileFailure(syncError);
    if (const int closeError = file.close())
        return fileFailure(closeError);
    return AfterStopFrom::TakenBack;
}

} // namespace tavrino::joblog
