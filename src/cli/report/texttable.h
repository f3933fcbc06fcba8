#pragma once

// The text report's table, for people: columns as wide as what they hold, and the jobs by
// their names.

#include <cstdint>
#include <string>
#include <vector>

namespace tavrino::cli {

// "3:05:09": hours, minutes and seconds, any number of hours.
std::string hoursMinutesSeconds(std::int64_t seconds);

// Rows of cells, each column as wide as its widest cell, two spaces apart; the last column is
// left as it is. The rows are kept by the caller, which makes the columns wide enough for each
// before it asks for the lines.
class TextTable {
public:
    // One flag per column: true for a column aligned to the right.
    explicit TextTable(std::vector<bool> rightAligned, std::vector<std::size_t> minimumWidths);
    void widen(const std::vector<std::string>& row);
    void widen(std::size_t column, std::size_t width);
    std::string line(const std::vector<std::string>& row) const;

private:
    std::vector<bool> right_;
    std::vector<std::size_t> widths_;
};

} // namespace tavrino::cli
