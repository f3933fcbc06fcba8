// The report as CSV (RFC 4180): a heading, then one record a row, each ended by CR LF.

#include "formats.h"
#include "reportwriter.h"

namespace tavrino::cli {

namespace {

// "2024-03-04,09:12:05,12:37:51,3.08": the local date the session started, its start and stop
// times of day, and the worked time in hours to two decimals.
void appendCsvDateAndTimes(std::string& out, const joblog::CivilTime& start,
                           const joblog::CivilTime& stop, std::int64_t workedMinutes)
{
    out.append(isoDate(joblog::daysFromCivil(start.year, start.month, start.day)));
    for (const joblog::CivilTime* time : {&start, &stop}) {
        out.push_back(',');
        for (const int field : {time->hour, time->minute, time->second}) {
            if (field != time->hour)
                out.push_back(':');
            if (field < 10)
                out.push_back('0');
            appendNumber(out, field);
        }
    }
    out.push_back(',');
    const std::int64_t hundredths = (workedMinutes * 100 + 30) / 60; // to the nearest
    appendNumber(out, hundredths / 100);
    out.push_back('.');
    if (hundredths % 100 < 10)
        out.push_back('0');
    appendNumber(out, hundredths % 100);
}

class CsvReport : public ReportWriter {
public:
    explicit CsvReport(const ReportSetup& setup) : ReportWriter(setup.grouping)
    {
        for (const std::string& job : setup.jobs)
            jobFields_.push_back(csvField(job));
    }

    void begin(std::ostream& out) override
    {
        // The local date and times and the decimal hours after the first columns, in the
        // forms spreadsheets take for dates, times and numbers.
        if (grouping_ == Grouping::Session)
            out << "job,start,stop,paused_seconds,worked_minutes,date,start_time,stop_time,"
                   "worked_hours";
        else
            out << "period,job,sessions,worked_minutes" << (withDate() ? ",date" : "");
        out << "\r\n";
    }

    void record(const ReportSession& session, std::string& line) const override
    {
        const joblog::SessionBlock& block = session.block;
        line.append(jobFields_[session.job]).push_back(',');
        appendIsoLocalTime(line, *block.start, session.startOffset);
        line.push_back(',');
        appendIsoLocalTime(line, *block.stop, session.stopOffset);
        line.push_back(',');
        appendNumber(line, block.paused->count());
        line.push_back(',');
        appendNumber(line, block.workedMinutes());
        line.push_back(',');
        appendCsvDateAndTimes(line, *block.start, *block.stop, block.workedMinutes());
        line.append("\r\n");
    }

    void row(std::string_view sessionRecord, std::ostream& out) override
    {
        out.write(sessionRecord.data(), static_cast<std::streamsize>(sessionRecord.size()));
    }

    void row(const PeriodRow& row, std::ostream& out) override
    {
        line_.assign(csvField(row.period)).push_back(',');
        line_.append(jobFields_[row.job]).push_back(',');
        appendNumber(line_, row.sessions);
        line_.push_back(',');
        appendNumber(line_, row.minutes);
        if (withDate())
            line_.append(1, ',').append(isoDate(row.firstDay));
        line_.append("\r\n");
        out << line_;
    }

    void end(const ReportTotal&, std::ostream&, std::string&) override {}

private:
    // A week or a month is named by its first day too, which spreadsheets take for a date.
    bool withDate() const { return grouping_ == Grouping::Week || grouping_ == Grouping::Month; }

    std::vector<std::string> jobFields_; // each job's path as its field
    std::string line_;
};

} // namespace

std::unique_ptr<ReportWriter> makeCsvReport(const ReportSetup& setup)
{
    return std::make_unique<CsvReport>(setup);
}

} // namespace tavrino::cli
