#pragma once

// The texts of a session's record, as a stop writes them, from its moments and spans.

#include "clock/spantext.h"
#include "logfile.h"

namespace tavrino::joblog {

// The stamps of `start` and `stop` in local time, the paused text, and the whole hours and
// minutes of `worked` (seconds dropped), in the locale's month names and time separator.
SessionParts sessionPartsOf(Moment start, Moment stop, Span paused, Span worked,
                            const LocaleTexts& locale);

} // namespace tavrino::joblog
