#pragma once

// The user's settings file, and the one setting the command line gives as well.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {

// "away-after" as the command line or the settings file give it: whole minutes, 1 to 1440.
std::optional<int> parseAwayAfter(std::string_view text);

// The settings file: lines "away-after = MINUTES" and "tray = yes|no", blank lines and "#"
// comments. What it says, and one complaint for each of the first kMostComplaints lines it
// could not use, then one that counts the rest.
inline constexpr std::size_t kMostComplaints = 5;
// A settings file is a few lines; a longer one is not read.
inline constexpr std::size_t kLongestSettings = 64 * 1024;
struct AwaySettings {
    std::optional<int> awayAfterMinutes;
    std::optional<bool> tray;
    std::vector<std::string> complaints;
};
AwaySettings parseSettings(std::string_view text, std::string_view fileName);
// $XDG_CONFIG_HOME/tavrino/tavrino.conf, or ~/.config/tavrino/tavrino.conf; empty when neither
// variable is set.
std::string settingsPath();
// Reads the settings file when there is one, and only when it is a plain file of at most
// kLongestSettings bytes; a file that is there and cannot be read (a folder, a FIFO or a device
// among them) is a complaint too. Never waits: a FIFO is not opened.
AwaySettings readSettings(const std::string& path);

} // namespace tavrino
