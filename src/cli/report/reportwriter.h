#pragma once

// The report's output formats, one writer each. The report groups and filters; a writer is
// told where the document begins, each row, and where it ends, and writes its format. A
// writer's rows are either the sessions, in the order of their starts, or one job's time in
// one period, by period and job. A writer keeps no more than a row at a time, or the rows
// grouped by period and its own small tallies, never the sessions: a report over a log of any
// length writes in bounded memory.

#include "joblog/blocks.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

enum class Grouping { Session, Day, Week, Month, Job };

// What every writer of one report is told before its first row.
struct ReportSetup {
    Grouping grouping = Grouping::Day;
    // The paths of the jobs' logs (a conflict copy's sessions are its log's); a row's `job`
    // indexes them.
    std::vector<std::string> jobs;
    std::array<std::string, 12> monthNames; // the locale's, January first
    std::int64_t now = 0;                   // seconds since the epoch: when the report is made
};

// One session, as its log holds it and as the report places it in time.
struct ReportSession {
    std::size_t job = 0;
    const joblog::SessionBlock& block; // its start, stop and paused time read
    std::int64_t startUtc = 0;         // seconds since the epoch
    std::int64_t stopUtc = 0;
    std::int64_t startOffset = 0; // of the local time from UTC, in seconds
    std::int64_t stopOffset = 0;
    std::string_view headerPath; // the path the log's header names; empty without one
};

// One row of a report grouped by period: one job's time in one period.
struct PeriodRow {
    std::int64_t firstDay = 0; // days since 1970-01-01; for the job grouping, the report's first
    std::string period;        // as the text report names it: "2024-W10", "2024-03-04/2024-03-10"
    std::size_t job = 0;       // an index into the report's jobs
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
};

struct ReportTotal {
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;

    ReportTotal& operator+=(const ReportTotal& other)
    {
        sessions += other.sessions;
        minutes += other.minutes;
        return *this;
    }
};

class ReportWriter {
public:
    explicit ReportWriter(Grouping grouping) : grouping_(grouping) {}
    virtual ~ReportWriter() = default;
    // Whether the rows are the sessions; otherwise they are the periods'. By the grouping,
    // unless the format has rows of its own.
    virtual bool rowsAreSessions() const { return grouping_ == Grouping::Session; }
    // Whether record() reads the block's texts (its stamps and paused time as they stand).
    virtual bool readsTexts() const { return false; }

    // Before any row, once the first log is read.
    virtual void begin(std::ostream& out) = 0;
    // What the writer keeps of a session until it is written, in the order of the starts: made
    // where the log is read, perhaps on another thread and for several sessions at once, so it
    // may read only what stays the same during the report.
    virtual void record(const ReportSession& session, std::string& record) const = 0;
    // Each session's record as it is kept, on the report's thread, in the order the sessions
    // are read.
    virtual void kept(const ReportSession& session, std::string_view record)
    {
        static_cast<void>(session);
        static_cast<void>(record);
    }
    // Each period's row, and then their total, once before they are written: for a format
    // whose columns are as wide as what they hold.
    virtual void measure(const PeriodRow& row) { static_cast<void>(row); }
    virtual void measure(const ReportTotal& total) { static_cast<void>(total); }
    // The rows: each session's record, or each period's row.
    virtual void row(std::string_view sessionRecord, std::ostream& out) = 0;
    virtual void row(const PeriodRow& row, std::ostream& out) = 0;
    // After the last row. An empty `failure` on success.
    virtual void end(const ReportTotal& total, std::ostream& out, std::string& failure) = 0;

protected:
    const Grouping grouping_;
};

// A table for people, aligned in columns.
std::unique_ptr<ReportWriter> makeTextReport(const ReportSetup& setup);
// RFC 4180, with the local dates and times as spreadsheets take them.
std::unique_ptr<ReportWriter> makeCsvReport(const ReportSetup& setup);
// An array of objects, one a row.
std::unique_ptr<ReportWriter> makeJsonReport(const ReportSetup& setup);
// An iCalendar of one event a session, whatever the grouping.
std::unique_ptr<ReportWriter> makeIcsReport(const ReportSetup& setup);
// A page with a chart and a table, for a browser and for print.
std::unique_ptr<ReportWriter> makeHtmlReport(const ReportSetup& setup);
// An OpenDocument spreadsheet of one sheet.
std::unique_ptr<ReportWriter> makeOdsReport(const ReportSetup& setup);

// One session of a document written as a whole, as it is kept until it is written.
struct SessionRow {
    std::size_t job = 0;
    joblog::CivilTime start; // local wall times, as the log's stamps hold them
    joblog::CivilTime stop;
    std::int64_t pausedSeconds = 0;
    std::int64_t workedMinutes = 0;
};

// The formats written as a whole document (a page, a spreadsheet): they are handed each
// session as it is written, and the rows grouped by period all together at the end.
class DocumentWriter : public ReportWriter {
public:
    explicit DocumentWriter(Grouping grouping) : ReportWriter(grouping) {}
    void begin(std::ostream&) override {}
    void record(const ReportSession& session, std::string& record) const override;
    void row(std::string_view sessionRecord, std::ostream& out) override;
    void row(const PeriodRow& row, std::ostream& out) override;
    void end(const ReportTotal& total, std::ostream& out, std::string& failure) override;

protected:
    virtual void addSession(const SessionRow& session) = 0;
    // The whole document. `rows` are ordered by period, then job, and empty for the session
    // grouping.
    virtual void finish(const std::vector<PeriodRow>& rows, const ReportTotal& total,
                        std::ostream& out, std::string& failure) = 0;

private:
    std::vector<PeriodRow> rows_;
};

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
