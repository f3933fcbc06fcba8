#pragma once

// The text report's table, for people: columns as wide as what they hold, and the jobs by
// their names.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrino::cli {

// "3:05:09": hours, minutes and seconds, any number of hours.
std::string hoursMinutesSeconds(std::int64_t seconds);

// Rows of cells printed under a heading, each column as wide as its widest cell, two spaces
// apart; the last column is left as it is.
class TextTable {
public:
    // One flag per column: true for a column aligned to the right.
    explicit TextTable(std::vector<bool> rightAligned, std::vector<std::size_t> minimumWidths);
    void add(std::vector<std::string> row);
    std::string text() const;
    // For rows kept elsewhere: makes the columns wide enough for `row`, and the line of a row.
    void widen(const std::vector<std::string>& row);
    void widen(std::size_t column, std::size_t width);
    std::string line(const std::vector<std::string>& row) const;

private:
    std::vector<bool> right_;
    std::vector<std::size_t> widths_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace tavrino::cli
