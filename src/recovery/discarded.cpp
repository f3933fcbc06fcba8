#include "discarded.h"

#include "joblog/pathwalk.h"
#include "joblog/sysio.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::recovery {

namespace {

using joblog::fileFailure;

constexpr std::string_view kSuffix = ".discarded";
constexpr std::string_view kTitle = "Tavrino discarded session";
constexpr std::size_t kLongest = 64 * 1024;

std::string hex8(std::uint32_t value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int digit = 7; digit >= 0; --digit, value >>= 4)
        text[static_cast<std::size_t>(digit)] = kHex[value & 15];
    return text;
}

template <typename Number> std::optional<Number> numberIn(std::string_view text)
{
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() ||
        (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    return value;
}

// The folder, when it is the user's own and nobody else may write to it; -1 with errno set.
int openFolder(const std::string& folder)
{
    const int fd = joblog::openFile(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

std::optional<DiscardedSession> readOne(int folder, const std::string& name)
{
    const int fd = joblog::openInFolder(folder, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::string text;
    bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                   (info.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
                   static_cast<std::size_t>(info.st_size) <= kLongest;
    if (trusted) {
        text.resize(static_cast<std::size_t>(info.st_size));
        trusted =
            joblog::readAt(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
    }
    ::close(fd);
    if (!trusted)
        return std::nullopt;
    auto session = parseDiscarded(text);
    if (session)
        session->id = name.substr(0, name.size() - kSuffix.size());
    return session;
}

bool expired(const DiscardedSession& session, Moment now)
{
    return now - session.discarded > kDiscardedKept;
}

// Lists the folder's discarded sessions, forgetting the expired ones.
std::vector<DiscardedSession> readAll(int folder, Moment now)
{
    std::vector<DiscardedSession> sessions;
    const int listFd = joblog::openInFolder(folder, ".", O_RDONLY | O_DIRECTORY);
    DIR* listing = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!listing) {
        if (listFd >= 0)
            ::close(listFd);
        return sessions;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
            names.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& name : names) {
        auto session = readOne(folder, name);
        if (!session)
            continue;
        if (expired(*session, now)) {
            ::unlinkat(folder, name.c_str(), 0);
            continue;
        }
        sessions.push_back(std::move(*session));
    }
    std::sort(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
        return a.discarded != b.discarded ? a.discarded < b.discarded : a.id < b.id;
    });
    return sessions;
}

} // namespace

std::string discardedText(const DiscardedSession& session)
{
    std::string text;
    const auto line = [&](std::string_view key, const std::string& value) {
        text.append(key).append(1, ' ').append(value).append(1, '\n');
    };
    text.append(kTitle).append("\nlayout 1\n");
    line("log", escapeBytes(session.logPath));
    line("started", stampUtc(session.started));
    line("discarded", stampUtc(session.discarded));
    line("paused-ms", std::to_string(session.paused.count()));
    line("worked-ms", std::to_string(session.worked.count()));
    line("start-stamp", escapeBytes(session.parts.startStamp));
    line("stop-stamp", escapeBytes(session.parts.stopStamp));
    line("paused-text", escapeBytes(session.parts.pausedText));
    line("counted", std::to_string(session.parts.sessionHours) + ' ' +
                        std::to_string(session.parts.sessionMinutes));
    line("check", hex8(crc32(text)));
    text.append("end\n");
    return text;
}

std::optional<DiscardedSession> parseDiscarded(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            return std::nullopt; // every line ends with a line feed
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    static constexpr std::array<std::string_view, 12> kKeys{
        "",          "layout",      "log",        "started",     "discarded", "paused-ms",
        "worked-ms", "start-stamp", "stop-stamp", "paused-text", "counted",   "check"};
    if (lines.size() != kKeys.size() + 1 || lines[0] != kTitle || lines[1] != "layout 1" ||
        lines.back() != "end")
        return std::nullopt;
    std::array<std::string_view, kKeys.size()> values{};
    for (std::size_t i = 1; i < kKeys.size(); ++i) {
        const std::string_view l = lines[i];
        if (!l.starts_with(kKeys[i]) || l.size() <= kKeys[i].size() || l[kKeys[i].size()] != ' ')
            return std::nullopt;
        values[i] = l.substr(kKeys[i].size() + 1);
    }
    std::string before;
    for (std::size_t i = 0; i + 1 < kKeys.size(); ++i)
        before.append(lines[i]).append(1, '\n');
    if (values[11] != hex8(crc32(before)))
        return std::nullopt;

    DiscardedSession session;
    const auto path = unescapeBytes(values[2]);
    const auto started = parseStampUtc(values[3]);
    const auto discarded = parseStampUtc(values[4]);
    const auto paused = numberIn<std::int64_t>(values[5]);
    const auto worked = numberIn<std::int64_t>(values[6]);
    const auto startStamp = unescapeBytes(values[7]);
    const auto stopStamp = unescapeBytes(values[8]);
    const auto pausedText = unescapeBytes(values[9]);
    const std::size_t space = values[10].find(' ');
    if (!path || path->empty() || !started || !discarded || !paused || !worked || !startStamp ||
        !stopStamp || !pausedText || space == std::string_view::npos)
        return std::nullopt;
    const auto hours = numberIn<std::int64_t>(values[10].substr(0, space));
    const auto minutes = numberIn<int>(values[10].substr(space + 1));
    if (!hours || !minutes || *minutes > 59 || *discarded < *started)
        return std::nullopt;
    session.logPath = *path;
    session.started = *started;
    session.discarded = *discarded;
    session.paused = Span{*paused};
    session.worked = Span{*worked};
    session.parts = {*startStamp, *stopStamp, *pausedText, *hours, *minutes};
    return session;
}

Result<Done> keepDiscarded(const std::string& folder, DiscardedSession& session, Moment now)
{
    const int folderFd = openFolder(folder);
    if (folderFd < 0)
        return fileFailure(errno);
    (void)readAll(folderFd, now); // the expired ones go
    const std::string text = discardedText(session);
    // A short name a person can type, from what the session is; another where it is taken.
    const std::uint32_t seed = crc32(text);
    int error = EEXIST;
    for (std::uint32_t attempt = 0; attempt < 64 && error == EEXIST; ++attempt) {
        session.id = hex8(seed + attempt * 0x9E3779B9u);
        for (char& c : session.id)
            c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        const std::string name = session.id + std::string(kSuffix);
        const std::string partial = name + ".new";
        ::unlinkat(folderFd, partial.c_str(), 0);
        const int fd = joblog::openInFolder(folderFd, partial, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) {
            error = errno;
            break;
        }
        error = joblog::writeAll(fd, text);
        if (error == 0)
            error = joblog::syncFile(fd);
        if (const int closed = joblog::closeFile(fd); error == 0)
            error = closed;
        // Never over another one: a link that fails when the name is taken.
        if (error == 0 && ::linkat(folderFd, partial.c_str(), folderFd, name.c_str(), 0) != 0)
            error = errno;
        ::unlinkat(folderFd, partial.c_str(), 0);
    }
    if (error == 0)
        error = joblog::syncFile(folderFd);
    ::close(folderFd);
    if (error != 0)
        return fileFailure(error);
    return Done{};
}

DiscardedList listDiscarded(const std::string& folder, Moment now)
{
    DiscardedList list;
    const int folderFd = openFolder(folder);
    if (folderFd < 0) {
        if (errno != ENOENT)
            list.failure = fileFailure(errno);
        return list;
    }
    list.sessions = readAll(folderFd, now);
    ::close(folderFd);
    return list;
}

Result<Done> forgetDiscarded(const std::string& folder, const std::string& id)
{
    const int folderFd = openFolder(folder);
    if (folderFd < 0)
        return fileFailure(errno);
    int error = 0;
    if (::unlinkat(folderFd, (id + std::string(kSuffix)).c_str(), 0) != 0)
        error = errno;
    if (error == 0)
        error = joblog::syncFile(folderFd);
    ::close(folderFd);
    if (error != 0)
        return fileFailure(error);
    return Done{};
}

} // namespace tavrino::recovery
