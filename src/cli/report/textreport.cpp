// The report as a table for people: columns as wide as what they hold, the jobs by their
// names, and a total under them.

#include "formats.h"
#include "reportwriter.h"
#include "texttable.h"

namespace tavrino::cli {

namespace {

class TextReport : public ReportWriter {
public:
    explicit TextReport(const ReportSetup& setup) : ReportWriter(setup.grouping)
    {
        for (const std::string& label : jobLabels(setup.jobs))
            labels_.push_back(terminalText(label));
        periodTable_.widen(kPeriodHeading);
    }

    void begin(std::ostream&) override {}

    // The cells of the session's line, each ended by a NUL; its number is given as it is
    // written.
    void record(const ReportSession& session, std::string& record) const override
    {
        const joblog::SessionBlock& block = session.block;
        record.push_back('\0');
        appendIsoLocalTime(record, *block.start, session.startOffset);
        record.push_back('\0');
        appendIsoLocalTime(record, *block.stop, session.stopOffset);
        record.append(1, '\0').append(hoursMinutesSeconds(block.paused->count()));
        record.append(1, '\0').append(hoursColonMinutes(block.workedMinutes()));
        record.append(1, '\0').append(labels_[session.job]).push_back('\0');
    }

    void kept(const ReportSession& session, std::string_view record) override
    {
        ++sessions_.sessions;
        sessions_.minutes += session.block.workedMinutes();
        std::size_t column = 0;
        for (std::size_t end; (end = record.find('\0')) != std::string_view::npos;
             record.remove_prefix(end + 1))
            sessionTable_.widen(column++, end);
    }

    void row(std::string_view sessionRecord, std::ostream& out) override
    {
        if (number_ == 0)
            writeSessionHeading(out);
        std::size_t column = 0;
        for (std::size_t end; (end = sessionRecord.find('\0')) != std::string_view::npos;
             sessionRecord.remove_prefix(end + 1)) {
            if (column == cells_.size())
                cells_.emplace_back();
            cells_[column++].assign(sessionRecord.substr(0, end));
        }
        cells_.resize(column);
        cells_.front() = std::to_string(++number_);
        out << sessionTable_.line(cells_);
    }

    // The rows of periods go out as they come, in columns made wide enough for all of them
    // first: a report by day over decades has thousands.
    void measure(const PeriodRow& row) override { periodTable_.widen(periodCells(row)); }
    void measure(const ReportTotal& total) override { periodTable_.widen(periodTotal(total)); }

    void row(const PeriodRow& row, std::ostream& out) override
    {
        writePeriodHeading(out);
        out << periodTable_.line(periodCells(row));
    }

    void end(const ReportTotal& total, std::ostream& out, std::string&) override
    {
        if (grouping_ == Grouping::Session) {
            if (number_ == 0)
                writeSessionHeading(out);
            out << sessionTable_.line(sessionTotal(total));
            return;
        }
        writePeriodHeading(out);
        out << periodTable_.line(periodTotal(total));
    }

private:
    inline static const std::vector<std::string> kPeriodHeading{"Period", "Sessions", "Worked",
                                                                "Job"};

    std::vector<std::string> periodCells(const PeriodRow& row) const
    {
        return {row.period, std::to_string(row.sessions), hoursColonMinutes(row.minutes),
                labels_[row.job]};
    }
    static std::vector<std::string> periodTotal(const ReportTotal& total)
    {
        return {"Total", std::to_string(total.sessions), hoursColonMinutes(total.minutes), ""};
    }

    static std::vector<std::string> sessionTotal(const ReportTotal& total)
    {
        return {"",
                "Total",
                "",
                "",
                hoursColonMinutes(total.minutes),
                std::to_string(total.sessions) + (total.sessions == 1 ? " session" : " sessions")};
    }

    // Once, before the first row of periods or their total.
    void writePeriodHeading(std::ostream& out)
    {
        if (!headed_)
            out << periodTable_.line(kPeriodHeading);
        headed_ = true;
    }

    // The columns are as wide as every row, the total and the last number make them.
    void writeSessionHeading(std::ostream& out)
    {
        const std::vector<std::string> heading{"#", "Start", "Stop", "Paused", "Worked", "Job"};
        sessionTable_.widen(heading);
        sessionTable_.widen(sessionTotal(sessions_));
        sessionTable_.widen({std::to_string(sessions_.sessions)});
        out << sessionTable_.line(heading);
    }

    std::vector<std::string> labels_; // each job as the table names it
    TextTable sessionTable_{{true, false, false, true, true, false}, {1, 0, 0, 8, 8, 0}};
    TextTable periodTable_{{false, true, true, false}, {6, 8, 8, 0}};
    ReportTotal sessions_; // of the sessions kept, for the widths of the total's cells
    std::vector<std::string> cells_;
    std::int64_t number_ = 0;
    bool headed_ = false; // the heading of the periods' rows written
};

} // namespace

std::unique_ptr<ReportWriter> makeTextReport(const ReportSetup& setup)
{
    return std::make_unique<TextReport>(setup);
}

} // namespace tavrino::cli
