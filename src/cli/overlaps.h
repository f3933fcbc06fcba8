#pragma once

// The pairs of sessions of one log that share a moment. A log's sessions mostly stand in the
// order of their starts, and then only those still open at the latest start are kept: a log of
// any length is checked in the memory of a few sessions. A session that stands before an earlier
// start (one added afterwards) is kept until the end, and calls for a second pass over the
// sessions before it.

#include <cstdint>
#include <functional>
#include <vector>

namespace tavrino::cli {

class OverlapFinder {
public:
    // The start lines of the two sessions, the one standing first in the log first.
    using PairHandler = std::function<void(std::int64_t firstLine, std::int64_t secondLine)>;

    explicit OverlapFinder(PairHandler onPair) : onPair_(std::move(onPair)) {}

    // Each timed session in the log's order: its start line and its instants.
    void add(std::int64_t line, std::int64_t start, std::int64_t stop);
    // True when a session stood before an earlier start: the log's sessions are then to be fed
    // again, in the same order, through addAgain().
    bool needsSecondPass() const { return !outOfOrder_.empty(); }
    void addAgain(std::int64_t line, std::int64_t start, std::int64_t stop);

private:
    struct Interval {
        std::int64_t line;
        std::int64_t start;
        std::int64_t stop;
    };
    // Whether the session comes in the order of starts; keeps the latest start seen.
    static bool inOrder(std::int64_t start, std::int64_t& latestStart, bool& any);

    PairHandler onPair_;
    std::vector<Interval> open_;       // in order, not ended at the latest start
    std::vector<Interval> outOfOrder_; // every session that stood before an earlier start
    std::int64_t latestStart_ = 0;
    bool anyStart_ = false;
    std::int64_t latestStartAgain_ = 0;
    bool anyStartAgain_ = false;
};

} // namespace tavrino::cli
