#pragma once

// What every fuzz target shares: a check that stops the run with a message the finder can read,
// and the log's reading rule written out plainly over a whole text, as the others are held to.

#include "joblog/logformat.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n  ", __FILE__, __LINE__, #condition);   \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fprintf(stderr, "\n");                                                            \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

namespace fuzzcheck {

inline constexpr char kEndOfText = 26;

// The text of a log: its bytes up to the first code 26.
inline std::string_view textOf(std::string_view bytes)
{
    const std::size_t end = bytes.find(kEndOfText);
    return end == std::string_view::npos ? bytes : bytes.substr(0, end);
}

// The lines of a whole log, byte by byte: CR ends a line, an LF right after it belongs to that
// line end, any other LF is text; a last line without a line end is a line.
inline std::vector<std::string> plainLines(std::string_view bytes)
{
    const std::string_view text = textOf(bytes);
    std::vector<std::string> lines;
    std::string current;
    bool open = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\r') {
            lines.push_back(current);
            current.clear();
            open = false;
            if (at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        } else {
            current.push_back(text[at]);
            open = true;
        }
    }
    if (open)
        lines.push_back(current);
    return lines;
}

// Whether the text's last line has its line end (true too for a text of no line at all).
inline bool lastLineEnded(std::string_view bytes)
{
    const std::string_view text = textOf(bytes);
    return text.empty() || text.back() == '\r' || text.ends_with("\r\n");
}

// The index of the last line that carries something, or -1. Empty lines and lines of only
// spaces and tabs carry nothing, nor does a last line without a line end that holds only
// spaces, tabs and LFs.
inline std::ptrdiff_t lastCarrying(const std::vector<std::string>& lines, bool lastEnded)
{
    const auto onlyOf = [](const std::string& line, std::string_view bytes) {
        return line.find_first_not_of(bytes) == std::string::npos;
    };
    for (std::size_t i = lines.size(); i > 0; --i) {
        const bool unended = i == lines.size() && !lastEnded;
        if (!onlyOf(lines[i - 1], unended ? std::string_view(" \t\n", 3) : " \t"))
            return static_cast<std::ptrdiff_t>(i - 1);
    }
    return -1;
}

// The prior total by the plain reading of a whole text: from the last line that carries
// something, zero where there is none, or where the text opens with the title line and that
// line is one of the first three.
inline tavrino::Result<tavrino::joblog::JobTotal> plainPriorTotal(std::string_view bytes)
{
    namespace joblog = tavrino::joblog;
    const std::vector<std::string> lines = plainLines(bytes);
    const std::ptrdiff_t last = lastCarrying(lines, lastLineEnded(bytes));
    const std::string title = std::string(15, ' ') + "WORK LOG FOR PROJECT DEFINED BY FILE";
    if (last < 0 || (last <= 2 && lines[0] == title))
        return joblog::JobTotal{};
    const std::string& line = lines[static_cast<std::size_t>(last)];
    if (line.size() <= joblog::LastLineScanner::kLongestKeptLine)
        return joblog::parseTotalLine(line);
    const std::string_view kept =
        std::string_view(line).substr(0, joblog::LastLineScanner::kLongestKeptLine);
    if (kept.substr(std::min(kept.find_first_not_of(' '), kept.size()))
            .starts_with(joblog::kSessionLabel))
        return tavrino::Failure{joblog::kNotATotalFailure,
                                "The log's last line is a session line, not a job total"};
    return joblog::parseTotalColumns(kept);
}

// Printable for a message: control bytes and bytes above 126 as \xNN.
inline std::string shown(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127) {
            text.push_back(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}

} // namespace fuzzcheck
