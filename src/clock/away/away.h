#pragma once

// Time away from the computer while a session runs: the machine asleep, or nobody using it.
// Such a time is never counted as work without the user's answer; until then it waits here.

#include "clock/awayspan.h"
#include "clock/spantext.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrino {

// One reading of the three clocks. The boot clock counts a sleep, the monotonic one stops while
// the machine sleeps, so the growth of the one less that of the other between two readings is
// the time the machine slept.
struct ClockReading {
    Moment wall{};
    Span boot{0};
    Span monotonic{0};
};

// A sleep or an idle stretch shorter than this is not asked about.
inline constexpr Span kShortestAway = std::chrono::minutes(1);

// A span kept in a session record by an older copy may not say which it was: it is Either.
enum class AwayKind { Asleep, Idle, Either };

// Tells the times away from successive clock readings and, when asked for, the input idle time.
class AwayWatch {
public:
    // Idle stretches of `after` or more are asked about; none are without it.
    void setIdleThreshold(std::optional<Span> after) { idleAfter_ = after; }
    std::optional<Span> idleThreshold() const { return idleAfter_; }

    // A new reading. `counting` says whether the session ran unpaused since the previous one;
    // `idle` is the time since the last keyboard or pointer input, when known. True when a span
    // waiting for its answer was added or grew.
    bool read(const ClockReading& now, bool counting, std::optional<Span> idle = std::nullopt);

    // The spans waiting for their answer, oldest first, and their sum.
    const std::vector<AwaySpan>& waiting() const { return waiting_; }
    std::vector<AwayKind> waitingKinds() const;
    Span waitingTotal() const;

    // The user has answered: the spans are given up here, and what they covered is never asked
    // about again.
    void answered();
    // Spans kept in the session record by a copy of the program that ended: they wait again.
    // The clocks of that run are gone, so they join no span of this one.
    void restore(const std::vector<AwaySpan>& spans);
    // The session ended: nothing waits any more.
    void clear();

private:
    struct Waiting {
        AwaySpan span;
        AwayKind kind = AwayKind::Asleep;
        Span fromBoot{0}, toBoot{0}; // on this run's boot clock
        bool ofThisRun = true;
    };
    bool add(Waiting away, const ClockReading& now);

    std::optional<ClockReading> last_;
    std::optional<Span> idleAfter_;
    // The idle stretch under way: when its last input came.
    std::optional<Span> idleFromBoot_;
    // Nothing before this is asked about: it was paused, or has been answered.
    Span floorBoot_{0};
    std::vector<Waiting> entries_;
    std::vector<AwaySpan> waiting_;
};

// The question's text: each span with its two moments in the stamps' time form and its length
// as the display shows spans, the length told as the stamps' difference where they agree with
// it to the second, then the sum of the lengths told when there are several.
std::string awayQuestionText(const std::vector<AwaySpan>& spans, const std::vector<AwayKind>& kinds,
                             const LocaleTexts& locale);

} // namespace tavrino
