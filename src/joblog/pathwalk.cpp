#include "pathwalk.h"

#include "sysio.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace tavrino::joblog {

namespace {

// The kernel's rule for links in shared folders (fs.protected_symlinks), kept whatever the
// machine's setting: anyone may make a link in a sticky folder that everyone may write to, such
// as /tmp, and following it could lead a write into a file of ours. Such a link is followed
// only when it belongs to the user or to the folder's owner.
bool mayFollow(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The target of a link, or nothing when it cannot be read.
std::optional<std::string> linkTarget(const std::string& link)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlink(link.c_str(), target.data(), target.size());
        if (got < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The parts of a path between its slashes, empty ones and "." left out.
std::deque<std::string> partsOf(std::string_view path)
{
    std::deque<std::string> parts;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

} // namespace

WalkedPath walkLinks(const std::string& path)
{
    constexpr int kMostLinks = 40; // as many as the kernel follows before it gives up
    std::string reached;           // a folder named without links; empty for the root
    if (!path.starts_with('/')) {
        char* current = ::getcwd(nullptr, 0);
        if (current == nullptr)
            return {path, false, std::nullopt};
        reached = current;
        std::free(current);
        if (reached == "/")
            reached.clear();
    }
    std::deque<std::string> rest = partsOf(path);
    std::optional<struct stat> found;
    int links = 0;
    while (!rest.empty()) {
        const std::string part = std::move(rest.front());
        rest.pop_front();
        if (part == "..") {
            reached.resize(std::min(reached.size(), reached.rfind('/')));
            struct stat up {};
            found.reset();
            if (::lstat(reached.empty() ? "/" : reached.c_str(), &up) == 0)
                found = up;
            continue;
        }
        const std::string next = reached + '/' + part;
        struct stat entry {};
        const bool there = ::lstat(next.c_str(), &entry) == 0;
        found.reset();
        if (!there || !S_ISLNK(entry.st_mode) || ++links > kMostLinks) {
            if (there)
                found = entry;
            reached = next;
            continue;
        }
        struct stat folder {};
        const auto target = linkTarget(next);
        if (::stat(reached.empty() ? "/" : reached.c_str(), &folder) != 0 || !target) {
            found = entry;
            reached = next;
            continue;
        }
        if (!mayFollow(entry, folder))
            return {next, true, std::nullopt};
        if (target->starts_with('/'))
            reached.clear();
        std::deque<std::string> targetParts = partsOf(*target);
        rest.insert(rest.begin(), targetParts.begin(), targetParts.end());
    }
    return {reached.empty() ? std::string("/") : reached, false, found};
}

int openWalked(const WalkedPath& walked, int flags, int& fd)
{
    fd = -1;
    if (walked.foreignLink)
        return kForeignLinkError;
    const int opened = openFile(walked.path, flags | O_NOFOLLOW);
    if (opened < 0)
        return errno;
    struct stat info {};
    if (::fstat(opened, &info) != 0) {
        const int error = errno;
        ::close(opened);
        return error;
    }
    if (!walked.found || info.st_dev != walked.found->st_dev ||
        info.st_ino != walked.found->st_ino) {
        ::close(opened);
        return kForeignLinkError;
    }
    fd = opened;
    return 0;
}

int openWalkedPath(const std::string& path, int flags, int& fd)
{
    return openWalked(walkLinks(path), flags, fd);
}

namespace {

// True when `part` is `top` or a folder above it.
bool atOrAbove(const std::string& part, const std::string& top)
{
    return !top.empty() && (top == part || top.compare(0, part.size() + 1, part + '/') == 0);
}

int openPart(int parentFd, const std::string& part, int flags)
{
    return openAt(parentFd, part, flags | O_DIRECTORY | O_NOFOLLOW);
}

} // namespace

int openFolderWalked(const std::string& path, bool create, const std::string& notMade, int& fd,
                     bool& made)
{
    fd = -1;
    made = false;
    const WalkedPath walked = walkLinks(path);
    if (walked.foreignLink)
        return kForeignLinkError;
    // The folder not to make as the walk names it, to be told in the path the walk gave.
    const std::string notMadeWalked = notMade.empty() ? notMade : walkLinks(notMade).path;
    const std::string& parts = walked.path;
    int reachedFd = openPart(AT_FDCWD, "/", O_PATH);
    if (reachedFd < 0)
        return errno;
    std::string reached;
    for (std::size_t at = 1; at <= parts.size(); ++at) {
        if (at != parts.size() && parts[at] != '/')
            continue;
        const std::size_t from = reached.size() + 1;
        const std::string part = parts.substr(from, at - from);
        reached = parts.substr(0, at);
        if (part.empty())
            continue;
        const bool last = at == parts.size();
        const int flags = last ? O_RDONLY : O_PATH;
        int next = openPart(reachedFd, part, flags);
        if (next < 0 && errno == ENOENT && create) {
            if (atOrAbove(reached, notMadeWalked)) {
                ::close(reachedFd);
                return kNotMadeError;
            }
            if (::mkdirat(reachedFd, part.c_str(), 0700) == 0)
                made = last;
            else if (errno != EEXIST) {
                const int error = errno;
                ::close(reachedFd);
                return error;
            }
            next = openPart(reachedFd, part, flags);
        }
        if (next < 0) {
            const int error = errno;
            struct stat entry {};
            const bool link =
                ::fstatat(reachedFd, part.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(entry.st_mode);
            ::close(reachedFd);
            // A link where the walk found none: someone has put it in the way meanwhile.
            return link ? kForeignLinkError : error;
        }
        ::close(reachedFd);
        reachedFd = next;
    }
    fd = reachedFd;
    return 0;
}

} // namespace tavrino::joblog
