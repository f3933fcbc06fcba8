#pragma once

#include "clock/spantext.h"

namespace tavrino {

// A time the computer was asleep or nobody used it while the session ran, waiting for the user to
// say whether it counts as paused or as work. Until the answer it is not in the time worked.
struct AwaySpan {
    Moment from{}; // wall-clock moments, for the question's text
    Moment to{};
    Span length{0}; // measured on the clocks that tell a sleep; never negative
    enum class Cause { Unsaid, Asleep, Idle };
    Cause cause = Cause::Unsaid;
    friend bool operator==(const AwaySpan&, const AwaySpan&) = default;
};

} // namespace tavrino
