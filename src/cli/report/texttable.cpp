/*
 * Lays out rows of text cells as table lines. The caller widens the columns with each row first
 * and asks for lines afterwards, because a line is padded to the widths known at that moment.
 */
#include "texttable.h"

#include "formats.h"

#include <cstdio>

namespace tavrino::cli {

std::string hoursMinutesSeconds(std::int64_t seconds)
{
    char text[48];
    // For 11109 seconds: 11109 / 3600 is 3, 185 % 60 is 5 and 11109 % 60 is 9, giving "3:05:09".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

TextTable::TextTable(std::vector<bool> rightAligned, std::vector<std::size_t> minimumWidths)
    : right_(std::move(rightAligned)), widths_(std::move(minimumWidths))
{
    widths_.resize(right_.size(), 0);
}

void TextTable::widen(const std::vector<std::string>& row)
{
    // The last column is skipped because line() never pads it.
    for (std::size_t i = 0; i < row.size() && i + 1 < widths_.size(); ++i)
        widths_[i] = std::max(widths_[i], row[i].size());
}

void TextTable::widen(std::size_t column, std::size_t width)
{
    if (column + 1 < widths_.size())
        widths_[column] = std::max(widths_[column], width);
}

std::string TextTable::line(const std::vector<std::string>& row) const
{
    std::string line;
    for (std::size_t i = 0; i < row.size() && i < right_.size(); ++i) {
        if (i > 0)
            line.append(2, ' ');
        const std::string& cell = row[i];
        const bool last = i + 1 == right_.size();
        // The comparison comes first because the unsigned subtraction would wrap for a cell wider
        // than its column.
        const std::size_t fill = !last && cell.size() < widths_[i] ? widths_[i] - cell.size() : 0;
        if (right_[i])
            line.append(fill, ' ').append(cell);
        else
            line.append(cell).append(fill, ' ');
    }
    while (line.ends_with(' '))
        line.pop_back();
    return line.append(1, '\n');
}

} // namespace tavrino::cli
