#pragma once

// The full month names of every locale the system has, so that a log written under one locale
// reads under any other (a log of a German desktop, read over ssh with LANG=C).

#include <string_view>

namespace tavrino::joblog {

inline constexpr int kAmbiguousMonth = -1;

// The month (1..12) that the locales of the system give this full name, byte for byte in each
// locale's own encoding; 0 when none does, kAmbiguousMonth when locales give it to different
// months (Croatian "listopad" is October, Czech "listopad" November). The locales are those in
// the system's locale archive and its locale folder, looked up once.
int monthOfAnyLocale(std::string_view name);

} // namespace tavrino::joblog
