#include "paths.h"

#include "joblog/logfile.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace tavrino::cli {

std::vector<std::string> jobLogsIn(const std::vector<std::string>& paths, Streams& streams,
                                   bool& failed)
{
    namespace fs = std::filesystem;
    std::vector<std::string> logs;
    for (const std::string& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            complainAt(streams, path, 0, joblog::fileFailure(errno).message);
            failed = true;
            continue;
        }
        if (!S_ISDIR(info.st_mode)) {
            logs.push_back(path);
            continue;
        }
        std::vector<std::string> found;
        std::error_code error;
        fs::recursive_directory_iterator walk(path, fs::directory_options::skip_permission_denied,
                                              error);
        for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            const fs::path& file = walk->path();
            std::error_code typeError;
            if (file.extension() == ".job" && walk->is_regular_file(typeError))
                found.push_back(file.string());
        }
        if (error) {
            complainAt(streams, path, 0, error.message());
            failed = true;
        }
        std::sort(found.begin(), found.end());
        logs.insert(logs.end(), found.begin(), found.end());
    }
    return logs;
}

} // namespace tavrino::cli
