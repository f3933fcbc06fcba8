#pragma once

// The literal texts of a log, as a stop writes them and as every reader of a log looks for them
// (the grammar is in logformat.h and blocks.h).

#include <string_view>

namespace tavrino::joblog {

// The header's first line.
inline constexpr std::string_view kTitleLine =
    "               WORK LOG FOR PROJECT DEFINED BY FILE";

// What the lines of a session block begin with, as written; the paused, session and total lines
// stand after kIndent.
inline constexpr std::string_view kIndent = "                    "; // 20 spaces
inline constexpr std::string_view kStartLabel = "Start Time: ";
inline constexpr std::string_view kStopLabel = "Stop Time:  ";
inline constexpr std::string_view kPausedLabel = "Time paused: ";
inline constexpr std::string_view kSessionLineLabel = "Time this session: ";
inline constexpr std::string_view kTotalLabel = "Total job time:    ";

// The words between and after the numbers of the session and total lines.
inline constexpr std::string_view kHoursWord = " hours, ";
inline constexpr std::string_view kMinutesWord = " minutes";

// A label without the spaces a writer puts after it: what a reader takes as the label, however
// many spaces follow.
constexpr std::string_view labelWord(std::string_view label)
{
    while (!label.empty() && label.back() == ' ')
        label.remove_suffix(1);
    return label;
}

static_assert(kIndent.size() == 20 && labelWord(kStopLabel) == "Stop Time:");

} // namespace tavrino::joblog
