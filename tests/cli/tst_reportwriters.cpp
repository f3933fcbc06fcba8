// The report's writers on their own, without a log or a command: what the CSV writer makes of
// a job's path in a field, and the iCalendar writer's escaped text and folded lines.

#include "cli/report/reportwriter.h"

#include <QTest>
#include <sstream>

using namespace tavrino;
using namespace tavrino::cli;

namespace {

// Monday March 4, 2024, 09:12:05 to 12:37:51 UTC, 00:20:14 paused, 3:05 worked.
joblog::SessionBlock harborBlock()
{
    joblog::SessionBlock block;
    block.startText = "March 4, 2024 -- 09:12:05 AM";
    block.stopText = "March 4, 2024 -- 12:37:51 PM";
    block.pausedText = "00:20:14";
    block.start = joblog::CivilTime{2024, 3, 4, 9, 12, 5};
    block.stop = joblog::CivilTime{2024, 3, 4, 12, 37, 51};
    block.paused = std::chrono::seconds(1214);
    block.sessionHours = 3;
    block.sessionMinutes = 5;
    return block;
}

constexpr std::int64_t kHarborStart = 1709543525; // 2024-03-04T09:12:05Z
constexpr std::int64_t kHarborStop = 1709555871;  // 2024-03-04T12:37:51Z

// The whole document of one job's one session, or of one period's row, as the writer of
// `make` writes it.
std::string oneRowDocument(std::unique_ptr<ReportWriter> (*make)(const ReportSetup&),
                           Grouping grouping, const std::string& job)
{
    ReportSetup setup;
    setup.grouping = grouping;
    setup.jobs = {job};
    setup.now = kHarborStart;
    const std::unique_ptr<ReportWriter> writer = make(setup);
    std::ostringstream out;
    writer->begin(out);
    if (writer->rowsAreSessions()) {
        const joblog::SessionBlock block = harborBlock();
        const ReportSession session{0, block, kHarborStart, kHarborStop, 0, 0, {}};
        std::string record;
        writer->record(session, record);
        writer->kept(session, record);
        writer->row(record, out);
    } else {
        writer->row(PeriodRow{19786, "2024-03-04", 0, 1, 185}, out);
    }
    std::string failure;
    writer->end(ReportTotal{1, 185}, out, failure);
    if (!failure.empty())
        qWarning("%s", failure.c_str());
    return out.str();
}

} // namespace

class TestReportWriters : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void csvFields_data();
    void csvFields();
    void icsLines_data();
    void icsLines();
};

// The job's path as its field (RFC 4180): quoted with its quotes doubled where it holds a
// comma, a quote, a CR or an LF; an apostrophe in front of what a spreadsheet would take for a
// formula; bytes that are not UTF-8 as U+FFFD.
void TestReportWriters::csvFields_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("plain") << QByteArray("/jobs/plain.job") << QByteArray("/jobs/plain.job");
    QTest::newRow("spaces and UTF-8")
        << QByteArray("/jobs/Straße und Hof.job") << QByteArray("/jobs/Straße und Hof.job");
    QTest::newRow("comma") << QByteArray("/jobs/a,b.job") << QByteArray("\"/jobs/a,b.job\"");
    QTest::newRow("quote") << QByteArray("/jobs/say \"hi\".job")
                           << QByteArray("\"/jobs/say \"\"hi\"\".job\"");
    QTest::newRow("LF") << QByteArray("/jobs/line\nfeed.job")
                        << QByteArray("\"/jobs/line\nfeed.job\"");
    QTest::newRow("CR") << QByteArray("/jobs/carriage\rreturn.job")
                        << QByteArray("\"/jobs/carriage\rreturn.job\"");
    QTest::newRow("CR LF") << QByteArray("/jobs/two\r\nlines.job")
                           << QByteArray("\"/jobs/two\r\nlines.job\"");
    QTest::newRow("formula =") << QByteArray("=1+2.job") << QByteArray("'=1+2.job");
    QTest::newRow("formula +") << QByteArray("+1.job") << QByteArray("'+1.job");
    QTest::newRow("formula -") << QByteArray("-1.job") << QByteArray("'-1.job");
    QTest::newRow("formula @") << QByteArray("@sum.job") << QByteArray("'@sum.job");
    QTest::newRow("formula after a tab") << QByteArray("\t=1.job") << QByteArray("'\t=1.job");
    QTest::newRow("formula after a CR") << QByteArray("\r=1.job") << QByteArray("\"'\r=1.job\"");
    QTest::newRow("formula with a comma") << QByteArray("=a,b.job") << QByteArray("\"'=a,b.job\"");
    QTest::newRow("not UTF-8") << QByteArray("/jobs/\xFF\xC3.job")
                               << QByteArray("/jobs/\xEF\xBF\xBD\xEF\xBF\xBD.job");
}

void TestReportWriters::csvFields()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, field);
    const std::string path = job.toStdString();
    // A session's record: the job first, then the times as they stand.
    const std::string bySession = oneRowDocument(makeCsvReport, Grouping::Session, path);
    QCOMPARE(QByteArray::fromStdString(bySession),
             "job,start,stop,paused_seconds,worked_minutes,date,start_time,stop_time,"
             "worked_hours\r\n" +
                 field +
                 ",2024-03-04T09:12:05+00:00,2024-03-04T12:37:51+00:00,1214,185,2024-03-04,"
                 "09:12:05,12:37:51,3.08\r\n");
    // A period's row: the job after the period.
    const std::string byDay = oneRowDocument(makeCsvReport, Grouping::Day, path);
    QCOMPARE(QByteArray::fromStdString(byDay),
             "period,job,sessions,worked_minutes\r\n2024-03-04," + field + ",1,185\r\n");
}

// The job's name as the event's summary (RFC 5545 TEXT): backslash, semicolon, comma and line
// ends escaped, the other control characters but the tab left out; every line at most 75
// octets, a longer one folded before a space, never inside a UTF-8 character.
void TestReportWriters::icsLines_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QByteArray>("summary"); // as written, folded
    const QByteArray five = "abcde";
    const QByteArray sixtySix = five.repeated(13) + 'f'; // 8 + 66 = 74 octets with "SUMMARY:"
    QTest::newRow("plain") << QByteArray("/jobs/plain.job") << QByteArray("SUMMARY:plain\r\n");
    QTest::newRow("backslash") << QByteArray("/jobs/back\\slash.job")
                               << QByteArray("SUMMARY:back\\\\slash\r\n");
    QTest::newRow("backslash last")
        << QByteArray("/jobs/end\\.job") << QByteArray("SUMMARY:end\\\\\r\n");
    QTest::newRow("semicolon and comma")
        << QByteArray("/jobs/a;b,c.job") << QByteArray("SUMMARY:a\\;b\\,c\r\n");
    QTest::newRow("LF, CR and CR LF")
        << QByteArray("/jobs/a\nb\rc\r\nd.job") << QByteArray("SUMMARY:a\\nb\\nc\\nd\r\n");
    QTest::newRow("controls left out, the tab kept")
        << QByteArray("/jobs/bell\x07\x1b[1m\tx\x7f.job") << QByteArray("SUMMARY:bell[1m\tx\r\n");
    QTest::newRow("75 octets, not folded")
        << QByteArray("/jobs/" + sixtySix + "g.job") << QByteArray("SUMMARY:" + sixtySix + "g\r\n");
    QTest::newRow("76 octets, folded after 75")
        << QByteArray("/jobs/" + sixtySix + "gh.job")
        << QByteArray("SUMMARY:" + sixtySix + "g\r\n h\r\n");
    QTest::newRow("an escape across the fold")
        << QByteArray("/jobs/" + sixtySix + ",.job")
        << QByteArray("SUMMARY:" + sixtySix + "\\\r\n ,\r\n");
    // A character whose octets the 75th would split goes whole onto the next line.
    QTest::newRow("two octets across the fold")
        << QByteArray("/jobs/" + sixtySix + "\xC3\xA4.job")
        << QByteArray("SUMMARY:" + sixtySix + "\r\n \xC3\xA4\r\n");
    QTest::newRow("two octets after the 75th")
        << QByteArray("/jobs/" + sixtySix + "g\xC3\xA4.job")
        << QByteArray("SUMMARY:" + sixtySix + "g\r\n \xC3\xA4\r\n");
    QTest::newRow("three octets across the fold")
        << QByteArray("/jobs/" + sixtySix + "\xE2\x82\xAC.job")
        << QByteArray("SUMMARY:" + sixtySix + "\r\n \xE2\x82\xAC\r\n");
    QTest::newRow("four octets across the fold")
        << QByteArray("/jobs/" + sixtySix.left(65) + "\xF0\x9F\x98\x80x.job")
        << QByteArray("SUMMARY:" + sixtySix.left(65) + "\r\n \xF0\x9F\x98\x80x\r\n");
    // Continuation lines hold 74 octets after their space.
    const QByteArray umlauts = QByteArray("\xC3\xBC").repeated(100);
    QTest::newRow("many folds") << QByteArray("/jobs/" + umlauts + ".job")
                                << QByteArray("SUMMARY:" + umlauts.left(66) + "\r\n " +
                                              umlauts.mid(66, 74) + "\r\n " + umlauts.mid(140, 60) +
                                              "\r\n");
}

void TestReportWriters::icsLines()
{
    QFETCH(QByteArray, job);
    QFETCH(QByteArray, summary);
    // Whatever the grouping, an event a session.
    for (const Grouping grouping : {Grouping::Session, Grouping::Day}) {
        const QByteArray calendar =
            QByteArray::fromStdString(oneRowDocument(makeIcsReport, grouping, job.toStdString()));
        QVERIFY2(calendar.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"), calendar.constData());
        QVERIFY(calendar.endsWith("END:VEVENT\r\nEND:VCALENDAR\r\n"));
        QVERIFY(calendar.contains("\r\nDTSTAMP:20240304T091205Z\r\nDTSTART:20240304T091205Z\r\n"
                                  "DTEND:20240304T123751Z\r\n"));
        const qsizetype at = calendar.indexOf("\r\nSUMMARY:") + 2;
        QVERIFY(at > 1);
        QCOMPARE(calendar.mid(at, summary.size()), summary);
        QVERIFY(calendar.mid(at + summary.size())
                    .startsWith("DESCRIPTION:Worked 3:05\\, paused "
                                "00:20:14\r\n"));
        // Every line of the whole calendar: at most 75 octets before its CR LF, and a fold
        // only before a character's first octet.
        QVERIFY(calendar.endsWith("\r\n"));
        const QByteArrayList lines = calendar.chopped(2).split('\n');
        for (const QByteArray& line : lines) {
            QVERIFY2(line.endsWith('\r') || &line == &lines.last(), line.constData());
            const QByteArray content = line.endsWith('\r') ? line.chopped(1) : line;
            QVERIFY2(content.size() <= 75, content.constData());
            QVERIFY(!content.contains('\r'));
            if (content.startsWith(' '))
                QVERIFY2(content.size() > 1 &&
                             (static_cast<unsigned char>(content[1]) & 0xC0) != 0x80,
                         content.constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestReportWriters)
#include "tst_reportwriters.moc"
