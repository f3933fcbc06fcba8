// tavrino-cli report: the time of jobs by session, day, week, month or job.

#include "cli/report/formats.h"
#include "cli/report/reportwriter.h"
#include "commands.h"
#include "copynotes.h"
#include "datewords.h"
#include "joblog/calendar.h"
#include "joblog/logfile.h"
#include "paths.h"
#include "startorder.h"
#include "walk.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>

namespace tavrino::cli {

namespace {

using MakeWriter = std::unique_ptr<ReportWriter> (*)(const ReportSetup&);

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

// The output formats by their names, each a writer of its own.
MakeWriter formatNamed(const std::string& name)
{
    static const std::map<std::string, MakeWriter> names{
        {"text", makeTextReport}, {"csv", makeCsvReport},   {"json", makeJsonReport},
        {"ics", makeIcsReport},   {"html", makeHtmlReport}, {"ods", makeOdsReport}};
    const auto found = names.find(name);
    return found == names.end() ? nullptr : found->second;
}

// Sessions and their minutes, of a row or of the whole report.
using Tally = ReportTotal;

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
    // The day a session belongs to, when it is in the report.
    std::optional<std::int64_t> dayInReport(const WalkedSession& session) const;
    void emitSession(const WalkedSession& session, std::size_t job);
    Tally& rowFor(std::int64_t period, std::size_t job);
    void orderRows();
    std::int64_t periodOf(std::int64_t day) const;
    std::string periodText(std::int64_t period) const;
    void writeRows();

    Streams* streams_ = nullptr;
    Grouping grouping_ = Grouping::Day;
    std::optional<std::int64_t> from_;
    std::optional<std::int64_t> to_;
    std::unique_ptr<ReportWriter> writer_;
    // The writer's records of sessions, written in the order of their starts once all are read.
    StartOrdered sessions_;
    bool outputFailed_ = false;
    // The rows by the period's first day and the job, in the order their sessions came; put in
    // order, rows of one key joined, whenever the list has doubled, so that it stays near the
    // number of rows however the sessions come.
    struct Row {
        std::pair<std::int64_t, std::size_t> key;
        Tally tally;
    };
    std::deque<Row> rows_;        // grown without moving what it holds
    std::size_t orderedRows_ = 0; // how many rows the list held when last put in order
    std::optional<std::int64_t> firstDay_;
    std::optional<std::int64_t> lastDay_;
    Tally total_;
    std::string record_;
    WallClock clock_ = systemClock();
    std::string writeFailure_;
};

ReportSession reportSession(const WalkedSession& session, std::size_t job)
{
    const TimedSession& timed = *session.timed;
    return {job,
            session.block,
            timed.startUtc,
            timed.stopUtc,
            timed.startOffset,
            timed.stopOffset,
            session.headerPath};
}

std::int64_t Report::periodOf(std::int64_t day) const
{
    switch (grouping_) {
    case Grouping::Week:
        return day - joblog::daysSinceMonday(day); // its Monday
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

Tally& Report::rowFor(std::int64_t period, std::size_t job)
{
    const std::pair<std::int64_t, std::size_t> key{period, job};
    if (!rows_.empty() && rows_.back().key == key)
        return rows_.back().tally;
    constexpr std::size_t kFewestOrdered = 512;
    if (rows_.size() >= 2 * std::max(orderedRows_, kFewestOrdered))
        orderRows();
    return rows_.emplace_back(Row{key, Tally{}}).tally;
}

void Report::orderRows()
{
    std::sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    std::size_t kept = 0;
    for (const Row& row : rows_) {
        if (kept > 0 && rows_[kept - 1].key == row.key)
            rows_[kept - 1].tally += row.tally;
        else
            rows_[kept++] = row;
    }
    rows_.resize(kept);
    orderedRows_ = kept;
}

std::optional<std::int64_t> Report::dayInReport(const WalkedSession& session) const
{
    if (!session.timed)
        return std::nullopt;
    const joblog::SessionBlock& block = session.block;
    const std::int64_t day =
        joblog::daysFromCivil(block.start->year, block.start->month, block.start->day);
    if ((from_ && day < *from_) || (to_ && day > *to_))
        return std::nullopt;
    return day;
}

void Report::emitSession(const WalkedSession& session, std::size_t job)
{
    const joblog::SessionBlock& block = session.block;
    if (!session.timed) {
        // Without its stamps a session has no day; it still counts for the job as a whole
        // when the report covers every day.
        if (grouping_ == Grouping::Job && !from_ && !to_) {
            const Tally session{1, block.workedMinutes()};
            rowFor(0, job) += session;
            total_ += session;
        }
        return;
    }
    const auto day = dayInReport(session);
    if (!day)
        return;
    const Tally counted{1, block.workedMinutes()};
    total_ += counted;
    if (!firstDay_ || *day < *firstDay_)
        firstDay_ = day;
    if (!lastDay_ || *day > *lastDay_)
        lastDay_ = day;

    if (!writer_->rowsAreSessions()) {
        rowFor(periodOf(*day), job) += counted;
        return;
    }
    const ReportSession facts = reportSession(session, job);
    std::string_view record;
    if (session.prepared) {
        record = *session.prepared;
    } else {
        record_.clear();
        writer_->record(facts, record_);
        record = record_;
    }
    writer_->kept(facts, record);
    sessions_.add(session.timed->startUtc, record);
}

// Sessions of several logs, and a log edited by hand, come in any order; they go out by their
// start, those of one start in the order they were read.
void Report::writeRows()
{
    std::ostream& out = streams_->out;
    if (writer_->rowsAreSessions()) {
        if (!sessions_.replay([&](std::string_view record) { writer_->row(record, out); })) {
            complain(*streams_, "report: the sessions kept for their order could not be read back");
            outputFailed_ = true;
        }
        return;
    }
    std::string jobPeriod;
    if (grouping_ == Grouping::Job) {
        const auto first = from_ ? from_ : firstDay_;
        const auto last = to_ ? to_ : lastDay_;
        if (first && last)
            jobPeriod = isoDate(*first) + '/' + isoDate(*last);
    }
    const std::int64_t jobFirstDay = from_ ? *from_ : firstDay_.value_or(0);
    orderRows();
    const auto periodRow = [&](const Row& row) {
        const bool byJob = grouping_ == Grouping::Job;
        return PeriodRow{byJob ? jobFirstDay : row.key.first,
                         byJob ? jobPeriod : periodText(row.key.first), row.key.second,
                         row.tally.sessions, row.tally.minutes};
    };
    for (const Row& row : rows_)
        writer_->measure(periodRow(row));
    writer_->measure(total_);
    for (const Row& row : rows_)
        writer_->row(periodRow(row), out);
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
    const MakeWriter makeWriter = formatNamed(value("format", "text"));
    if (makeWriter == nullptr)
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

    bool failed = false;
    const std::vector<std::string> logs = jobLogsIn(arguments.positional, streams, failed);
    const LocaleTexts locale = LocaleTexts::fromSystem();
    LocalZone zone;
    // A conflict copy is the same job as its log: its sessions go to the log's rows, once.
    const std::vector<joblog::PlannedLog> plan = planAndSayCopies(logs, locale, streams);
    OnceCounter once(plan);
    ReportSetup setup;
    setup.grouping = grouping_;
    std::vector<std::size_t> jobOf; // of each log of the plan, its index in the jobs
    for (const joblog::PlannedLog& planned : plan) {
        if (!planned.isCopy())
            setup.jobs.push_back(planned.path);
        jobOf.push_back(planned.isCopy() ? jobOf[planned.original] : setup.jobs.size() - 1);
    }
    setup.monthNames = locale.monthNames;
    setup.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
                    .time_since_epoch()
                    .count();
    writer_ = makeWriter(setup);
    // The output begins with the first log that is read: where none is, as for a PATH that
    // names nothing, stdout stays empty rather than holding a table of nothing.
    bool started = false;
    const auto start = [&] {
        if (!started)
            writer_->begin(streams.out);
        started = true;
    };
    for (std::size_t index = 0; index < plan.size(); ++index) {
        const std::string& path = plan[index].path;
        const std::size_t job = jobOf[index]; // a copy's sessions are its log's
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
            emitSession(session, job);
        };
        if (writer_->rowsAreSessions())
            handlers.prepareSession = [this, job](const WalkedSession& session,
                                                  std::string& record) {
                if (dayInReport(session))
                    writer_->record(reportSession(session, job), record);
            };
        // Only the records' texts read them, where they are not made as the log is read, and
        // the count of a log's sessions across its copies, which tells sessions apart by them.
        const bool inCopies =
            plan[index].isCopy() || (index + 1 < plan.size() && plan[index + 1].isCopy());
        handlers.sessionTexts = inCopies || (writer_->readsTexts() && !handlers.prepareSession);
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
        writeRows();
        writer_->end(total_, streams.out, writeFailure_);
    }
    if (outputFailed_)
        failed = true;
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
