#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrino {

// A moment is a wall-clock instant to the millisecond; it gives the stamps, which show each
// instant's local time. Spans of work are measured on the boot clock instead (see
// Seams::sinceBoot), so neither daylight saving nor setting the clock shows up as time worked.
using Moment = std::chrono::sys_time<std::chrono::milliseconds>;
using Span = std::chrono::milliseconds;

// The system clock read to the nearest millisecond.
Moment momentFrom(std::chrono::system_clock::time_point reading);

// The two things taken from the user's locale.
struct LocaleTexts {
    std::array<std::string, 12> monthNames; // full names, in the system's encoding
    std::string timeSeparator;              // exactly one character

    // "January".."December" and ':'.
    static LocaleTexts english();
    // The C library's current LC_TIME: its full month names and the separator its time format
    // uses between hours and minutes. Falls back to english() per item where the locale gives
    // none, or a separator of more than one character.
    static LocaleTexts fromSystem();
};

// The separator that a strftime time format puts between its hour and minute conversions
// ("%H:%M:%S" and "%T" give ":"); ":" when there is no such pair or the text between them is
// not exactly one character (one byte, or one UTF-8 sequence).
std::string timeSeparatorIn(std::string_view timeFormat);

// A span split into its fields, after rounding to the nearest millisecond. A negative span
// counts as zero.
struct SpanParts {
    std::int64_t days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
SpanParts splitSpan(std::chrono::nanoseconds span);

// HH:MM:SS under one day, DD:HH:MM:SS (two digits or more for the days) from one day on.
std::string SpanText(std::chrono::nanoseconds span, const std::string& separator);

// "March 4, 2024 -- 09:12:05 AM": the moment in local time (the TZ rules of the C library).
std::string StampText(Moment moment, const LocaleTexts& locale);

// What a session counts toward the job: whole hours (24 per day) and minutes; seconds dropped.
struct SessionCount {
    std::int64_t hours = 0;
    int minutes = 0;
    bool countsAMinute() const { return hours > 0 || minutes > 0; }
};
SessionCount countSession(Span elapsed);

} // namespace tavrino
