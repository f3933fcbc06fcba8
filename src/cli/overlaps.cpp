#include "overlaps.h"

#include <algorithm>

namespace tavrino::cli {

namespace {

bool share(std::int64_t aStart, std::int64_t aStop, std::int64_t bStart, std::int64_t bStop)
{
    return aStart < bStop && bStart < aStop; // touching ends share no moment
}

} // namespace

bool OverlapFinder::inOrder(std::int64_t start, std::int64_t& latestStart, bool& any)
{
    if (any && start < latestStart)
        return false;
    latestStart = start;
    any = true;
    return true;
}

void OverlapFinder::add(std::int64_t line, std::int64_t start, std::int64_t stop)
{
    if (stop <= start)
        return; // holds no moment
    for (const Interval& earlier : outOfOrder_) {
        if (share(earlier.start, earlier.stop, start, stop))
            onPair_(earlier.line, line);
    }
    if (!inOrder(start, latestStart_, anyStart_)) {
        // Its pairs with the in-order sessions before it are found on the second pass.
        outOfOrder_.push_back({line, start, stop});
        return;
    }
    // Sessions ended by this start can share no moment with it or any later one in order.
    std::erase_if(open_, [&](const Interval& earlier) { return earlier.stop <= start; });
    for (const Interval& earlier : open_)
        onPair_(earlier.line, line);
    open_.push_back({line, start, stop});
}

void OverlapFinder::addAgain(std::int64_t line, std::int64_t start, std::int64_t stop)
{
    if (stop <= start || !inOrder(start, latestStartAgain_, anyStartAgain_))
        return;
    for (const Interval& later : outOfOrder_) {
        if (later.line > line && share(start, stop, later.start, later.stop))
            onPair_(line, later.line);
    }
}

} // namespace tavrino::cli
