/*
 * Turns the paths given to a command into a list of distinct job logs. Each path goes through one
 * Finder: a plain file is taken directly, while a folder is first walked into found_, then sorted
 * and taken entry by entry. Both ways end in log(), which drops a file whose device and inode were
 * met before, across all the paths of the call. Problems are reported as they come up and set the
 * caller's flag, but the search goes on.
 */
#include "paths.h"

#include "joblog/logfile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino::cli {

namespace {

bool endsInJob(std::string_view name)
{
    // The length test leaves out a file named just ".job", which has nothing before the suffix.
    return name.size() > 4 && name.ends_with(".job");
}

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + '/' + name;
}

class Finder {
public:
    Finder(Streams& streams, bool& failed) : streams_(streams), failed_(failed) {}

    void path(const std::string& path)
    {
        // stat() follows links, so a folder that is itself given through a link is walked, unlike
        // a linked folder met during the walk.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            fault(path, joblog::fileFailure(errno).message);
            return;
        }
        if (S_ISDIR(info.st_mode)) {
            // Both are reset for each folder given, so that the check for an empty result speaks
            // of this folder alone. If something below could not be read, finding nothing does not
            // prove that there are no logs, and that fault has been reported already.
            found_.clear();
            unreadableBelow_ = false;
            folder(path);
            if (found_.empty() && !unreadableBelow_)
                fault(path, "no job log (*.job) was found in this folder");
            // In the order of their whole paths, as a listing of the tree shows them.
            std::sort(found_.begin(), found_.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [entry, identity] : found_)
                log(entry, identity);
            return;
        }
        if (!S_ISREG(info.st_mode)) {
            fault(path, "not a job log: neither a plain file nor a folder");
            return;
        }
        log(path, info);
    }

    std::vector<std::string> take() { return std::move(logs_); }

private:
    void fault(const std::string& path, std::string_view message)
    {
        complainAt(streams_, path, 0, message);
        failed_ = true;
    }

    void log(const std::string& path, const struct stat& info)
    {
        // try_emplace() keeps the path stored first, so `seen` gives the name under which the log
        // is already listed.
        const auto [seen, fresh] = identities_.try_emplace({info.st_dev, info.st_ino}, path);
        if (!fresh) {
            complainAt(streams_, path, 0,
                       "the same log as " + seen->second + " (one file); counted once");
            return;
        }
        logs_.push_back(path);
    }

    // Every `*.job` below `path` into found_; each folder that cannot be read is named.
    void folder(const std::string& path)
    {
        DIR* listing = ::opendir(path.c_str());
        if (listing == nullptr) {
            unreadableBelow_ = true;
            fault(path, joblog::fileFailure(errno).message +
                            ": the folder cannot be read, so the logs in it are not counted");
            return;
        }
        std::vector<std::string> names;
        // readdir() returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared before every call because the work in the loop may set it.
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
            errno = 0;
        }
        // Saved before closedir(), which may change errno.
        const int listError = errno;
        ::closedir(listing);
        if (listError != 0) {
            unreadableBelow_ = true;
            fault(path, joblog::fileFailure(listError).message +
                            ": the folder could not be read to its end, so some logs in it may "
                            "not be counted");
        }
        // The listing is closed before any subfolder is entered, so a deep tree holds one folder
        // open at a time. Sorting here gives the faults a steady order; found_ is sorted again by
        // whole path.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string entry = joined(path, name);
            struct stat own {};
            // lstat() describes a link itself, which is how a linked folder is told from a real
            // one; following it could lead round in a circle.
            if (::lstat(entry.c_str(), &own) != 0) {
                if (endsInJob(name))
                    fault(entry, joblog::fileFailure(errno).message);
                continue;
            }
            if (S_ISDIR(own.st_mode)) { // a link to a folder is not walked into
                folder(entry);
                continue;
            }
            if (!endsInJob(name))
                continue;
            struct stat info = own;
            // For a link, `info` becomes that of its target, so log() sees the same device and
            // inode for a link and the file it leads to.
            if (S_ISLNK(own.st_mode) && ::stat(entry.c_str(), &info) != 0) {
                fault(entry, joblog::fileFailure(errno).message + " (a link that leads nowhere)");
                continue;
            }
            if (S_ISDIR(info.st_mode))
                continue; // a link to a folder
            if (!S_ISREG(info.st_mode)) {
                fault(entry, "not a job log: not a plain file");
                continue;
            }
            found_.emplace_back(entry, info);
        }
    }

    Streams& streams_;
    bool& failed_;
    std::vector<std::string> logs_;
    std::map<std::pair<dev_t, ino_t>, std::string> identities_;
    std::vector<std::pair<std::string, struct stat>> found_; // in the folder being walked
    bool unreadableBelow_ = false;
};

} // namespace

std::vector<std::string> jobLogsIn(const std::vector<std::string>& paths, Streams& streams,
                                   bool& failed)
{
    Finder finder(streams, failed);
    for (const std::string& path : paths)
        finder.path(path);
    return finder.take();
}

} // namespace tavrino::cli
