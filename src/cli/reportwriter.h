#pragma once

// The report's output formats that are written as a whole document (a page, a spreadsheet):
// the report hands them each session or, at its end, the rows grouped by period, and they
// write the document at once. They keep those rows and their own small tallies, never the
// sessions: a report over a log of any length writes in bounded memory.

#include "joblog/blocks.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino {
struct LocaleTexts;
}

namespace tavrino::cli {

enum class Grouping { Session, Day, Week, Month, Job };

// One row of a report grouped by period: one job's time in one period.
struct PeriodRow {
    std::int64_t firstDay = 0; // days since 1970-01-01; for the job grouping, the report's first
    std::string period;        // as the text report names it: "2024-W10", "2024-03-04/2024-03-10"
    std::size_t job = 0;       // an index into the report's jobs
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
};

// One session of a report by session.
struct SessionRow {
    std::size_t job = 0;
    joblog::CivilTime start; // local wall times, as the log's stamps hold them
    joblog::CivilTime stop;
    std::int64_t pausedSeconds = 0;
    std::int64_t workedMinutes = 0;
};

struct ReportTotal {
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
};

class ReportWriter {
public:
    virtual ~ReportWriter() = default;
    // With the session grouping, each session as the logs are read.
    virtual void addSession(const SessionRow& session) = 0;
    // The whole document. `rows` are ordered by period, then job, and empty for the session
    // grouping. An empty `failure` on success.
    virtual void finish(const std::vector<PeriodRow>& rows, const ReportTotal& total,
                        std::ostream& out, std::string& failure) = 0;
};

// `logs` are the paths of the logs the report reads; a row's or a session's `job` indexes them.
// A page with a chart and a table, for a browser and for print.
std::unique_ptr<ReportWriter> makeHtmlReport(Grouping grouping, const LocaleTexts& locale,
                                             const std::vector<std::string>& logs);
// An OpenDocument spreadsheet of one sheet.
std::unique_ptr<ReportWriter> makeOdsReport(Grouping grouping,
                                            const std::vector<std::string>& logs);

// Text for XML and HTML, in content and in quoted attributes: the markup characters as
// references, bytes that are not UTF-8 and the control characters that XML does not allow as
// U+FFFD.
void appendMarkupText(std::string& out, std::string_view text);
std::string markupText(std::string_view text);

// How each job is named to people: the log's name without its folder and ".job", or its path
// where two of the jobs share that name.
std::vector<std::string> jobLabels(const std::vector<std::string>& paths);

// $TMPDIR, or /tmp where it is not set.
std::string temporaryFolder();

// Bytes written aside and read back whole, in a file of its own that the system removes when
// it is closed: a document's body that follows what only its end can say.
class Spool {
public:
    Spool();
    ~Spool();
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;
    bool ok() const { return file_ != nullptr && !failed_; }
    void append(std::string_view bytes);
    // From the start; false when it could not be read back or written.
    bool copyTo(std::ostream& out);
    std::FILE* file() { return file_; } // flushed and at its start after rewind()
    bool rewind();
    std::int64_t size() const { return size_; }

private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::int64_t size_ = 0;
};

} // namespace tavrino::cli
