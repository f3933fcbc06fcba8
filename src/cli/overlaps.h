#pragma once

// The sessions of one log that share a moment with an earlier one. A log's sessions mostly
// stand in the order of their starts, and then only those still open at the latest start are
// kept, at most kMostOpen of them (those that end last): a log of any length is checked in the
// memory of a few sessions, and every session that shares time with one before it is named with
// at least one of them. A session that stands before an earlier start (one added afterwards, or
// one in the hour the autumn change repeats) is kept to the end, up to kMostOutOfOrder of them;
// it is checked against the last kRecentKept sessions in order at once, and where one before
// those may reach it, it calls for a second pass over the sessions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace tavrino::cli {

// True when two sessions, each from its start to its stop, share a moment; sessions that touch,
// one stopping when the other starts, share none.
bool sharesTime(std::int64_t start, std::int64_t stop, std::int64_t otherStart,
                std::int64_t otherStop);

class OverlapFinder {
public:
    static constexpr std::size_t kMostOpen = 64;
    static constexpr std::size_t kMostOutOfOrder = 1000;
    static constexpr std::size_t kMostNamed = 3;
    static constexpr std::size_t kRecentKept = 1024;

    // A session, by its start line, and up to kMostNamed start lines of sessions before it in
    // the log that share time with it; `more` when there are others besides.
    using Handler =
        std::function<void(std::int64_t line, const std::vector<std::int64_t>& earlier, bool more)>;

    explicit OverlapFinder(Handler onOverlap) : onOverlap_(std::move(onOverlap)) {}

    // Each timed session in the log's order: its start line and its instants.
    void add(std::int64_t line, std::int64_t start, std::int64_t stop);
    // True when a session stood before an earlier start: the log's sessions are then to be fed
    // again, in the same order, through addAgain(), and finishAgain() called at the end.
    bool needsSecondPass() const { return secondPassWanted_; }
    void addAgain(std::int64_t line, std::int64_t start, std::int64_t stop);
    void finishAgain();
    // How many sessions out of order were past kMostOutOfOrder and not checked against the
    // sessions before them.
    std::int64_t uncheckedOutOfOrder() const { return unchecked_; }

private:
    struct Interval {
        std::int64_t line;
        std::int64_t start;
        std::int64_t stop;
        std::vector<std::int64_t> earlier = {}; // named on the second pass
        bool more = false;
        bool checkAgain = false; // against the in-order sessions before it, on the second pass
    };
    static bool inOrder(std::int64_t start, std::int64_t& latestStart, bool& any);
    static void note(std::vector<std::int64_t>& earlier, bool& more, std::int64_t line);

    Handler onOverlap_;
    std::vector<Interval> open_;       // in order, not ended at the latest start, in line order
    std::vector<Interval> outOfOrder_; // sessions that stood before an earlier start
    std::vector<Interval> recent_;     // the last kRecentKept in order, a ring from recentAt_
    std::size_t recentAt_ = 0;
    bool anyForgotten_ = false;            // an in-order session has left recent_
    std::int64_t forgottenLatestStop_ = 0; // the latest stop of those
    bool secondPassWanted_ = false;
    std::int64_t unchecked_ = 0;
    std::int64_t latestStart_ = 0;
    bool anyStart_ = false;
    std::int64_t latestStartAgain_ = 0;
    bool anyStartAgain_ = false;
};

} // namespace tavrino::cli
