#pragma once

// A log's bytes read as its blocks, with where each block and total line stands, for the
// commands that write a log again: every byte they do not mean to change stays as it was.

#include "walk.h"

#include <string>
#include <vector>

namespace tavrino::cli {

struct PlacedBlock {
    std::int64_t startLine = 0;
    std::int64_t totalLine = 0;
    std::optional<joblog::CivilTime> start;
    std::optional<joblog::CivilTime> stop;
    std::optional<std::chrono::seconds> paused;
    std::optional<TimedSession> timed;
    std::int64_t sessionHours = 0;
    int sessionMinutes = 0;
    std::optional<joblog::JobTotal> total;
    std::size_t begin = 0;      // the empty line before its start line
    std::size_t end = 0;        // just after its total line's line end
    std::size_t totalBegin = 0; // its total line's text, without the line end
    std::size_t totalEnd = 0;
};

struct PlacedLog {
    std::vector<PlacedBlock> blocks;
    std::vector<Finding> problems;    // what stands in the way of reading it as blocks
    std::vector<Finding> disagreeing; // sessions whose stamps are unreadable or tell otherwise
};

PlacedLog placeBlocks(const std::string& bytes, const LocaleTexts& locale, LocalZone& zone);

// A total line to write in place of another.
struct TotalChange {
    std::int64_t line = 0;
    std::string was; // the line's text as it stood, its indent left out
    joblog::JobTotal total;
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The totals of `blocks` from `from` on, chained from `before` by their session lines: each
// whose line is not exactly the total line the stop would have written.
std::vector<TotalChange> totalsToChange(const std::string& bytes,
                                        const std::vector<PlacedBlock>& blocks, std::size_t from,
                                        joblog::JobTotal before);

// `bytes` with each change made, and the bytes from `cutBegin` to `cutEnd` left out.
std::string withChanges(const std::string& bytes, const std::vector<TotalChange>& changes,
                        std::size_t cutBegin = 0, std::size_t cutEnd = 0);

// A word for the shell: quoted where it holds anything but letters, digits and -_./:=@%+,
std::string shellWord(const std::string& text);

// "was 12 hours 21 minutes, now 4 hours 21 minutes"
std::string changeText(const TotalChange& change);

} // namespace tavrino::cli

namespace tavrino::cli {

// The program's own number for a rewrite refused because of what the log holds.
inline constexpr int kRefusedEdit = 109;

// Under the log's lock: a failure that names the sessions running copies of the window are
// timing on the log at `path`, if any.
std::optional<Failure> refusalWhileTimed(const std::string& path);

} // namespace tavrino::cli
