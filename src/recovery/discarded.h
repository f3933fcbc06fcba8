#pragma once

// Sessions the user gave up by closing the window and confirming "Close without saving?": kept
// in the session records' folder for a while, so that one closed away by mistake can still be
// recorded. Each is one plain-text file, ID.discarded, readable by the user alone:
//
//   Tavrino discarded session
//   layout 1
//   log /home/ana/jobs/Harbor Street.job           the log's path, escaped as in a record
//   started 2024-03-04T09:12:05.000Z               the session's start, UTC
//   discarded 2024-03-04T12:37:51.000Z             when it was given up: where its stop would
//                                                  have been
//   paused-ms 1214000                              the time paused, on the session's own clock
//   worked-ms 12346000                             the time worked, likewise
//   start-stamp March 4, 2024 -- 09:12:05 AM       the texts its stop would have written,
//   stop-stamp March 4, 2024 -- 12:37:51 PM        escaped
//   paused-text 00:20:14
//   counted 3 25                                   the whole hours and minutes it counts
//   check 1C291CA3                                 the CRC-32 of every byte before this line
//   end

#include "joblog/logfile.h"
#include "record.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrino::recovery {

// How long a discarded session is kept.
inline constexpr std::chrono::hours kDiscardedKept{24 * 30};

struct DiscardedSession {
    std::string id; // the file's name without ".discarded"
    std::string logPath;
    Moment started{};
    Moment discarded{};
    Span paused{0};
    Span worked{0};
    joblog::SessionParts parts; // as the stop would have written them
};

std::string discardedText(const DiscardedSession& session);
std::optional<DiscardedSession> parseDiscarded(std::string_view text);

// Keeps `session` in `folder` (a folder the session records already live in) under a new ID,
// which is set in `session`, and forgets those kept longer than kDiscardedKept before `now`.
Result<Done> keepDiscarded(const std::string& folder, DiscardedSession& session, Moment now);

struct DiscardedList {
    std::vector<DiscardedSession> sessions; // the oldest discarded first
    std::optional<Failure> failure;         // the folder could not be read
};

// The discarded sessions kept in `folder`; those older than kDiscardedKept are forgotten on the
// way. Only files of the user's own that nobody else may write to are believed; a folder that
// is not the user's own is not read at all.
DiscardedList listDiscarded(const std::string& folder, Moment now);

// Forgets one for good: it has been recorded.
Result<Done> forgetDiscarded(const std::string& folder, const std::string& id);

} // namespace tavrino::recovery
