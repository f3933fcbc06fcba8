#pragma once

// What every fuzz target shares: a check that stops the run with a message the finder can read,
// and the log's reading rule written out plainly over a whole text, as the others are held to.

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
