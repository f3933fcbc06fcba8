#pragma once

#include "clock/spantext.h"

#include <optional>

namespace tavrino {

// A step of the wall clock shorter than this is the noise of reading two clocks one after the
// other, or a resume from sleep setting the clock from the hardware clock.
inline constexpr Span kSmallestClockStep = std::chrono::seconds(1);

// How far the wall clock was set back while a session ran, told from readings of the wall clock
// and the boot clock, which runs on whatever the wall clock is set to: the largest fall of the
// wall clock's lead over the boot clock from one reading to any later one. No wall-clock moment
// of the session is then earlier than one before it by more than this.
class WallClockWatch {
public:
    // From now on, after `already` that the session saw set back before (in an earlier run).
    void restart(Span already = Span{0})
    {
        setBack_ = already;
        highestLead_.reset();
    }
    void read(Moment wall, Span boot)
    {
        const Span lead = wall.time_since_epoch() - boot;
        if (!highestLead_ || lead > *highestLead_)
            highestLead_ = lead;
        if (*highestLead_ - lead >= kSmallestClockStep && *highestLead_ - lead > setBack_)
            setBack_ = *highestLead_ - lead;
    }
    Span setBack() const { return setBack_; }

private:
    Span setBack_{0};
    std::optional<Span> highestLead_;
};

} // namespace tavrino
