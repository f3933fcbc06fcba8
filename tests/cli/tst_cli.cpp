// tavrino-cli's commands run in-process: the rows of its reports across midnight, ISO weeks
// and the changes to and from summer time, each output format read back, the check's findings
// with their lines, and the refusals of add with the log left as it was.

#include "cli/report/reportwriter.h"
#include "cli/walk.h"
#include "clirun.h"
#include "faultfs.h"
#include "joblog/logfile.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrino;
using namespace tavrino::test;

using Files = QMap<QString, QByteArray>;
using Row = QStringList;
using Rows = QList<QStringList>;
// Files is an alias because the macro takes its argument as one word: the comma in QMap<QString,
// QByteArray> would split it in two. As metatypes, Files and Rows can be columns of the data
// tables, which Qt Test keeps as variants and QFETCH takes out by type.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(Rows)

namespace {

// RFC 4180: fields separated by commas, records by CR LF, quoted fields with doubled quotes.
Rows readCsv(const QByteArray& bytes, bool* wellFormed)
{
    // A field's text gathers in `field`, a record's fields in `row`; each moves up a level at a
    // comma or a CR LF. Bytes are gathered first and decoded from UTF-8 only when the field is
    // whole, so a character of several bytes is not cut.
    Rows rows;
    QStringList row;
    QByteArray field;
    bool quoted = false;
    *wellFormed = true;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            // Inside quotes a pair of quotes stands for one, and the index steps over the second
            // so that it is not taken for the closing quote. `"a""b"` gives a"b. This test has to
            // come before the one for a single quote, which would end the field at the first of
            // the pair.
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                // The closing quote only leaves the quoted state; the field itself is ended by the
                // comma or CR LF that follows. Until this point commas and line ends went into the
                // field as plain text.
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.isEmpty()) {
            // A quote opens a quoted field only while the field is still empty. One that comes
            // after text, as in ab"c, falls through to the branch that marks the output as not
            // well formed.
            quoted = true;
        } else if (c == ',') {
            row << QString::fromUtf8(field);
            field.clear();
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            // Only CR and LF together end a record. A CR or an LF alone outside quotes is marked
            // as a fault further down, so a report that ended its lines in LF alone would not pass
            // for CSV.
            row << QString::fromUtf8(field);
            rows << row;
            row.clear();
            field.clear();
            ++i;
        } else if (c == '\r' || c == '\n' || c == '"') {
            *wellFormed = false;
        } else {
            field += c;
        }
    }
    // After the CR LF of the last record both `row` and `field` are empty. Anything left here
    // means that the output stopped inside quotes or without its last line end, and that
    // unfinished record is not among the rows returned. Empty input gives no rows and counts as
    // well formed.
    if (quoted || !field.isEmpty() || !row.isEmpty())
        *wellFormed = false;
    return rows;
}

// A stamp as the window writes one, in English: "October 27, 2024 -- 02:10:00 AM".
QByteArray stampText(const QDateTime& time)
{
    // The month names are spelled out here rather than asked of the locale, so that the stamps are
    // the same under whatever locale a test has set. The time must be valid: month() runs from 1
    // to 12 and indexes the table less one, while an invalid date's month is 0.
    static const char* const months[] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
    const QTime t = time.time();
    // The 12-hour clock has no hour 0: midnight, 0, is written 12 AM and noon, 12, is written 12
    // PM, while 13 becomes 01 PM. The AM or PM is chosen from the 24-hour value, not from this
    // one.
    const int hour12 = t.hour() % 12 == 0 ? 12 : t.hour() % 12;
    return QByteArray(months[time.date().month() - 1]) + ' ' +
           QByteArray::number(time.date().day()) + ", " + QByteArray::number(time.date().year()) +
           " -- " + QByteArray::number(hour12).rightJustified(2, '0') + ':' +
           QByteArray::number(t.minute()).rightJustified(2, '0') + ':' +
           QByteArray::number(t.second()).rightJustified(2, '0') + (t.hour() < 12 ? " AM" : " PM");
}

// The README's log: 3:05 on Monday March 4, 2024 with 00:20:14 paused, 4:58 the next day.
QByteArray harborLog(const QByteArray& path = "/jobs/a.job")
{
    return header(path) +
           block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM", "00:20:14", 3, 5,
                 3, 5) +
           block("March 5, 2024 -- 01:05:40 PM", "March 5, 2024 -- 06:04:10 PM", "00:00:00", 4, 58,
                 8, 3);
}

// Sessions on a Sunday and a Monday, and on the days where an ISO year differs from its
// calendar year.
QByteArray weeksLog()
{
    // The blocks are not in order of date: 2021 comes last, so a report has to sort its periods.
    // December 30, 2024 is a Monday in ISO week 2025-W01, and January 3, 2021 a Sunday in
    // 2020-W53. The last session ends on the Monday after, yet belongs to the week in which it
    // began. The totals run 1:00, 3:00, 3:30, 3:45.
    return header() +
           block("March 10, 2024 -- 10:00:00 AM", "March 10, 2024 -- 11:00:00 AM", "00:00:00", 1, 0,
                 1, 0) +
           block("March 11, 2024 -- 10:00:00 AM", "March 11, 2024 -- 12:00:00 PM", "00:00:00", 2, 0,
                 3, 0) +
           block("December 30, 2024 -- 10:00:00 AM", "December 30, 2024 -- 10:30:00 AM", "00:00:00",
                 0, 30, 3, 30) +
           block("January 3, 2021 -- 11:50:00 PM", "January 4, 2021 -- 12:05:00 AM", "00:00:00", 0,
                 15, 3, 45);
}

// Puts the reading plan back as it was.
class ReadingPlanGuard {
public:
    // The plan is one setting for the whole process, so a test that changed it would change how
    // later tests read. Done in a destructor, this also happens when a failed check returns from
    // the test early.
    ~ReadingPlanGuard() { cli::setReadingPlan(saved_); }

private:
    // The initialiser runs when the guard is made, so the guard has to be made before the first
    // call of setReadingPlan; a later one would save the changed plan and put that back.
    cli::ReadingPlan saved_ = cli::readingPlan();
};

// A temporary folder that is also the current one for as long as the object lives, so that tests
// can write and name logs by short relative paths such as a.job and expect the same short names in
// the output. The current folder belongs to the whole process, so two of these should not be alive
// at once.
class CliRoot : public QTemporaryDir {
public:
    CliRoot() { QDir::setCurrent(path()); }
    // This body runs before the destructor of QTemporaryDir removes the folder, so the process has
    // already left it and is not in a folder that no longer exists.
    ~CliRoot() { QDir::setCurrent(QDir::tempPath()); }
};

} // namespace

// The tests call the commands in-process through runCli, so the time zone, the locale, the current
// folder and the reading plan are state they share. Each test sets what it needs, works in a
// CliRoot of its own and compares exit status, stdout and stderr. A slot named like a test with
// _data after it fills the table of rows that the test is run over.
class TestCli : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each run of a test, once per data row and also after a skip or a
    // failure. It undoes the zone and the locale a row has set; tests that set none, such as
    // formatsReadBack with its +00:00 stamps, count on UTC.
    void cleanup() { useZoneAndLocale("UTC", "C.UTF-8"); }

    void reportRows_data();
    void reportRows();
    void formatsReadBack();
    void textTableIsAligned_data();
    void textTableIsAligned();
    void controlCharacters_data();
    void controlCharacters();
    void icsTextWithoutControls();
    void eventUidsFollowTheJob();
    void piecesReadAsOne_data();
    void piecesReadAsOne();
    void unknownZoneSaidOnce_data();
    void unknownZoneSaidOnce();
    void check_data();
    void check();
    void addRefusals_data();
    void addRefusals();
    void addCarriesTheTotal();
    void usage_data();
    void usage();
    void whichLogs_data();
    void whichLogs();
    void monthsOfAnyLocale_data();
    void monthsOfAnyLocale();
    void markupText_data();
    void markupText();
    void jobLabels();
    void documentsOfOddNames();
    void documentsWithoutTheirTemporaryFolder();
};

// Each row is a set of files, the arguments that follow `report --format csv`, and the whole table
// expected. A session counts in the period in which it starts. Reports by week and by month carry
// one more column, the date of the period's first day.
void TestCli::reportRows_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Rows>("rows");            // the CSV, header row first
    QTest::addColumn<QStringList>("warnings"); // each must stand in stderr; none: stderr empty
    QTest::addColumn<int>("status");

    // More rows than the report puts in order at once, their sessions out of order: days from
    // last to first, and two days by turns.
    const auto hourOn = [](const QDate& day, int before) { // the sessions before it
        // A session from 09:00 to 10:00 on the day given. As every session built this way lasts
        // one hour, the total after it is simply the number of sessions before it plus one, which
        // keeps the log free of findings.
        const QDateTime nine(day, QTime(9, 0), QTimeZone::utc());
        return block(stampText(nine), stampText(nine.addSecs(3600)), "00:00:00", 1, 0, before + 1,
                     0);
    };
    const QDate firstDay(2020, 1, 1);
    QByteArray backwards = header();
    Rows backwardsRows{{"period", "job", "sessions", "worked_minutes"}};
    // Both the log and the expected table are built in one pass, from opposite ends: at day 0 the
    // log gets 2024-02-08, which is 1499 days after the first, while the table gets 2020-01-01.
    // The totals still rise in the order of the blocks, not of the dates.
    for (int day = 0; day < 1500; ++day) {
        backwards += hourOn(firstDay.addDays(1499 - day), day);
        backwardsRows << QStringList{firstDay.addDays(day).toString(Qt::ISODate), "a.job", "1",
                                     "60"};
    }
    QTest::newRow("by day, days from last to first")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << Files{{"a.job", backwards}}
        << QStringList{"--by", "day", "a.job"} << backwardsRows << QStringList{} << 0;
    QByteArray byTurns = header();
    // Even sessions fall on January 1 plus 40 days, February 10, and odd ones on January 4, so
    // 1500 sessions of 60 minutes make 90000 on each day. A day's sessions all have the same
    // hours; the report counts them all the same and is expected to print no warning.
    for (int session = 0; session < 3000; ++session)
        byTurns += hourOn(firstDay.addDays(session % 2 == 0 ? 40 : 3), session);
    QTest::newRow("by day, two days by turns")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << Files{{"a.job", byTurns}}
        << QStringList{"--by", "day", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2020-01-04", "a.job", "1500", "90000"},
                {"2020-02-10", "a.job", "1500", "90000"}}
        << QStringList{} << 0;

    // The pause is already out of the worked minutes, which come to 185 and 298 as in the session
    // lines.
    const Files harbor{{"a.job", harborLog()}};
    QTest::newRow("by day, paused time") << QByteArray("UTC") << QByteArray("C.UTF-8") << harbor
                                         << QStringList{"--by", "day", "a.job"}
                                         << Rows{{"period", "job", "sessions", "worked_minutes"},
                                                 {"2024-03-04", "a.job", "1", "185"},
                                                 {"2024-03-05", "a.job", "1", "298"}}
                                         << QStringList{} << 0;
    // The pause of 00:20:14 is given in seconds, 20 * 60 + 14 = 1214. The hours are the worked
    // minutes over 60 to two places: 185 gives 3.08 and 298 gives 4.97. This row also passes the
    // grouping as one word with an equals sign, where other rows pass two.
    QTest::newRow("by session, paused time")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << harbor
        << QStringList{"--by=session", "a.job"}
        << Rows{{"job", "start", "stop", "paused_seconds", "worked_minutes", "date", "start_time",
                 "stop_time", "worked_hours"},
                {"a.job", "2024-03-04T09:12:05+00:00", "2024-03-04T12:37:51+00:00", "1214", "185",
                 "2024-03-04", "09:12:05", "12:37:51", "3.08"},
                {"a.job", "2024-03-05T13:05:40+00:00", "2024-03-05T18:04:10+00:00", "0", "298",
                 "2024-03-05", "13:05:40", "18:04:10", "4.97"}}
        << QStringList{} << 0;

    // 23:30 to 01:15 is 1:45, and all 105 minutes are expected on March 4: a session is not
    // divided at midnight.
    const Files midnight{
        {"a.job", header() + block("March 4, 2024 -- 11:30:00 PM", "March 5, 2024 -- 01:15:00 AM",
                                   "00:00:00", 1, 45, 1, 45)}};
    QTest::newRow("across midnight: the day it started")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << midnight << QStringList{"a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2024-03-04", "a.job", "1", "105"}}
        << QStringList{} << 0;

    const Files weeks{{"a.job", weeksLog()}};
    // Sunday March 10 closes week 10, which began on March 4, and Monday March 11 opens week 11.
    // The date column is the Monday of the week, so 2025-W01 has a date in 2024, and 2020-W53
    // holds a session of January 2021.
    QTest::newRow("ISO weeks: Sunday and Monday, year ends")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << weeks
        << QStringList{"--by", "week", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes", "date"},
                {"2020-W53", "a.job", "1", "15", "2020-12-28"},
                {"2024-W10", "a.job", "1", "60", "2024-03-04"},
                {"2024-W11", "a.job", "1", "120", "2024-03-11"},
                {"2025-W01", "a.job", "1", "30", "2024-12-30"}}
        << QStringList{} << 0;
    // Months go by the calendar year: the session that counts in 2020-W53 by week is in 2021-01
    // here. March adds up its two sessions, 60 + 120 = 180.
    QTest::newRow("by month") << QByteArray("UTC") << QByteArray("C.UTF-8") << weeks
                              << QStringList{"--by", "month", "a.job"}
                              << Rows{{"period", "job", "sessions", "worked_minutes", "date"},
                                      {"2021-01", "a.job", "1", "15", "2021-01-01"},
                                      {"2024-03", "a.job", "2", "180", "2024-03-01"},
                                      {"2024-12", "a.job", "1", "30", "2024-12-01"}}
                              << QStringList{} << 0;
    // With both limits given, the period is written as the limits asked for. The sessions of March
    // 10 and 11 lie on the two limits themselves and are both counted, 60 + 120 = 180.
    QTest::newRow("--from and --to: whole days, both included")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << weeks
        << QStringList{"--by", "job", "--from", "2024-03-10", "--to", "2024-03-11", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2024-03-10/2024-03-11", "a.job", "2", "180"}}
        << QStringList{} << 0;

    // Europe/Berlin: 02:00 CET becomes 03:00 CEST on 2024-03-31; 03:00 CEST becomes 02:00 CET
    // on 2024-10-27, so that 02:10 comes twice.
    const Files spring{
        {"a.job", header() + block("March 31, 2024 -- 01:30:00 AM", "March 31, 2024 -- 03:30:00 AM",
                                   "00:00:00", 1, 0, 1, 0)}};
    // The clock shows two hours between 01:30 and 03:30, but the hour from 02:00 to 03:00 did not
    // take place, so 60 minutes is right and no warning is due. The two stamps get different
    // offsets, +01:00 and +02:00.
    QTest::newRow("over the spring gap")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8") << spring
        << QStringList{"--by", "session", "a.job"}
        << Rows{{"job", "start", "stop", "paused_seconds", "worked_minutes", "date", "start_time",
                 "stop_time", "worked_hours"},
                {"a.job", "2024-03-31T01:30:00+01:00", "2024-03-31T03:30:00+02:00", "0", "60",
                 "2024-03-31", "01:30:00", "03:30:00", "1.00"}}
        << QStringList{} << 0;
    // 02:30 falls in the hour that the clock skipped. Half past two by winter time is 03:30 by
    // summer time, and from there to 04:00 is the half hour of the session line. The session is
    // counted with its day and the exit status stays 0; only the stamp is named.
    const Files inTheGap{
        {"a.job", header() + block("March 31, 2024 -- 02:30:00 AM", "March 31, 2024 -- 04:00:00 AM",
                                   "00:00:00", 0, 30, 0, 30)}};
    QTest::newRow("a stamp in the spring gap is named")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8") << inTheGap
        << QStringList{"--by", "day", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"}, {"2024-03-31", "a.job", "1", "30"}}
        << QStringList{"a.job:5: the start time 2024-03-31 02:30:00 does not exist"} << 0;
    // The two blocks have the same stamps and differ only in their session lines. Within one pass
    // of the hour 02:10 to 02:50 is 40 minutes; from the first pass into the second it is 100. The
    // 1:40 therefore puts the stop at +01:00, and the 0:40 leaves both stamps at +02:00.
    const Files autumn{
        {"a.job", header() +
                      block("October 27, 2024 -- 02:10:00 AM", "October 27, 2024 -- 02:50:00 AM",
                            "00:00:00", 1, 40, 1, 40) +
                      block("October 27, 2024 -- 02:10:00 AM", "October 27, 2024 -- 02:50:00 AM",
                            "00:00:00", 0, 40, 2, 20)}};
    QTest::newRow("the autumn hour: offsets that agree with the session line")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8") << autumn
        << QStringList{"--by", "session", "a.job"}
        << Rows{{"job", "start", "stop", "paused_seconds", "worked_minutes", "date", "start_time",
                 "stop_time", "worked_hours"},
                {"a.job", "2024-10-27T02:10:00+02:00", "2024-10-27T02:50:00+01:00", "0", "100",
                 "2024-10-27", "02:10:00", "02:50:00", "1.67"},
                {"a.job", "2024-10-27T02:10:00+02:00", "2024-10-27T02:50:00+02:00", "0", "40",
                 "2024-10-27", "02:10:00", "02:50:00", "0.67"}}
        << QStringList{} << 0;
    // A session wholly inside the repeated hour reads either way; the block before tells which.
    const auto repeated = [](const char* firstStop, int firstMinutes, const char* start,
                             const char* stop) {
        // The first session always starts at 01:30, before the repeated hour, so its length in
        // minutes fixes the pass in which it stopped. The second lasts 20 minutes, which fits
        // either pass. With 70 minutes the first session line reads 1:10 and the total after the
        // second is 90 minutes, 1:30.
        return Files{{"a.job", header() +
                                   block("October 27, 2024 -- 01:30:00 AM",
                                         QByteArray("October 27, 2024 -- ") + firstStop, "00:00:00",
                                         firstMinutes / 60, firstMinutes % 60, firstMinutes / 60,
                                         firstMinutes % 60) +
                                   block(QByteArray("October 27, 2024 -- ") + start,
                                         QByteArray("October 27, 2024 -- ") + stop, "00:00:00", 0,
                                         20, (firstMinutes + 20) / 60, (firstMinutes + 20) % 60)}};
    };
    const Row sessionHeader{"job",  "start",      "stop",      "paused_seconds", "worked_minutes",
                            "date", "start_time", "stop_time", "worked_hours"};
    // 70 minutes from 01:30 end at 02:40 in the first pass. A start at 02:10 in that same pass
    // would lie before this stop, so the second session has to be in the second pass, at +01:00.
    QTest::newRow("the repeated hour: after a session that ended in its first pass")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8")
        << repeated("02:40:00 AM", 70, "02:10:00 AM", "02:30:00 AM")
        << QStringList{"--by", "session", "a.job"}
        << Rows{sessionHeader,
                {"a.job", "2024-10-27T01:30:00+02:00", "2024-10-27T02:40:00+02:00", "0", "70",
                 "2024-10-27", "01:30:00", "02:40:00", "1.17"},
                {"a.job", "2024-10-27T02:10:00+01:00", "2024-10-27T02:30:00+01:00", "0", "20",
                 "2024-10-27", "02:10:00", "02:30:00", "0.33"}}
        << QStringList{} << 0;
    // 01:30 to 02:20 would be 50 minutes in the first pass, so the 110 minutes put the stop in the
    // second. What comes after it at 02:30 can then only be in the second pass as well.
    QTest::newRow("the repeated hour: after a session that ended in its second pass")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8")
        << repeated("02:20:00 AM", 110, "02:30:00 AM", "02:50:00 AM")
        << QStringList{"--by", "session", "a.job"}
        << Rows{sessionHeader,
                {"a.job", "2024-10-27T01:30:00+02:00", "2024-10-27T02:20:00+01:00", "0", "110",
                 "2024-10-27", "01:30:00", "02:20:00", "1.83"},
                {"a.job", "2024-10-27T02:30:00+01:00", "2024-10-27T02:50:00+01:00", "0", "20",
                 "2024-10-27", "02:30:00", "02:50:00", "0.33"}}
        << QStringList{} << 0;
    // The first session is over at 01:50, before the clock reaches 02:00 at all, so both readings
    // of the second fit the order and its length.
    QTest::newRow("the repeated hour: the order does not tell, the first pass is taken")
        << QByteArray("Europe/Berlin") << QByteArray("C.UTF-8")
        << repeated("01:50:00 AM", 20, "02:10:00 AM", "02:30:00 AM")
        << QStringList{"--by", "session", "a.job"}
        << Rows{sessionHeader,
                {"a.job", "2024-10-27T01:30:00+02:00", "2024-10-27T01:50:00+02:00", "0", "20",
                 "2024-10-27", "01:30:00", "01:50:00", "0.33"},
                {"a.job", "2024-10-27T02:10:00+02:00", "2024-10-27T02:30:00+02:00", "0", "20",
                 "2024-10-27", "02:10:00", "02:30:00", "0.33"}}
        << QStringList{} << 0;

    // The report looks only at the .job files in a folder. notes.txt is passed over in silence,
    // while zz.job has the right ending but other content, so it is named and the exit status is
    // 1, though both logs are still counted. Rows go by period first and by job within it.
    const Files tree{
        {"jobs/a.job", harborLog()},
        {"jobs/sub/b.job",
         header("/jobs/b.job") + block("March 4, 2024 -- 02:00:00 PM",
                                       "March 4, 2024 -- 03:00:00 PM", "00:00:00", 1, 0, 1, 0)},
        {"jobs/notes.txt", "not looked at\r\n"},
        {"jobs/zz.job", "[Unit]\nDescription=another program's job\n"}};
    QTest::newRow("two jobs in a folder tree, another program's .job named")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << tree << QStringList{"jobs"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2024-03-04", "jobs/a.job", "1", "185"},
                {"2024-03-04", "jobs/sub/b.job", "1", "60"},
                {"2024-03-05", "jobs/a.job", "1", "298"}}
        << QStringList{"jobs/zz.job: not a job log"} << 1;

    // The misspelt month leaves the first session without a day, while its session line and the
    // running totals can still be read. How much is lost depends on the grouping, which the two
    // rows below show.
    const Files garbled{
        {"a.job", header() +
                      block("Marhc 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM",
                            "00:20:14", 3, 5, 3, 5) +
                      block("March 5, 2024 -- 01:05:40 PM", "March 5, 2024 -- 06:04:10 PM",
                            "00:00:00", 4, 58, 8, 3)}};
    QTest::newRow("a garbled stamp: out of the days")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << garbled
        << QStringList{"--by", "day", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2024-03-05", "a.job", "1", "298"}}
        << QStringList{"a.job:5: the start time cannot be read"} << 1;
    // By job the minutes come from the log's total, 8:03 or 483, and both sessions are counted.
    // The period can only use the start that was read, so it begins and ends on March 5. The exit
    // status is still 1.
    QTest::newRow("a garbled stamp: still in the job")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << garbled
        << QStringList{"--by", "job", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes"},
                {"2024-03-05/2024-03-05", "a.job", "2", "483"}}
        << QStringList{"a.job:5: the start time cannot be read"} << 1;

    // The last total says 9:03 where the sessions make 8:03. By month the report adds up the
    // sessions, 185 + 298 = 483, so the wrong total changes no number and costs only a warning,
    // with exit status 0.
    const Files wrongTotal{
        {"a.job", header() +
                      block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM",
                            "00:20:14", 3, 5, 3, 5) +
                      block("March 5, 2024 -- 01:05:40 PM", "March 5, 2024 -- 06:04:10 PM",
                            "00:00:00", 4, 58, 9, 3)}};
    QTest::newRow("a wrong total is warned of, the report stands")
        << QByteArray("UTC") << QByteArray("C.UTF-8") << wrongTotal
        << QStringList{"--by", "month", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes", "date"},
                {"2024-03", "a.job", "2", "483", "2024-03-01"}}
        << QStringList{"a.job:15: the total is 9 hours 3 minutes"} << 0;

    // The locale's month names and the English ones, in one log.
    const Files german{
        {"a.job", header() +
                      block("März 4, 2024 -- 09:12:05 AM", "März 4, 2024 -- 12:37:51 PM",
                            "00:20:14", 3, 5, 3, 5) +
                      block("May 2, 2024 -- 10:00:00 AM", "Mai 2, 2024 -- 11:00:00 AM", "00:00:00",
                            1, 0, 4, 5) +
                      block("Dezember 31, 2024 -- 11:00:00 PM", "Januar 1, 2025 -- 12:30:00 AM",
                            "00:00:00", 1, 30, 5, 35)}};
    // The middle block starts in "May" and stops in "Mai", so both kinds of names have to be
    // accepted even within one block. The last session runs from Dezember 31 into Januar and
    // counts with its 90 minutes in the month it started.
    QTest::newRow("German month names under de_DE.UTF-8")
        << QByteArray("UTC") << QByteArray("de_DE.UTF-8") << german
        << QStringList{"--by", "month", "a.job"}
        << Rows{{"period", "job", "sessions", "worked_minutes", "date"},
                {"2024-03", "a.job", "1", "185", "2024-03-01"},
                {"2024-05", "a.job", "1", "60", "2024-05-01"},
                {"2024-12", "a.job", "1", "90", "2024-12-01"}}
        << QStringList{} << 0;
}

// The zone and locale are set first, as the commands read them from the process. The rows are
// compared before the flag for well-formed CSV, so that a failure shows the difference between the
// tables and not merely that something was wrong with the form.
void TestCli::reportRows()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, locale);
    QFETCH(Files, files);
    QFETCH(QStringList, arguments);
    QFETCH(Rows, rows);
    QFETCH(QStringList, warnings);
    QFETCH(int, status);
    if (!useZoneAndLocale(zone, locale))
        QSKIP(QByteArray("the locale " + locale + " is missing (tst_cli_de makes it)").constData());
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));

    const CliRun run = runCli(QStringList{"report", "--format", "csv"} + arguments);
    QCOMPARE(run.status, status);
    bool wellFormed = false;
    QCOMPARE(readCsv(run.out, &wellFormed), rows);
    QVERIFY(wellFormed);
    // A row without warnings demands silence on stderr. A row with warnings only asks that each
    // one is there, so other text beside them would not fail it.
    if (warnings.isEmpty())
        QCOMPARE(run.err, QByteArray());
    for (const QString& warning : warnings)
        QVERIFY2(run.err.contains(warning.toUtf8()), run.err.constData());
}

// Each format read back by its own rules, with a job whose name needs quoting and escaping.
void TestCli::formatsReadBack()
{
    // The odd name has something for each format to deal with: a comma and quotes for CSV, quotes
    // again for JSON, a comma and a semicolon for iCalendar. Its length takes the calendar's
    // summary line over the fold, and its umlauts are two bytes each, which a fold must not part.
    CliRoot root;
    const QString oddName = QStringLiteral("Smith, \"Bauer\"; Überlänge eines sehr langen "
                                           "Auftragsnamens für die Faltung.job");
    QVERIFY(writeFiles(root.path(), {{oddName, harborLog()}}));

    // CSV: the name comes back whole from its quoted field.
    const CliRun csv = runCli({"report", "--by", "session", "--format", "csv", oddName});
    QCOMPARE(csv.status, 0);
    bool wellFormed = false;
    const Rows rows = readCsv(csv.out, &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].value(0), oddName);

    // JSON: one array of objects with the CSV's keys, numbers as numbers.
    const CliRun json = runCli({"report", "--by", "session", "--format", "json", oddName});
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());
    const QJsonArray sessions = document.array();
    QCOMPARE(sessions.size(), 2);
    const QJsonObject first = sessions[0].toObject();
    // keys() gives the names in alphabetical order, whatever their order in the output. Only these
    // are expected: the CSV's date, start_time, stop_time and worked_hours, which repeat the
    // others in another form, have no place in the JSON.
    QCOMPARE(first.keys(),
             (QStringList{"job", "paused_seconds", "start", "stop", "worked_minutes"}));
    QCOMPARE(first["job"].toString(), oddName);
    // Qt calls every JSON number a double, so this tells a number from a string. Without it a
    // quoted "1214" would show up only as a wrong value, because toInt() gives 0 for a string.
    QVERIFY(first["paused_seconds"].isDouble());
    QCOMPARE(first["paused_seconds"].toInt(), 1214);
    QCOMPARE(first["start"].toString(), QStringLiteral("2024-03-04T09:12:05+00:00"));
    // Without --by the report goes by day, so the second object is March 5 with its 298 minutes.
    // fromJson sets `error` anew on each call, which is why one variable serves them all.
    const QJsonDocument byDay =
        QJsonDocument::fromJson(runCli({"report", "--format", "json", oddName}).out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(byDay.array()[1].toObject()["worked_minutes"].toInt(), 298);
    QVERIFY(byDay.array()[1].toObject()["sessions"].isDouble());
    // No session lies after 2030-01-01. The output must still be a JSON text, an array with
    // nothing in it, because a program that reads it could not parse empty output.
    const QJsonDocument empty = QJsonDocument::fromJson(
        runCli({"report", "--format", "json", "--from", "2030-01-01", oddName}).out, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(empty.isArray() && empty.array().isEmpty());

    // iCalendar: CR LF after every line, none longer than 75 octets, folds that unfold to
    // whole UTF-8 text, one VEVENT per session in UTC, the same UID in every run.
    const CliRun ics = runCli({"report", "--format", "ics", "--by", "month", oddName});
    // The calendar is asked for by month and still has one event for each session, as the count of
    // VEVENT below shows: the grouping does not matter to this format.
    QCOMPARE(ics.status, 0);
    QVERIFY(ics.out.endsWith("END:VCALENDAR\r\n"));
    // Once each CR LF is taken out, an LF that remains must have stood alone. The copy is needed
    // because replace() changes the array it is called on.
    QVERIFY(!QByteArray(ics.out).replace("\r\n", "").contains('\n'));
    const QList<QByteArray> physical = ics.out.split('\n');
    // Splitting at LF leaves the CR at the end of each line, which is what the checks look for,
    // and an empty piece after the last line end, which is skipped. The limit of 75 octets does
    // not include the line break, hence the size less one.
    for (const QByteArray& line : physical) {
        if (line.isEmpty())
            continue;
        QVERIFY2(line.endsWith('\r'), line.constData());
        QVERIFY2(line.size() - 1 <= 75, line.constData());
        // fromUtf8 puts U+FFFD in place of a broken sequence, so a line survives the way there and
        // back only when its characters are whole. A fold between the two bytes of an umlaut would
        // change both the line it ends and the line it begins.
        QVERIFY2(QString::fromUtf8(line).toUtf8() == line, line.constData()); // no cut sequence
    }
    QByteArray unfolded = ics.out;
    // A fold is a CR LF followed by one space; with all three removed the long lines are whole
    // again. The lines taken from this text still end in CR, which is why the expected ones below
    // do too.
    unfolded.replace("\r\n ", "");
    const QList<QByteArray> lines = unfolded.split('\n');
    QCOMPARE(lines.count("BEGIN:VEVENT\r"), 2);
    QCOMPARE(lines.count("END:VEVENT\r"), 2);
    QVERIFY(lines.contains("DTSTART:20240304T091205Z\r"));
    QVERIFY(lines.contains("DTEND:20240304T123751Z\r"));
    // The event's title is the file name without its last four characters, ".job". Commas and
    // semicolons get a backslash in iCalendar text, but double quotes stay as they are.
    QVERIFY(lines.contains(
        "SUMMARY:" + oddName.chopped(4).toUtf8().replace(",", "\\,").replace(";", "\\;") + "\r"));
    QStringList uids;
    for (const QByteArray& line : lines) {
        if (line.startsWith("UID:"))
            uids << QString::fromUtf8(line);
    }
    // Sixteen hex digits, leading zeros kept: importers match events again by it.
    for (const QString& uid : uids)
        QVERIFY2(QRegularExpression(QStringLiteral("^UID:[0-9a-f]{16}@tavrino\r$"))
                     .match(uid)
                     .hasMatch(),
                 qPrintable(uid));
    QCOMPARE(uids.size(), 2);
    QVERIFY(uids[0] != uids[1]);
    // This run leaves out --by month, so it shows that the identifiers change neither from run to
    // run nor with the grouping. It has to be unfolded as well before a UID can be looked for.
    QByteArray again = runCli({"report", "--format", "ics", oddName}).out;
    again.replace("\r\n ", "");
    for (const QString& uid : uids)
        QVERIFY(again.contains(uid.toUtf8()));
    // DTSTAMP is the time of the run, so only its form can be checked: eight digits, T, six digits
    // and the Z for UTC.
    for (const QByteArray& line : lines) {
        if (line.startsWith("DTSTAMP:"))
            QVERIFY(QRegularExpression(QStringLiteral("^DTSTAMP:\\d{8}T\\d{6}Z\r$"))
                        .match(QString::fromUtf8(line))
                        .hasMatch());
    }
}

// Each row gives the logs, the number of table rows they make and the last line with its padding
// reduced to single spaces. In the first, harborLog has two days and weeksLog four, so six rows,
// and 8:03 + 3:45 = 11:48.
void TestCli::textTableIsAligned_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<int>("rows"); // one per day and job
    QTest::addColumn<QByteArray>("total");
    QTest::newRow("two jobs") << Files{{"a.job", harborLog()}, {"longer name.job", weeksLog()}} << 6
                              << QByteArray("Total 6 11:48");
    // A total wider than every row: the rows' columns are made as wide as it.
    const QDateTime start(QDate(2000, 1, 1), QTime(9, 0), QTimeZone::utc());
    // 2500 days of 24 hours are 60000 hours; in UTC no change of clock disturbs this. The two rows
    // show 60000:00 each, and their sum of 120000:00 is one character wider, so widths taken from
    // the rows alone would put the last line out of line.
    const QDateTime middle = start.addDays(2500);
    const QDateTime end = middle.addDays(2500);
    const QByteArray years =
        header() + block(stampText(start), stampText(middle), "00:00:00", 60000, 0, 60000, 0) +
        block(stampText(middle), stampText(end), "00:00:00", 60000, 0, 120000, 0);
    QTest::newRow("a total wider than its rows")
        << Files{{"a.job", years}} << 2 << QByteArray("Total 2 120000:00");
}

// The columns are checked by position rather than by fixed text: the heading says where the hours
// must end, and each line after it, the total included, is held against that place.
void TestCli::textTableIsAligned()
{
    QFETCH(Files, files);
    QFETCH(int, rows);
    QFETCH(QByteArray, total);
    useZoneAndLocale("UTC", "C.UTF-8");
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));
    const CliRun run = runCli(QStringList{"report"} + files.keys());
    QCOMPARE(run.status, 0);
    // trimmed() takes off the last line end, so that the split does not give an empty line more
    // than the count below allows.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1 + rows + 1); // the heading, the rows, the total
    QVERIFY(lines.first().startsWith("Period"));
    QVERIFY(lines.last().startsWith("Total"));
    // simplified() turns each run of spaces into one, so the numbers are compared here without
    // regard to the padding, which the loop below looks at.
    QVERIFY2(lines.last().simplified() == total, lines.last().constData());
    // Every row's hours end where the heading's "Worked" ends.
    const qsizetype workedEnd = lines.first().indexOf("Worked") + 6;
    // Aligned to the right means that the last character of the hours stands in the column of the
    // heading's final letter, with a space or the end of the line after it. The length is tested
    // first, so a line that is too short fails without being read past its end.
    for (const QByteArray& line : lines.mid(1)) {
        QVERIFY2(line.size() >= workedEnd && line[workedEnd - 1] != ' ' &&
                     (line.size() == workedEnd || line[workedEnd] == ' '),
                 line.constData());
    }
}

// The control characters that a terminal acts on, in what the program prints: none but the
// line end, however the name or a line of a log holds them.
bool hasControls(const QByteArray& bytes)
{
    // The cast matters where char is signed: the bytes of an umlaut would be negative, hence below
    // 0x20, and count as controls. CR and tab do count, so text that may hold them has to be
    // prepared first. A C1 control in UTF-8 is made of bytes from 0x80 up and is not noticed here;
    // its row relies on the escape that must be shown.
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n') || byte == 0x7F;
    });
}

// Control characters reach the output by two ways, the name of the file and the text of a line
// that is quoted in a finding. The rows take both through report, check and add. The names used
// here must match the files that controlCharacters writes.
void TestCli::controlCharacters_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("shown"); // escapes that must stand in the output

    // fromLatin1 makes one character of each byte, so the name holds BEL, ESC and code 1 as they
    // are. ESC ]0; up to BEL sets a terminal's title and ESC [31m turns its text red, so a name
    // printed raw would act on the terminal instead of being read.
    const QString named = QString::fromLatin1("ring\x07\x1b]0;owned\x07 \x1b[31mred\x01.job");
    const QByteArrayList inName{"ring\\x07\\x1b]0;owned\\x07 \\x1b[31mred\\x01"};
    QTest::newRow("report by day") << QStringList{"report", named} << inName;
    QTest::newRow("report by session") << QStringList{"report", "--by", "session", named} << inName;
    QTest::newRow("report of a log with an unreadable block")
        << QStringList{"report", "--by", "session", "garbled.job"}
        << QByteArrayList{"garbled.job:5: the start time cannot be read: 'March \\x1b[2J4"};
    QTest::newRow("check of a sound log") << QStringList{"check", named} << inName;
    QTest::newRow("check of a garbled log")
        << QStringList{"check", "garbled.job"}
        << QByteArrayList{"garbled.job:5: the start time cannot be read: 'March \\x1b[2J4",
                          "garbled.job:16: a line outside any session block"};
    QTest::newRow("a C1 control in UTF-8") << QStringList{"check", QString::fromUtf8("c1\xc2\x9b"
                                                                                     "31m.job")}
                                           << QByteArrayList{"c1\\u009b31m"};
    // The session lies after both of those in the log, so nothing overlaps and the command gets as
    // far as naming the log on stdout.
    QTest::newRow("add") << QStringList{"add",     named,
                                        "--start", "2024-03-09 09:00",
                                        "--stop",  "2024-03-09 10:00"}
                         << inName;
}

// The same files are written for every row, so a row only has to pick its arguments. Each of them
// must print something on stdout: without that check, empty output would pass the search for
// control characters.
void TestCli::controlCharacters()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, shown);
    CliRoot root;
    QByteArray garbled = harborLog();
    // Only the first session starts on March 4, so one start line is changed. ESC [2J, which
    // clears a screen, lands inside the text that the finding quotes; the stray line added below
    // starts with ESC [1A, which moves the cursor up.
    garbled.replace("Start Time: March 4", "Start Time: March \x1b[2J4");
    garbled += "\x1b[1A\x07stray\r\n";
    QVERIFY(writeFiles(
        root.path(),
        {{QString::fromLatin1("ring\x07\x1b]0;owned\x07 \x1b[31mred\x01.job"), harborLog()},
         {QString::fromUtf8("c1\xc2\x9b"
                            "31m.job"),
          harborLog()},
         {"garbled.job", garbled}}));
    const CliRun run = runCli(arguments);
    QVERIFY2(!run.out.isEmpty(), run.err.constData());
    QVERIFY2(!hasControls(run.out), run.out.constData());
    QVERIFY2(!hasControls(run.err), run.err.constData());
    // Findings go to stderr in a report and to stdout in a check, so the escapes are looked for in
    // both together.
    const QByteArray both = run.out + run.err;
    for (const QByteArray& escaped : shown)
        QVERIFY2(both.contains(escaped), both.constData());
}

// RFC 5545 TEXT has no room for control characters: they are left out, and a CR, alone or
// before an LF, ends a line as an LF does.
void TestCli::icsTextWithoutControls()
{
    // The name has one of each case. The CR alone and the CR LF each become one \n escape, ESC and
    // code 1 disappear while the harmless "[31m" after ESC stays, and the tab is kept as it is.
    CliRoot root;
    const QString name = QString::fromLatin1("two\rwords\x1b[31m\x01 and\r\nmore\tcolumns.job");
    QVERIFY(writeFiles(root.path(), {{name, harborLog()}}));
    const CliRun run = runCli({"report", "--format", "ics", name});
    QCOMPARE(run.status, 0);
    QByteArray unfolded = run.out;
    unfolded.replace("\r\n ", "");
    // The CR LF at the end of each line becomes a plain LF first, so any CR still found would have
    // come from the name. For the check below the tab becomes a space as well, because hasControls
    // counts a tab, which iCalendar text may hold.
    QVERIFY(!QByteArray(unfolded).replace("\r\n", "\n").replace('\t', ' ').contains('\r'));
    QVERIFY2(!hasControls(QByteArray(unfolded).replace("\r\n", "\n").replace('\t', ' ')),
             unfolded.constData());
    QVERIFY2(unfolded.contains("SUMMARY:two\\nwords[31m and\\nmore\tcolumns\r\n"),
             unfolded.constData());
}

// The identifier follows the job, not the file name or the folder it is read from: two jobs
// called alike in two folders get two, one log gets the same from anywhere and as a copy.
void TestCli::eventUidsFollowTheJob()
{
    // The three logs have the same sessions. The first two differ only in the path in their
    // header, and the third is a copy of the first under another name, so equal or different
    // identifiers can only come from the header's path.
    CliRoot root;
    const QByteArray clientA = harborLog("/home/ana/clientA/meeting.job");
    QVERIFY(writeFiles(root.path(),
                       {{"clientA/meeting.job", clientA},
                        {"clientB/meeting.job", harborLog("/home/ana/clientB/meeting.job")},
                        {"backup/meeting copy.job", clientA}}));
    // The UID lines of a report in the order of its events. Folds are undone before the search,
    // since a folded UID would be cut short. The lists are compared whole, so the order has to
    // agree as well.
    const auto uids = [](const QStringList& paths) {
        QByteArray out = runCli(QStringList{"report", "--format", "ics"} + paths).out;
        out.replace("\r\n ", "");
        QByteArrayList found;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("UID:"))
                found << line;
        return found;
    };
    const QByteArrayList a = uids({"clientA/meeting.job"});
    const QByteArrayList b = uids({"clientB/meeting.job"});
    QCOMPARE(a.size(), 2);
    QCOMPARE(b.size(), 2);
    QVERIFY(a[0] != a[1]);
    for (const QByteArray& uid : a)
        QVERIFY2(!b.contains(uid), uid.constData());
    // The same log by its absolute path, as a renamed copy, and below from another current folder:
    // the identifiers must stay the same, or a calendar that imports the log again would show its
    // sessions twice.
    QCOMPARE(uids({root.path() + "/clientA/meeting.job"}), a);
    QCOMPARE(uids({"backup/meeting copy.job"}), a);
    QDir::setCurrent(root.path() + "/clientB");
    QCOMPARE(uids({"../clientA/meeting.job"}), a);
    QCOMPARE(uids({"meeting.job"}), b);
    // The paths below are relative to the root again, so the current folder goes back before they
    // are used.
    QDir::setCurrent(root.path());

    // A log whose header names no path is known by where it is, from whichever folder.
    QByteArray unnamed = clientA;
    // Taking out the path leaves a header that names no file. The two copies written below are the
    // same byte for byte, so only the place of the file can tell their events apart.
    unnamed.replace("/home/ana/clientA/meeting.job", "");
    QVERIFY(writeFiles(root.path(),
                       {{"unnamed/meeting.job", unnamed}, {"other/meeting.job", unnamed}}));
    const QByteArrayList unnamedUids = uids({"unnamed/meeting.job"});
    QCOMPARE(unnamedUids.size(), 2);
    // The way round through the other folder leads to the same file, so the place must be worked
    // out from the path and not taken as it was typed.
    QCOMPARE(uids({"./other/../unnamed/meeting.job"}), unnamedUids);
    for (const QByteArray& uid : uids({"other/meeting.job"}))
        QVERIFY2(!unnamedUids.contains(uid), uid.constData());
}

// A log of many sessions across four changes of summer time (Europe/Berlin), sessions inside
// the repeated autumn hour and across the spring gap among them, and now and then what check
// names: a wrong total, a block without its paused line, a line outside the blocks, a stamp
// that cannot be read, blank lines.
QByteArray longLog(int sessions)
{
    // The log is the same on each call, as its numbers come from a fixed seed, so what a reading
    // plan gives can be compared with what another gave. The order of the calls to next() is part
    // of this: one call more or less changes all the sessions after it.
    QByteArray log = header("/home/ana/jobs/long.job");
    joblog::JobTotal total;
    QDateTime start(QDate(2023, 10, 20), QTime(9, 0), QTimeZone("Europe/Berlin"));
    quint32 random = 12345;
    // A linear congruential generator: quint32 wraps at 2^32, which serves as the modulus. The
    // lowest bits of such a generator repeat after a few steps, so they are shifted out before the
    // remainder is taken. The result lies from 0 up to, but not including, `below`.
    const auto next = [&](quint32 below) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % below;
    };
    for (int i = 0; i < sessions; ++i) {
        // Starts are 11 to 16 hours apart, and a session with its pause takes less than four and a
        // half hours, so sessions do not meet by themselves. The line below may move a start back
        // to 02:10 to 02:49 of the same date, which can put it into the session before: 13:00
        // after one that began at 02:00 is such a case.
        start = start.addSecs(3600 * 11 + next(3600 * 5));
        if (i % 97 == 40) // into the repeated hour or the gap, wherever the date is
            start = QDateTime(start.date(), QTime(2, 10 + int(next(40))), start.timeZone());
        // From two minutes to just over four hours, in seconds. The session line drops the
        // seconds: 3725 would be written as 1 hour 2 minutes.
        const int worked = 2 * 60 + int(next(4 * 3600));
        const int paused = int(next(900));
        // addSecs counts time that really passes, so a session over a change of the clock keeps
        // its length while its stamps jump. This gives the reader the same puzzle that a real log
        // would.
        const QDateTime stop = start.addSecs(worked + paused);
        const int hours = worked / 3600;
        const int minutes = worked / 60 % 60;
        total = joblog::addSession(total, hours, minutes);
        const QByteArray paused_text = QByteArray::number(paused / 3600).rightJustified(2, '0') +
                                       ':' +
                                       QByteArray::number(paused / 60 % 60).rightJustified(2, '0') +
                                       ':' + QByteArray::number(paused % 60).rightJustified(2, '0');
        QByteArray one = block(stampText(start), stampText(stop), paused_text, hours, minutes,
                               total.hours, total.minutes);
        // Every 53rd block gets each of these faults, at its own remainder, so they are spread
        // over the whole log and some should fall near the ends of pieces. They change only the
        // text of the block; `total` goes on from the right value.
        switch (i % 53) {
        case 7: // a wrong total
            one.replace("Total job time:", "Total job time:    1");
            break;
        case 19:
            one.replace(QByteArray(" Time paused: " + paused_text + "\r\n"), QByteArray());
            break;
        case 23:
            one += "invoice sent\r\n";
            break;
        case 31:
            one.replace("Start Time: ", "Start Time: Smarch ");
            break;
        case 37:
            one = "\r\n\r\n" + one;
            break;
        default:
            break;
        }
        log += one;
    }
    // Sessions wholly inside the hour that comes twice, which the block before places in its
    // second pass: each reading of them fits their session lines.
    const struct {
        const char* start;
        const char* stop;
        int hours;
        int minutes;
    } repeated[] = {{"October 26, 2025 -- 01:30:00 AM", "October 26, 2025 -- 02:20:00 AM", 1, 50},
                    {"October 26, 2025 -- 02:25:00 AM", "October 26, 2025 -- 02:35:00 AM", 0, 10},
                    {"October 26, 2025 -- 02:40:00 AM", "October 26, 2025 -- 02:50:00 AM", 0, 10}};
    for (const auto& session : repeated) {
        // These blocks go on from the running total, so they add no wrong total of their own. The
        // first lasts 110 minutes from 01:30 and so stops in the second pass; the other two follow
        // from it, each placed by the block before.
        total = joblog::addSession(total, session.hours, session.minutes);
        log += block(session.start, session.stop, "00:00:00", session.hours, session.minutes,
                     total.hours, total.minutes);
    }
    return log;
}

// Each row is a full command line, run once with one reader and then again under each plan. The
// groupings and formats are combined, and single rows add limits on the dates, a whole folder,
// Ctrl-Z in several places, a file that is no log, and add.
void TestCli::piecesReadAsOne_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QStringList logs{"long.job", "short.job", "bom.job"};
    for (const char* by : {"session", "day", "week", "month", "job"}) {
        // Not ods: its package stamps each member with the time it was written.
        for (const char* format : {"text", "csv", "json", "ics", "html"})
            QTest::addRow("report --by %s --format %s", by, format)
                << QStringList{"report", "--by", by, "--format", format} + logs;
    }
    QTest::newRow("report --from --to") << QStringList{
        "report", "--by", "session", "--from", "2024-03-01", "--to", "2024-11-01", "long.job"};
    QTest::newRow("report of a folder") << QStringList{"report", "--by", "month", "."};
    QTest::newRow("check") << QStringList{"check"} + logs;
    QTest::newRow("check, a Ctrl-Z that hides text") << QStringList{"check", "hidden.job"};
    QTest::newRow("report, a Ctrl-Z that hides text")
        << QStringList{"report", "--by", "session", "--format", "csv", "hidden.job"};
    QTest::newRow("check, a Ctrl-Z late in the log") << QStringList{"check", "latehidden.job"};
    QTest::newRow("report, Ctrl-Zs that end the log")
        << QStringList{"report", "--by", "day", "--format", "csv", "dosend.job"};
    QTest::newRow("check, Ctrl-Zs that end the log") << QStringList{"check", "dosend.job"};
    QTest::newRow("check, a file that is no log") << QStringList{"check", "foreign.job"};
    // The span of two days is longer than the greatest distance between two starts, so it is sure
    // to meet a session of the long log. The refusal names lines of the log, which have to be
    // counted rightly across the pieces.
    QTest::newRow("add that overlaps") << QStringList{
        "add", "long.job", "--start", "2024-06-01 09:00", "--stop", "2024-06-03 09:00"};
    QTest::newRow("add") << QStringList{"add",    "long.job",        "--start", "2030-06-01 09:00",
                                        "--stop", "2030-06-01 10:00"};
}

// Read in pieces on several threads, a log gives what it gives read by one reader, byte for
// byte, with pieces of every size: the same rows, findings, lines and order.
void TestCli::piecesReadAsOne()
{
    QFETCH(QStringList, arguments);
    useZoneAndLocale("Europe/Berlin", "C.UTF-8");
    CliRoot root;
    const QByteArray log = longLog(1500);
    // Another job (a copy of long.job, with its header, would be counted with it).
    QByteArray bom = "\xEF\xBB\xBF" + longLog(200);
    bom.replace("/home/ana/jobs/long.job", "/home/ana/jobs/bom.job");
    // A Ctrl-Z ends the text of the log where it stands. In the middle it hides many pieces that
    // other threads may already have read; 700 bytes before the end it hides only the last few
    // blocks, and after the last line, in dosend.job, no text at all.
    QByteArray hidden = log;
    hidden.insert(hidden.size() / 2, "\x1a");
    QByteArray lateHidden = log;
    lateHidden.insert(lateHidden.size() - 700, "\x1a");
    const Files files{{"long.job", log},
                      {"short.job", harborLog()},
                      {"hidden.job", hidden},
                      {"latehidden.job", lateHidden},
                      {"dosend.job", log + "\x1a\x1a"},
                      {"bom.job", bom},
                      {"foreign.job", QByteArray(200000, 'x') + "\r\n" + log}};
    QVERIFY(writeFiles(root.path(), files));
    // Made before the first change of the plan. The checks below return from the test when they
    // fail, and the guard puts the plan back then too.
    const ReadingPlanGuard guard;

    // The calendar's DTSTAMP is the time of the run.
    const auto comparable = [](const QByteArray& out) {
        QByteArrayList lines = out.split('\n');
        lines.removeIf([](const QByteArray& line) { return line.startsWith("DTSTAMP:"); });
        return lines.join('\n');
    };
    // This run is the measure for all the others, so it has to come before the loop and use the
    // same files.
    cli::setReadingPlan({0, 1 << 16, 0}); // one reader
    const CliRun plain = runCli(arguments);
    // Two empty outputs would be equal under every plan, so the plain run must have printed
    // something.
    QVERIFY(!plain.out.isEmpty() || !plain.err.isEmpty());
    // Equality alone would not notice a mistake that all readings share, so one known answer is
    // checked as well: the last session of the long log lies in the second pass of the repeated
    // hour, at +01:00, which follows only from the blocks before it.
    if (arguments.mid(0, 3) == QStringList{"report", "--by", "session"} &&
        arguments.contains("text"))
        QVERIFY2(plain.out.contains("2025-10-26T02:40:00+01:00  2025-10-26T02:50:00+01:00"),
                 plain.out.right(600).constData());
    // Taken after the plain run and not from `log`, so that whatever the command leaves in the
    // file, changed or not, is what each later run has to leave too.
    const QByteArray plainLog = readFile("long.job");
    // How far ahead the log is looked through for pieces: one piece (each waits for the one
    // before to be handed over), a few, many.
    struct Plan {
        // The size aimed at for a piece, the number of threads that read, and how many pieces are
        // marked out ahead; they go into the reading plan in this order.
        std::size_t pieceBytes;
        unsigned threads;
        std::size_t planned;
    };
    // A block is longer than 150 bytes, so pieces of that size would have to end inside blocks if
    // they were cut by size alone. At the other end, 1500 blocks are more than 225000 bytes, so
    // even pieces of 65536 divide the long log.
    const std::vector<Plan> plans{{150, 1, 16},   {150, 4, 16},  {150, 4, 1},  {150, 4, 1000},
                                  {2000, 1, 16},  {2000, 4, 16}, {2000, 4, 1}, {2000, 4, 3},
                                  {65536, 1, 16}, {65536, 4, 16}};
    for (const Plan& plan : plans) {
        // The files are written anew for every plan, as add may have changed the log in the run
        // before, and a second add on top of the first would meet a different log.
        QVERIFY(writeFiles(root.path(), files));
        cli::setReadingPlan({1, plan.pieceBytes, plan.threads, plan.planned});
        const CliRun pieces = runCli(arguments);
        const QByteArray where = "pieces of " + QByteArray::number(qulonglong(plan.pieceBytes)) +
                                 " bytes on " + QByteArray::number(plan.threads) + " threads, " +
                                 QByteArray::number(qulonglong(plan.planned)) + " planned ahead";
        QVERIFY2(comparable(pieces.out) == comparable(plain.out), where.constData());
        QVERIFY2(pieces.err == plain.err,
                 QByteArray(where + ": " + pieces.err.left(2000)).constData());
        QCOMPARE(pieces.status, plain.status);
        QCOMPARE(readFile("long.job"), plainLog);
    }
}

// The row's name is the value of TZ itself. Known are names of zone files, with or without a colon
// before them or as a whole path, and POSIX rules that state their offset, like <+0330>-3:30.
// Unknown are a misspelt name, one in the wrong case, letters without an offset, and paths that
// lead to no zone.
void TestCli::unknownZoneSaidOnce_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<bool>("unknown");
    const auto row = [](const char* zone, bool unknown) {
        QTest::newRow(zone) << QByteArray(zone) << unknown;
    };
    row("Europe/Berlin", false);
    row(":Europe/Berlin", false);
    row("/usr/share/zoneinfo/Asia/Tokyo", false);
    row("EST5EDT", false);
    row("CET-1CEST,M3.5.0,M10.5.0/3", false);
    row("<+0330>-3:30", false);
    row("UTC", false);
    row("", false);
    row("Europa/Berlin", true);
    row("europe/berlin", true);
    row("CEST", true);
    row("/nonexistent/zone", true);
    row("/etc/hostname", true); // a file, but no zone
}

// Two logs are given to report and check, so a warning made for each log would appear twice and
// fail the comparison of the whole stderr. An unknown zone is no failure: the exit status stays 0.
// The add comes last, as it changes a.job.
void TestCli::unknownZoneSaidOnce()
{
    QFETCH(QByteArray, zone);
    QFETCH(bool, unknown);
    useZoneAndLocale(zone, "C.UTF-8");
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", harborLog()}, {"b.job", harborLog("/jobs/b.job")}}));
    for (const QStringList& arguments :
         {QStringList{"report", "a.job", "b.job"}, QStringList{"check", "a.job", "b.job"},
          QStringList{"add", "a.job", "--start", "2024-03-09 09:00", "--stop",
                      "2024-03-09 10:00"}}) {
        const CliRun run = runCli(arguments);
        QCOMPARE(run.status, 0);
        const QByteArray warning = "tavrino-cli: the time zone TZ='" + zone +
                                   "' is none this system knows, so every time is read as UTC\n";
        QCOMPARE(run.err, unknown ? warning : QByteArray());
    }
}

void TestCli::check_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("findings"); // the beginnings of the lines reported

    QTest::newRow("sound") << QByteArray("UTC") << harborLog() << QStringList{};
    QTest::newRow("sound: a Ctrl-Z at the very end hides nothing")
        << QByteArray("UTC") << harborLog() + "\x1a" << QStringList{};
    QTest::newRow("sound: blank lines after the last total")
        << QByteArray("UTC") << harborLog() + "\r\n\r\n"
        << QStringList{};
    // The stamps make 1:01:01 where the session line says 1:00, so they are 61 seconds apart and
    // this is still accepted. The row further down with a session line of 3:04 against 3:05:32,
    // which is 92 seconds, is reported.
    QTest::newRow("sound: stamps a second past the minute the session line counts")
        << QByteArray("UTC")
        << header() + block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 10:01:01 AM",
                            "00:00:00", 1, 0, 1, 0)
        << QStringList{};
    // One hour really passed between the stamps; less the ten minutes of pause that is the 0:50 of
    // the session line. Reckoned by the clock face it would be 1:50 and a false finding.
    QTest::newRow("sound: the spring gap")
        << QByteArray("Europe/Berlin")
        << header() + block("March 31, 2024 -- 01:30:00 AM", "March 31, 2024 -- 03:30:00 AM",
                            "00:10:00", 0, 50, 0, 50)
        << QStringList{};
    // Both session lines are right only if the stop is in the second pass of the repeated hour:
    // 02:10 to 02:50 is then 100 minutes, and 01:50 to 02:20 is 90 instead of 30.
    QTest::newRow("sound: the autumn hour, both ways")
        << QByteArray("Europe/Berlin")
        << header() +
               block("October 27, 2024 -- 02:10:00 AM", "October 27, 2024 -- 02:50:00 AM",
                     "00:00:00", 1, 40, 1, 40) +
               block("October 29, 2023 -- 01:50:00 AM", "October 29, 2023 -- 02:20:00 AM",
                     "00:00:00", 1, 30, 3, 10)
        << QStringList{};

    // Read in the first pass, the second session would lie inside the one before it and be
    // reported as shared time. The second pass gives the same length and no overlap, so the log is
    // sound.
    QTest::newRow("sound: in the repeated hour, after a session that ended in it")
        << QByteArray("Europe/Berlin")
        << header() +
               block("October 27, 2024 -- 01:30:00 AM", "October 27, 2024 -- 02:40:00 AM",
                     "00:00:00", 1, 10, 1, 10) +
               block("October 27, 2024 -- 02:10:00 AM", "October 27, 2024 -- 02:30:00 AM",
                     "00:00:00", 0, 20, 1, 30)
        << QStringList{};

    const QByteArray first =
        header() + block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM", "00:20:14",
                         3, 5, 3, 5);
    // 3:05 and 4:58 make 8:03, and the block says 8:13. The finding gives both numbers, so the
    // whole sentence is compared.
    QTest::newRow("a total that is not the one before plus its session")
        << QByteArray("UTC")
        << first + block("March 5, 2024 -- 01:05:40 PM", "March 5, 2024 -- 06:04:10 PM", "00:00:00",
                         4, 58, 8, 13)
        << QStringList{"a.job:15: the total is 8 hours 13 minutes, but the total before it and "
                       "this session make 8 hours 3 minutes"};
    // The first total, 10:75, does not follow from its session of 0:50 and is named. The second is
    // judged from the total before it as it stands: 75 + 50 = 125 minutes, with one hour carried,
    // gives 11:65, which is accepted although 65 minutes are left over.
    QTest::newRow("minutes carried once, as the stop carries them")
        << QByteArray("UTC")
        << header() +
               block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 09:50:00 AM", "00:00:00", 0,
                     50, 10, 75) +
               block("March 5, 2024 -- 09:00:00 AM", "March 5, 2024 -- 09:50:00 AM", "00:00:00", 0,
                     50, 11, 65)
        << QStringList{"a.job:9: the total is 10 hours 75 minutes"};
    QTest::newRow("a session line a minute off its stamps")
        << QByteArray("UTC")
        << header() + block("March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM",
                            "00:20:14", 3, 4, 3, 4)
        << QStringList{"a.job:8: the session line counts 3 hours 04 minutes, but the stamps less "
                       "the paused time make 3 hours 05 minutes"};
    QTest::newRow("a garbled stamp")
        << QByteArray("UTC")
        << header() + block("March 4, 2024 -- 13:12:05 AM", "March 4, 2024 -- 12:37:51 PM",
                            "00:20:14", 3, 5, 3, 5)
        << QStringList{"a.job:5: the start time cannot be read"};
    QByteArray noPaused = first;
    noPaused.replace("                    Time paused: 00:20:14\r\n", "");
    QTest::newRow("a block without its paused line")
        << QByteArray("UTC") << noPaused
        << QStringList{"a.job:7: the session block of line 5 has no paused line",
                       "a.job:7: a line outside any session block",
                       "a.job:8: a line outside any session block"};
    // Only the Ctrl-Z is reported. The unfinished start line after it is no longer part of the
    // text, so it must not lead to a finding of its own.
    QTest::newRow("a Ctrl-Z that hides later text")
        << QByteArray("UTC") << first + "\x1a\r\nStart Time: lost\r\n"
        << QStringList{"a.job:10: a Ctrl-Z (code 26) ends the log's text here"};
    QTest::newRow("the header's title")
        << QByteArray("UTC") << "WORK LOG\r\n" + first.mid(first.indexOf("\r\n") + 2)
        << QStringList{"a.job:1: the first line is not the log's title"};
    // Sessions that share time: each pair named once, by both lines, in any order of blocks.
    const auto hour = [](const char* day, int from, int to) {
        // A session on a day of March 2024 between two full hours, given on the 24-hour clock,
        // with its length as the third value. 13 is written 01 PM and 12 stays 12 PM. The hours
        // must be from 1 to 23 and `to` greater than `from`.
        const QByteArray date = QByteArray("March ") + day + ", 2024 -- ";
        const auto stamp = [&](int h) -> QByteArray {
            return date + QByteArray::number(h > 12 ? h - 12 : h).rightJustified(2, '0') +
                   ":00:00 " + (h >= 12 ? "PM" : "AM");
        };
        return std::tuple<QByteArray, QByteArray, int>{stamp(from), stamp(to), to - from};
    };
    // Puts the spans into one log in the order given and carries the total along in whole hours,
    // so the only findings such a log can have are about shared time.
    const auto blocks = [&](const QList<std::tuple<QByteArray, QByteArray, int>>& spans) {
        QByteArray log = header();
        int total = 0;
        for (const auto& [start, stop, hours] : spans) {
            total += hours;
            log += block(start, stop, "00:00:00", hours, 0, total, 0);
        }
        return log;
    };
    // On March 4 one session starts at 10:00, when the other stops. A shared limit is no shared
    // time, whichever block comes first.
    QTest::newRow("sound: sessions that touch, out of order")
        << QByteArray("UTC") << blocks({hour("5", 9, 10), hour("4", 10, 11), hour("4", 9, 10)})
        << QStringList{};
    QTest::newRow("one session inside another")
        << QByteArray("UTC") << blocks({hour("4", 9, 12), hour("4", 10, 11), hour("4", 13, 14)})
        << QStringList{"a.job:11: the session shares time with the one at line 5, so that time "
                       "counts twice"};
    // A session is compared with the blocks before it, so the first block gets no finding and the
    // third names both. Each pair is thus told once, at its later block.
    QTest::newRow("three at once, in order")
        << QByteArray("UTC") << blocks({hour("4", 9, 12), hour("4", 10, 13), hour("4", 11, 14)})
        << QStringList{"a.job:11: the session shares time with the one at line 5,",
                       "a.job:17: the session shares time with the ones at lines 5 and 11,"};
    // The fifth block shares time with four others but names three and "more", which keeps the
    // line short however many there are.
    QTest::newRow("five at once: three named, and more")
        << QByteArray("UTC")
        << blocks({hour("4", 9, 12), hour("4", 9, 12), hour("4", 9, 12), hour("4", 9, 12),
                   hour("4", 9, 12)})
        << QStringList{"a.job:11: the session shares time with the one at line 5,",
                       "a.job:17: the session shares time with the ones at lines 5 and 11,",
                       "a.job:23: the session shares time with the ones at lines 5, 11 and 17,",
                       "a.job:29: the session shares time with the ones at lines 5, 11, 17 and "
                       "more, so that time counts twice"};
    // The order of the blocks is not the order of the times. 11 to 13 meets the first session, 9
    // to 12; 8 to 10 meets it as well, but not 11 to 13, nor the session on the next day.
    QTest::newRow("a forgotten session added after later ones")
        << QByteArray("UTC")
        << blocks({hour("4", 9, 12), hour("5", 9, 10), hour("4", 11, 13), hour("4", 8, 10)})
        << QStringList{"a.job:17: the session shares time with the one at line 5",
                       "a.job:23: the session shares time with the one at line 5"};
    {
        // So many sessions after it that only a second pass finds its partner.
        QByteArray log = header();
        const QDate first(2020, 1, 1);
        // The C locale gives English month names whatever the test has set. The time is passed
        // ready written, since only the date changes from block to block.
        const auto stamp = [](QDate day, const QByteArray& time) -> QByteArray {
            QByteArray text = QLocale::c().toString(day, "MMMM d, yyyy").toLatin1();
            return text.append(" -- ").append(time);
        };
        int total = 0;
        for (int day = 0; day < 1100; ++day) {
            total += 1;
            log += block(stamp(first.addDays(day), "09:00:00 AM"),
                         stamp(first.addDays(day), "10:00:00 AM"), "00:00:00", 1, 0, total, 0);
        }
        // The 1101st block goes back to the first day: 09:30 to 11:00 shares half an hour with
        // 09:00 to 10:00. Its start line is 6 * 1101 - 1 = 6605, and the total goes on rightly to
        // 1101:30, so the shared time is the only finding.
        log += block(stamp(first, "09:30:00 AM"), stamp(first, "11:00:00 AM"), "00:00:00", 1, 30,
                     total + 1, 30);
        QTest::newRow("a session forgotten long ago, added after a thousand")
            << QByteArray("UTC") << log
            << QStringList{"a.job:6605: the session shares time with the one at line 5,"};
    }
    // The second total counts the repeated hour, so the sums agree and only the times show that
    // the block is there twice.
    QTest::newRow("the same block twice")
        << QByteArray("UTC")
        << header() +
               block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 10:00:00 AM", "00:00:00", 1,
                     0, 1, 0) +
               block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 10:00:00 AM", "00:00:00", 1,
                     0, 2, 0)
        << QStringList{"a.job:11: the session shares time with the one at line 5"};
    QTest::newRow("a line of megabytes between blocks: only its beginning kept")
        << QByteArray("UTC")
        << first + QByteArray(3 << 20, 'x') + "\r\n" +
               block("March 5, 2024 -- 01:05:40 PM", "March 5, 2024 -- 06:04:10 PM", "00:00:00", 4,
                     58, 8, 3)
        << QStringList{"a.job:10: a line outside any session block"};
    // One line gives two findings, as it breaks two rules: it stands outside any block, and it
    // takes the last place, where the next stop looks for the total. The second is about the log
    // as a whole and has no line number.
    QTest::newRow("a note after the last total")
        << QByteArray("UTC") << first + "invoice sent\r\n"
        << QStringList{"a.job:10: a line outside any session block",
                       "a.job: the log's last line holds no job total"};
}

// A finding is expected on stdout and gives exit status 1, while stderr stays empty in both cases.
// The number of lines is compared before the lines themselves, so a finding too many fails and the
// index below stays inside both lists.
void TestCli::check()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, log);
    QFETCH(QStringList, findings);
    useZoneAndLocale(zone, "C.UTF-8");
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));

    const CliRun run = runCli({"check", "a.job"});
    QCOMPARE(readFile("a.job"), log); // it never writes
    QCOMPARE(run.err, QByteArray());
    if (findings.isEmpty()) {
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.endsWith("the log holds together\n"), run.out.constData());
        return;
    }
    QCOMPARE(run.status, 1);
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), findings.size());
    for (qsizetype i = 0; i < lines.size(); ++i)
        QVERIFY2(lines[i].startsWith(findings[i].toUtf8()), lines[i].constData());
}

void TestCli::addRefusals_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("log"); // empty: no log at all
    QTest::addColumn<QStringList>("times");
    QTest::addColumn<QString>("reason");

    const QByteArray log = harborLog();
    const auto times = [](const char* start, const char* stop) {
        return QStringList{"--start", start, "--stop", stop};
    };
    QTest::newRow("no log: none is made")
        << QByteArray("UTC") << QByteArray() << times("2024-03-06 09:00", "2024-03-06 10:00")
        << "File not found";
    QTest::newRow("stop before start")
        << QByteArray("UTC") << log << times("2024-03-06 10:00", "2024-03-06 09:00")
        << "the stop is not after the start";
    QTest::newRow("stop at the start")
        << QByteArray("UTC") << log << times("2024-03-06 10:00", "2024-03-06 10:00")
        << "the stop is not after the start";
    // A pause of 1:00 is an hour, as long as the session itself, so no work would be left to
    // record.
    QTest::newRow("paused as long as the session")
        << QByteArray("UTC") << log
        << times("2024-03-06 09:00", "2024-03-06 10:00") + QStringList{"--paused", "1:00"}
        << "the paused time is not shorter than the session";
    QTest::newRow("59 seconds") << QByteArray("UTC") << log
                                << times("2024-03-06 09:00:00", "2024-03-06 09:00:59")
                                << "shorter than a minute";
    // 60 seconds less one of pause leave 59, which would be written as 0 hours 0 minutes. The
    // pause is taken off before the length is judged.
    QTest::newRow("a minute less a paused second")
        << QByteArray("UTC") << log
        << times("2024-03-06 09:00", "2024-03-06 09:01") + QStringList{"--paused", "0:00:01"}
        << "shorter than a minute";
    // The length in seconds is far inside 64 bits; the clock's nanoseconds are not.
    QTest::newRow("a span of centuries")
        << QByteArray("UTC") << log << times("2024-03-06 09:00", "2330-03-06 10:00")
        << "the session is longer than 100000 hours, the most that add records";
    // 100000 hours are 4166 days and 16 hours, and from the start of 2030 they end at 16:00 on May
    // 29, 2041. One minute more is refused here, while addCarriesTheTotal records the session that
    // ends at 16:00.
    QTest::newRow("a minute over the longest session")
        << QByteArray("UTC") << log << times("2030-01-01 00:00", "2041-05-29 16:01")
        << "longer than 100000 hours";
    QTest::newRow("not a date") << QByteArray("UTC") << log
                                << times("2024-02-30 09:00", "2024-03-06 10:00") << "is not a time";
    QTest::newRow("not a time") << QByteArray("UTC") << log << times("09:00", "10:00")
                                << "is not a time";
    QTest::newRow("a paused time that is no time")
        << QByteArray("UTC") << log
        << times("2024-03-06 09:00", "2024-03-06 10:00") + QStringList{"--paused", "0:75"}
        << "is not a time";
    // 12:00 to 13:00 begins inside the session that ran until 12:37:51. The row after it is the
    // other case, a new session that starts before a recorded one and ends after it, so that
    // neither of its ends lies inside.
    QTest::newRow("overlaps a recorded session")
        << QByteArray("UTC") << log << times("2024-03-04 12:00", "2024-03-04 13:00")
        << "overlaps the one recorded at line 5";
    QTest::newRow("holds a recorded session")
        << QByteArray("UTC") << log << times("2024-03-05 08:00", "2024-03-05 20:00")
        << "overlaps the one recorded at line 11";
    // The new total is reckoned from the last line of the log. When that line is a note there is
    // nothing to go on from, so add refuses rather than begin a new count.
    QTest::newRow("a last line that is no total")
        << QByteArray("UTC") << log + "invoice sent on the 6th, see the folder\r\n"
        << times("2024-03-06 09:00", "2024-03-06 10:00") << "is not a valid integer value";
    // A report only warns of a recorded time that the clock skipped, but a new session is not
    // written with such a start.
    QTest::newRow("a time the clock skips")
        << QByteArray("Europe/Berlin") << log << times("2024-03-31 02:30", "2024-03-31 04:00")
        << "does not exist in this time zone";
}

// Whatever the reason, a refusal looks the same: exit status 1, nothing on stdout, one line on
// stderr that names the log. The log must afterwards be the same byte for byte, or still be absent
// where there was none.
void TestCli::addRefusals()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, log);
    QFETCH(QStringList, times);
    QFETCH(QString, reason);
    useZoneAndLocale(zone, "C.UTF-8");
    CliRoot root;
    if (!log.isEmpty())
        QVERIFY(writeFiles(root.path(), {{"a.job", log}}));

    const CliRun run = runCli(QStringList{"add", "a.job"} + times);
    QCOMPARE(run.status, 1);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY2(run.err.startsWith("tavrino-cli: a.job: "), run.err.constData());
    QVERIFY2(run.err.contains(reason.toUtf8()), run.err.constData());
    if (log.isEmpty())
        QVERIFY(!QFile::exists("a.job"));
    else
        QCOMPARE(readFile("a.job"), log);
}

// The new total comes from the log's last total by the stop's rule, carry included, and the
// log then holds together.
void TestCli::addCarriesTheTotal()
{
    CliRoot root;
    const QByteArray log =
        header() + block("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 07:45:00 PM", "00:00:00",
                         10, 45, 10, 45);
    QVERIFY(writeFiles(root.path(), {{"a.job", log}}));
    // From 08:00 to 09:45:59 less a quarter of an hour is 1:30:59, and the seconds are dropped.
    // 10:45 and 1:30 make 11:75, so one hour is carried and the total is 12:15.
    const CliRun run = runCli({"add", "a.job", "--start", "2024-03-05 08:00", "--stop",
                               "2024-03-05 09:45:59", "--paused", "0:15"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.err, QByteArray());
    // The total is read back by the function that reads logs, not searched for in the text.
    // `picked` must be known to hold a value before value() is asked for it.
    const auto picked = joblog::readLog("a.job");
    QVERIFY(picked);
    QCOMPARE(picked.value().total, (joblog::JobTotal{12, 15}));
    const QByteArray after = readFile("a.job");
    // What was in the log must still be its beginning: add only appends. The lines looked for next
    // are searched in the new part alone.
    QVERIFY(after.startsWith(log));
    QVERIFY(after.mid(log.size()).contains(" Time paused: 00:15:00\r\n"));
    QVERIFY(after.mid(log.size()).contains("Time this session:     1 hours,    30 minutes\r\n"));
    QCOMPARE(runCli({"check", "a.job"}).status, 0);
    // The same session again overlaps the one just added.
    QCOMPARE(runCli({"add", "a.job", "--start", "2024-03-05 08:00", "--stop", "2024-03-05 09:45"})
                 .status,
             1);

    // The longest session add records, with more than a year of it paused, counted exactly
    // (planned ahead, as it ends in years to come).
    const CliRun longest = runCli({"add", "a.job", "--start", "2030-01-01 00:00", "--stop",
                                   "2041-05-29 16:00", "--paused", "9999:00", "--allow-future"});
    QCOMPARE(longest.status, 0);
    QVERIFY(readFile("a.job").contains(" Time paused: 416:15:00:00\r\n"));
    QVERIFY(readFile("a.job").contains("Time this session: 90001 hours,    00 minutes\r\n"));
    QCOMPARE(joblog::readLog("a.job").value().total, (joblog::JobTotal{90013, 15}));
    QCOMPARE(runCli({"check", "a.job"}).status, 0);
}

// The exit status tells the cases apart: 0 for help and version, which go to stdout, 2 for a
// command line that makes no sense, and 1 where the command line is right but the path named is
// not there.
void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("stream"); // where the text goes: "out" or "err"
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("--help") << QStringList{"--help"} << 0 << QByteArray("out")
                            << QByteArray("Usage: tavrino-cli COMMAND");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << QByteArray("out")
                               << QByteArray("tavrino-cli ");
    QTest::newRow("a command's --help") << QStringList{"add", "--help"} << 0 << QByteArray("out")
                                        << QByteArray("Usage: tavrino-cli add JOB");
    QTest::newRow("no command") << QStringList{} << 2 << QByteArray("err")
                                << QByteArray("a command is missing");
    QTest::newRow("unknown command")
        << QStringList{"show"} << 2 << QByteArray("err") << QByteArray("unknown command 'show'");
    QTest::newRow("unknown option") << QStringList{"report", "--weekly", "a.job"} << 2
                                    << QByteArray("err") << QByteArray("unknown option '--weekly'");
    QTest::newRow("bad grouping") << QStringList{"report", "--by", "year", "a.job"} << 2
                                  << QByteArray("err") << QByteArray("--by takes session");
    QTest::newRow("bad date") << QStringList{"report", "--from", "2024-13-01", "a.job"} << 2
                              << QByteArray("err") << QByteArray("--from takes a date");
    QTest::newRow("from after to")
        << QStringList{"report", "--from", "2024-03-02", "--to", "2024-03-01", "a.job"} << 2
        << QByteArray("err") << QByteArray("--from is after --to");
    QTest::newRow("no path") << QStringList{"check"} << 2 << QByteArray("err")
                             << QByteArray("is missing");
    QTest::newRow("add without --stop")
        << QStringList{"add", "a.job", "--start", "2024-03-06 09:00"} << 2 << QByteArray("err")
        << QByteArray("--stop is missing");
    QTest::newRow("a value missing") << QStringList{"add", "a.job", "--start"} << 2
                                     << QByteArray("err") << QByteArray("needs a value");
    QTest::newRow("a path that names nothing")
        << QStringList{"report", "nothing.job"} << 1 << QByteArray("err")
        << QByteArray("nothing.job: File not found");
}

// An error must be a single line on stderr, so that it is not buried under the help text. Help
// itself may be as long as it likes, so its lines are not counted.
void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, text);
    CliRoot root;
    const CliRun run = runCli(arguments);
    QCOMPARE(run.status, status);
    const QByteArray& shown = stream == "out" ? run.out : run.err;
    QVERIFY2(shown.contains(text), shown.constData());
    if (stream == "err") // one line
        QCOMPARE(run.err.count('\n'), 1);
}

// Which files a report and a check read: every log once however it is reached, every log the
// window picks, and every path, folder or file that cannot be read named with exit status 1.
void TestCli::whichLogs_data()
{
    // The links are written as short texts that whichLogs takes apart. All of stdout is compared,
    // so a log counted twice or left out shows in the numbers; stderr is only searched for the
    // lines expected.
    QTest::addColumn<Files>("files");
    // "link>target" symbolic, "link=target" hard, "fifo:name" a FIFO
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("lockedFolder"); // made another user's, mode 0700
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");  // all of stdout
    QTest::addColumn<QStringList>("err"); // each must stand in stderr; none: stderr empty

    const Files jobs{{"jobs/b.job", harborLog()}, {"jobs/notes.txt", "not a log\r\n"}};
    const QStringList byJob{"report", "--by", "job", "--format", "csv"};
    const QByteArray csvHeader = "period,job,sessions,worked_minutes\r\n";
    // Both sessions of harborLog, 185 + 298 = 483 minutes, from the day of the first to the day of
    // the last. Rows in which the log is reached by several ways still expect this one line.
    const QByteArray bOnce = csvHeader + "2024-03-04/2024-03-05,jobs/b.job,2,483\r\n";

    // Of several names for one file the first read is counted, here b.job, and the others are
    // named with it. The target of d.job is plain b.job because a symbolic link is followed from
    // its own folder, while a hard link's target is given from the root.
    QTest::newRow("a hard and a symbolic link in the folder")
        << jobs << QStringList{"jobs/c.job=jobs/b.job", "jobs/d.job>b.job"} << QString()
        << byJob + QStringList{"jobs"} << 0 << bOnce
        << QStringList{"jobs/c.job: the same log as jobs/b.job (one file); counted once",
                       "jobs/d.job: the same log as jobs/b.job"};
    QTest::newRow("named twice") << jobs << QStringList() << QString()
                                 << byJob + QStringList{"jobs/b.job", "jobs/b.job"} << 0 << bOnce
                                 << QStringList{"jobs/b.job: the same log as jobs/b.job"};
    QTest::newRow("a folder and a file in it")
        << jobs << QStringList() << QString() << byJob + QStringList{"jobs", "./jobs/b.job"} << 0
        << bOnce << QStringList{"./jobs/b.job: the same log as jobs/b.job"};
    QTest::newRow("check: each log once")
        << jobs << QStringList{"jobs/c.job=jobs/b.job", "other.job>jobs/b.job"} << QString()
        << QStringList{"check", "jobs", "other.job"} << 0
        << QByteArray("jobs/b.job: 2 sessions, the log holds together\n")
        << QStringList{"jobs/c.job: the same log as jobs/b.job",
                       "other.job: the same log as jobs/b.job"};

    // The log in the locked folder cannot be seen at all, so the message is about the folder. The
    // rest of the tree is still reported, but the exit status is 1, since the numbers may be too
    // low.
    Files locked = jobs;
    locked["jobs/theirs/x.job"] = harborLog();
    QTest::newRow("another user's folder in the tree")
        << locked << QStringList() << QString("jobs/theirs") << byJob + QStringList{"jobs"} << 1
        << bOnce
        << QStringList{"jobs/theirs: File access denied: the folder cannot be read, so the logs "
                       "in it are not counted"};
    QTest::newRow("check: another user's folder in the tree")
        << locked << QStringList() << QString("jobs/theirs") << QStringList{"check", "jobs"} << 1
        << QByteArray("jobs/b.job: 2 sessions, the log holds together\n")
        << QStringList{"jobs/theirs: File access denied: the folder cannot be read"};
    QTest::newRow("a link that leads nowhere")
        << jobs << QStringList{"jobs/gone.job>nowhere.job"} << QString()
        << byJob + QStringList{"jobs"} << 1 << bOnce
        << QStringList{"jobs/gone.job: File not found (a link that leads nowhere)"};
    QTest::newRow("a missing log: no table")
        << jobs << QStringList() << QString() << QStringList{"report", "missing.job"} << 1
        << QByteArray() << QStringList{"missing.job: File not found"};
    // A header with no rows would look like a report of no work, so nothing at all is written when
    // no log could be read.
    QTest::newRow("csv of a missing log: not even a header")
        << jobs << QStringList() << QString() << byJob + QStringList{"missing.job"} << 1
        << QByteArray() << QStringList{"missing.job: File not found"};
    QTest::newRow("a missing log beside one that is there")
        << jobs << QStringList() << QString() << byJob + QStringList{"missing.job", "jobs"} << 1
        << bOnce << QStringList{"missing.job: File not found"};
    // The folder "empty" is made by whichLogs for every row. A folder that was asked for and holds
    // no log is named, so that a mistyped path does not pass in silence.
    QTest::newRow("check: a folder without logs")
        << jobs << QStringList() << QString() << QStringList{"check", "jobs/b.job", "empty"} << 1
        << QByteArray("jobs/b.job: 2 sessions, the log holds together\n")
        << QStringList{"empty: no job log (*.job) was found in this folder"};
    // An ordinary open of a FIFO for reading waits until something writes to it, which nothing
    // does here. The program therefore has to see what kind of file it is first, or this row would
    // not come to an end.
    QTest::newRow("a FIFO named as a PATH and found in the tree")
        << jobs << QStringList{"fifo:jobs/pipe.job", "fifo:pipe"} << QString()
        << byJob + QStringList{"pipe", "jobs"} << 1 << bOnce
        << QStringList{"pipe: not a job log: neither a plain file nor a folder",
                       "jobs/pipe.job: not a job log: not a plain file"};
    // In a folder notes.txt is passed over by its name; named as a path it was asked for, so it is
    // looked at, refused and named.
    QTest::newRow("report: a PATH that is no log")
        << jobs << QStringList() << QString() << byJob + QStringList{"jobs/notes.txt"} << 1
        << QByteArray() << QStringList{"jobs/notes.txt: not a job log"};

    // The logs the window's pick reads, and one it cannot.
    QTest::newRow("a byte-order mark before the title")
        << Files{{"jobs/b.job", "\xEF\xBB\xBF" + harborLog()}} << QStringList() << QString()
        << byJob + QStringList{"jobs"} << 0 << bOnce << QStringList();
    QTest::newRow("check: a byte-order mark before the title")
        << Files{{"jobs/b.job", "\xEF\xBB\xBF" + harborLog()}} << QStringList() << QString()
        << QStringList{"check", "jobs"} << 0
        << QByteArray("jobs/b.job: 2 sessions, the log holds together\n") << QStringList();
    // The title is replaced and the rest of the header and all blocks stay. The report asks for no
    // exact title and counts the log without a word, while check, in a row of its own, names a
    // changed first line.
    QByteArray untitled = harborLog();
    untitled.replace("               WORK LOG FOR PROJECT DEFINED BY FILE", "Harbor Street");
    QTest::newRow("a title edited away: the window still picks it")
        << Files{{"jobs/b.job", untitled}} << QStringList() << QString()
        << byJob + QStringList{"jobs"} << 0 << bOnce << QStringList();
    // Without a CR LF anywhere the log has no line ends of the kind looked for, so it has no last
    // line either. The report refuses it and prints no table.
    QByteArray lineFeeds = harborLog();
    lineFeeds.replace("\r\n", "\n");
    QTest::newRow("LF line ends: the window cannot pick it")
        << Files{{"jobs/b.job", lineFeeds}} << QStringList() << QString()
        << byJob + QStringList{"jobs"} << 1 << QByteArray()
        << QStringList{"jobs/b.job: its lines end in LF alone where a log's end in CR LF"};
    // The whole log counts as one line, so the total is looked for in the title's text: 'INED ' is
    // a piece of the word DEFINED there. Both findings come from the one cause, and stdout is
    // compared in full.
    QTest::newRow("check: LF line ends")
        << Files{{"jobs/b.job", lineFeeds}} << QStringList() << QString()
        << QStringList{"check", "jobs"} << 1
        << QByteArray("jobs/b.job:1: the lines end in LF alone where a log's end in CR LF, so "
                      "that the whole log reads as one line, which the window cannot pick\n"
                      "jobs/b.job: the log's last line holds no job total: 'INED ' is not a "
                      "valid integer value\n")
        << QStringList();
    // The sessions can all be read, so they are counted with their usual 483 minutes; the exit
    // status is 1 because the log is of no use to the window as it stands.
    QTest::newRow("a last line the window cannot read: counted, and named")
        << Files{{"jobs/b.job", harborLog() + "invoice sent\r\n"}} << QStringList() << QString()
        << byJob + QStringList{"jobs"} << 1 << bOnce
        << QStringList{"jobs/b.job: the window cannot pick this log, as its last line holds no "
                       "job total"};
}

// The files come first, then the links, since a hard link needs a target that exists. Then the
// folder is locked, the command run, the lock undone, and only after that are the results
// compared.
void TestCli::whichLogs()
{
    QFETCH(Files, files);
    QFETCH(QStringList, links);
    QFETCH(QString, lockedFolder);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, out);
    QFETCH(QStringList, err);
    CliRoot root;
    QVERIFY(writeFiles(root.path(), files));
    QVERIFY(QDir().mkpath("empty"));
    for (const QString& link : links) {
        if (link.startsWith("fifo:")) {
            QCOMPARE(::mkfifo(QFile::encodeName(link.mid(5)).constData(), 0600), 0);
            continue;
        }
        const bool symbolic = link.contains('>');
        const QStringList parts = link.split(symbolic ? '>' : '=');
        const QByteArray name = QFile::encodeName(parts[0]);
        const QByteArray target = QFile::encodeName(parts[1]);
        // Both calls give 0 when they succeed. symlink() stores the target as text and does not
        // ask whether it exists, which the row with a link that leads nowhere needs; link() looks
        // for the target at once, from the current folder.
        QCOMPARE(symbolic ? ::symlink(target.constData(), name.constData())
                          : ::link(target.constData(), name.constData()),
                 0);
    }
    // Held in an optional so that it can be started after the folder is made and ended before the
    // folder is opened up again, within the one function.
    std::optional<WithoutFileOverride> asAnyone;
    if (!lockedFolder.isEmpty()) {
        // Root reads every folder; without the override it reads as the owner's mode says.
        if (::geteuid() != 0)
            QSKIP("an unreadable folder of another user needs root to be made");
        const QByteArray folder = QFile::encodeName(lockedFolder);
        // The folder goes to a user other than the one running the test, and mode 0700 then leaves
        // nobody else any right to it. The override is given up only after both steps, and the run
        // is not trusted to show anything unless active() confirms it.
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(folder.constData(), 0700), 0);
        asAnyone.emplace();
        QVERIFY2(asAnyone->active(), qPrintable(asAnyone->error()));
    }

    const CliRun run = runCli(arguments);
    // The override comes back before the folder's mode is changed, and both are done before the
    // results are compared, because a failed comparison returns from the test at once.
    asAnyone.reset();
    if (!lockedFolder.isEmpty()) // so that the temporary folder can be removed
        QCOMPARE(::chmod(QFile::encodeName(lockedFolder).constData(), 0777), 0);
    QCOMPARE(run.out, out);
    if (err.isEmpty())
        QCOMPARE(run.err, QByteArray());
    for (const QString& expected : err)
        QVERIFY2(run.err.contains(expected.toUtf8()), run.err.constData());
    QCOMPARE(run.status, status);
}

// A log written on a German desktop, read where the locale is C: its month names are those of
// a locale the system has. A name no locale has is a fault; the job's total still holds it.
void TestCli::monthsOfAnyLocale_data()
{
    // The two logs are written by monthsOfAnyLocale. Each has a März session; a.job adds Oktober
    // and Dezember, and b.job a month that exists in no language.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<int>("status");

    const Rows header{{"period", "job", "sessions", "worked_minutes"}};
    // --by month adds the period's first day.
    const Rows monthHeader{{"period", "job", "sessions", "worked_minutes", "date"}};
    QTest::newRow("by month") << QStringList{"--by", "month", "a.job"}
                              << monthHeader + Rows{{"2024-03", "a.job", "1", "60", "2024-03-01"},
                                                    {"2024-10", "a.job", "1", "90", "2024-10-01"},
                                                    {"2024-12", "a.job", "1", "30", "2024-12-01"}}
                              << QByteArray() << 0;
    // By job the minutes are those of the last total, 3:00 or 180, which is also the sum 60 + 90 +
    // 30.
    QTest::newRow("by job: the last total")
        << QStringList{"--by", "job", "a.job"}
        << header + Rows{{"2024-03-04/2024-12-02", "a.job", "3", "180"}} << QByteArray() << 0;
    QTest::newRow("a month no locale has: named")
        << QStringList{"--by", "month", "b.job"}
        << monthHeader + Rows{{"2024-03", "b.job", "1", "60", "2024-03-01"}}
        << QByteArray("b.job:11: the start time cannot be read: 'Smarch 4, 2024 -- 09:00:00 AM'")
        << 1;
    QTest::newRow("a month no locale has: still in the job")
        << QStringList{"--by", "job", "b.job"}
        << header + Rows{{"2024-03-04/2024-03-04", "b.job", "2", "120"}}
        << QByteArray("b.job:11: the start time cannot be read") << 1;
}

void TestCli::monthsOfAnyLocale()
{
    QFETCH(QStringList, arguments);
    QFETCH(Rows, rows);
    QFETCH(QByteArray, err);
    QFETCH(int, status);
    // newlocale asks whether the system has the locale without switching the process to it. The
    // program must then find the German names by itself, since the locale set below is C.UTF-8,
    // which has only the English ones.
    const locale_t german = ::newlocale(LC_TIME_MASK, "de_DE.UTF-8", nullptr);
    if (german == nullptr)
        QSKIP("the locale de_DE.UTF-8 is missing (tst_cli_months makes it)");
    ::freelocale(german);
    QVERIFY(useZoneAndLocale("UTC", "C.UTF-8"));
    CliRoot root;
    // A session that starts at 09:00 and stops on the same day, with its length and the running
    // total both in minutes: 90 and 150 are written as 1:30 and 2:30.
    const auto session = [](const QByteArray& day, const char* to, int minutes, int total) {
        return block(day + " -- 09:00:00 AM", day + " -- " + to, "00:00:00", minutes / 60,
                     minutes % 60, total / 60, total % 60);
    };
    QVERIFY(writeFiles(
        root.path(),
        {{"a.job", header() + session("M\xC3\xA4rz 4, 2024", "10:00:00 AM", 60, 60) +
                       session("Oktober 1, 2024", "10:30:00 AM", 90, 150) +
                       session("Dezember 2, 2024", "09:30:00 AM", 30, 180)},
         {"b.job", header() + session("M\xC3\xA4rz 4, 2024", "10:00:00 AM", 60, 60) +
                       block("Smarch 4, 2024 -- 09:00:00 AM", "Smarch 4, 2024 -- 10:00:00 AM",
                             "00:00:00", 1, 0, 2, 0)}}));

    const CliRun run = runCli(QStringList{"report", "--format", "csv"} + arguments);
    bool wellFormed = false;
    QCOMPARE(readCsv(run.out, &wellFormed), rows);
    QVERIFY(wellFormed);
    if (err.isEmpty())
        QCOMPARE(run.err, QByteArray());
    else
        QVERIFY2(run.err.contains(err), run.err.constData());
    QCOMPARE(run.status, status);
}

// Job names are outside input: in the page and the spreadsheet they are text, never markup.
void TestCli::markupText_data()
{
    // Each row is a text and what must stand in the page for it. A character that XML does not
    // allow becomes U+FFFD, the bytes EF BF BD, so that the document can still be read and the
    // place of the character can be seen.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain, accents kept") << QByteArray("Café Müller") << QByteArray("Café Müller");
    QTest::newRow("markup") << QByteArray("<b>A & B</b>")
                            << QByteArray("&lt;b&gt;A &amp; B&lt;/b&gt;");
    QTest::newRow("both quotes, for attributes")
        << QByteArray("say \"hi\" 'x'") << QByteArray("say &quot;hi&quot; &#39;x&#39;");
    // Text is not searched for references that may already be escaped: the ampersand is escaped as
    // any other, so the reader of the page sees the five characters that were in the name.
    QTest::newRow("a reference stays text") << QByteArray("&amp;") << QByteArray("&amp;amp;");
    // XML 1.0 allows no character below 0x20 except tab, LF and CR; DEL is replaced along with
    // them here. The literals are in two parts because a b straight after \x01 would be taken for
    // another hex digit.
    QTest::newRow("control characters XML refuses") << QByteArray("a\x01"
                                                                  "b\x1b\x7f")
                                                    << QByteArray("a\xEF\xBF\xBD"
                                                                  "b\xEF\xBF\xBD\xEF\xBF\xBD");
    QTest::newRow("tab and line ends are allowed")
        << QByteArray("a\tb\nc") << QByteArray("a\tb\nc");
    // E9 is é in Latin-1, but alone it is no UTF-8 sequence. The one byte becomes one U+FFFD and
    // the text before it is kept.
    QTest::newRow("not UTF-8") << QByteArray("Caf\xE9") << QByteArray("Caf\xEF\xBF\xBD");
    QTest::newRow("U+FFFE and U+FFFF are no characters")
        << QByteArray("x\xEF\xBF\xBEy\xEF\xBF\xBF") << QByteArray("x\xEF\xBF\xBDy\xEF\xBF\xBD");
    QTest::newRow("U+FFFD itself stays")
        << QByteArray("\xEF\xBF\xBD") << QByteArray("\xEF\xBF\xBD");
}

void TestCli::markupText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(QByteArray::fromStdString(cli::markupText(text.toStdString())), escaped);
}

// A label is the file name without its folder and without ".job", as long as no other job would
// get the same. The two logs called a.job would, so they keep their paths whole. Only one ending
// is taken off, so b.job.job becomes b.job, and a name without the ending stays as it is.
void TestCli::jobLabels()
{
    const std::vector<std::string> labels =
        cli::jobLabels({"jobs/a.job", "jobs/sub/a.job", "/x/Harbor.job", "notes", "b.job.job"});
    QCOMPARE(labels, (std::vector<std::string>{"jobs/a.job", "jobs/sub/a.job", "Harbor", "notes",
                                               "b.job"}));
}

// The page and the spreadsheet of a job whose name is markup, in-process: the name is
// escaped wherever it stands, and the spreadsheet is a package whose first entry is its type.
void TestCli::documentsOfOddNames()
{
    CliRoot root;
    // The name has no closing tag because a slash cannot stand in a file name. It still holds each
    // of the characters that matter in markup: both angle brackets, the ampersand and the double
    // quote.
    const QString oddName = QStringLiteral("<script>x<script> & \"Q\".job");
    QVERIFY(writeFiles(root.path(), {{oddName, harborLog()}}));
    for (const char* by : {"day", "session", "job"}) {
        const CliRun page = runCli({"report", "--by", by, "--format", "html", oddName});
        QCOMPARE(page.status, 0);
        QCOMPARE(page.err, QByteArray());
        QVERIFY(page.out.startsWith("<!DOCTYPE html>"));
        // The page has no script of its own, so this text could only have come from the name. The
        // next check makes sure that the name is there in its escaped form and was not simply left
        // out.
        QVERIFY2(!page.out.contains("<script"), by);
        QVERIFY2(page.out.contains("&lt;script&gt;x&lt;script&gt; &amp; &quot;Q&quot;"), by);
        QVERIFY2(page.out.contains("8:03"), by); // the text report's total
        const CliRun sheet = runCli({"report", "--by", by, "--format", "ods", oddName});
        QCOMPARE(sheet.status, 0);
        QCOMPARE(sheet.err, QByteArray());
        // A zip whose first entry is "mimetype", stored, holding the type.
        QVERIFY(sheet.out.startsWith("PK\x03\x04"));
        // In a zip the first entry's header begins with the signature; the method is at byte 8,
        // where 0 means stored, the name at byte 30 and the content right after it when there is
        // no extra field. "mimetype" has 8 characters, so the type is at 38, and it is 46 long.
        // The length is passed with the two zero bytes because a C string would end at the first.
        QCOMPARE(sheet.out.mid(8, 2), QByteArray("\0\0", 2)); // no compression
        QCOMPARE(sheet.out.mid(30, 8), QByteArray("mimetype"));
        QCOMPARE(sheet.out.mid(38, 46),
                 QByteArray("application/vnd.oasis.opendocument.spreadsheet"));
    }
}

// The page by session and the spreadsheet write aside in $TMPDIR before they write out: where
// that fails, they say so and write nothing.
void TestCli::documentsWithoutTheirTemporaryFolder()
{
    // The root is made before TMPDIR is changed, since QTemporaryDir is created in the system's
    // temporary folder, which Qt takes from this variable.
    CliRoot root;
    QVERIFY(writeFiles(root.path(), {{"a.job", harborLog()}}));
    const QByteArray before = qgetenv("TMPDIR");
    // A folder inside the root that is not made, so that creating any file in it fails, even for
    // root, whom a folder without write permission would not stop.
    qputenv("TMPDIR", root.path().toUtf8() + "/missing");
    const CliRun page = runCli({"report", "--by", "session", "--format", "html", "a.job"});
    const CliRun sheet = runCli({"report", "--format", "ods", "a.job"});
    // The variable is put back before anything is compared, because a failed comparison leaves the
    // function and later tests need a temporary folder. A null value means that it was not set at
    // all, which is not the same as set to an empty text.
    if (before.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", before);
    QCOMPARE(page.status, 1);
    QCOMPARE(page.out, QByteArray());
    QVERIFY2(page.err.contains("the sessions could not be written aside"), page.err.constData());
    QCOMPARE(sheet.status, 1);
    QCOMPARE(sheet.out, QByteArray());
    QVERIFY2(sheet.err.contains("no place for the spreadsheet: No such file or directory"),
             sheet.err.constData());
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in this source file and not in a header, so its generated meta-object code has to be
// included at the end, after the class is complete.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
