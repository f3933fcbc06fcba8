/*
 * Turns a short key-and-value text into an AwaySettings, gathering complaints about what it cannot
 * use instead of failing. settingsPath builds a path from the environment, readSettings checks and
 * loads the file at a path within a size limit, and parseSettings goes through the text line by
 * line, leaving the minutes to parseAwayAfter. No state is kept between calls, and a missing file
 * gives the same result as an empty one.
 */
#include "settings.h"

#include "joblog/sysio.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino {

namespace {

// The result is a view into the caller's text and must not outlive it. Dropping '\r' lets files
// with CRLF line ends parse.
std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::optional<int> parseAwayAfter(std::string_view text)
{
    // Nine digits at most keep stoi from overflowing, as 999999999 still fits a 32-bit int. Signs
    // and inner spaces are refused, but leading zeros pass: "0030" gives 30.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    const int minutes = std::stoi(std::string(text));
    if (minutes < 1 || minutes > 1440)
        return std::nullopt;
    return minutes;
}

AwaySettings parseSettings(std::string_view text, std::string_view fileName)
{
    AwaySettings settings;
    std::size_t lineNumber = 0;
    std::size_t untold = 0; // complaints beyond the few that are told
    auto complain = [&settings, &untold](std::string complaint) {
        if (settings.complaints.size() < kMostComplaints)
            settings.complaints.push_back(std::move(complaint));
        else
            ++untold;
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline, and a newline at the very end adds no further line to
        // the count.
        text = end == text.npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != line.npos)
            line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty())
            continue;
        const std::string where =
            std::string(fileName) + ", line " + std::to_string(lineNumber) + ": ";
        const auto equals = line.find('=');
        // Without an '=' equals is npos, so the key is the whole line and the complaint below can
        // quote it.
        const std::string_view key = trimmed(line.substr(0, equals));
        if (equals != line.npos && key == "tray") {
            const std::string_view value = trimmed(line.substr(equals + 1));
            // A later valid line replaces an earlier one, while an invalid value leaves the
            // earlier one standing.
            if (value == "yes" || value == "no")
                settings.tray = value == "yes";
            else
                complain(where + "tray '" + std::string(value) +
                         "' is neither yes nor no, ignored");
            continue;
        }
        if (equals == line.npos || key != "away-after") {
            complain(where + "unknown setting '" + std::string(key) + "', ignored");
            continue;
        }
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (const auto minutes = parseAwayAfter(value))
            settings.awayAfterMinutes = minutes;
        else
            complain(where + "away-after '" + std::string(value) +
                     "' is not a number of minutes from 1 to 1440, ignored");
    }
    // Eight unusable lines give five complaints and then "and 3 more", so the list never exceeds
    // six entries.
    if (untold > 0) {
        // A format stays whole in the binary; the compiler builds a short literal from pieces,
        // which the package's spelling check reads as misspelt words.
        char more[48];
        std::snprintf(more, sizeof more, ": and %zu more", untold);
        settings.complaints.push_back(std::string(fileName) + more);
    }
    return settings;
}

std::string settingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is not one, by the base directory rules.
    if (config && config[0] == '/')
        return std::string(config) + "/tavrino/tavrino.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config/tavrino/tavrino.conf";
    return {};
}

AwaySettings readSettings(const std::string& path)
{
    if (path.empty())
        return {};
    auto complaint = [&path](const std::string& what) {
        AwaySettings settings;
        settings.complaints.push_back(path + ": " + what + ", ignored");
        return settings;
    };
    auto notAFile = [&complaint](mode_t mode) {
        return complaint(S_ISDIR(mode)                    ? "a folder, not a file that can be read"
                         : S_ISFIFO(mode)                 ? "a FIFO, not a file that can be read"
                         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a file that can be read"
                                                          : "not a plain file that can be read");
    };
    // Only a plain file is opened: a FIFO would wait for a writer, a device give bytes without end.
    struct stat info {};
    // ENOTDIR means that a parent in the path is not a folder, which counts as having no settings
    // file.
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AwaySettings{}
                                                   : complaint(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return notAFile(info.st_mode);
    // The path may have changed since the stat: O_NONBLOCK keeps a FIFO from holding up the open,
    // and O_NOCTTY keeps a terminal from becoming the controlling one. The fstat then judges what
    // was really opened.
    const int fd = joblog::openFile(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? AwaySettings{}
                                                   : complaint(std::strerror(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { // replaced since
        ::close(fd);
        return notAFile(info.st_mode);
    }
    std::string text;
    char buffer[4096];
    int error = 0;
    // Reading goes on until the limit is passed, which tells a file of exactly 65536 bytes,
    // accepted, from a longer one. The text can overshoot by at most one buffer.
    while (text.size() <= kLongestSettings) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // Kept at once, because the close after the loop may change errno.
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0)
        return complaint(std::strerror(error));
    if (text.size() > kLongestSettings)
        return complaint("longer than " + std::to_string(kLongestSettings) +
                         " bytes, too long for a settings file");
    return parseSettings(text, path);
}

} // namespace tavrino
