#pragma once

// The commands' side of a job kept on several machines: which of the logs given are copies of
// which, said on the error stream, and each session counted once across a log and its copies.

#include "command.h"
#include "joblog/copies.h"

#include <optional>
#include <string>
#include <vector>

namespace tavrino::cli {

// The logs each followed by its copies (joblog::planCopies); a line on the error stream says
// which files were taken for copies of which.
std::vector<joblog::PlannedLog> planAndSayCopies(const std::vector<std::string>& logs,
                                                 const LocaleTexts& locale, Streams& streams);

// " (by its conflict name)" or " (the same header and first session)"
std::string copyReasonText(joblog::CopyReason reason);

// Counts a session once whichever of a log and its copies holds it. Logs without copies keep
// nothing in memory.
class OnceCounter {
public:
    explicit OnceCounter(const std::vector<joblog::PlannedLog>& plan) : plan_(plan) {}
    // The file at `index` of the plan is about to be read.
    void beginFile(std::size_t index);
    bool counts(const joblog::SessionBlock& block);

private:
    const std::vector<joblog::PlannedLog>& plan_;
    std::optional<joblog::SessionUnion> union_; // while a log with copies is read
};

} // namespace tavrino::cli

namespace tavrino::cli {

// For check: names each conflict copy among `logs`, or beside one of them in its folder, and
// each session that only the copy holds, and says how to take them into the log. True when a
// copy holds a session its log lacks.
bool checkCopies(const std::vector<std::string>& logs, const LocaleTexts& locale, Streams& streams);

// "March 6, 2024 -- 09:00:00 AM to March 6, 2024 -- 12:15:00 PM, 3 hours 15 minutes"
std::string copySessionText(const joblog::CopySession& session);

} // namespace tavrino::cli
