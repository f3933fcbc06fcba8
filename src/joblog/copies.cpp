/*
 * Tells which logs belong to one job and what sessions each copy adds. Conflict marks are peeled
 * off file names to find a copy's log, and planCopies can also group the remaining logs by path
 * line and first session. Sessions are matched through sessionKey, in the opening check, in
 * SessionUnion and in the comparisons alike, so a change to it alters all of them. compareWithCopy
 * counts the log's sessions and passes the counts to compareCopyWith, which uses them up while
 * reading the copy. SessionUnion needs beginFile between two files, or a repeat from the next file
 * counts as new.
 */
#include "copies.h"

#include "logfile.h"
#include "logtext.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace tavrino::joblog {

namespace {

// Past these, a file's opening holds no session block worth waiting for.
constexpr int kOpeningLines = 200;
// Bounds what is kept of a single opening line; pathLineFrom reads four times this, 16384 bytes,
// as the head of a log.
constexpr std::size_t kOpeningLineBytes = 4096;

bool allDigits(std::string_view text)
{
    // The empty text is refused by hand, because all_of holds for an empty range.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYYMMDD-HHMMSS"
bool isCompactStamp(std::string_view text)
{
    // The size is tested first, which keeps text[8] and both substr calls in range. Only the shape
    // is checked, not the calendar: 99999999-999999 passes.
    return text.size() == 15 && allDigits(text.substr(0, 8)) && text[8] == '-' &&
           allDigits(text.substr(9));
}

// "YYYY-MM-DD"
bool isIsoDate(std::string_view text)
{
    return text.size() == 10 && allDigits(text.substr(0, 4)) && text[4] == '-' &&
           allDigits(text.substr(5, 2)) && text[7] == '-' && allDigits(text.substr(8));
}

// NAME.sync-conflict-YYYYMMDD-HHMMSS-DEVICE7: the device's short name is seven capitals or
// digits.
std::optional<std::string_view> withoutSyncConflict(std::string_view stem)
{
    constexpr std::string_view kMark = ".sync-conflict-";
    // 15 for the mark, 15 for the stamp, 1 for the hyphen and 7 for the device make 38 characters.
    constexpr std::size_t kLength = kMark.size() + 15 + 1 + 7;
    // A stem of exactly this length would be all mark and leave an empty name, so it is refused
    // too.
    if (stem.size() <= kLength)
        return std::nullopt;
    const std::string_view mark = stem.substr(stem.size() - kLength);
    const std::string_view device = mark.substr(kMark.size() + 16);
    if (!mark.starts_with(kMark) || !isCompactStamp(mark.substr(kMark.size(), 15)) ||
        mark[kMark.size() + 15] != '-' || !std::all_of(device.begin(), device.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        }))
        return std::nullopt;
    return stem.substr(0, stem.size() - kLength);
}

// NAME_conflict-YYYYMMDD-HHMMSS
std::optional<std::string_view> withoutUnderscoreConflict(std::string_view stem)
{
    constexpr std::string_view kMark = "_conflict-";
    constexpr std::size_t kLength = kMark.size() + 15;
    if (stem.size() <= kLength)
        return std::nullopt;
    const std::string_view mark = stem.substr(stem.size() - kLength);
    if (!mark.starts_with(kMark) || !isCompactStamp(mark.substr(kMark.size())))
        return std::nullopt;
    return stem.substr(0, stem.size() - kLength);
}

// NAME (conflicted copy YYYY-MM-DD), NAME (conflicted copy YYYY-MM-DD HHMMSS),
// NAME (WHO's conflicted copy YYYY-MM-DD); WHO may hold spaces and apostrophes, and its
// apostrophe may be the typographic one.
std::optional<std::string_view> withoutConflictedCopy(std::string_view stem)
{
    constexpr std::string_view kWords = "conflicted copy ";
    if (!stem.ends_with(')'))
        return std::nullopt;
    const std::size_t open = stem.rfind('(');
    // The last parenthesis is the one that counts, so a name may hold others: "a (1) (conflicted
    // copy 2024-03-04)" gives "a (1)". An opening below index 2 leaves no room for a name and the
    // space after it.
    if (open == std::string_view::npos || open < 2 || stem[open - 1] != ' ')
        return std::nullopt;
    std::string_view inside = stem.substr(open + 1, stem.size() - open - 2);
    // The time goes only when a whole date stands before it: a space and six digits are 7
    // characters, the date 10 more, hence the 17. After this, both forms end in the date.
    if (inside.size() >= 17 && inside[inside.size() - 7] == ' ' &&
        allDigits(inside.substr(inside.size() - 6)) &&
        isIsoDate(inside.substr(inside.size() - 17, 10)))
        inside.remove_suffix(7); // the time of day
    if (inside.size() < 10 || !isIsoDate(inside.substr(inside.size() - 10)))
        return std::nullopt;
    inside.remove_suffix(10);
    if (!inside.ends_with(kWords))
        return std::nullopt;
    inside.remove_suffix(kWords.size());
    // Whatever is left must be an owner. Text that does not end in a possessive, or a possessive
    // with nobody before it, means the parenthesis is part of an ordinary name.
    if (!inside.empty()) {
        // Whose copy it is: "WHO's ".
        bool owned = false;
        for (const std::string_view possessive : {"'s ", "\xE2\x80\x99s "}) {
            if (inside.size() > possessive.size() && inside.ends_with(possessive))
                owned = true;
        }
        if (!owned)
            return std::nullopt;
    }
    // Ending at open - 1 drops the space before the parenthesis as well.
    return stem.substr(0, open - 1);
}

std::optional<std::string> withoutMark(std::string_view stem, std::string_view extension)
{
    // The first form that fits wins and a single mark is taken off, so a copy of a copy yields the
    // nearer copy; conflictAncestry repeats the call for the rest.
    for (const auto strip :
         {withoutSyncConflict, withoutUnderscoreConflict, withoutConflictedCopy}) {
        if (const auto name = strip(stem))
            return std::string(*name) + std::string(extension);
    }
    return std::nullopt;
}

std::string fileNameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so that folder plus name gives a path written just as the given one;
// planCopies looks paths up by that exact text. Empty for a bare name.
std::string folderPartOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The last part of a path as a header writes it, by either kind of slash.
std::string_view lastPartOf(std::string_view path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

std::optional<std::string> conflictCopyOf(std::string_view fileName)
{
    // A name without an extension carries its mark at the end; a name with one, before it.
    if (auto name = withoutMark(fileName, {}))
        return name;
    // Reached only after the whole name was tried, because the .sync-conflict- mark has a dot of
    // its own: for a copy with no extension, splitting here first would cut the mark away from its
    // name. A dot at the very front begins a hidden name and is no extension.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return withoutMark(fileName.substr(0, dot), fileName.substr(dot));
}

std::vector<std::string> conflictAncestry(std::string_view fileName)
{
    std::vector<std::string> names;
    std::string name(fileName);
    // Ends because each round removes a whole mark, so the name keeps getting shorter.
    while (auto from = conflictCopyOf(name)) {
        names.push_back(*from);
        name = std::move(*from);
    }
    return names;
}

std::string sessionKey(const SessionBlock& block)
{
    std::string key;
    key.reserve(block.startText.size() + block.stopText.size() + block.pausedText.size() + 24);
    key.append(block.startText).append(1, '\n').append(block.stopText).append(1, '\n');
    // The separators keep neighbouring fields from running together: without the colon, 1 hour 23
    // minutes and 12 hours 3 minutes would both end in 123.
    key.append(block.pausedText).append(1, '\n');
    key.append(std::to_string(block.sessionHours)).append(1, ':');
    key.append(std::to_string(block.sessionMinutes));
    return key;
}

// Has three outcomes: a failure when reading fails, nothing when the text is empty or lacks the
// title, else an opening. Its firstSession stays unset if no session is completed within the line
// limit.
Result<std::optional<LogOpening>> readLogOpening(const std::string& path, const LocaleTexts& locale)
{
    auto source = LogLineSource::open(path);
    if (!source)
        return source.failure();
    LogOpening opening;
    BlockReader reader(
        locale,
        [&](const SessionBlock& block) {
            if (!opening.firstSession)
                opening.firstSession = sessionKey(block);
        },
        nullptr);
    std::string line;
    std::string piece;
    for (int number = 1; number <= kOpeningLines && !opening.firstSession; ++number) {
        // A line at a time, a bounded part of each: a long line is no line of a block.
        line.clear();
        bool lineEnds = false;
        bool any = false;
        while (!lineEnds) {
            const auto got = source.value().nextPiece(piece, lineEnds, kOpeningLineBytes);
            if (!got)
                return got.failure();
            if (!got.value())
                break;
            any = true;
            // The excess of a long line is still read but dropped, so that the next round starts
            // at the next line and the line number stays right.
            if (line.size() < kOpeningLineBytes)
                line.append(piece, 0, kOpeningLineBytes - line.size());
        }
        if (!any)
            break;
        if (number == 1 && line != kTitleLine)
            return std::optional<LogOpening>();
        if (number == 2)
            opening.pathLine = line;
        reader.feedLine(line);
    }
    // An empty file leaves the loop before the title test, so it is turned away here.
    if (reader.linesRead() == 0)
        return std::optional<LogOpening>();
    return std::optional<LogOpening>(std::move(opening));
}

std::vector<PlannedLog> planCopies(const std::vector<std::string>& logs, const LocaleTexts& locale,
                                   bool byContent)
{
    const std::size_t count = logs.size();
    std::map<std::string, std::size_t> indexOf;
    // emplace keeps the first index when a path is given twice.
    for (std::size_t i = 0; i < count; ++i)
        indexOf.emplace(logs[i], i);

    // Each log's original: by name the farthest log it was made from that is given too.
    std::vector<std::size_t> original(count);
    std::vector<CopyReason> reason(count, CopyReason::None);
    for (std::size_t i = 0; i < count; ++i) {
        original[i] = i;
        const std::string folder = folderPartOf(logs[i]);
        // The names come nearest first and the loop does not stop at a match, so the farthest log
        // that was given overwrites the nearer ones.
        for (const std::string& name : conflictAncestry(fileNameOf(logs[i]))) {
            const auto found = indexOf.find(folder + name);
            if (found != indexOf.end() && found->second != i) {
                original[i] = found->second;
                reason[i] = CopyReason::ByName;
            }
        }
    }
    // A log made from a copy whose own log is given too belongs to that log.
    for (std::size_t i = 0; i < count; ++i) {
        // Cannot run in a circle, as an original's name is shorter than its copy's. The content
        // step relies on each original being its own original afterwards.
        while (original[original[i]] != original[i])
            original[i] = original[original[i]];
    }

    if (byContent) {
        // Logs that are no copy by name, grouped by their path line and first session.
        std::map<std::string, std::vector<std::size_t>> byOpening;
        // Moves are gathered apart and applied at the end in one lookup. If log 2 is a copy by
        // name of 1, and 1 turns out a copy by content of 0, original {0, 1, 1} and movedTo {0, 0,
        // 2} give {0, 0, 0}; log 2 keeps ByName as its reason.
        std::vector<std::size_t> movedTo(count);
        for (std::size_t i = 0; i < count; ++i)
            movedTo[i] = i;
        for (std::size_t i = 0; i < count; ++i) {
            if (reason[i] != CopyReason::None)
                continue;
            const auto opening = readLogOpening(logs[i], locale);
            // Logs that fail to read, have no title or show no session early on are left as their
            // own originals; the failure is not reported from here.
            if (!opening || !opening.value() || !opening.value()->firstSession)
                continue;
            byOpening[opening.value()->pathLine + '\n' + *opening.value()->firstSession].push_back(
                i);
        }
        for (const auto& [key, members] : byOpening) {
            if (members.size() < 2)
                continue;
            // The log is the one named as its header names it; else the first given.
            const std::string pathLine = key.substr(0, key.find('\n'));
            // A view into pathLine, which must therefore stay a named variable that outlives the
            // loop below.
            const std::string_view created = lastPartOf(pathLine);
            std::size_t chosen = members.front();
            for (const std::size_t member : members) {
                if (fileNameOf(logs[member]) == created) {
                    chosen = member;
                    break;
                }
            }
            for (const std::size_t member : members) {
                if (member == chosen)
                    continue;
                movedTo[member] = chosen;
                reason[member] = CopyReason::ByContent;
            }
        }
        // A copy by content takes its own copies by name along.
        for (std::size_t j = 0; j < count; ++j)
            original[j] = movedTo[original[j]];
    }

    std::vector<std::vector<std::size_t>> copiesOf(count);
    for (std::size_t j = 0; j < count; ++j) {
        if (original[j] != j)
            copiesOf[original[j]].push_back(j);
    }
    std::vector<PlannedLog> plan;
    plan.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (original[i] != i)
            continue;
        // An index in the plan, not in logs. Given {copy, other, log}, the plan is other, log,
        // copy, and both log and copy carry 1.
        const std::size_t placed = plan.size();
        plan.push_back({logs[i], placed, CopyReason::None});
        for (const std::size_t j : copiesOf[i])
            plan.push_back({logs[j], placed, reason[j]});
    }
    return plan;
}

std::vector<std::string> conflictCopiesBeside(const std::string& path)
{
    namespace fs = std::filesystem;
    const std::string name = fileNameOf(path);
    const std::string folder = folderPartOf(path);
    std::vector<std::string> copies;
    std::error_code error;
    // With the error code passed in, nothing is thrown for a folder that cannot be listed: the
    // result is empty, or holds what was found before the error.
    fs::directory_iterator entries(folder.empty() ? "." : folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string entry = entries->path().filename().string();
        const std::vector<std::string> ancestry = conflictAncestry(entry);
        std::error_code typeError;
        // Searching the whole ancestry, not just the nearest name, is what takes in copies of
        // copies. An entry whose type cannot be found out is left out.
        if (std::find(ancestry.begin(), ancestry.end(), name) != ancestry.end() &&
            entries->is_regular_file(typeError))
            copies.push_back(folder + entry);
    }
    // A directory is listed in no particular order.
    std::sort(copies.begin(), copies.end());
    return copies;
}

void SessionUnion::endFile()
{
    for (auto& [key, times] : inFile_) {
        std::int64_t& counted = counted_[key];
        // The larger count is kept, not the sum: a session twice in the log and three times in a
        // copy is three sessions, not five.
        counted = std::max(counted, times);
    }
    inFile_.clear();
}

void SessionUnion::beginFile()
{
    endFile();
}

bool SessionUnion::add(const SessionBlock& block)
{
    const std::string key = sessionKey(block);
    const std::int64_t times = ++inFile_[key];
    const auto counted = counted_.find(key);
    // counted_ stands still until the next file begins, so the test is against earlier files only.
    // If they held the session twice at most, the first two here return false and the third true.
    return counted == counted_.end() || times > counted->second;
}

SessionBlock CopySession::block() const
{
    SessionBlock block;
    block.startLine = startLine;
    block.startText = startText;
    block.stopText = stopText;
    block.pausedText = pausedText;
    block.start = start;
    block.stop = stop;
    block.paused = paused;
    block.sessionHours = sessionHours;
    block.sessionMinutes = sessionMinutes;
    return block;
}

Result<std::optional<std::string>> pathLineFrom(int fd)
{
    std::string head(kOpeningLineBytes * 4, '\0');
    // pread leaves the descriptor's position alone, so the caller can still read the log from its
    // start through the same fd.
    const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
    if (got < 0)
        return fileFailure(errno);
    head.resize(static_cast<std::size_t>(got));
    std::optional<std::string> pathLine;
    int number = 0;
    LineReader lines([&](std::string_view line) {
        if (++number == 2)
            pathLine = std::string(line);
    });
    lines.feed(head);
    // A second line may stand without a line break, at the end of a short file or where the head
    // was cut off.
    if (number < 2)
        lines.finish();
    return pathLine;
}

Result<CopyComparison> compareCopyWith(SessionCounts inLog,
                                       const std::optional<std::string>& logPathLine,
                                       const std::string& copy, const LocaleTexts& locale)
{
    // A session at a time: only the copy's own sessions are kept.
    CopyComparison comparison;
    // Summed before reading the copy, since the callback below lowers these counts.
    for (const auto& [key, times] : inLog)
        comparison.logSessions += times;
    const auto opened = openLogForReading(copy);
    if (!opened)
        return opened.failure();
    // Closes the descriptor on every way out, the early failures included. Path line and sessions
    // are both read through it, so they come from the same open file even if the name is replaced
    // meanwhile.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{opened.value()};
    const auto copyPathLine = pathLineFrom(closer.fd);
    if (!copyPathLine)
        return copyPathLine.failure();
    // Without the first test, two logs that both lack a path line would compare as equal.
    comparison.samePathLine = logPathLine && logPathLine == copyPathLine.value();

    // Of a session the copy holds n times and the log m times, the last n - m are its own.
    BlockReader copyReader(
        locale,
        [&](const SessionBlock& block) {
            ++comparison.copySessions;
            std::string key = sessionKey(block);
            const auto found = inLog.find(key);
            // With one in the log and three in the copy, the first finds 1, is shared and leaves
            // 0; the other two go to onlyInCopy. Each session goes one way or the other, so shared
            // plus the size of onlyInCopy equals copySessions.
            if (found != inLog.end() && found->second > 0) {
                --found->second;
                ++comparison.shared;
                return;
            }
            // The values follow the field order of CopySession; reordering its fields means
            // reordering these.
            comparison.onlyInCopy.push_back(
                {std::move(key), block.startLine, block.startText, block.stopText, block.pausedText,
                 block.start, block.stop, block.paused, block.sessionHours, block.sessionMinutes});
        },
        [&](const LogProblem& problem) {
            if (problem.kind == LogProblem::Kind::StrayLine)
                ++comparison.copyLinesOutside;
        });
    // The callbacks fill the comparison during this call, so a failure midway discards the partial
    // counts.
    if (const auto read = readBlocksFrom(closer.fd, copyReader); !read)
        return read.failure();
    return comparison;
}

Result<CopyComparison> compareWithCopy(const std::string& log, const std::string& copy,
                                       const LocaleTexts& locale)
{
    const auto opened = openLogForReading(log);
    if (!opened)
        return opened.failure();
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{opened.value()};
    const auto pathLine = pathLineFrom(closer.fd);
    if (!pathLine)
        return pathLine.failure();
    // The log is reduced to its counts before the copy is opened, so the two are never held in
    // memory as whole texts.
    SessionCounts inLog;
    BlockReader logReader(
        locale, [&](const SessionBlock& block) { ++inLog[sessionKey(block)]; }, nullptr);
    if (const auto read = readBlocksFrom(closer.fd, logReader); !read)
        return read.failure();
    return compareCopyWith(std::move(inLog), pathLine.value(), copy, locale);
}

} // namespace tavrino::joblog

namespace tavrino::joblog {

std::string shellWord(std::string_view text)
{
    // An empty text is not plain: it has to become a pair of quotes, or the word would vanish from
    // the command. Bytes outside the list, such as those of accented letters, also lead to
    // quoting.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(text);
    std::string word = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            word += "'\\''";
        else
            word += c;
    }
    return word + "'";
}

// Each path is quoted on its own, so a copy named "job (conflicted copy 2024-03-04).log" stays one
// argument despite its spaces and parentheses.
std::string mergeCommandLine(const std::string& log, const std::vector<std::string>& copies)
{
    std::string line = "tavrino-cli merge " + shellWord(log);
    for (const std::string& copy : copies)
        line += ' ' + shellWord(copy);
    return line;
}

} // namespace tavrino::joblog
