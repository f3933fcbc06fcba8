// The report as an iCalendar (RFC 5545): one event a session, whatever the grouping, so that a
// calendar shows when the work was done.

#include "formats.h"
#include "reportwriter.h"

#include <charconv>
#include <filesystem>

namespace tavrino::cli {

namespace {

// "20240304T091205Z"
void appendUtcStamp(std::string& out, std::int64_t seconds)
{
    const joblog::CivilTime t = civilFromSeconds(seconds);
    for (const int field : {t.year * 10000 + t.month * 100 + t.day}) // YYYYMMDD
        appendNumber(out, field);
    out.push_back('T');
    for (const int field : {t.hour, t.minute, t.second}) {
        if (field < 10)
            out.push_back('0');
        appendNumber(out, field);
    }
    out.push_back('Z');
}

// The same block of the same job gives the same identifier in every run, from whichever
// folder and by whichever path the log is read: a hash of the job's identity (the path its
// header names, which stays with the log when it is moved or copied) and what the block records.
void appendEventUid(std::string& out, std::string_view job, const joblog::SessionBlock& block)
{
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&](std::string_view text) {
        for (const char c : text)
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        hash = (hash ^ 0xFFu) * 1099511628211ull;
    };
    mix(job);
    mix(block.startText);
    mix(block.stopText);
    mix(block.pausedText);
    char minutes[24];
    const auto written = std::to_chars(minutes, minutes + sizeof minutes, block.workedMinutes());
    mix(std::string_view(minutes, static_cast<std::size_t>(written.ptr - minutes)));
    // Sixteen hex digits, leading zeros kept.
    static constexpr char kHex[] = "0123456789abcdef";
    char text[16];
    for (std::size_t at = sizeof text; at-- > 0; hash >>= 4)
        text[at] = kHex[hash & 0xFu];
    out.append(text, sizeof text).append("@tavrino");
}

class IcsReport : public ReportWriter {
public:
    explicit IcsReport(const ReportSetup& setup) : ReportWriter(setup.grouping)
    {
        dtstampLine_.assign("DTSTAMP:");
        appendUtcStamp(dtstampLine_, setup.now);
        dtstampLine_.append("\r\n");
        for (const std::string& job : setup.jobs) {
            summaries_.push_back(icsLine("SUMMARY:" + icsText(jobName(job))));
            // A log whose header names no path is known by where it is.
            std::error_code error;
            std::string place = std::filesystem::weakly_canonical(job, error).string();
            places_.push_back(place.empty() ? job : std::move(place));
        }
    }

    bool rowsAreSessions() const override { return true; }
    bool readsTexts() const override { return true; }

    void begin(std::ostream& out) override
    {
        out << icsLine("BEGIN:VCALENDAR") << icsLine("VERSION:2.0")
            << icsLine("PRODID:-//Tavrino//tavrino-cli//EN") << icsLine("CALSCALE:GREGORIAN");
    }

    // The lines that cannot reach 75 octets go as they are; the others are folded.
    void record(const ReportSession& session, std::string& line) const override
    {
        const joblog::SessionBlock& block = session.block;
        line.append("BEGIN:VEVENT\r\nUID:");
        appendEventUid(line, session.headerPath.empty() ? places_[session.job] : session.headerPath,
                       block);
        line.append("\r\n");
        line.append(dtstampLine_).append("DTSTART:");
        appendUtcStamp(line, session.startUtc);
        line.append("\r\nDTEND:");
        appendUtcStamp(line, session.stopUtc);
        line.append("\r\n").append(summaries_[session.job]);
        std::string description = "DESCRIPTION:Worked ";
        appendNumber(description, block.workedMinutes() / 60);
        description.push_back(':');
        if (block.workedMinutes() % 60 < 10)
            description.push_back('0');
        appendNumber(description, block.workedMinutes() % 60);
        description.append("\\, paused ");
        appendIcsText(description, block.pausedText);
        appendIcsLine(line, description);
        line.append("END:VEVENT\r\n");
    }

    void row(std::string_view sessionRecord, std::ostream& out) override
    {
        out.write(sessionRecord.data(), static_cast<std::streamsize>(sessionRecord.size()));
    }

    void row(const PeriodRow&, std::ostream&) override {}
    void end(const ReportTotal&, std::ostream& out, std::string&) override
    {
        out << icsLine("END:VCALENDAR");
    }

private:
    std::string dtstampLine_;
    std::vector<std::string> summaries_; // each job's SUMMARY line, folded
    std::vector<std::string> places_;    // each log's own path, for a header without one
};

} // namespace

std::unique_ptr<ReportWriter> makeIcsReport(const ReportSetup& setup)
{
    return std::make_unique<IcsReport>(setup);
}

} // namespace tavrino::cli
