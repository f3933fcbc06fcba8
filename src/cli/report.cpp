// tavrino-cli report: the time of jobs by session, day, week, month or job.

#include "commands.h"
#include "copynotes.h"
#include "datewords.h"
#include "formats.h"
#include "joblog/logfile.h"
#include "paths.h"
#include "reportwriter.h"
#include "startorder.h"
#include "texttable.h"
#include "walk.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <type_traits>

namespace tavrino::cli {

namespace {

enum class Format { Text, Csv, Json, Ics, Html, Ods };

std::optional<Grouping> groupingNamed(const std::string& name)
{
    static const std::map<std::string, Grouping> names{{"session", Grouping::Session},
                                                       {"day", Grouping::Day},
                                                       {"week", Grouping::Week},
                                                       {"month", Grouping::Month},
                                                       {"job", Grouping::Job}};
    const auto found = names.find(name);
    return found == names.end() ? std::nullopt : std::optional<Grouping>(found->second);
}

std::optional<Format> formatNamed(const std::string& name)
{
    static const std::map<std::string, Format> names{{"text", Format::Text}, {"csv", Format::Csv},
                                                     {"json", Format::Json}, {"ics", Format::Ics},
                                                     {"html", Format::Html}, {"ods", Format::Ods}};
    const auto found = names.find(name);
    return found == names.end() ? std::nullopt : std::optional<Format>(found->second);
}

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

std::string utcStamp(std::int64_t seconds)
{
    std::string text;
    appendUtcStamp(text, seconds);
    return text;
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

struct Tally {
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
};

class Report : public Command {
public:
    std::string name() const override { return "report"; }
    std::string summary() const override
    {
        return "the time worked by session, day, week, month or job";
    }
    std::string usage() const override
    {
        return "Usage: tavrino-cli report [--by session|day|week|month|job] [--from YYYY-MM-DD]\n"
               "         [--to YYYY-MM-DD] [--format text|csv|json|ics|html|ods] PATH...\n"
               "The time worked on the jobs whose logs the PATHs name; a folder stands for\n"
               "every *.job file in it and below. A session belongs to the day, ISO week or\n"
               "month in which it started, in local time; --from and --to are whole days,\n"
               "both included. The default is --by day --format text.\n"
               "A conflict copy of a log (by a syncing tool's name for it, or the same header\n"
               "and first session) is the same job: each session is counted once.\n";
    }
    std::set<std::string> valueOptions() const override { return {"by", "from", "to", "format"}; }
    int execute(const Arguments& arguments, Streams& streams) override;

private:
    void emitSession(const WalkedSession& session);
    void startJob(const std::string& job);
    // The record of a session in iCalendar, CSV or JSON: only the job's texts and the options
    // go into it, so that it can be made on the threads that read the log.
    void formatSession(const WalkedSession& session, std::string& line) const;
    Tally& rowFor(std::int64_t period);
    void startOutput();
    void finishOutput();
    std::int64_t periodOf(std::int64_t day) const;
    std::string periodText(std::int64_t period) const;
    void writeSessions();

    Streams* streams_ = nullptr;
    Grouping grouping_ = Grouping::Day;
    Format format_ = Format::Text;
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
    std::vector<std::string> jobs_;
    std::vector<std::string> shown_; // each job as the text report names it
    // The records of sessions, written in the order of their starts once all are read; a row
    // of the text table as its cells, each ended by a NUL.
    StartOrdered sessions_;
    TextTable sessionTable_{{true, false, false, true, true, false}, {1, 0, 0, 8, 8, 0}};
    std::vector<std::string> cells_;
    bool outputFailed_ = false;
    // By the period's first day and the job; the row of the session before is kept at hand.
    std::map<std::pair<std::int64_t, std::size_t>, Tally> rows_;
    std::pair<std::int64_t, std::size_t> lastKey_{};
    Tally* lastRow_ = nullptr;
    std::optional<std::int64_t> firstDay_;
    std::optional<std::int64_t> lastDay_;
    Tally total_;
    bool firstRecord_ = true;
    std::string line_; // one record's output, written at once
    std::string jobCsv_;
    std::string jobJson_;
    std::string jobName_;
    std::string jobSummary_;
    std::string dtstampLine_;
    std::string jobPlace_; // the log's own path, for a header without one
    std::string stampNow_;
    WallClock clock_ = systemClock();
    std::unique_ptr<ReportWriter> writer_; // the formats written as a whole document
    std::string writeFailure_;
};

std::int64_t Report::periodOf(std::int64_t day) const
{
    switch (grouping_) {
    case Grouping::Week:
        return day - ((day % 7) + 7 + 3) % 7; // its Monday; 1970-01-01 was a Thursday
    case Grouping::Month: {
        const joblog::CivilTime date = civilFromSeconds(day * 86400);
        return joblog::daysFromCivil(date.year, date.month, 1);
    }
    case Grouping::Job:
        return 0;
    default:
        return day;
    }
}

std::string Report::periodText(std::int64_t period) const
{
    switch (grouping_) {
    case Grouping::Week:
        return isoWeek(period);
    case Grouping::Month:
        return isoMonth(period);
    default:
        return isoDate(period);
    }
}

Tally& Report::rowFor(std::int64_t period)
{
    const std::pair<std::int64_t, std::size_t> key{period, jobs_.size() - 1};
    if (lastRow_ == nullptr || key != lastKey_) {
        lastRow_ = &rows_[key];
        lastKey_ = key;
    }
    return *lastRow_;
}

void Report::startOutput()
{
    std::ostream& out = streams_->out;
    if (format_ == Format::Ics) {
        out << icsLine("BEGIN:VCALENDAR") << icsLine("VERSION:2.0")
            << icsLine("PRODID:-//Tavrino//tavrino-cli//EN") << icsLine("CALSCALE:GREGORIAN");
    } else if (format_ == Format::Json) {
        out << '[';
    } else if (format_ == Format::Csv) {
        // The local date and times and the decimal hours after the first columns, in the
        // forms spreadsheets take for dates, times and numbers.
        if (grouping_ == Grouping::Session)
            out << "job,start,stop,paused_seconds,worked_minutes,date,start_time,stop_time,"
                   "worked_hours";
        else
            out << "period,job,sessions,worked_minutes"
                << (grouping_ == Grouping::Week || grouping_ == Grouping::Month ? ",date" : "");
        out << "\r\n";
    }
}

void Report::emitSession(const WalkedSession& session)
{
    const joblog::SessionBlock& block = session.block;
    if (!session.timed) {
        // Without its stamps a session has no day; it still counts for the job as a whole
        // when the report covers every day.
        if (grouping_ == Grouping::Job && !from_ && !to_) {
            Tally& row = rowFor(0);
            ++row.sessions;
            row.minutes += block.workedMinutes();
            ++total_.sessions;
            total_.minutes += block.workedMinutes();
        }
        return;
    }
    const TimedSession& timed = *session.timed;
    const std::int64_t day =
        joblog::daysFromCivil(block.start->year, block.start->month, block.start->day);
    if ((from_ && day < *from_) || (to_ && day > *to_))
        return;
    ++total_.sessions;
    total_.minutes += block.workedMinutes();
    if (!firstDay_ || day < *firstDay_)
        firstDay_ = day;
    if (!lastDay_ || day > *lastDay_)
        lastDay_ = day;

    if (grouping_ != Grouping::Session && format_ != Format::Ics) {
        Tally& row = rowFor(periodOf(day));
        ++row.sessions;
        row.minutes += block.workedMinutes();
        return;
    }
    if (writer_) {
        static_assert(std::is_trivially_copyable_v<SessionRow>);
        const SessionRow row{jobs_.size() - 1, *block.start, *block.stop, block.paused->count(),
                             block.workedMinutes()};
        sessions_.add(timed.startUtc,
                      std::string_view(reinterpret_cast<const char*>(&row), sizeof row));
        return;
    }
    line_.clear();
    switch (format_) {
    case Format::Ics:
    case Format::Csv:
    case Format::Json:
        if (session.prepared) {
            sessions_.add(timed.startUtc, *session.prepared);
            return;
        }
        formatSession(session, line_);
        break;
    default:
        cells_ = {{},
                  isoLocalTime(*block.start, timed.startOffset),
                  isoLocalTime(*block.stop, timed.stopOffset),
                  hoursMinutesSeconds(block.paused->count()),
                  hoursColonMinutes(block.workedMinutes()),
                  shown_[jobs_.size() - 1]};
        sessionTable_.widen(cells_);
        for (const std::string& cell : cells_)
            line_.append(cell).append(1, '\0');
        break;
    }
    sessions_.add(timed.startUtc, line_);
}

void Report::startJob(const std::string& job)
{
    jobCsv_ = csvField(job);
    jobJson_ = jsonString(job);
    jobName_ = jobName(job);
    jobSummary_ = icsLine("SUMMARY:" + icsText(jobName_));
    // A log whose header names no path is known by where it is.
    std::error_code error;
    jobPlace_ = std::filesystem::weakly_canonical(job, error).string();
    if (jobPlace_.empty())
        jobPlace_ = job;
}

void Report::formatSession(const WalkedSession& session, std::string& line) const
{
    const joblog::SessionBlock& block = session.block;
    if (!session.timed)
        return;
    const std::int64_t day =
        joblog::daysFromCivil(block.start->year, block.start->month, block.start->day);
    if ((from_ && day < *from_) || (to_ && day > *to_))
        return; // not written
    const TimedSession& timed = *session.timed;
    if (format_ == Format::Ics) {
        // The lines that cannot reach 75 octets go as they are; the others are folded.
        line.append("BEGIN:VEVENT\r\nUID:");
        appendEventUid(line, session.headerPath.empty() ? jobPlace_ : session.headerPath, block);
        line.append("\r\n");
        line.append(dtstampLine_).append("DTSTART:");
        appendUtcStamp(line, timed.startUtc);
        line.append("\r\nDTEND:");
        appendUtcStamp(line, timed.stopUtc);
        line.append("\r\n").append(jobSummary_);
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
        return;
    }
    const auto appendStart = [&] {
        appendIsoLocalTime(line, *block.start, timed.startOffset);
    };
    const auto appendStop = [&] {
        appendIsoLocalTime(line, *block.stop, timed.stopOffset);
    };
    switch (format_) {
    case Format::Csv:
        line.append(jobCsv_).append(1, ',');
        appendStart();
        line.push_back(',');
        appendStop();
        line.push_back(',');
        appendNumber(line, block.paused->count());
        line.push_back(',');
        appendNumber(line, block.workedMinutes());
        line.push_back(',');
        appendCsvDateAndTimes(line, *block.start, *block.stop, block.workedMinutes());
        line.append("\r\n");
        break;
    case Format::Json:
        line.append("{\"job\":").append(jobJson_);
        line.append(",\"start\":\"");
        appendStart();
        line.append("\",\"stop\":\"");
        appendStop();
        line.append("\",\"paused_seconds\":");
        appendNumber(line, block.paused->count());
        line.append(",\"worked_minutes\":");
        appendNumber(line, block.workedMinutes());
        line.push_back('}');
        break;
    default:
        break;
    }
}

// Sessions of several logs, and a log edited by hand, come in any order; they go out by their
// start, those of one start in the order they were read.
void Report::writeSessions()
{
    std::ostream& out = streams_->out;
    bool read = true;
    if (writer_) {
        read = sessions_.replay([&](std::string_view bytes) {
            SessionRow row;
            std::memcpy(&row, bytes.data(), std::min(bytes.size(), sizeof row));
            writer_->addSession(row);
        });
    } else if (format_ != Format::Text || grouping_ != Grouping::Session) {
        read = sessions_.replay([&](std::string_view text) {
            if (format_ == Format::Json)
                out << (firstRecord_ ? "\n" : ",\n");
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            firstRecord_ = false;
        });
    } else {
        const std::vector<std::string> heading{"#", "Start", "Stop", "Paused", "Worked", "Job"};
        const std::vector<std::string> total{"",
                                             "Total",
                                             "",
                                             "",
                                             hoursColonMinutes(total_.minutes),
                                             std::to_string(total_.sessions) +
                                                 (total_.sessions == 1 ? " session" : " sessions")};
        sessionTable_.widen(heading);
        sessionTable_.widen(total);
        sessionTable_.widen({std::to_string(total_.sessions)});
        out << sessionTable_.line(heading);
        std::int64_t number = 0;
        read = sessions_.replay([&](std::string_view text) {
            cells_.clear();
            for (std::size_t end; (end = text.find('\0')) != std::string_view::npos;
                 text.remove_prefix(end + 1))
                cells_.emplace_back(text.substr(0, end));
            cells_.front() = std::to_string(++number);
            out << sessionTable_.line(cells_);
        });
        out << sessionTable_.line(total);
    }
    if (!read) {
        complain(*streams_, "report: the sessions kept for their order could not be read back");
        outputFailed_ = true;
    }
}

void Report::finishOutput()
{
    std::ostream& out = streams_->out;
    writeSessions();
    if (format_ == Format::Ics) {
        out << icsLine("END:VCALENDAR");
        return;
    }
    std::string jobPeriod;
    if (grouping_ == Grouping::Job) {
        const auto first = from_ ? from_ : firstDay_;
        const auto last = to_ ? to_ : lastDay_;
        if (first && last)
            jobPeriod = isoDate(*first) + '/' + isoDate(*last);
    }
    if (writer_) {
        std::vector<PeriodRow> rows;
        rows.reserve(rows_.size());
        const std::int64_t jobFirstDay = from_ ? *from_ : firstDay_.value_or(0);
        for (const auto& [key, tally] : rows_)
            rows.push_back(PeriodRow{grouping_ == Grouping::Job ? jobFirstDay : key.first,
                                     grouping_ == Grouping::Job ? jobPeriod : periodText(key.first),
                                     key.second, tally.sessions, tally.minutes});
        writer_->finish(rows, ReportTotal{total_.sessions, total_.minutes}, out, writeFailure_);
        return;
    }
    if (grouping_ == Grouping::Session) {
        if (format_ == Format::Json)
            out << (firstRecord_ ? "]\n" : "\n]\n");
        return;
    }

    std::size_t periodWidth = 6;
    for (const auto& [key, tally] : rows_) {
        periodWidth =
            std::max(periodWidth,
                     grouping_ == Grouping::Job ? jobPeriod.size() : periodText(key.first).size());
    }
    TextTable table({false, true, true, false}, {periodWidth, 8, 8, 0});
    table.add({"Period", "Sessions", "Worked", "Job"});
    bool first = true;
    for (const auto& [key, tally] : rows_) {
        const std::string period = grouping_ == Grouping::Job ? jobPeriod : periodText(key.first);
        const std::string& job = jobs_[key.second];
        switch (format_) {
        case Format::Csv:
            out << csvField(period) << ',' << csvField(job) << ',' << tally.sessions << ','
                << tally.minutes;
            if (grouping_ == Grouping::Week || grouping_ == Grouping::Month)
                out << ',' << isoDate(key.first);
            out << "\r\n";
            break;
        case Format::Json:
            out << (first ? "\n" : ",\n") << "{\"period\":" << jsonString(period)
                << ",\"job\":" << jsonString(job) << ",\"sessions\":" << tally.sessions
                << ",\"worked_minutes\":" << tally.minutes << '}';
            break;
        default:
            table.add({period, std::to_string(tally.sessions), hoursColonMinutes(tally.minutes),
                       shown_[key.second]});
        }
        first = false;
    }
    if (format_ == Format::Json)
        out << (first ? "]\n" : "\n]\n");
    if (format_ == Format::Text) {
        table.add({"Total", std::to_string(total_.sessions), hoursColonMinutes(total_.minutes)});
        out << table.text();
    }
}

int Report::execute(const Arguments& arguments, Streams& streams)
{
    streams_ = &streams;
    const auto usageError = [&](const std::string& message) {
        complain(streams, "report: " + message + " (see tavrino-cli report --help)");
        return kExitUsage;
    };
    const auto value = [&](const std::string& key, const std::string& fallback) {
        const auto found = arguments.values.find(key);
        return found == arguments.values.end() ? fallback : found->second;
    };
    const auto grouping = groupingNamed(value("by", "day"));
    if (!grouping)
        return usageError("--by takes session, day, week, month or job, not '" + value("by", "") +
                          "'");
    const auto format = formatNamed(value("format", "text"));
    if (!format)
        return usageError("--format takes text, csv, json, ics, html or ods, not '" +
                          value("format", "") + "'");
    const std::int64_t today = localDayOf(clock_());
    for (const char* bound : {"from", "to"}) {
        if (!arguments.values.contains(bound))
            continue;
        const bool from = std::string_view(bound) == "from";
        const auto day =
            dayNamed(arguments.values.at(bound), from ? PeriodEnd::First : PeriodEnd::Last, today);
        if (!day)
            return usageError(std::string("--") + bound +
                              " takes a date YYYY-MM-DD, today, yesterday, a weekday's name, "
                              "this-week, last-week, this-month or last-month, not '" +
                              arguments.values.at(bound) + "'");
        (std::string_view(bound) == "from" ? from_ : to_) = day;
    }
    if (from_ && to_ && *from_ > *to_)
        return usageError("--from is after --to");
    if (arguments.positional.empty())
        return usageError("a job log or a folder of them is missing");
    grouping_ = *grouping;
    format_ = *format;
    {
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        stampNow_ = utcStamp(now.time_since_epoch().count());
        dtstampLine_ = "DTSTAMP:" + stampNow_ + "\r\n";
    }

    bool failed = false;
    const std::vector<std::string> logs = jobLogsIn(arguments.positional, streams, failed);
    const LocaleTexts locale = LocaleTexts::fromSystem();
    LocalZone zone;
    if (format_ == Format::Html)
        writer_ = makeHtmlReport(grouping_, locale, logs);
    else if (format_ == Format::Ods)
        writer_ = makeOdsReport(grouping_, logs);
    // The output begins with the first log that is read: where none is, as for a PATH that
    // names nothing, stdout stays empty rather than holding a table of nothing.
    bool started = false;
    const auto start = [&] {
        if (!started)
            startOutput();
        started = true;
    };
    // A conflict copy is the same job as its log: its sessions go to the log's rows, once.
    const std::vector<joblog::PlannedLog> plan = planAndSayCopies(logs, locale, streams);
    OnceCounter once(plan);
    // The text report's names of the jobs, a copy being its log's job.
    std::vector<std::string> jobPaths;
    for (const joblog::PlannedLog& planned : plan) {
        if (!planned.isCopy())
            jobPaths.push_back(planned.path);
    }
    shown_ = jobLabels(jobPaths);
    for (std::string& shown : shown_)
        shown = terminalText(shown);
    for (std::size_t index = 0; index < plan.size(); ++index) {
        const std::string& path = plan[index].path;
        const std::string& job = plan[plan[index].original].path;
        if (!plan[index].isCopy())
            jobs_.push_back(path);
        once.beginFile(index);
        bool notALog = false;
        bool titleOptional = false; // a log without its title that the window still picks
        WalkHandlers handlers;
        handlers.onFinding = [&](const Finding& finding) {
            if (finding.kind == Finding::Kind::Header && finding.line == 1 && !titleOptional)
                notALog = true;
            if (notALog || finding.kind == Finding::Kind::Header ||
                finding.kind == Finding::Kind::StrayLine)
                return;
            complainAt(streams, path, finding.line, finding.message);
            // Time the report cannot place: a session without its stamps is in no day, and a
            // broken block in no report at all.
            if (finding.kind == Finding::Kind::UnreadableStamp ||
                finding.kind == Finding::Kind::Malformed)
                failed = true;
        };
        handlers.onSession = [&](const WalkedSession& session) {
            if (notALog || !once.counts(session.block))
                return;
            start();
            emitSession(session);
        };
        // Only the records' texts read them, and the count of a log's sessions across its
        // copies, which tells sessions apart by them.
        const bool inCopies =
            plan[index].isCopy() || (index + 1 < plan.size() && plan[index + 1].isCopy());
        handlers.sessionTexts = inCopies || format_ == Format::Ics;
        if (!writer_ &&
            (format_ == Format::Ics || (grouping_ == Grouping::Session && format_ != Format::Text)))
            handlers.prepareSession = [this](const WalkedSession& session, std::string& line) {
                formatSession(session, line);
            };
        startJob(job); // a copy's sessions are its log's
        auto walked = walkLog(path, locale, zone, handlers, true);
        if (walked && !walked.value().looksLikeJobLog && !walked.value().lineFeedsAlone) {
            // Without its title it is still a log when the window's pick reads its total.
            if (joblog::readLog(path)) {
                titleOptional = true;
                walked = walkLog(path, locale, zone, handlers);
            }
        }
        if (!walked) {
            complainAt(streams, path, 0, walked.failure().message);
            failed = true;
        } else if (walked.value().lineFeedsAlone) {
            complainAt(streams, path, 0,
                       "its lines end in LF alone where a log's end in CR LF, so that the whole "
                       "log reads as one line, which the window cannot pick; not counted");
            failed = true;
        } else if (!titleOptional && (notALog || !walked.value().looksLikeJobLog)) {
            complainAt(streams, path, 0,
                       "not a job log (its first line is not a log's title, and the window "
                       "cannot pick it); not counted");
            failed = true;
        } else if (start(); !walked.value().lastTotal) {
            complainAt(streams, path, 0,
                       "the window cannot pick this log, as its last line holds no job total (" +
                           walked.value().lastTotal.failure().message +
                           "); its sessions are counted");
            failed = true;
        }
    }
    if (started || !failed) {
        start();
        finishOutput();
    }
    if (!writeFailure_.empty()) {
        complain(streams, "report: " + writeFailure_);
        failed = true;
    }
    return failed ? kExitFault : kExitOk;
}

} // namespace

std::unique_ptr<Command> makeReport()
{
    return std::make_unique<Report>();
}

} // namespace tavrino::cli
