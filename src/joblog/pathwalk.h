#pragma once

// Paths resolved link by link, and files and folders opened along them so that a link put in
// the way after the walk never leads anywhere.

#include "sysio.h"

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tavrino::joblog {

// A path resolved link by link, as the kernel resolves it, except that a link another user made
// in a sticky folder that everyone may write to (such as /tmp) is never followed unless it is
// the folder owner's: following it could lead a write into a file of ours.
struct WalkedPath {
    std::string path; // the same file, named without any link
    bool foreignLink = false;
    std::optional<struct stat> found; // what the walk found at the end
};
// Resolves `path` link by link and stops at a link that the rule above refuses. A part that is
// missing or cannot be looked at ends the walk, the rest of the path kept as it is: opening it
// then fails as opening `path` would.
WalkedPath walkLinks(const std::string& path);

// Stands among system errors for a link that the walk refuses, or one that was put in the way
// after it.
inline constexpr int kForeignLinkError = -1;
// Stands among system errors for a missing folder that the open may not make.
inline constexpr int kNotMadeError = -2;

// Opens the file at the end of the walk by its name without links, and makes sure that it is
// the very file the walk found: a link or another file put in the way since is never followed.
// 0 and the descriptor in `fd` (the caller's to close), or the errno (kForeignLinkError for a
// refused link or another file) and `fd` -1.
int openWalked(const WalkedPath& walked, int flags, int& fd);
// Walks `path` and opens the file it leads to as above.
int openWalkedPath(const std::string& path, int flags, int& fd);

// Opens the folder at `path` for reading: the path walked by the rule above, then opened one part
// at a time without following any link, so that a link put in the way since the walk leads
// nowhere. With `create`, the missing folders are made on the way, each readable by the user
// alone; never `notMade` or a folder above it (kNotMadeError). 0 and the descriptor in `fd`, or
// the errno (kForeignLinkError for a link in the way); `made` tells whether the folder itself
// was made here.
int openFolderWalked(const std::string& path, bool create, const std::string& notMade, int& fd,
                     bool& made);

// A file of a folder opened by its own name, never through a link: the descriptor, or -1 with
// errno set (ELOOP for a link).
inline int openInFolder(int folderFd, const std::string& name, int flags, mode_t mode = 0)
{
    return openAt(folderFd, name, flags | O_NOFOLLOW, mode);
}

} // namespace tavrino::joblog
