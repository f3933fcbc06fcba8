#pragma once

// Dates, periods and the text forms of the report's output formats.

#include "joblog/blocks.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

joblog::CivilTime civilFromSeconds(std::int64_t seconds); // seconds as if UTC
std::string isoDate(std::int64_t days);                   // "2024-03-04"
std::string isoWeek(std::int64_t days);                   // "2024-W10", Monday first
std::string isoMonth(std::int64_t days);                  // "2024-03"
// "2024-03-31T03:30:00+02:00"
std::string isoLocalTime(const joblog::CivilTime& wall, std::int64_t offsetSeconds);
void appendIsoLocalTime(std::string& out, const joblog::CivilTime& wall,
                        std::int64_t offsetSeconds);
void appendNumber(std::string& out, std::int64_t value); // in decimal
// "YYYY-MM-DD" as days since 1970-01-01; nothing for any other text or a date that does not exist.
std::optional<std::int64_t> parseIsoDate(std::string_view text);

// The bytes with every sequence that is not UTF-8 replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);
// The bytes as a terminal may show them: each control character, which could move the
// cursor, retitle the window or ring a bell, written as a backslash escape ("\x1b" for ESC,
// "\u009b" for a C1 control in UTF-8). Other bytes stay as they are, in whatever encoding.
std::string terminalText(std::string_view bytes);
// One CSV field (RFC 4180): quoted where it holds a comma, a quote or a line end; one that
// begins with =, +, -, @, a tab or a CR has an apostrophe in front, so that a spreadsheet
// takes it as text, not as a formula.
std::string csvField(std::string_view text);
// A JSON string with its quotes.
std::string jsonString(std::string_view text);
// iCalendar TEXT: backslash, semicolon, comma and line ends (LF, CR LF or CR) escaped, the
// other control characters but the tab left out.
std::string icsText(std::string_view text);
void appendIcsText(std::string& out, std::string_view text);
// One content line, folded at 75 octets (never inside a UTF-8 sequence), with its CR LF.
std::string icsLine(std::string_view line);
void appendIcsLine(std::string& out, std::string_view line);

// The job's name: the log's file name without its folder and without ".job".
std::string jobName(std::string_view path);
// "3:05"
std::string hoursColonMinutes(std::int64_t minutes);

} // namespace tavrino::cli
