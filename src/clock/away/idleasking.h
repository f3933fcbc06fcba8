#pragma once

// When the input idle time is worth asking for. Asking can cost a round trip to the X server
// or a call on the session bus, which wakes the program; asked at every tick, idleness would
// cost more wake-ups than the ticks themselves. A reading of I since the last input tells that
// the idleness cannot reach the threshold T within the next T - I: it is not asked before then.
// Once it has reached T it is asked at every tick again, so that the return shows at once.

#include "clock/spantext.h"

#include <optional>

namespace tavrino {

class IdleAsking {
public:
    // Whether to ask at `nowBoot` (on the boot clock, which runs at least as fast as any
    // desktop's idle count, sleeps included).
    bool due(Span nowBoot) const { return !nextBoot_ || nowBoot >= *nextBoot_; }
    // The answer asked at `atBoot`, about idleness of `threshold`: nothing when the desktop
    // could not tell, which asks again at the next tick.
    void answered(Span atBoot, std::optional<Span> idle, Span threshold);
    // Nothing is known any more (another threshold): the next tick asks.
    void forget() { nextBoot_.reset(); }

private:
    std::optional<Span> nextBoot_;
};

} // namespace tavrino
