// The log's text format, and the texts of spans and stamps that fill it.

#include "clock/spantext.h"
#include "joblog/logformat.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFileInfo>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;
using namespace tavrino;
using namespace tavrino::joblog;

namespace {

// Borrows the array's buffer, so the array must outlive the view. The size is passed along because
// some rows hold a zero byte, where a length found by searching for the terminator would stop too
// soon.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Results go through here before QCOMPARE because Qt Test can print a QByteArray, with control
// bytes escaped, when a comparison fails. The copy takes the string's full length, zero bytes
// included.
QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// The date is taken as a UTC day, so the result is a UTC moment. twoSessionLog and stampText
// expect the same clock figures back in the text, which holds when the process's local zone is
// UTC. The daylight saving rows pass UTC moments and expect local figures.
Moment at(year_month_day date, hours h, minutes m, seconds s, milliseconds ms = 0ms)
{
    return Moment{sys_days{date} + h + m + s + ms};
}

// The last line by LineReader, and whether there was one.
std::pair<bool, std::string> lastLineOf(std::string_view text)
{
    // The flag keeps "no line at all" apart from "an empty last line", which both leave an empty
    // string.
    std::pair<bool, std::string> last{false, {}};
    // Each line replaces the one before, so the last one remains. It is copied into a string, so
    // the result does not depend on how long the bytes behind the view stay valid.
    LineReader reader([&](std::string_view line) { last = {true, std::string(line)}; });
    reader.feed(text);
    // A last line without a line end comes out here at the latest: until the text is known to be
    // over, more bytes could still belong to it.
    reader.finish();
    return last;
}

// Sets TZ for one test and puts the old value back after it.
class ZoneForTest {
public:
    // Lasts for the scope it is declared in. TZ belongs to the whole process, so two of these in
    // different threads would disturb each other.
    explicit ZoneForTest(const char* zone)
    {
        // The old value is copied before setenv(), which may invalidate the pointer that getenv()
        // returned. When TZ is not set, old_ stays empty.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps zone data of its own. tzset() makes it read the new TZ, which
        // localtime_r(), unlike localtime(), is not required to do by itself.
        tzset();
    }
    ~ZoneForTest()
    {
        // An empty old_ is the mark for "there was no TZ", so the variable is removed again
        // instead of being set.
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        // Without this the library could go on using the test's zone after the variable itself is
        // back.
        tzset();
    }
    // A copy would put the old zone back a second time, possibly in the middle of another test.
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::string old_;
};

} // namespace

// Qt Test runs the private slots in the order declared here. Where a slot has a partner ending in
// _data, the partner fills a table first and the slot then runs once per row. QFETCH finds a
// column by name and needs the very type given to addColumn. Several slots share a name with the
// function they test and hide it inside the class, which is why those calls are written with their
// namespace.
class TestLogFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void twoSessionLog();
    void header();
    void stampText_data();
    void stampText();
    void stampTextAcrossDaylightSaving_data();
    void stampTextAcrossDaylightSaving();
    void spanText_data();
    void spanText();
    void countSession_data();
    void countSession();
    void addSession_data();
    void addSession();
    void numberFields_data();
    void numberFields();
    void parseTotalLine_data();
    void parseTotalLine();
    void priorTotal_data();
    void priorTotal();
    void readingRule_data();
    void readingRule();
    void lastLineOfHugeLine();
    void timeSeparator_data();
    void timeSeparator();
    void localeTextsOfCLocale();
};

void TestLogFormat::twoSessionLog()
{
    const LocaleTexts english = LocaleTexts::english();
    const std::string path = R"(C:\Jobs\Harbor Street remodel.job)";

    struct Session {
        Moment start;
        Moment stop;
        Span paused;
    };
    // The first session lasts 3:25:46, less a pause of 20:14, which leaves 3:05:32 and counts as 3
    // hours 5 minutes. The second lasts 4:58:30 and counts as 4 hours 58 minutes. The dropped
    // seconds, 32 + 30, would make another minute if they were kept, so a total of 8:03 rather
    // than 8:04 shows that they are lost session by session.
    const Session sessions[] = {
        {at(2024y / March / 4, 9h, 12min, 5s), at(2024y / March / 4, 12h, 37min, 51s), 20min + 14s},
        {at(2024y / March / 5, 13h, 5min, 40s), at(2024y / March / 5, 18h, 4min, 10s), 0ms},
    };

    // The header comes once, then one block per session is appended, as in a log that grows over
    // several runs.
    std::string log = headerLines(path);
    JobTotal total;
    for (const Session& session : sessions) {
        const SessionCount count =
            tavrino::countSession(session.stop - session.start - session.paused);
        QVERIFY(count.countsAMinute());
        // The total is carried from session to session and has to be updated before the block is
        // written, since the block's last line states the total with this session already in it.
        // 3:05 + 4:58 gives 7 hours 63 minutes, carried to 8:03.
        total = tavrino::joblog::addSession(total, count.hours, count.minutes);
        log += sessionBlock({StampText(session.start, english), StampText(session.stop, english),
                             SpanText(session.paused, english.timeSeparator), count.hours,
                             count.minutes, total});
    }

    // Of the two empty lines under the path, the first is the header's own third line and the
    // second opens the first session's block. The minutes differ on purpose between the last two
    // lines of a block: the session's have two digits, "05", and the total's are a plain "5".
    const std::string expected =
        "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n"
        "C:\\Jobs\\Harbor Street remodel.job\r\n"
        "\r\n"
        "\r\n"
        "Start Time: March 4, 2024 -- 09:12:05 AM\r\n"
        "Stop Time:  March 4, 2024 -- 12:37:51 PM\r\n"
        "                    Time paused: 00:20:14\r\n"
        "                    Time this session:     3 hours,    05 minutes\r\n"
        "                    Total job time:        3 hours,     5 minutes\r\n"
        "\r\n"
        "Start Time: March 5, 2024 -- 01:05:40 PM\r\n"
        "Stop Time:  March 5, 2024 -- 06:04:10 PM\r\n"
        "                    Time paused: 00:00:00\r\n"
        "                    Time this session:     4 hours,    58 minutes\r\n"
        "                    Total job time:        8 hours,     3 minutes\r\n";
    QCOMPARE(bytes(log), bytes(expected));

    // The next session would find its prior total this way, so the last line written has to read
    // back to the same 8 hours 3 minutes.
    const auto [hasLine, last] = lastLineOf(log);
    QVERIFY(hasLine);
    const auto readBack = tavrino::joblog::parseTotalLine(last);
    QVERIFY(readBack.ok());
    QCOMPARE(readBack.value(), (JobTotal{8, 3}));
}

void TestLogFormat::header()
{
    // The path line is the path's bytes unchanged, whatever they are.
    for (const std::string& path :
         {std::string(), std::string("/home/j/Caf\xe9 job.job"), std::string(300, 'p')}) {
        const std::string header = headerLines(path);
        // 57 is what surrounds the path: 15 spaces and 36 characters of title, then three line
        // ends of 2 bytes each. The paths tried are an empty one, one with a lone byte E9, which
        // is not valid UTF-8 and would not survive a decoding step, and one of 300 bytes, which
        // shows that nothing is cut or wrapped.
        QCOMPARE(header.size(), path.size() + 57);
        QCOMPARE(bytes(header), bytes("               WORK LOG FOR PROJECT DEFINED BY FILE\r\n" +
                                      path + "\r\n\r\n"));
        // A new log ends with the empty line, which reads as a total of zero.
        const auto [hasLine, last] = lastLineOf(header);
        // This holds for the empty path too: its header is the title followed by two empty lines.
        QVERIFY(hasLine);
        QCOMPARE(bytes(last), QByteArray());
        QCOMPARE(tavrino::joblog::parseTotalLine(last).value(), JobTotal{});
    }
    // A code 26 in a name would end the log's text inside its own header, and CRs would make
    // the header longer than its three lines.
    const std::string withEndOfText = headerLines("/jobs/a\x1a.job");
    // The byte is replaced by one '?', not removed, so the path keeps its length.
    QCOMPARE(
        bytes(withEndOfText),
        QByteArray("               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/a?.job\r\n\r\n"));
    const std::string withLineEnds = headerLines("/jobs/a\rb\r\nc.job");
    // Both CRs become '?', while the LF stays: LineReader does not end a line at an LF without a
    // CR before it, so the path still reads as one line.
    QCOMPARE(
        bytes(withLineEnds),
        QByteArray(
            "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n/jobs/a?b?\nc.job\r\n\r\n"));
}

void TestLogFormat::stampText_data()
{
    QTest::addColumn<qint64>("msSinceEpoch");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("expected");

    // Moments travel through the table as plain counts, because a column needs a type that Qt's
    // meta-type system knows. stampText() builds the Moment again from the same number of
    // milliseconds.
    const auto ms = [](Moment m) {
        return qint64(m.time_since_epoch().count());
    };
    const auto d = 2024y / March / 4;
    // Hour 0 is written as 12 with AM; a plain remainder by 12 would give "00".
    QTest::newRow("half a minute after midnight") << ms(at(d, 0h, 0min, 30s)) << QByteArray(":")
                                                  << QByteArray("March 4, 2024 -- 12:00:30 AM");
    QTest::newRow("last second of the morning") << ms(at(d, 11h, 59min, 59s)) << QByteArray(":")
                                                << QByteArray("March 4, 2024 -- 11:59:59 AM");
    // Noon is the first moment with PM, and its hour stays 12. From 13 on, 12 is taken off, so
    // 13:15 becomes 01:15.
    QTest::newRow("noon") << ms(at(d, 12h, 0min, 0s)) << QByteArray(":")
                          << QByteArray("March 4, 2024 -- 12:00:00 PM");
    QTest::newRow("quarter past one") << ms(at(d, 13h, 15min, 0s)) << QByteArray(":")
                                      << QByteArray("March 4, 2024 -- 01:15:00 PM");
    QTest::newRow("last second of the day") << ms(at(d, 23h, 59min, 59s)) << QByteArray(":")
                                            << QByteArray("March 4, 2024 -- 11:59:59 PM");
    // Rounding would turn 5.999 s into 06, a second that had not begun yet.
    QTest::newRow("fraction dropped, not rounded")
        << ms(at(d, 9h, 12min, 5s, 999ms)) << QByteArray(":")
        << QByteArray("March 4, 2024 -- 09:12:05 AM");
    // The separator goes between hours, minutes and seconds. The comma in the date and the " -- "
    // are fixed.
    QTest::newRow("full-stop separator in the time only")
        << ms(at(d, 9h, 12min, 5s)) << QByteArray(".")
        << QByteArray("March 4, 2024 -- 09.12.05 AM");
    // The day has no leading zero, unlike the hour, so both "4" and "31" have to come out right.
    // December also takes the last of the twelve month names.
    QTest::newRow("two-digit day, December")
        << ms(at(2023y / December / 31, 18h, 0min, 1s)) << QByteArray(":")
        << QByteArray("December 31, 2023 -- 06:00:01 PM");
    // This moment lies before 1970, so its count is negative, and the date must still come out
    // right. The year is padded with a zero to "0999".
    QTest::newRow("year before 1000 in four digits")
        << ms(at(999y / January / 1, 0h, 0min, 0s)) << QByteArray(":")
        << QByteArray("January 1, 0999 -- 12:00:00 AM");
}

void TestLogFormat::stampText()
{
    QFETCH(qint64, msSinceEpoch);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, expected);

    // Starting from the English texts and replacing just the separator keeps the result free of
    // the machine's own locale.
    LocaleTexts locale = LocaleTexts::english();
    locale.timeSeparator = separator.toStdString();
    QCOMPARE(bytes(StampText(Moment{milliseconds{msSinceEpoch}}, locale)), expected);
}

void TestLogFormat::stampTextAcrossDaylightSaving_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("msSinceEpoch");
    QTest::addColumn<QByteArray>("expected");

    // A rule written out in the TZ value needs no zone files. POSIX counts hours west of
    // Greenwich, so CET-1 is one hour ahead of UTC. Summer time runs from the last Sunday in
    // March, at the default 02:00, to the last Sunday in October at 03:00.
    QByteArrayList zones{"CET-1CEST,M3.5.0,M10.5.0/3"};
    // The named zone is tried just where its file exists. A C library that cannot find a zone
    // commonly falls back to UTC, and the rows would then fail for a reason that has nothing to do
    // with StampText.
    if (QFileInfo::exists(QStringLiteral("/usr/share/zoneinfo/Europe/Berlin")))
        zones << "Europe/Berlin";
    const auto ms = [](Moment m) {
        return qint64(m.time_since_epoch().count());
    };
    for (const QByteArray& zone : zones) {
        // The zone is part of the row's name, so the same five cases stay distinct when both zones
        // are run.
        const auto row = [&](const char* name, Moment utc, const char* expected) {
            QTest::addRow("%s, %s", zone.constData(), name)
                << zone << ms(utc) << QByteArray(expected);
        };
        // 00:59:59 UTC plus one hour is 01:59:59. One second later the offset is two hours and the
        // clock shows 03:00:00, so the local hour from 2 to 3 is skipped.
        row("before spring forward", at(2024y / March / 31, 0h, 59min, 59s),
            "March 31, 2024 -- 01:59:59 AM");
        row("after spring forward", at(2024y / March / 31, 1h, 0min, 0s),
            "March 31, 2024 -- 03:00:00 AM");
        // 00:59:59 UTC plus two hours is 02:59:59. One second later the offset is back to one hour
        // and the clock shows 02:00:00 again, so the offset must come from the moment itself and
        // cannot be found from the local time.
        row("before fall back", at(2024y / October / 27, 0h, 59min, 59s),
            "October 27, 2024 -- 02:59:59 AM");
        row("after fall back", at(2024y / October / 27, 1h, 0min, 0s),
            "October 27, 2024 -- 02:00:00 AM");
        // 22:30 UTC plus two hours is 00:30 on the next day: the date has to be taken after the
        // shift to local time, not before it.
        row("date turns at local midnight", at(2024y / July / 3, 22h, 30min, 0s),
            "July 4, 2024 -- 12:30:00 AM");
    }
}

void TestLogFormat::stampTextAcrossDaylightSaving()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, msSinceEpoch);
    QFETCH(QByteArray, expected);

    // Must stand before the call to StampText. QCOMPARE returns from the function when it fails,
    // and the destructor puts the old zone back on that path too.
    ZoneForTest inZone(zone.constData());
    QCOMPARE(bytes(StampText(Moment{milliseconds{msSinceEpoch}}, LocaleTexts::english())),
             expected);
}

void TestLogFormat::spanText_data()
{
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("expected");

    // The parameter type lets rows be written in any coarser unit; chrono converts them to
    // nanoseconds without loss.
    const auto ns = [](nanoseconds span) {
        return qint64(span.count());
    };
    QTest::newRow("zero") << ns(0ns) << QByteArray(":") << QByteArray("00:00:00");
    // Milliseconds are cut off, not rounded: 59.999 s stays at 59 and does not become a minute.
    QTest::newRow("59,999 ms drop their milliseconds")
        << ns(59'999ms) << QByteArray(":") << QByteArray("00:00:59");
    // Two steps work one after the other: the span is first rounded to whole milliseconds, then
    // the milliseconds are dropped. 1,999.9996 ms rounds to 2,000 ms and gives 2 s, while the next
    // row's 1,999.499999 ms rounds to 1,999 ms and gives 1 s.
    QTest::newRow("a hair short of 2 s rounds to 2,000 ms")
        << ns(1'999'999'600ns) << QByteArray(":") << QByteArray("00:00:02");
    QTest::newRow("half a millisecond less stays under 2 s")
        << ns(1'999'499'999ns) << QByteArray(":") << QByteArray("00:00:01");
    QTest::newRow("two digits each")
        << ns(1h + 5min + 9s) << QByteArray(":") << QByteArray("01:05:09");
    QTest::newRow("just under a day")
        << ns(23h + 59min + 59s + 999ms) << QByteArray(":") << QByteArray("23:59:59");
    // The rounding must come before the choice between three and four fields. Otherwise this span,
    // less than a day by 400 ns, would be taken for one without days.
    QTest::newRow("rounding up to a whole day")
        << ns(24h - 400ns) << QByteArray(":") << QByteArray("01:00:00:00");
    QTest::newRow("one day") << ns(24h) << QByteArray(":") << QByteArray("01:00:00:00");
    QTest::newRow("a day, 2 h, 15 min, 7 s")
        << ns(24h + 2h + 15min + 7s) << QByteArray(":") << QByteArray("01:02:15:07");
    // Days have at least two digits and grow as needed; they are never folded into a larger unit.
    QTest::newRow("123 days 4 hours")
        << ns(123 * 24h + 4h) << QByteArray(":") << QByteArray("123:04:00:00");
    QTest::newRow("full stop") << ns(20min + 14s) << QByteArray(".") << QByteArray("00.20.14");
    QTest::newRow("full stop between days and hours too")
        << ns(24h + 2h) << QByteArray(".") << QByteArray("01.02.00.00");
    QTest::newRow("negative counts as zero")
        << ns(-5s) << QByteArray(":") << QByteArray("00:00:00");
    // The largest count, about 9,223,372,036.85 s, is 106,751 days and 85,636 s, which is
    // 23:47:16. Adding half a millisecond to the count before dividing would overflow here.
    QTest::newRow("the longest span there is")
        << std::numeric_limits<qint64>::max() << QByteArray(":") << QByteArray("106751:23:47:16");
    // This value has no positive counterpart in 64 bits, so a negative span has to be recognised
    // by its sign and not by negating it.
    QTest::newRow("the most negative span there is")
        << std::numeric_limits<qint64>::min() << QByteArray(":") << QByteArray("00:00:00");
}

void TestLogFormat::spanText()
{
    QFETCH(qint64, nanoseconds);
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, expected);

    // The fetched variable is also called nanoseconds and hides the chrono type, hence the full
    // name here.
    QCOMPARE(bytes(SpanText(std::chrono::nanoseconds{nanoseconds}, separator.toStdString())),
             expected);
}

void TestLogFormat::countSession_data()
{
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("countsAMinute");

    const auto ms = [](milliseconds span) {
        return qint64(span.count());
    };
    // A session under one minute counts nothing, and countsAMinute() is the way to tell.
    QTest::newRow("59 s") << ms(59s) << qint64(0) << 0 << false;
    QTest::newRow("one minute") << ms(1min) << qint64(0) << 1 << true;
    // The minutes are 0 but the session counts: the answer depends on the hours as well, not on
    // the minutes field alone.
    QTest::newRow("2 h 30 s") << ms(2h + 30s) << qint64(2) << 0 << true;
    QTest::newRow("seconds never count") << ms(1h + 59min + 59s + 999ms) << qint64(1) << 59 << true;
    // Hours run on past 24, here 24 + 3, since the log has no field for days.
    QTest::newRow("a day and more") << ms(24h + 3h + 20min + 10s) << qint64(27) << 20 << true;
    // A clock set back can make a session negative. It counts as zero, so it cannot take time off
    // the total.
    QTest::newRow("negative") << ms(-2h) << qint64(0) << 0 << false;
}

void TestLogFormat::countSession()
{
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, hours);
    QFETCH(int, minutes);
    QFETCH(bool, countsAMinute);

    const SessionCount count = tavrino::countSession(Span{elapsedMs});
    QCOMPARE(count.hours, hours);
    QCOMPARE(count.minutes, minutes);
    QCOMPARE(count.countsAMinute(), countsAMinute);
}

void TestLogFormat::addSession_data()
{
    QTest::addColumn<qint64>("priorHours");
    QTest::addColumn<qint64>("priorMinutes");
    QTest::addColumn<qint64>("sessionHours");
    QTest::addColumn<int>("sessionMinutes");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");

    // 45 + 30 is 75 minutes: one hour is carried and 15 minutes remain, giving 12:15.
    QTest::newRow("carry") << qint64(10) << qint64(45) << qint64(1) << 30 << qint64(12)
                           << qint64(15);
    // The carry starts at 60 itself; with the next row's 59 this pins both sides of the limit.
    QTest::newRow("exactly 60") << qint64(0) << qint64(30) << qint64(0) << 30 << qint64(1)
                                << qint64(0);
    QTest::newRow("59 stays") << qint64(0) << qint64(29) << qint64(0) << 30 << qint64(0)
                              << qint64(59);
    // 75 + 50 is 125 minutes, and a single hour is carried, leaving 65. A division by 60 would
    // give 4 hours 5 minutes instead, so the carry must not be rewritten as one.
    QTest::newRow("hand-edited minutes carried once")
        << qint64(2) << qint64(75) << qint64(0) << 50 << qint64(3) << qint64(65);
    QTest::newRow("nothing added")
        << qint64(8) << qint64(3) << qint64(0) << 0 << qint64(8) << qint64(3);
}

void TestLogFormat::addSession()
{
    QFETCH(qint64, priorHours);
    QFETCH(qint64, priorMinutes);
    QFETCH(qint64, sessionHours);
    QFETCH(int, sessionMinutes);
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);

    // The first argument's braces build the prior JobTotal; the session's hours and minutes are
    // passed separately.
    QCOMPARE(tavrino::joblog::addSession({priorHours, priorMinutes}, sessionHours, sessionMinutes),
             (JobTotal{hours, minutes}));
}

void TestLogFormat::numberFields_data()
{
    QTest::addColumn<qint64>("sessionHours");
    QTest::addColumn<int>("sessionMinutes");
    QTest::addColumn<qint64>("totalHours");
    QTest::addColumn<qint64>("totalMinutes");
    QTest::addColumn<QByteArray>("sessionLine");
    QTest::addColumn<QByteArray>("totalLine");

    QTest::newRow("0 hours, 1 minute")
        << qint64(0) << 1 << qint64(0) << qint64(1)
        << QByteArray("                    Time this session:     0 hours,    01 minutes")
        << QByteArray("                    Total job time:        0 hours,     1 minutes");
    QTest::newRow("7 hours, no minutes")
        << qint64(7) << 0 << qint64(7) << qint64(0)
        << QByteArray("                    Time this session:     7 hours,    00 minutes")
        << QByteArray("                    Total job time:        7 hours,     0 minutes");
    QTest::newRow("12 hours 5 minutes")
        << qint64(12) << 5 << qint64(12) << qint64(5)
        << QByteArray("                    Time this session:    12 hours,    05 minutes")
        << QByteArray("                    Total job time:       12 hours,     5 minutes");
    // Five digits are the most that the hours field holds. Up to here the text after it keeps its
    // columns.
    QTest::newRow("12345 hours fill the field")
        << qint64(12345) << 59 << qint64(12345) << qint64(6)
        << QByteArray("                    Time this session: 12345 hours,    59 minutes")
        << QByteArray("                    Total job time:    12345 hours,     6 minutes");
    // The sixth digit is not cut off but pushes the rest of the line one column to the right.
    // Reading by fixed columns no longer works then, and parseTotalLine has to go by the words.
    QTest::newRow("123456 hours widen the line")
        << qint64(123456) << 45 << qint64(123456) << qint64(45)
        << QByteArray("                    Time this session: 123456 hours,    45 minutes")
        << QByteArray("                    Total job time:    123456 hours,    45 minutes");
    // One hour more is still a number to the writer but is refused on reading, as a row of
    // parseTotalLine_data shows.
    QTest::newRow("largest total that reads back")
        << qint64(1) << 0 << qint64(2147483647) << qint64(59)
        << QByteArray("                    Time this session:     1 hours,    00 minutes")
        << QByteArray("                    Total job time:    2147483647 hours,    59 minutes");
}

void TestLogFormat::numberFields()
{
    QFETCH(qint64, sessionHours);
    QFETCH(int, sessionMinutes);
    QFETCH(qint64, totalHours);
    QFETCH(qint64, totalMinutes);
    QFETCH(QByteArray, sessionLine);
    QFETCH(QByteArray, totalLine);

    // The stamps and the pause are plain words here, so the test sees that the block takes its
    // texts as they are given and formats just the numbers.
    const std::string block = sessionBlock(
        {"start", "stop", "00:00:00", sessionHours, sessionMinutes, {totalHours, totalMinutes}});
    QByteArrayList lines;
    LineReader reader(
        [&](std::string_view line) { lines << QByteArray(line.data(), line.size()); });
    reader.feed(block);
    reader.finish();
    // The empty line at the front is part of the block and separates it from whatever stands
    // before it in the log.
    QCOMPARE(lines,
             (QByteArrayList{"", "Start Time: start", "Stop Time:  stop",
                             "                    Time paused: 00:00:00", sessionLine, totalLine}));
    // LineReader gives the same lines with or without a final line end, so this has to be checked
    // on the block itself. Without it the next block's first line end would finish the total line
    // and no empty line would remain.
    QVERIFY(block.ends_with("\r\n"));

    // What is written reads back to the total it holds.
    const auto readBack = tavrino::joblog::parseTotalLine(view(totalLine));
    // The message may be evaluated even when the check holds, so the condition keeps failure()
    // from being asked of a good result.
    QVERIFY2(readBack.ok(), readBack.ok() ? "" : readBack.failure().message.c_str());
    QCOMPARE(readBack.value(), (JobTotal{totalHours, totalMinutes}));
}

void TestLogFormat::parseTotalLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QByteArray>("message");

    const QByteArray pad(20, ' ');
    const auto good = [](const char* name, const QByteArray& line, qint64 h, qint64 m) {
        QTest::newRow(name) << line << true << h << m << QByteArray();
    };
    const auto bad = [](const char* name, const QByteArray& line, const char* message) {
        QTest::newRow(name) << line << false << qint64(0) << qint64(0) << QByteArray(message);
    };

    good("empty line: nothing recorded yet", "", 0, 0);
    // This is the regular layout. Counted from 1, columns 40-44 hold the hours, "    8", and
    // columns 53-57 the minutes, "    3".
    good("total line", pad + "Total job time:        8 hours,     3 minutes", 8, 3);
    // 123456 hours 45 minutes: columns 40-44 hold "12345" and 53-57 "    4", both whole
    // numbers; the words must win over them.
    good("wide hours read by words", pad + "Total job time:    123456 hours,    45 minutes", 123456,
         45);
    // Here the minutes are too wide: columns 53-57 would read 12345 and lose the last digit
    // without any error.
    good("wide minutes read by words", pad + "Total job time:        8 hours, 123456 minutes", 8,
         123456);
    // Columns 40-44 hold "  8 h", which is no number, so the figures before the words "hours" and
    // "minutes" are what is read.
    good("hand-edited: fields shifted", pad + "Total job time:      8 hours, 3 minutes", 8, 3);
    good("fixed columns with a sign", pad + "Total job time:       -3 hours,    +4 minutes", -3, 4);
    good("wide hours, signed minutes read by words",
         pad + "Total job time:    123456 hours,    -4 minutes", 123456, -4);
    // Without those words the columns decide alone: "   11" and "   12" stand in the right places,
    // and what surrounds them does not matter.
    good("fixed columns, other words around them",
         QByteArray(39, '#') + "   11 xxxxxxx   12 and then some", 11, 12);

    bad("letters in the hours", pad + "Total job time:      abc hours,     3 minutes",
        "'  abc' is not a valid integer value");
    bad("letters in the minutes", pad + "Total job time:        8 hours,    3x minutes",
        "'   3x' is not a valid integer value");
    // Spaces in front of a number are allowed, but a field of nothing else is not taken as zero.
    bad("spaces only", pad + "Total job time:          hours,     3 minutes",
        "'     ' is not a valid integer value");
    // Leading spaces are skipped, but a tab among them makes the field invalid.
    bad("a tab is no space", pad + "Total job time:    \t   8 hours,     3 minutes",
        "'\t   8' is not a valid integer value");
    // The 8 is in column 43 and the line ends there, one short of the field's end. Such a cut
    // field is refused, although its characters form a number.
    bad("short line ends in the hours", pad + "Total job time:       8",
        "'   8' is not a valid integer value");
    bad("short line ends before the minutes", pad + "Total job time:        8 hours",
        "'' is not a valid integer value");
    bad("short line cuts the minutes", pad + "Total job time:        8 hours,   3",
        "'  3' is not a valid integer value");
    // A line that ends before column 40 leaves the hours field empty, and the message quotes that
    // empty text.
    bad("a line of a few letters", "abc", "'' is not a valid integer value");
    // The message quotes the whole figure, not the first five digits: once the line is read by its
    // words, an overflow there does not fall back to the columns, where "21474" would have passed.
    bad("past the 32-bit range", pad + "Total job time:    2147483648 hours,     0 minutes",
        "'2147483648' is not a valid integer value");
    // A log with LF line ends reads as one line: its columns fall in the title.
    bad("LF-only log", "               WORK LOG FOR PROJECT DEFINED BY FILE\n/j.job\n\n",
        "'INED ' is not a valid integer value");
    // Its columns would read 4 hours 58 minutes: one session's, never the job's.
    bad("session line", pad + "Time this session:     4 hours,    58 minutes",
        "The log's last line is a session line, not a job total");
    // The session line is recognised by its words and not by its position, so moving them by hand
    // does not turn it into a total.
    bad("session line, shifted by hand", "  Time this session: 4 hours, 58 minutes",
        "The log's last line is a session line, not a job total");
}

void TestLogFormat::parseTotalLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);
    QFETCH(QByteArray, message);

    const auto total = tavrino::joblog::parseTotalLine(view(line));
    QCOMPARE(total.ok(), ok);
    if (ok) {
        QCOMPARE(total.value(), (JobTotal{hours, minutes}));
    } else {
        // The expected code is derived from the message: a row whose message ends in "not a job
        // total" expects kNotATotalFailure, any other bad row kConversionFailure. A new row has to
        // fit that rule.
        QCOMPARE(total.failure().code,
                 message.endsWith("not a job total") ? kNotATotalFailure : kConversionFailure);
        QCOMPARE(bytes(total.failure().message), message);
    }
}

void TestLogFormat::priorTotal_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("hours");
    QTest::addColumn<qint64>("minutes");
    QTest::addColumn<QByteArray>("message");

    const QByteArray header = bytes(headerLines("/jobs/harbor.job"));
    const QByteArray pad(20, ' ');
    // A log whose session was written without its total line; adding that line gives the complete
    // log below.
    const QByteArray sessions = header + "\r\nStart Time: x\r\nStop Time:  y\r\n" + pad +
                                "Time paused: 00:00:00\r\n" + pad +
                                "Time this session:     4 hours,    58 minutes\r\n";
    const QByteArray log = sessions + pad + "Total job time:        8 hours,     3 minutes\r\n";
    QByteArray lfOnly = log;
    lfOnly.replace("\r\n", "\n");
    const auto good = [](const char* name, const QByteArray& text, qint64 h, qint64 m) {
        QTest::newRow(name) << text << true << h << m << QByteArray();
    };
    const auto bad = [](const char* name, const QByteArray& text, const char* message) {
        QTest::newRow(name) << text << false << qint64(0) << qint64(0) << QByteArray(message);
    };

    good("a total last", log, 8, 3);
    good("one empty line after the total", log + "\r\n", 8, 3);
    good("several empty lines after the total", log + "\r\n\r\r\n\r", 8, 3);
    good("empty lines, then the end of the text", log + "\r\n\r\n\x1a lost\r\n", 8, 3);
    good("the header alone", header, 0, 0);
    good("empty lines after the header alone", header + "\r\n\r\n\r\n", 0, 0);
    good("a note in the header's empty line", header.chopped(2) + "for Ana\r\n\r\n", 0, 0);
    good("the header of an empty path: its title last", bytes(headerLines("")) + "\r\n", 0, 0);
    good("empty text", QByteArray(), 0, 0);
    good("only empty lines", "\r\n\r\n\r", 0, 0);
    // The line number alone does not decide. Without the title this first line is no header, and
    // it is read as a total.
    good("a total line alone, as the first line", pad + "Total job time:    5 hours, 2 minutes", 5,
         2);
    // Reading on upwards for an older total would silently lose this session, so the result is a
    // failure.
    bad("a session line last: the total line lost", sessions,
        "The log's last line is a session line, not a job total");
    bad("a session line, then empty lines", sessions + "\r\n\r\n",
        "The log's last line is a session line, not a job total");
    // The cut leaves the total line ending in "8 ho": the hours are complete, but the minutes
    // columns are gone, hence the empty text in the message.
    bad("a partial last line", log.chopped(20), "'' is not a valid integer value");
    bad("a partial last line, then an empty line", log.chopped(20) + "\r\n\r\n",
        "'' is not a valid integer value");
    bad("a note after the header", header + "call Ana\r\n", "'' is not a valid integer value");
    // What `echo >> log` and editors leave after the total: nothing that counts.
    good("spaces after the total", log + "   \r\n", 8, 3);
    good("a tab after the total", log + "\t\r\n", 8, 3);
    good("spaces without a line end after the total", log + "   ", 8, 3);
    good("an LF at the very end", log + "\n", 8, 3);
    good("two LFs at the very end", log + "\n\n", 8, 3);
    good("an empty line, then an LF at the very end", log + "\r\n\n", 8, 3);
    good("spaces, tabs and LFs at the very end", log + " \t\r\n \n\t\n", 8, 3);
    good("lines of spaces after the header alone", header + "  \r\n\t\r\n \n", 0, 0);
    // Blank lines are skipped from the end up to the note, and the search stops there. It does not
    // go on to the total above.
    bad("a note after spaces", log + "  \r\n  call Ana\r\n  \r\n",
        "'' is not a valid integer value");
    // An LF with a line end after it is no line end of the text's own: that line is read.
    bad("an LF, then a line end", log + "\n\r\n", "'' is not a valid integer value");
    // Only a text that opens with the title line has a header.
    const QByteArray foreignLine = QByteArray(39, '-') + "abcde" + QByteArray(20, '-');
    // The letters stand in columns 40-44, so the message shows which line was read. As the last
    // line that carries something is number 2 here and 3 in the next row, a check of the number
    // alone would have given zero for both.
    bad("a foreign two-line file", "some other file\r\n" + foreignLine + "\r\n",
        "'abcde' is not a valid integer value");
    bad("a foreign file's third line last", "some other file\r\nsecond\r\n" + foreignLine,
        "'abcde' is not a valid integer value");
    // Position 51 is right behind the title's last letter. The title must match exactly, so this
    // text has no header and its path line is read as a total.
    bad("a title with a space after it", bytes(headerLines("/jobs/harbor.job")).insert(51, ' '),
        "'' is not a valid integer value");
    bad("a title with a tab in front", "\t" + header, "'' is not a valid integer value");
    // One long first line, and no header: its columns fall in the title.
    bad("LF line ends", lfOnly, "'INED ' is not a valid integer value");
}

// The prior total of a whole text, whatever the chunks it is read in.
void TestLogFormat::priorTotal()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qint64, hours);
    QFETCH(qint64, minutes);
    QFETCH(QByteArray, message);

    // A cut at 0 feeds an empty chunk and then the whole text, and it is the one cut made for an
    // empty text. The others split the text before each later byte, so a CR and its LF, or a code
    // 26 and what follows it, also arrive in separate chunks.
    std::vector<qsizetype> cuts{0};
    for (qsizetype i = 1; i < text.size(); ++i)
        cuts.push_back(i);
    for (const qsizetype cut : cuts) {
        LastLineScanner scanner;
        scanner.feed(view(text).substr(0, cut));
        scanner.feed(view(text).substr(cut));
        // finish() has to come before priorTotal(): until then a last line without a line end is
        // not complete.
        scanner.finish();
        const auto total = tavrino::joblog::priorTotal(scanner);
        const QByteArray where = "cut at " + QByteArray::number(cut);
        // The position of the cut is put in the message, since a fault may show at a single split
        // out of many.
        QVERIFY2(total.ok() == ok, where.constData());
        if (ok) {
            QCOMPARE(total.value(), (JobTotal{hours, minutes}));
        } else {
            QCOMPARE(bytes(total.failure().message), message);
            QCOMPARE(total.failure().code,
                     message.endsWith("not a job total") ? kNotATotalFailure : kConversionFailure);
        }
    }
}

void TestLogFormat::readingRule_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("CR LF") << QByteArray("one\r\ntwo\r\n") << QByteArrayList{"one", "two"};
    QTest::newRow("CR only") << QByteArray("one\rtwo\r") << QByteArrayList{"one", "two"};
    QTest::newRow("LF only is one line")
        << QByteArray("one\ntwo\n") << QByteArrayList{"one\ntwo\n"};
    // The LF comes before the CR, not after it, so it is content. The CR LF that follows is the
    // line end.
    QTest::newRow("LF before CR belongs to the line")
        << QByteArray("one\n\r\ntwo") << QByteArrayList{"one\n", "two"};
    QTest::newRow("last line without line end")
        << QByteArray("one\r\ntwo") << QByteArrayList{"one", "two"};
    // The second line ends with a CR alone, because the next byte is another CR and not an LF.
    QTest::newRow("empty lines") << QByteArray("\r\n\r\r\nx\r\n\r\n")
                                 << QByteArrayList{"", "", "", "x", ""};
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "", "b"};
    QTest::newRow("empty lines after the last")
        << QByteArray("a\r\nb\r\n\r\n\r\r\n") << QByteArrayList{"a", "b", "", "", ""};
    QTest::newRow("the fourth line last")
        << QByteArray("a\r\n\r\nc\r\nd\r\n\r") << QByteArrayList{"a", "", "c", "d", ""};
    {
        // Runs long enough to be stepped over a block at a time, with a line of a single LF
        // hidden among them.
        QByteArrayList lines{"a"};
        for (int i = 0; i < 40; ++i)
            lines << "";
        lines << "\n";
        // The first of the 71 CRs ends the line of a single LF. The other 70, plus the 40 CR LF
        // pairs, make these 110 empty lines.
        for (int i = 0; i < 110; ++i)
            lines << "";
        QTest::newRow("long runs of empty lines")
            << "a\r\n" + QByteArray("\r\n").repeated(40) + "\n" + QByteArray(71, '\r') +
                   QByteArray("\r\n").repeated(40)
            << lines;
    }
    QTest::newRow("LF lines after a CR LF")
        << QByteArray("a\r\n\n\r\n") << QByteArrayList{"a", "\n"};
    QTest::newRow("empty text") << QByteArray() << QByteArrayList{};
    QTest::newRow("code 26 ends the text")
        << QByteArray("one\r\ntwo\x1a three\r\nfour\r\n") << QByteArrayList{"one", "two"};
    // The line end before code 26 has already closed the first line, so no empty line is reported
    // for the nothing that follows.
    QTest::newRow("code 26 after a line end")
        << QByteArray("one\r\n\x1a\r\nlost") << QByteArrayList{"one"};
    // The CR ends the line by itself. Code 26 then stops the reading, and the LF behind it is not
    // looked at.
    QTest::newRow("code 26 between CR and LF")
        << QByteArray("one\r\x1a\nlost") << QByteArrayList{"one"};
    QTest::newRow("code 26 first: no line at all") << QByteArray("\x1aone\r\n") << QByteArrayList{};
    // The lengths are given because the literal holds a zero byte, at which QByteArray would
    // otherwise stop.
    QTest::newRow("other control bytes are text")
        << QByteArray("a\0b\x1b\r\n", 6) << QByteArrayList{QByteArray("a\0b\x1b", 4)};
    // Lines of spaces and tabs are lines, yet the last line that carries something is before
    // them; so is an LF at the very end.
    QTest::newRow("spaces and tabs after the last")
        << QByteArray("a\r\n  \r\n\t \t\r") << QByteArrayList{"a", "  ", "\t \t"};
    QTest::newRow("spaces without a line end")
        << QByteArray("a\r\n \t ") << QByteArrayList{"a", " \t "};
    // The last line is "\n \n" and has no line end of its own, so its LFs count as blank and "b"
    // stays the last line that carries something.
    QTest::newRow("LFs at the very end")
        << QByteArray("a\r\nb\r\n\n \n") << QByteArrayList{"a", "b", "\n \n"};
    QTest::newRow("spaces around a line")
        << QByteArray(" \r\n  b \r\n\t\r\n") << QByteArrayList{" ", "  b ", "\t"};
    {
        QByteArrayList lines{"a"};
        for (int i = 0; i < 100; ++i)
            lines << "  ";
        QTest::newRow("many lines of spaces")
            << "a\r\n" + QByteArray("  \r\n").repeated(100) << lines;
    }
    // Both lines count as lines, yet neither carries anything, so the scanner must report that it
    // has none.
    QTest::newRow("spaces only") << QByteArray("  \r\n\t\n") << QByteArrayList{"  ", "\t\n"};
}

void TestLogFormat::readingRule()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, lines);

    // Every way of cutting the text into chunks reads the same lines: in one piece, byte by
    // byte, and in two pieces split at each position (so between every CR and its LF).
    std::vector<std::vector<qsizetype>> cuttings{{}, {}};
    for (qsizetype i = 1; i < text.size(); ++i)
        cuttings[1].push_back(i);
    for (qsizetype i = 1; i < text.size(); ++i)
        cuttings.push_back({i});

    for (const auto& cuts : cuttings) {
        QByteArrayList read;
        LineReader reader(
            [&](std::string_view line) { read << QByteArray(line.data(), line.size()); });
        LastLineScanner scanner;
        qsizetype from = 0;
        std::vector<qsizetype> ends = cuts;
        // The end of the text closes the last chunk. An empty text is thus still fed once, as an
        // empty chunk.
        ends.push_back(text.size());
        for (qsizetype end : ends) {
            const std::string_view chunk = view(text).substr(from, end - from);
            // Reader and scanner get identical chunks, so the lines checked against the row also
            // serve to work out what the scanner should hold.
            reader.feed(chunk);
            scanner.feed(chunk);
            from = end;
        }
        reader.finish();
        scanner.finish();

        const QByteArray where = "cut at " + QByteArray::number(cuts.size()) + " places";
        QVERIFY2(read == lines, where.constData());
        // The scanner keeps the last line that carries something, and knows its number up to
        // 3. A line carries nothing when it holds only spaces and tabs; so does the text's last
        // line without a line end when it holds only spaces, tabs and LFs.
        const QByteArray textOnly =
            text.left(text.indexOf('\x1a') < 0 ? text.size() : text.indexOf('\x1a'));
        // A lone LF at the end does not count as a line end here, which is what lets a final "\n"
        // be treated as blank.
        const bool lastLineEnded = textOnly.endsWith('\r') || textOnly.endsWith("\r\n");
        const auto carriesNothing = [&](qsizetype at) {
            // LF is blank in the last line alone, and there only when that line was not ended. In
            // "a\r\n\n\r\n" the line "\n" is ended by CR LF and therefore carries something.
            const QByteArray blank = at == lines.size() - 1 && !lastLineEnded ? " \t\n" : " \t";
            return std::all_of(lines[at].begin(), lines[at].end(),
                               [&](char c) { return blank.contains(c); });
        };
        // Walks back over blank lines and reaches -1 when there is nothing else, the case in which
        // hasLine() must be false.
        qsizetype last = lines.size() - 1;
        while (last >= 0 && carriesNothing(last))
            --last;
        QCOMPARE(scanner.hasLine(), last >= 0);
        if (last >= 0) {
            QCOMPARE(bytes(scanner.lastLine()), lines[last]);
            // The number stops at 4, which stands for any line past the header's three. In the row
            // with long runs of empty lines the line found is the 42nd, and the scanner still says
            // 4.
            QCOMPARE(scanner.lastLineNumber(), std::min<int>(int(last) + 1, 4));
        }
        QVERIFY(!scanner.lastLineCut());
        // ended() tells of a code 26 in the text, not of finish(): it stays false for a text that
        // simply ran out.
        QCOMPARE(reader.ended(), text.contains('\x1a'));
        QCOMPARE(scanner.ended(), text.contains('\x1a'));
    }
}

void TestLogFormat::lastLineOfHugeLine()
{
    // The limit is taken from the class, so the test follows when it is changed. The split below
    // needs a line of at least 1000 bytes.
    const std::size_t longest = LastLineScanner::kLongestKeptLine;
    const std::string huge(longest + 10, 'x');

    LastLineScanner cut;
    // The line comes in two chunks, so the limit has to apply to the line's whole length and not
    // to one chunk. Both chunks are temporary strings, gone once the call returns, so the kept
    // text must not rest on their memory.
    cut.feed(huge.substr(0, 1000));
    cut.feed(huge.substr(1000));
    cut.finish();
    QVERIFY(cut.hasLine());
    QVERIFY(cut.lastLineCut());
    // The line is kept up to the limit and marked as cut, not dropped: ten bytes are missing here.
    QCOMPARE(cut.lastLine().size(), longest);

    // A huge line that is not the last costs nothing and leaves no mark.
    LastLineScanner later;
    // The mark belongs to the line that is kept, so it has to be cleared when "last" takes the
    // huge line's place.
    later.feed(huge);
    later.feed("\r\nlast");
    later.finish();
    QCOMPARE(bytes(later.lastLine()), QByteArray("last"));
    QVERIFY(!later.lastLineCut());
}

void TestLogFormat::timeSeparator_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("separator");

    QTest::newRow("%H:%M:%S") << QByteArray("%H:%M:%S") << QByteArray(":");
    // %T is strftime's short form of %H:%M:%S, so it has to be known as a whole; no separator
    // stands in the format itself.
    QTest::newRow("%T") << QByteArray("%T") << QByteArray(":");
    QTest::newRow("full stop") << QByteArray("%H.%M.%S") << QByteArray(".");
    QTest::newRow("12-hour clock") << QByteArray("%p %I.%M.%S") << QByteArray(".");
    // Between the percent sign and the letter there may be a flag, a width and the modifier O.
    // They belong to the field, so the comma is what separates the two.
    QTest::newRow("flags and modifiers") << QByteArray("%-OH,%02OM") << QByteArray(",");
    QTest::newRow("letter") << QByteArray("%Hh%Mm") << QByteArray("h");
    // Three bytes make up this one character, and all three must be returned; a single byte would
    // be broken UTF-8 in the log.
    QTest::newRow("one UTF-8 character")
        << QByteArray("%H\xe2\x88\xb6%M") << QByteArray("\xe2\x88\xb6");
    QTest::newRow("two characters") << QByteArray("%H::%M") << QByteArray(":");
    // With nothing between the fields the colon is the fallback, as it is for the formats below
    // that give no usable separator.
    QTest::newRow("no separator") << QByteArray("%H%M") << QByteArray(":");
    QTest::newRow("no minutes after the hour") << QByteArray("%H.%S") << QByteArray(":");
    QTest::newRow("broken UTF-8") << QByteArray("%H\xe2\x88%M") << QByteArray(":");
    QTest::newRow("empty") << QByteArray() << QByteArray(":");
}

void TestLogFormat::timeSeparator()
{
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, separator);
    QCOMPARE(bytes(timeSeparatorIn(view(format))), separator);
}

void TestLogFormat::localeTextsOfCLocale()
{
    // The only locales on a bare machine; both read English names and a colon.
    for (const char* name : {"C", "C.UTF-8"}) {
        // With a null name setlocale() just reports the current setting. Its text is copied, since
        // a later call may overwrite it.
        const std::string previous = std::setlocale(LC_TIME, nullptr);
        QVERIFY(std::setlocale(LC_TIME, name) != nullptr);
        // The texts have to be collected while the locale under test is set.
        const LocaleTexts texts = LocaleTexts::fromSystem();
        // Put back before the comparisons, because a QCOMPARE that fails returns at once and would
        // leave the locale changed for the tests after it.
        std::setlocale(LC_TIME, previous.c_str());
        QCOMPARE(texts.monthNames, LocaleTexts::english().monthNames);
        QCOMPARE(bytes(texts.timeSeparator), QByteArray(":"));
    }
}

// Creates no application object, so code that needs one cannot be tested here. The generated moc
// file is included below because the class with Q_OBJECT is defined in this source file and not in
// a header.
QTEST_APPLESS_MAIN(TestLogFormat)
#include "tst_logformat.moc"
