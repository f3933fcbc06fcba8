#pragma once

// Decimal digits as the log's and the program's texts hold them: ASCII '0' to '9' only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrino::joblog {

constexpr bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Takes from `fewest` to `most` decimal digits from the front of `text`, as many as stand
// there: their value. Nothing, and `text` as it was, when fewer than `fewest` stand there.
// `most` is at most 18, so that the value always fits.
constexpr std::optional<std::int64_t> takeDigits(std::string_view& text, std::size_t fewest,
                                                 std::size_t most)
{
    std::size_t length = 0;
    std::int64_t value = 0;
    while (length < text.size() && length < most && isDigit(text[length]))
        value = value * 10 + (text[length++] - '0');
    if (length < fewest)
        return std::nullopt;
    text.remove_prefix(length);
    return value;
}

} // namespace tavrino::joblog
