// The report as JSON: an array of one object a row.

#include "formats.h"
#include "reportwriter.h"

namespace tavrino::cli {

namespace {

// Writes the rows as one JSON array: begin opens it, each row puts the separator before its own
// object, and end closes it. The work is split so that record, which is const, only builds an
// object's text, while the row methods write to the stream and keep first_, the one state that
// changes.
class JsonReport : public ReportWriter {
public:
    explicit JsonReport(const ReportSetup& setup) : ReportWriter(setup.grouping)
    {
        for (const std::string& job : setup.jobs)
            jobStrings_.push_back(jsonString(job));
    }

    void begin(std::ostream& out) override { out << '['; }

    void record(const ReportSession& session, std::string& line) const override
    {
        const joblog::SessionBlock& block = session.block;
        line.append("{\"job\":").append(jobStrings_[session.job]);
        line.append(",\"start\":\"");
        // Both times and the pause are dereferenced unchecked here, so a block must hold them
        // before it is recorded.
        appendIsoLocalTime(line, *block.start, session.startOffset);
        line.append("\",\"stop\":\"");
        appendIsoLocalTime(line, *block.stop, session.stopOffset);
        line.append("\",\"paused_seconds\":");
        appendNumber(line, block.paused->count());
        line.append(",\"worked_minutes\":");
        appendNumber(line, block.workedMinutes());
        line.push_back('}');
    }

    void row(std::string_view sessionRecord, std::ostream& out) override
    {
        out << (first_ ? "\n" : ",\n");
        out.write(sessionRecord.data(), static_cast<std::streamsize>(sessionRecord.size()));
        first_ = false;
    }

    void row(const PeriodRow& row, std::ostream& out) override
    {
        out << (first_ ? "\n" : ",\n") << "{\"period\":" << jsonString(row.period)
            << ",\"job\":" << jobStrings_[row.job] << ",\"sessions\":" << row.sessions
            << ",\"worked_minutes\":" << row.minutes << '}';
        first_ = false;
    }

    void end(const ReportTotal&, std::ostream& out, std::string&) override
    {
        // With no rows the whole output is "[]" and a line end; after a row the bracket goes on a
        // line of its own.
        out << (first_ ? "]\n" : "\n]\n");
    }

private:
    std::vector<std::string> jobStrings_; // each job's path as a JSON string
    bool first_ = true;
};

} // namespace

std::unique_ptr<ReportWriter> makeJsonReport(const ReportSetup& setup)
{
    return std::make_unique<JsonReport>(setup);
}

} // namespace tavrino::cli
