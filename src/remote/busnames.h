#pragma once

// The names by which the window's session is seen on the session bus, shared by the window
// that offers it and tavrino-cli that reads and steers it. Plain C++: the command line program
// links no Qt.

#include <string_view>

namespace tavrino::remote {

// Each running copy owns kNamePrefix + ".instance" + its process id.
inline constexpr std::string_view kNamePrefix = "org.tavrino.Tavrino";
inline constexpr std::string_view kInstancePrefix = "org.tavrino.Tavrino.instance";
inline constexpr std::string_view kObjectPath = "/org/tavrino/Tavrino";
inline constexpr std::string_view kInterface = "org.tavrino.Tavrino.Session";

// The words of the State property.
inline constexpr std::string_view kStateNone = "none";
inline constexpr std::string_view kStatePicked = "picked";
inline constexpr std::string_view kStateRunning = "running";
inline constexpr std::string_view kStatePaused = "paused";

// The errors a method fails with; each one's message is the sentence the user reads.
inline constexpr std::string_view kErrorNotNow = "org.tavrino.Tavrino.Error.NotNow";
inline constexpr std::string_view kErrorBusy = "org.tavrino.Tavrino.Error.Busy";
inline constexpr std::string_view kErrorFailed = "org.tavrino.Tavrino.Error.Failed";

} // namespace tavrino::remote
