/*
 * Finds timed sessions that share a moment with an earlier one, holding bounded lists instead of
 * the whole log. add() sorts each session by its start: one at or after the latest start is
 * compared with those still open, one before it with a ring of recent sessions, and both with the
 * out-of-order sessions kept so far. What the ring can no longer answer waits for a replay through
 * addAgain(), whose findings finishAgain() hands to the handler.
 */
#include "overlaps.h"

#include <algorithm>

namespace tavrino::cli {

bool sharesTime(std::int64_t start, std::int64_t stop, std::int64_t otherStart,
                std::int64_t otherStop)
{
    return start < otherStop && otherStart < stop;
}

bool OverlapFinder::inOrder(std::int64_t start, std::int64_t& latestStart, bool& any)
{
    // An equal start counts as in order, and a start out of order leaves latestStart untouched.
    // `any` lets the first session through even when its start is negative and so below the
    // initial 0.
    if (any && start < latestStart)
        return false;
    latestStart = start;
    any = true;
    return true;
}

void OverlapFinder::note(std::vector<std::int64_t>& earlier, bool& more, std::int64_t line)
{
    if (earlier.size() < kMostNamed)
        earlier.push_back(line);
    else
        more = true;
}

void OverlapFinder::add(std::int64_t line, std::int64_t start, std::int64_t stop)
{
    if (stop <= start)
        return; // holds no moment
    std::vector<std::int64_t> earlier;
    bool more = false;
    const bool ordered = inOrder(start, latestStart_, anyStart_);
    if (ordered) {
        // Sessions ended by this start share no moment with it or with any later one in order.
        std::erase_if(open_, [&](const Interval& open) { return open.stop <= start; });
        // No time test is needed here: what is left in open_ started no later than this session
        // and stops after its start.
        for (const Interval& open : open_)
            note(earlier, more, open.line);
    }
    for (const Interval& other : outOfOrder_) {
        if (sharesTime(other.start, other.stop, start, stop))
            note(earlier, more, other.line);
    }
    if (!ordered) {
        // The sessions in order before it that may reach it are among the recent ones, unless
        // one already forgotten ends after its start.
        const bool recentSuffice = !anyForgotten_ || forgottenLatestStop_ <= start;
        // With a forgotten latest stop of 500, a start of 500 is out of reach of all that left the
        // ring, but 499 may not be. Then the ring is not searched at all, since the second pass
        // meets those sessions again and would name them twice.
        if (recentSuffice) {
            for (const Interval& recent : recent_) {
                if (sharesTime(recent.start, recent.stop, start, stop))
                    note(earlier, more, recent.line);
            }
        }
        std::sort(earlier.begin(), earlier.end());
        if (!earlier.empty())
            onOverlap_(line, earlier, more);
        if (outOfOrder_.size() < kMostOutOfOrder) {
            outOfOrder_.push_back({line, start, stop});
            outOfOrder_.back().checkAgain = !recentSuffice;
            secondPassWanted_ = secondPassWanted_ || !recentSuffice;
        } else {
            ++unchecked_;
        }
        return;
    }
    std::sort(earlier.begin(), earlier.end());
    if (!earlier.empty())
        onOverlap_(line, earlier, more);
    if (recent_.size() < kRecentKept) {
        recent_.push_back({line, start, stop});
    } else {
        // The slot's stop must be folded into forgottenLatestStop_ before it is overwritten.
        // Session 1025 in order replaces slot 0, and recentAt_ moves on to 1.
        Interval& oldest = recent_[recentAt_];
        forgottenLatestStop_ =
            anyForgotten_ ? std::max(forgottenLatestStop_, oldest.stop) : oldest.stop;
        anyForgotten_ = true;
        oldest = {line, start, stop};
        recentAt_ = (recentAt_ + 1) % kRecentKept;
    }
    open_.push_back({line, start, stop});
    if (open_.size() > kMostOpen) // the one that ends first goes: those kept outlast it
        open_.erase(
            std::min_element(open_.begin(), open_.end(),
                             [](const Interval& a, const Interval& b) { return a.stop < b.stop; }));
}

void OverlapFinder::addAgain(std::int64_t line, std::int64_t start, std::int64_t stop)
{
    // The replay repeats add()'s ordering decisions with its own state. Sessions out of order are
    // skipped, as add() has already compared them through outOfOrder_.
    if (stop <= start || !inOrder(start, latestStartAgain_, anyStartAgain_))
        return;
    for (Interval& later : outOfOrder_) {
        // The line test keeps to sessions that stand before `later` in the log.
        if (later.checkAgain && later.line > line &&
            sharesTime(start, stop, later.start, later.stop))
            note(later.earlier, later.more, line);
    }
}

void OverlapFinder::finishAgain()
{
    for (const Interval& later : outOfOrder_) {
        if (!later.earlier.empty())
            onOverlap_(later.line, later.earlier, later.more);
    }
}

} // namespace tavrino::cli
