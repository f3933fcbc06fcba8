// The reading of a log's blocks: a stamp's bounds, what a reader keeps from stamp to stamp, and
// a last line longer than any line a reader keeps.

#include "joblog/blocks.h"
#include "joblog/logtext.h"

#include <QTest>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace tavrino;
using namespace tavrino::joblog;

Q_DECLARE_METATYPE(std::optional<tavrino::joblog::CivilTime>)

namespace {

QByteArray shown(const std::optional<CivilTime>& time)
{
    if (!time)
        return "nothing";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time->year, time->month,
                  time->day, time->hour, time->minute, time->second);
    return text;
}

// A locale whose January no locale of any system has: a stamp in it reads under it alone.
LocaleTexts inventedLocale()
{
    LocaleTexts locale = LocaleTexts::english();
    locale.monthNames[0] = "Qzmonth";
    return locale;
}

const std::string kBlockLines = std::string(kIndent) + std::string(kPausedLabel) + "00:00:00\r\n" +
                                std::string(kIndent) + std::string(kSessionLineLabel) +
                                "    1 hours,    00 minutes\r\n";

std::string logOf(const std::string& start, const std::string& stop)
{
    return std::string(kTitleLine) + "\r\n/jobs/harbor.job\r\n\r\n\r\n" + std::string(kStartLabel) +
           start + "\r\n" + std::string(kStopLabel) + stop + "\r\n" + kBlockLines +
           std::string(kIndent) + std::string(kTotalLabel) + "    8 hours,     3 minutes\r\n";
}

// The log's text in a file of its own, read as a log is read.
struct ReadLog {
    std::vector<SessionBlock> blocks;
    std::vector<LogProblem> problems;
    Result<EndOfTextMark> mark = EndOfTextMark{};
};

ReadLog readText(const std::string& text, const LocaleTexts& locale)
{
    ReadLog read;
    BlockReader reader(
        locale, [&](const SessionBlock& block) { read.blocks.push_back(block); },
        [&](const LogProblem& problem) { read.problems.push_back(problem); });
    FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fflush(file) != 0) {
        read.mark = Failure{EIO, "the log's text could not be written to a file"};
    } else {
        read.mark = readBlocksFrom(fileno(file), reader);
    }
    if (file != nullptr)
        std::fclose(file);
    return read;
}

} // namespace

class TestBlocks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stampBounds_data();
    void stampBounds();
    void stampMemoryStaysWithItsLocale();
    void hugeLastLine_data();
    void hugeLastLine();
};

void TestBlocks::stampBounds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<CivilTime>>("expected");

    const auto reads = [](const char* text, CivilTime time) {
        QTest::newRow(text) << QByteArray(text) << std::optional<CivilTime>(time);
    };
    const auto refused = [](const char* text) {
        QTest::newRow(text) << QByteArray(text) << std::optional<CivilTime>();
    };
    // The twelve-hour clock: 12 AM is midnight, 12 PM noon; no hour 00 or 13.
    reads("March 4, 2024 -- 12:00:00 AM", {2024, 3, 4, 0, 0, 0});
    reads("March 4, 2024 -- 12:59:59 PM", {2024, 3, 4, 12, 59, 59});
    reads("March 4, 2024 -- 01:00:00 AM", {2024, 3, 4, 1, 0, 0});
    reads("March 4, 2024 -- 11:59:59 PM", {2024, 3, 4, 23, 59, 59});
    refused("March 4, 2024 -- 00:30:00 AM");
    refused("March 4, 2024 -- 00:30:00 PM");
    refused("March 4, 2024 -- 13:00:00 PM");
    refused("March 4, 2024 -- 11:60:00 AM");
    refused("March 4, 2024 -- 11:00:60 AM");
    refused("March 4, 2024 -- 1:00:00 AM");
    refused("March 4, 2024 -- 11:00:00");
    refused("March 4, 2024 -- 11:00:00 am");
    reads("March 4, 2024 -- 11:00:00 AM  ", {2024, 3, 4, 11, 0, 0});
    // Real dates only.
    reads("February 29, 2024 -- 10:00:00 AM", {2024, 2, 29, 10, 0, 0});
    reads("February 29, 2000 -- 10:00:00 AM", {2000, 2, 29, 10, 0, 0});
    refused("February 29, 2023 -- 10:00:00 AM");
    refused("February 29, 1900 -- 10:00:00 AM");
    reads("April 30, 2024 -- 10:00:00 AM", {2024, 4, 30, 10, 0, 0});
    refused("April 31, 2024 -- 10:00:00 AM");
    reads("December 31, 2024 -- 10:00:00 AM", {2024, 12, 31, 10, 0, 0});
    refused("January 0, 2024 -- 10:00:00 AM");
    refused("January 32, 2024 -- 10:00:00 AM");
    refused("Marc 4, 2024 -- 10:00:00 AM");
    // The year in full: four digits or more, from year 1.
    reads("March 4, 10000 -- 10:00:00 AM", {10000, 3, 4, 10, 0, 0});
    refused("March 4, 999 -- 10:00:00 AM");
    refused("March 4, 0000 -- 10:00:00 AM");
}

void TestBlocks::stampBounds()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<CivilTime>, expected);
    const LocaleTexts english = LocaleTexts::english();
    const std::string stamp = text.toStdString();
    QCOMPARE(shown(parseStamp(stamp, english)), shown(expected));

    // The same after a stamp of the same date, whose date the reader keeps: the time is still
    // read in full.
    StampMemory memory;
    const std::size_t dateEnd = stamp.find(" -- ");
    QVERIFY(dateEnd != std::string::npos);
    parseStamp(stamp.substr(0, dateEnd) + " -- 01:00:00 AM", english, memory);
    QCOMPARE(shown(parseStamp(stamp, english, memory)), shown(expected));
    QCOMPARE(shown(parseStamp(stamp, english, memory)), shown(expected));
}

// A stamp read under one locale says nothing of how another reads it: a stamp that only the
// first can read is refused by the second, whatever was read before.
void TestBlocks::stampMemoryStaysWithItsLocale()
{
    const LocaleTexts invented = inventedLocale();
    const LocaleTexts english = LocaleTexts::english();
    const std::string stamp = "Qzmonth 4, 2024 -- 01:02:03 PM";
    const std::string sameMonth = "Qzmonth 5, 2024 -- 01:02:03 PM";

    QCOMPARE(shown(parseStamp(stamp, invented)), QByteArray("2024-01-04 13:02:03"));
    QCOMPARE(shown(parseStamp(stamp, english)), QByteArray("nothing"));
    QCOMPARE(shown(parseStamp(sameMonth, invented)), QByteArray("2024-01-05 13:02:03"));
    QCOMPARE(shown(parseStamp(sameMonth, english)), QByteArray("nothing"));

    // Two readers of one log, one after the other, each under its own locale.
    const std::string log = logOf(stamp, sameMonth);
    const ReadLog underInvented = readText(log, invented);
    QVERIFY(underInvented.mark.ok());
    QCOMPARE(underInvented.blocks.size(), std::size_t(1));
    QCOMPARE(shown(underInvented.blocks[0].start), QByteArray("2024-01-04 13:02:03"));
    QCOMPARE(shown(underInvented.blocks[0].stop), QByteArray("2024-01-05 13:02:03"));
    const ReadLog underEnglish = readText(log, english);
    QVERIFY(underEnglish.mark.ok());
    QCOMPARE(underEnglish.blocks.size(), std::size_t(1));
    QCOMPARE(shown(underEnglish.blocks[0].start), QByteArray("nothing"));
    QCOMPARE(shown(underEnglish.blocks[0].stop), QByteArray("nothing"));
}

void TestBlocks::hugeLastLine_data()
{
    QTest::addColumn<QByteArray>("lastLine");
    QTest::addColumn<QByteArray>("total"); // "H:M", or the failure's message

    constexpr std::size_t kLongest = LastLineScanner::kLongestKeptLine;
    const auto row = [](const char* name, const std::string& line, const char* total) {
        QTest::newRow(name) << QByteArray::fromStdString(line) << QByteArray(total);
    };
    const char* notATotal = "'xxxxx' is not a valid integer value";
    row("a short line", std::string(100, 'x'), notATotal);
    row("as long as a kept line", std::string(kLongest, 'x'), notATotal);
    row("one byte longer", std::string(kLongest + 1, 'x'), notATotal);
    row("three times longer", std::string(3 * kLongest, 'x'), notATotal);
    row("a session line one byte longer",
        std::string(kIndent) + std::string(kSessionLineLabel) +
            std::string(kLongest + 1 - kIndent.size() - kSessionLineLabel.size(), ' ') + "1",
        "The log's last line is a session line, not a job total");
    // What carries nothing, however long, leaves the total before it the last.
    row("spaces, one byte longer", std::string(kLongest + 1, ' '), "8:3");
    row("a total line and spaces, one byte longer",
        std::string(kIndent) + std::string(kTotalLabel) + "   12 hours,    30 minutes" +
            std::string(kLongest, ' '),
        "12:30");
}

// A last line longer than a reader keeps holds a job total or not as a short one does, and
// stands outside the blocks.
void TestBlocks::hugeLastLine()
{
    QFETCH(QByteArray, lastLine);
    QFETCH(QByteArray, total);
    const std::string line = lastLine.toStdString();
    const ReadLog read =
        readText(logOf("March 4, 2024 -- 09:00:00 AM", "March 4, 2024 -- 10:00:00 AM") + line,
                 LocaleTexts::english());
    QVERIFY(read.mark.ok());
    QCOMPARE(read.blocks.size(), std::size_t(1));
    const Result<JobTotal>& last = read.mark.value().lastTotal;
    QCOMPARE(last ? QByteArray::number(qint64(last.value().hours)) + ':' +
                        QByteArray::number(qint64(last.value().minutes))
                  : QByteArray::fromStdString(last.failure().message),
             total);
    QCOMPARE(read.problems.size(), std::size_t(1));
    QCOMPARE(read.problems[0].line, std::int64_t(10));
    QCOMPARE(read.problems[0].kind, LogProblem::Kind::StrayLine);
}

QTEST_APPLESS_MAIN(TestBlocks)
#include "tst_blocks.moc"
