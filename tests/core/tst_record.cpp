// The session record's text: what is written reads back the same, and every text that is not a
// whole record of this layout is told apart as truncated, garbled or newer, never misread.

#include "recovery/record.h"

#include <QTest>

using namespace std::chrono;
using namespace tavrino;
using namespace tavrino::recovery;

Q_DECLARE_METATYPE(tavrino::recovery::Record)

namespace {

Moment at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0)
{
    return Moment{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} +
                  milliseconds{ms}};
}

Record running()
{
    Record r;
    r.logPath = "/home/ana/jobs/Harbor Street.job";
    r.mark = logIdentity(2049, 1835009, 412);
    r.priorTotal = {8, 3};
    r.started = at(2024, 3, 4, 9, 12, 5);
    r.worked = minutes(49) + seconds(55) + milliseconds(250);
    r.written = at(2024, 3, 4, 10, 2, 0, 250);
    return r;
}

const char* const kRunningText = "Tavrino session record\n"
                                 "layout 1\n"
                                 "log /home/ana/jobs/Harbor Street.job\n"
                                 "log-device 2049\n"
                                 "log-inode 1835009\n"
                                 "log-size 412\n"
                                 "prior-total 8 3\n"
                                 "started 2024-03-04T09:12:05.000Z\n"
                                 "paused no\n"
                                 "worked-ms 2995250\n"
                                 "written 2024-03-04T10:02:00.250Z\n"
                                 "end\n";

QByteArray withStop()
{
    Record r = running();
    r.stop = StopUnderWay{412, "March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:00 AM"};
    return QByteArray::fromStdString(recordText(r));
}

// The running record's text with one line replaced (or removed, for an empty replacement).
QByteArray replaced(const char* line, const QByteArray& by)
{
    QByteArray text(kRunningText);
    const QByteArray wholeLine = QByteArray(line) + '\n';
    const qsizetype from = text.indexOf(wholeLine);
    Q_ASSERT(from >= 0);
    return text.replace(from, qstrlen(line) + 1, by.isEmpty() ? QByteArray() : by + '\n');
}

const char* outcomeName(const std::variant<Record, Unreadable>& parsed)
{
    if (std::holds_alternative<Record>(parsed))
        return "record";
    switch (std::get<Unreadable>(parsed)) {
    case Unreadable::Truncated:
        return "truncated";
    case Unreadable::Garbled:
        return "garbled";
    case Unreadable::NewerLayout:
        return "newer";
    }
    return "?";
}

} // namespace

class TestRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLayoutAsWritten();
    void roundTrip_data();
    void roundTrip();
    void everyCutIsTruncated();
    void unreadable_data();
    void unreadable();
    void everyByteOfAPathSurvives();
    void stoppedBlock_data();
    void stoppedBlock();
};

// The layout a person reads, byte for byte.
void TestRecord::theLayoutAsWritten()
{
    QCOMPARE(QByteArray::fromStdString(recordText(running())), QByteArray(kRunningText));
}

void TestRecord::roundTrip_data()
{
    QTest::addColumn<Record>("record");
    QTest::newRow("running") << running();
    Record paused = running();
    paused.paused = true;
    paused.pausedSince = at(2024, 3, 4, 9, 58, 1, 7);
    QTest::newRow("paused") << paused;
    Record stopping = running();
    stopping.stop = StopUnderWay{412, "4. M\xC3\xA4rz 2024 -- 09.12.05 AM", "x\\y"};
    QTest::newRow("stop under way, stamps in another locale") << stopping;
    Record away = stopping;
    away.away = {{at(2024, 3, 4, 9, 20, 0), at(2024, 3, 4, 9, 40, 0, 5), Span{1200005}},
                 {at(2024, 3, 4, 9, 50, 0), at(2024, 3, 4, 9, 50, 0), Span{0}}};
    QTest::newRow("two times away waiting for their answer") << away;
    Record hostile = running();
    hostile.logPath = std::string("/tmp/ a\\x41\r\nend\n\t\x7F\xFF\xC3\xA9\\ ", 22);
    QTest::newRow("hostile bytes in the path") << hostile;
    Record extremes = running();
    extremes.mark = logIdentity(~dev_t{0}, ~ino_t{0}, std::numeric_limits<off_t>::max());
    extremes.priorTotal = {INT64_MIN, -75};
    extremes.worked = Span{INT64_MAX};
    extremes.started = at(1970, 1, 1, 0, 0, 0);
    extremes.written = at(9999, 12, 31, 23, 59, 59, 999);
    QTest::newRow("numbers at their ends") << extremes;
}

void TestRecord::roundTrip()
{
    QFETCH(Record, record);
    const std::string text = recordText(record);
    for (const char c : text) // printable ASCII lines only, whatever the path holds
        QVERIFY2(c == '\n' || (c >= 32 && c <= 126), text.c_str());
    const auto parsed = parseRecord(text);
    QVERIFY2(std::holds_alternative<Record>(parsed), outcomeName(parsed));
    QVERIFY(std::get<Record>(parsed) == record);
}

// A writing cut short anywhere, as by a full disk or a crash without the rename, is truncated.
void TestRecord::everyCutIsTruncated()
{
    for (const QByteArray& whole : {QByteArray(kRunningText), withStop()}) {
        for (qsizetype cut = 0; cut < whole.size(); ++cut) {
            const auto parsed = parseRecord(whole.left(cut).toStdString());
            QVERIFY2(std::holds_alternative<Unreadable>(parsed) &&
                         std::get<Unreadable>(parsed) == Unreadable::Truncated,
                     qPrintable(QStringLiteral("cut at %1 reads %2")
                                    .arg(cut)
                                    .arg(QLatin1String(outcomeName(parsed)))));
        }
    }
}

void TestRecord::unreadable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("outcome");
    const QString garbled = QStringLiteral("garbled");
    const QByteArray whole(kRunningText);
    QTest::newRow("layout 2") << replaced("layout 1", "layout 2") + "anything\n"
                              << "newer";
    QTest::newRow("layout of 30 digits")
        << replaced("layout 1", "layout 123456789012345678901234567890") << "newer";
    QTest::newRow("newer layout, nothing more")
        << QByteArray("Tavrino session record\nlayout 7\n") << "newer";
    QTest::newRow("layout 0") << replaced("layout 1", "layout 0") << garbled;
    QTest::newRow("layout 01") << replaced("layout 1", "layout 01") << garbled;
    QTest::newRow("layout -1") << replaced("layout 1", "layout -1") << garbled;
    QTest::newRow("another title")
        << QByteArray("Tavrino session recorD\n") + whole.mid(23) << garbled;
    QTest::newRow("a log instead")
        << QByteArray("               WORK LOG FOR PROJECT\r\n") << garbled;
    QTest::newRow("CR LF lines") << QByteArray(whole).replace("\n", "\r\n") << garbled;
    QTest::newRow("two keys swapped")
        << replaced("log-device 2049", "log-inode 1835009")
               .replace("log-inode 1835009\nlog-size", "log-device 2049\nlog-size")
        << garbled;
    QTest::newRow("a key missing") << replaced("log-size 412", "") << garbled;
    QTest::newRow("an unknown key") << replaced("paused no", "paused no\ncolour blue") << garbled;
    QTest::newRow("a line twice") << replaced("paused no", "paused no\npaused no") << garbled;
    QTest::newRow("bytes after the end") << whole + "x" << garbled;
    QTest::newRow("a second end") << whole + "end\n" << garbled;
    QTest::newRow("no space after the key") << replaced("log-size 412", "log-size412") << garbled;
    QTest::newRow("two spaces after the key")
        << replaced("log-size 412", "log-size  412") << garbled;
    QTest::newRow("leading zero") << replaced("log-size 412", "log-size 0412") << garbled;
    QTest::newRow("signed size") << replaced("log-size 412", "log-size +412") << garbled;
    QTest::newRow("negative size") << replaced("log-size 412", "log-size -412") << garbled;
    QTest::newRow("size past 63 bits")
        << replaced("log-size 412", "log-size 9223372036854775808") << garbled;
    QTest::newRow("inode past 64 bits")
        << replaced("log-inode 1835009", "log-inode 18446744073709551616") << garbled;
    QTest::newRow("negative time worked")
        << replaced("worked-ms 2995250", "worked-ms -1") << garbled;
    QTest::newRow("total with one number")
        << replaced("prior-total 8 3", "prior-total 8") << garbled;
    QTest::newRow("total minus zero") << replaced("prior-total 8 3", "prior-total -0 3") << garbled;
    QTest::newRow("total of three numbers")
        << replaced("prior-total 8 3", "prior-total 8 3 1") << garbled;
    QTest::newRow("February 30") << replaced("started 2024-03-04T09:12:05.000Z",
                                             "started 2024-02-30T09:12:05.000Z")
                                 << garbled;
    QTest::newRow("hour 24") << replaced("started 2024-03-04T09:12:05.000Z",
                                         "started 2024-03-04T24:00:00.000Z")
                             << garbled;
    QTest::newRow("stamp without its zone")
        << replaced("started 2024-03-04T09:12:05.000Z", "started 2024-03-04T09:12:05.000")
        << garbled;
    QTest::newRow("stamp in local time")
        << replaced("written 2024-03-04T10:02:00.250Z", "written 2024-03-04T10:02:00.250+01:00")
        << garbled;
    QTest::newRow("paused yes") << replaced("paused no", "paused yes") << garbled;
    QTest::newRow("empty path") << replaced("log /home/ana/jobs/Harbor Street.job", "log ")
                                << garbled;
    QTest::newRow("NUL in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\x00b") << garbled;
    QTest::newRow("raw byte 0xE9 in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /caf\xE9.job") << garbled;
    QTest::newRow("raw tab in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\tb.job") << garbled;
    QTest::newRow("raw NUL in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", QByteArray("log /a\0b", 8)) << garbled;
    QTest::newRow("short escape") << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\x4")
                                  << garbled;
    QTest::newRow("lower-case escape")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\x4a") << garbled;
    QTest::newRow("unknown escape")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\n") << garbled;
    QTest::newRow("lone backslash at the end")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\") << garbled;
    QByteArray stopWithoutStamps = withStop();
    stopWithoutStamps.replace(stopWithoutStamps.indexOf("stop-start-stamp"),
                              stopWithoutStamps.indexOf("end\n") -
                                  stopWithoutStamps.indexOf("stop-start-stamp"),
                              QByteArray());
    QTest::newRow("stop without its stamps") << stopWithoutStamps << garbled;
    const QByteArray awayLine = "written 2024-03-04T10:02:00.250Z\naway 2024-03-04T09:20:00.000Z ";
    QTest::newRow("away without its length")
        << replaced("written 2024-03-04T10:02:00.250Z", awayLine + "2024-03-04T09:40:00.000Z")
        << garbled;
    QTest::newRow("away with a negative length")
        << replaced("written 2024-03-04T10:02:00.250Z", awayLine + "2024-03-04T09:40:00.000Z -5")
        << garbled;
    QTest::newRow("away after the stop's lines")
        << withStop().replace("end\n",
                              "away 2024-03-04T09:20:00.000Z 2024-03-04T09:40:00.000Z 5\nend\n")
        << garbled;
    QByteArray emptyStamp = withStop();
    emptyStamp.replace("stop-stop-stamp March 4, 2024 -- 10:02:00 AM", "stop-stop-stamp ");
    QTest::newRow("stop with an empty stamp") << emptyStamp << garbled;
    QTest::newRow("far too long") << whole + QByteArray(70000, 'x') << garbled;
}

void TestRecord::unreadable()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, outcome);
    QCOMPARE(QString::fromLatin1(outcomeName(parseRecord(text.toStdString()))), outcome);
}

void TestRecord::everyByteOfAPathSurvives()
{
    std::string every;
    for (int byte = 1; byte < 256; ++byte)
        every.push_back(static_cast<char>(byte));
    for (const std::string& path :
         {every, std::string(" "), std::string("  "), std::string("\\")}) {
        const std::string escaped = escapeBytes(path);
        QVERIFY(escaped.find_first_of(std::string("\n\r\t\0", 4)) == std::string::npos);
        QVERIFY(escaped.front() != ' ' && escaped.back() != ' ');
        const auto back = unescapeBytes(escaped);
        QVERIFY(back && *back == path);
    }
}

void TestRecord::stoppedBlock_data()
{
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("holds");
    const QByteArray block =
        "\r\nStart Time: March 4, 2024 -- 09:12:05 AM\r\n"
        "Stop Time:  March 4, 2024 -- 10:02:00 AM\r\n"
        "                    Time paused: 00:00:00\r\n"
        "                    Time this session:     0 hours,    49 minutes\r\n"
        "                    Total job time:        8 hours,    52 minutes\r\n";
    const QByteArray other = QByteArray(block).replace("09:12:05", "09:12:06");
    const QByteArray earlierStop = QByteArray(block).replace("10:02:00", "10:01:00");
    QTest::newRow("the block") << "earlier lines\r\n" + block << true;
    QTest::newRow("the block at the very start") << block.mid(2) << true;
    QTest::newRow("another copy's block after it") << block + other << true;
    QTest::newRow("no block") << QByteArray("                    Total job time:") << false;
    QTest::newRow("another session's block only") << other << false;
    QTest::newRow("the block an earlier stop left") << earlierStop << true;
    QTest::newRow("cut before its total line")
        << block.left(block.lastIndexOf("   Total")) << false;
    QTest::newRow("total line without its end") << block.chopped(2) << false;
    QTest::newRow("the stamps inside another line") << "x" + block.mid(2) << false;
}

void TestRecord::stoppedBlock()
{
    QFETCH(QByteArray, tail);
    QFETCH(bool, holds);
    const StopUnderWay stop{0, "March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:00 AM"};
    QCOMPARE(holdsStoppedBlock(tail.toStdString(), stop), holds);
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
