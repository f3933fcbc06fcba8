// The session record's text: what is written reads back the same, and every text that is not a
// whole record of this layout (or the older one) is told apart as truncated, garbled or newer,
// never misread; a damaged record, or one whose values do not fit together, is never believed.

#include "recovery/record.h"

#include <QTest>

using namespace std::chrono;
using namespace tavrino;
using namespace tavrino::recovery;

// Checks recordText() and parseRecord() against each other and against a fixed text, then the
// escaping of path bytes and the search for a stop's block in the tail of a log. running() gives
// the one valid session that the record tests start from; the helpers add fields to it or edit its
// text, and sealed() recomputes the checksum so that a row is refused for its own defect. The data
// functions supply the rows, and outcomeName() turns the parser's variant into a word that can be
// compared and printed. Rows carry whole Records, so the type must be declared to Qt's meta-type
// system, at global scope, before the first column of it is added. The helpers change no shared
// state, so no test depends on another having run.
Q_DECLARE_METATYPE(tavrino::recovery::Record)

namespace {

// Builds the moment in UTC, as sys_days counts from the system clock's epoch without a time zone,
// so the tests read the same on a machine in any zone. For example at(2024, 3, 4, 9, 12, 5) is the
// moment written as 2024-03-04T09:12:05.000Z.
Moment at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0)
{
    return Moment{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} +
                  milliseconds{ms}};
}

// These values and kRunningText describe the same session and must be changed together, since
// theLayoutAsWritten() compares the two byte for byte.
Record running()
{
    Record r;
    r.logPath = "/home/ana/jobs/Harbor Street.job";
    r.mark = logIdentity(2049, 1835009, 412);
    r.priorTotal = {8, 3};
    r.started = at(2024, 3, 4, 9, 12, 5);
    // This is 2995250 ms, exactly the time from started to written, so the session has no idle
    // remainder: any time away added to it has to fit in what kClockSetBackAllowed leaves.
    r.worked = minutes(49) + seconds(55) + milliseconds(250);
    r.written = at(2024, 3, 4, 10, 2, 0, 250);
    return r;
}

// The check value belongs to the lines above it, so a change to one of them needs a new value here
// too. Rows that alter the text usually go through sealed() for that reason.
const char* const kRunningText = "Tavrino session record\n"
                                 "layout 2\n"
                                 "log /home/ana/jobs/Harbor Street.job\n"
                                 "log-device 2049\n"
                                 "log-inode 1835009\n"
                                 "log-size 412\n"
                                 "prior-total 8 3\n"
                                 "started 2024-03-04T09:12:05.000Z\n"
                                 "paused no\n"
                                 "worked-ms 2995250\n"
                                 "written 2024-03-04T10:02:00.250Z\n"
                                 "check FEA438C0\n"
                                 "end\n";

// The text with its check line made right again, so that a change elsewhere is seen by the
// check of that line's own value rather than by the checksum.
QByteArray sealed(QByteArray text)
{
    // The line feed in front makes the search match only at the start of a line, and a text
    // without a check line comes back unchanged.
    const qsizetype line = text.indexOf("\ncheck ");
    if (line < 0)
        return text;
    // The checksum covers everything up to and including the line feed before the check line, so
    // the check line itself and the end line stay outside it.
    const qsizetype end = text.indexOf('\n', line + 1);
    const std::string before = text.left(line + 1).toStdString();
    // number() gives lower-case digits without padding, while the record needs eight in upper
    // case: a checksum of 0x1F has to become 0000001F.
    const QByteArray check = QByteArray::number(crc32(before), 16).toUpper().rightJustified(8, '0');
    // The seven characters skipped are the line feed and the word check with its space, so only
    // the value is exchanged and the line feed after it stays.
    return text.replace(line + 7, end - line - 7, check);
}

// Several rows cut or move lines of this text by searching for their keys, and they rely on the
// two stamps following stop-from and being the last lines before the check.
QByteArray withStop()
{
    Record r = running();
    r.stop = StopUnderWay{412, "March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:00 AM"};
    return QByteArray::fromStdString(recordText(r));
}

// A record with a line of every key: layout 3, paused, two times away and a stop under way.
QByteArray everyKey()
{
    // Setting clockSetBack is what makes recordText() write layout 3; without it the other fields
    // would still give layout 2.
    Record r = running();
    r.clockSetBack = hours(2);
    r.paused = true;
    r.pausedSince = at(2024, 3, 4, 10, 1, 0);
    r.away = {
        {at(2024, 3, 4, 9, 20, 0), at(2024, 3, 4, 9, 25, 0), Span{300000}},
        {at(2024, 3, 4, 9, 30, 0), at(2024, 3, 4, 9, 31, 0), Span{60000}, AwaySpan::Cause::Idle}};
    r.stop = StopUnderWay{412, "March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:00 AM"};
    return QByteArray::fromStdString(recordText(r));
}

// The running record's text with one line replaced (or removed, for an empty replacement).
QByteArray replaced(const char* line, const QByteArray& by)
{
    // The line is looked up together with its line feed, so a mere beginning of a value does not
    // match, and the line has to be present. The replacement may hold line feeds of its own, which
    // is how rows insert extra lines: "paused no\npaused no" gives the line twice.
    QByteArray text(kRunningText);
    const QByteArray wholeLine = QByteArray(line) + '\n';
    const qsizetype from = text.indexOf(wholeLine);
    Q_ASSERT(from >= 0);
    return sealed(text.replace(from, qstrlen(line) + 1, by.isEmpty() ? QByteArray() : by + '\n'));
}

// The same record as an older program wrote it: layout 1, no check.
QByteArray layoutOne(const QByteArray& text)
{
    // Only a layout 2 text with a check line can be turned into layout 1 here: the layout line is
    // matched as a whole, and the removal below counts from the check line it finds.
    QByteArray older = QByteArray(text).replace("layout 2\n", "layout 1\n");
    const qsizetype check = older.indexOf("\ncheck ");
    // Starts after the line feed that ends the previous line and takes the check line's own line
    // feed with it, so that no empty line is left behind.
    return older.remove(check + 1, older.indexOf('\n', check + 1) - check);
}

// The words are the expected values in the test tables as well as the text of failure messages, so
// changing one here means changing the rows that name it.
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
    // Reached only for a value outside the three cases; since no row expects "?", such a value
    // fails the comparison.
    return "?";
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot once for each row that
// the slot of the same name with _data added has set up. The pairing goes by name alone, so both
// have to be renamed together.
class TestRecord : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theLayoutAsWritten();
    void roundTrip_data();
    void roundTrip();
    void layoutOneIsStillRead_data();
    void layoutOneIsStillRead();
    void everyCutIsTruncated();
    void unreadable_data();
    void unreadable();
    void everySingleBitFlipIsRefused();
    void valuesBoundEachOther_data();
    void valuesBoundEachOther();
    void everyByteOfAPathSurvives();
    void stoppedBlock_data();
    void stoppedBlock();
};

// The layout a person reads, byte for byte: layout 2 as older copies read it, and layout 3 only
// for a session that saw the wall clock set back.
void TestRecord::theLayoutAsWritten()
{
    // This comparison with the literal check value is the one that holds the checksum itself
    // fixed; the one below takes its expected value from crc32() through sealed().
    QCOMPARE(QByteArray::fromStdString(recordText(running())), QByteArray(kRunningText));
    Record setBack = running();
    // Two hours are 7200000 ms. Beyond the new check value, the set-back changes the text in two
    // places: the layout number, and one added line directly after the written line.
    setBack.clockSetBack = hours(2);
    QCOMPARE(QByteArray::fromStdString(recordText(setBack)),
             sealed(QByteArray(kRunningText)
                        .replace("layout 2\n", "layout 3\n")
                        .replace("written 2024-03-04T10:02:00.250Z\n",
                                 "written 2024-03-04T10:02:00.250Z\nclock-set-back-ms 7200000\n")));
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
    // The stamps are free text: the first holds a two-byte UTF-8 letter, which has to be escaped
    // to keep the record printable ASCII, and the second a backslash, which is also the character
    // that begins an escape.
    stopping.stop = StopUnderWay{412, "4. M\xC3\xA4rz 2024 -- 09.12.05 AM", "x\\y"};
    QTest::newRow("stop under way, stamps in another locale") << stopping;
    Record away = stopping;
    // The length of a time away is kept apart from its two stamps and need not equal their
    // difference: the first lasts 20 min 5 ms by both, the second spans two minutes but counts 1
    // ms, and the third begins and ends at the same moment with length zero.
    away.away = {
        {at(2024, 3, 4, 9, 20, 0), at(2024, 3, 4, 9, 40, 0, 5), Span{1200005},
         AwaySpan::Cause::Asleep},
        {at(2024, 3, 4, 9, 45, 0), at(2024, 3, 4, 9, 47, 0), Span{1}, AwaySpan::Cause::Idle},
        {at(2024, 3, 4, 9, 50, 0), at(2024, 3, 4, 9, 50, 0), Span{0}}};
    QTest::newRow("two times away waiting for their answer") << away;
    Record hostile = running();
    // The path holds a backslash followed by x41 as plain characters, which must not come back as
    // the letter A, and a line feed followed by end, which must not close the record early.
    hostile.logPath = std::string("/tmp/ a\\x41\r\nend\n\t\x7F\xFF\xC3\xA9\\ ", 22);
    QTest::newRow("hostile bytes in the path") << hostile;
    Record extremes = running();
    extremes.mark = logIdentity(~dev_t{0}, ~ino_t{0}, std::numeric_limits<off_t>::max());
    extremes.priorTotal = {INT64_MIN, -75};
    extremes.started = at(1970, 1, 1, 0, 0, 0);
    extremes.written = at(2199, 12, 31, 23, 59, 59, 999);
    // The largest time worked that is still believed between these two stamps; one millisecond
    // more would be refused, as the rows of valuesBoundEachOther_data() show.
    extremes.worked = extremes.written - extremes.started + kClockSetBackAllowed;
    QTest::newRow("numbers at their ends") << extremes;
    Record setBack = running();
    setBack.clockSetBack = hours(2) + Span{1};
    // The stamps are 71 s minus two hours apart. Adding the set-back of two hours and 1 ms gives
    // 71.001 s, which covers the 71 s worked without drawing on the allowance.
    setBack.written = setBack.started - hours(2) + seconds(71);
    setBack.worked = seconds(71);
    QTest::newRow("the wall clock set back two hours") << setBack;
    // newRow() has stored a copy of the record, so changing it now leaves the previous row as it
    // was. The set-back raises the bound by its own length, so the time worked can grow by the
    // same amount and still sit exactly on the limit.
    extremes.clockSetBack = extremes.written - extremes.started;
    extremes.worked += extremes.clockSetBack;
    QTest::newRow("numbers at their ends, set back by all of them") << extremes;
}

// A record of the layout before the check is read as it always was.
void TestRecord::layoutOneIsStillRead_data()
{
    QTest::addColumn<Record>("record");
    QTest::newRow("running") << running();
    Record stopping = running();
    stopping.stop = StopUnderWay{412, "March 4, 2024 -- 09:12:05 AM", "x"};
    stopping.away = {{at(2024, 3, 4, 9, 20, 0), at(2024, 3, 4, 9, 40, 0), Span{1200000}}};
    QTest::newRow("away and a stop under way") << stopping;
}

void TestRecord::layoutOneIsStillRead()
{
    QFETCH(Record, record);
    // The record must have no set-back, because recordText() would then write layout 3, which
    // layoutOne() does not convert.
    const QByteArray older = layoutOne(QByteArray::fromStdString(recordText(record)));
    QVERIFY(!older.contains("check"));
    const auto parsed = parseRecord(older.toStdString());
    // The macro leaves the function when it fails, so std::get below is reached only when the
    // variant holds a Record and cannot throw.
    QVERIFY2(std::holds_alternative<Record>(parsed), outcomeName(parsed));
    QVERIFY(std::get<Record>(parsed) == record);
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
    // Between them the four texts cover layouts 1, 2 and 3 and the optional lines, because a cut
    // has to be told apart from a garbled text in each.
    for (const QByteArray& whole :
         {QByteArray(kRunningText), withStop(), layoutOne(QByteArray(kRunningText)), everyKey()}) {
        // The shortest piece is the empty text and the longest lacks just the final line feed;
        // both count as truncated too.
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
    // The layout number decides before the rest is looked at, so a line unknown to this layout,
    // even after the end line, does not turn the answer into garbled.
    QTest::newRow("layout 4") << replaced("layout 2", "layout 4") + "anything\n"
                              << "newer";
    // The number does not fit in 64 bits, yet it is still a well-formed layout number greater than
    // 3 and so counts as newer rather than garbled.
    QTest::newRow("layout of 30 digits")
        << replaced("layout 2", "layout 123456789012345678901234567890") << "newer";
    QTest::newRow("newer layout, nothing more")
        << QByteArray("Tavrino session record\nlayout 7\n") << "newer";
    // The set-back line and layout 3 go together in both directions: layout 3 must have the line,
    // and layout 2 in the next row must not.
    QTest::newRow("layout 3 without its set-back line")
        << replaced("layout 2", "layout 3") << garbled;
    QTest::newRow("a set-back line in layout 2")
        << replaced("written 2024-03-04T10:02:00.250Z",
                    "written 2024-03-04T10:02:00.250Z\nclock-set-back-ms 5")
        << garbled;
    QTest::newRow("layout 0") << replaced("layout 2", "layout 0") << garbled;
    QTest::newRow("layout 01") << replaced("layout 2", "layout 01") << garbled;
    QTest::newRow("layout -1") << replaced("layout 2", "layout -1") << garbled;
    // This row and the two after it edit the text directly, because replaced() would compute a
    // matching check again and hide the very fault being tested.
    QTest::newRow("a wrong check")
        << QByteArray(kRunningText).replace("check FEA438C0", "check FEA438C1") << garbled;
    QTest::newRow("the check in lower case")
        << QByteArray(kRunningText).replace("check FEA438C0", "check fea438c0") << garbled;
    QTest::newRow("the check of other lines")
        << QByteArray(kRunningText).replace("log-size 412", "log-size 413") << garbled;
    QTest::newRow("no check") << replaced("check FEA438C0", "") << garbled;
    QTest::newRow("a check in layout 1")
        << QByteArray(kRunningText).replace("layout 2", "layout 1") << garbled;
    // Layout 1 carries no checksum, so a changed digit that still fits the other values cannot be
    // noticed: 2995251 ms is 1 ms over the session's span, well within the allowance. The row
    // records that such a text is read.
    QTest::newRow("layout 1 with a change it cannot see")
        << layoutOne(QByteArray(kRunningText)).replace("worked-ms 2995250", "worked-ms 2995251")
        << "record";
    // The title line is 23 bytes long with its line feed, so mid(23) goes on at the layout line.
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
    QTest::newRow("check after the end") << sealed(whole + "check 00000000\n") << garbled;
    QTest::newRow("a second end") << whole + "end\n" << garbled;
    QTest::newRow("no space after the key") << replaced("log-size 412", "log-size412") << garbled;
    QTest::newRow("two spaces after the key")
        << replaced("log-size 412", "log-size  412") << garbled;
    QTest::newRow("leading zero") << replaced("log-size 412", "log-size 0412") << garbled;
    QTest::newRow("signed size") << replaced("log-size 412", "log-size +412") << garbled;
    QTest::newRow("negative size") << replaced("log-size 412", "log-size -412") << garbled;
    // This is 2 to the power 63, one more than the largest size that roundTrip_data() writes and
    // reads back.
    QTest::newRow("size past 63 bits")
        << replaced("log-size 412", "log-size 9223372036854775808") << garbled;
    // This is 2 to the power 64. The inode uses the full unsigned range, so the value one below it
    // is still valid.
    QTest::newRow("inode past 64 bits")
        << replaced("log-inode 1835009", "log-inode 18446744073709551616") << garbled;
    QTest::newRow("negative time worked")
        << replaced("worked-ms 2995250", "worked-ms -1") << garbled;
    QTest::newRow("total with one number")
        << replaced("prior-total 8 3", "prior-total 8") << garbled;
    // Numbers have a single accepted spelling, so minus zero is refused like a leading zero,
    // although negative totals such as -75 are valid.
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
    // The escape is well formed here, but a path cannot hold a NUL byte, so the decoded value is
    // what gets refused.
    QTest::newRow("NUL in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\\x00b") << garbled;
    QTest::newRow("raw byte 0xE9 in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /caf\xE9.job") << garbled;
    QTest::newRow("raw tab in the path")
        << replaced("log /home/ana/jobs/Harbor Street.job", "log /a\tb.job") << garbled;
    // The length of 8 is given because the constructor would otherwise stop at the NUL and leave a
    // valid path of two characters.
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
    // Takes out everything from the first stamp's key up to the check line, so that stop-from is
    // left alone without the two lines that must follow it.
    stopWithoutStamps.replace(stopWithoutStamps.indexOf("stop-start-stamp"),
                              stopWithoutStamps.indexOf("check ") -
                                  stopWithoutStamps.indexOf("stop-start-stamp"),
                              QByteArray());
    QTest::newRow("stop without its stamps") << sealed(stopWithoutStamps) << garbled;
    // Ends with a space after the first stamp, so each row adds the second stamp and whatever
    // follows it.
    const QByteArray awayLine = "written 2024-03-04T10:02:00.250Z\naway 2024-03-04T09:20:00.000Z ";
    QTest::newRow("away without its length")
        << replaced("written 2024-03-04T10:02:00.250Z", awayLine + "2024-03-04T09:40:00.000Z")
        << garbled;
    QTest::newRow("away with a negative length")
        << replaced("written 2024-03-04T10:02:00.250Z", awayLine + "2024-03-04T09:40:00.000Z -5")
        << garbled;
    QTest::newRow("away for an unknown cause")
        << replaced("written 2024-03-04T10:02:00.250Z",
                    awayLine + "2024-03-04T09:40:00.000Z 5 lunch")
        << garbled;
    // The replacement starts and ends with the line feeds around the new line, which puts it
    // between the last stamp and the check. Times away belong before the stop's lines, so the
    // well-formed line is refused for its place.
    QTest::newRow("away after the stop's lines")
        << sealed(withStop().replace(
               "\ncheck ", "\naway 2024-03-04T09:20:00.000Z 2024-03-04T09:40:00.000Z 5\ncheck "))
        << garbled;
    QByteArray emptyStamp = withStop();
    emptyStamp.replace("stop-stop-stamp March 4, 2024 -- 10:02:00 AM", "stop-stop-stamp ");
    QTest::newRow("stop with an empty stamp") << sealed(emptyStamp) << garbled;
    QTest::newRow("far too long") << whole + QByteArray(70000, 'x') << garbled;

    // The first thing wrong decides: a wrong line is garbled whatever follows it, and a piece
    // without its line feed is a cut, whatever it holds.
    QTest::newRow("a title cut short that is not the title's beginning")
        << QByteArray("Tavrino sessio record") << garbled;
    // The unknown key has its line feed and is judged first, so the unfinished last line no longer
    // matters.
    QTest::newRow("a wrong line, then a cut")
        << QByteArray("Tavrino session record\nlayout 2\ncolour blue\nlog /a") << garbled;
    // The unfinished line holds a control byte and no known key but is still reported as a cut,
    // because a line is judged only once its line feed is there. The title is the exception: an
    // unfinished first line must at least be the beginning of it.
    QTest::newRow("a cut line is not read")
        << whole.left(whole.indexOf("log-size")) + "log-s\x01ze" << QStringLiteral("truncated");
    // Without its line feed the number may be incomplete, so the text counts as cut, unlike the
    // row with layout 7 whose line is whole.
    QTest::newRow("newer, cut short")
        << QByteArray("Tavrino session record\nlayout 4") << QStringLiteral("truncated");
    QTest::newRow("an empty line") << replaced("paused no", "paused no\n") << garbled;
    QTest::newRow("layout in words") << replaced("layout 2", "layout two") << garbled;
    QTest::newRow("layout with a space after it") << replaced("layout 2", "layout 2 ") << garbled;
    QTest::newRow("device past 64 bits")
        << replaced("log-device 2049", "log-device 18446744073709551616") << garbled;
    QTest::newRow("device in hex") << replaced("log-device 2049", "log-device 0x801") << garbled;
    QTest::newRow("time worked past 63 bits")
        << replaced("worked-ms 2995250", "worked-ms 9223372036854775808") << garbled;
    QTest::newRow("total with a leading zero")
        << replaced("prior-total 8 3", "prior-total 8 03") << garbled;
    QTest::newRow("total with two spaces")
        << replaced("prior-total 8 3", "prior-total 8  3") << garbled;
    QTest::newRow("paused since a stamp cut short")
        << replaced("paused no", "paused 2024-03-04T09:58:01") << garbled;
    QTest::newRow("a started line with nothing after the key")
        << replaced("started 2024-03-04T09:12:05.000Z", "started") << garbled;

    Record setBack = running();
    setBack.clockSetBack = hours(2);
    const QByteArray layoutThree = QByteArray::fromStdString(recordText(setBack));
    QTest::newRow("set-back negative")
        << sealed(
               QByteArray(layoutThree).replace("clock-set-back-ms 7200000", "clock-set-back-ms -5"))
        << garbled;
    // The line is removed and put back ahead of worked-ms with its value unchanged, so its
    // position is the only thing wrong.
    QTest::newRow("set-back before the written line")
        << sealed(QByteArray(layoutThree)
                      .replace("clock-set-back-ms 7200000\n", "")
                      .replace("worked-ms", "clock-set-back-ms 7200000\nworked-ms"))
        << garbled;
    QTest::newRow("a set-back line in layout 1")
        << layoutOne(QByteArray(kRunningText)
                         .replace("written 2024-03-04T10:02:00.250Z\n",
                                  "written 2024-03-04T10:02:00.250Z\nclock-set-back-ms 5\n"))
        << garbled;

    const QByteArray writtenLine = "written 2024-03-04T10:02:00.250Z";
    // The value is joined directly to the key, so each row brings its own leading space; that is
    // what lets the row with nothing else test the bare word.
    auto withAway = [&](const QByteArray& value) {
        return replaced(writtenLine, writtenLine + "\naway" + value);
    };
    const QByteArray away = " 2024-03-04T09:20:00.000Z 2024-03-04T09:40:00.000Z 5";
    // Shows that the line the neighbouring rows are built from is accepted, so each of those is
    // refused for the one thing it changes. It also shows that a length of 5 ms is accepted for
    // stamps 20 minutes apart.
    QTest::newRow("away, as written") << withAway(away + " idle") << QStringLiteral("record");
    QTest::newRow("away and nothing else") << withAway("") << garbled;
    QTest::newRow("away with nothing after its space") << withAway(" ") << garbled;
    QTest::newRow("away with an empty cause") << withAway(away + " ") << garbled;
    QTest::newRow("away with two causes") << withAway(away + " asleep idle") << garbled;
    QTest::newRow("away for a cause in capitals") << withAway(away + " Idle") << garbled;
    // Drops the final 5 and keeps the space before it, so the length becomes 05.
    QTest::newRow("away with a leading zero") << withAway(away.chopped(1) + "05") << garbled;
    QTest::newRow("away from a stamp that is none")
        << withAway(QByteArray(away).replace("09:20:00.000Z", "09:20:00Z")) << garbled;
    QTest::newRow("away to a stamp that is none")
        << withAway(QByteArray(away).replace("09:40:00.000Z", "09:40:00.000")) << garbled;
    QTest::newRow("away with two spaces")
        << withAway(QByteArray(away).replace("Z 2024", "Z  2024")) << garbled;
    QTest::newRow("away before the written line")
        << replaced("worked-ms 2995250", "away" + away + "\nworked-ms 2995250") << garbled;

    const QByteArray stop = withStop();
    QTest::newRow("stop, as written") << stop << QStringLiteral("record");
    QTest::newRow("stop from a negative size")
        << sealed(QByteArray(stop).replace("stop-from 412", "stop-from -1")) << garbled;
    QTest::newRow("stop from a size with a leading zero")
        << sealed(QByteArray(stop).replace("stop-from 412", "stop-from 0412")) << garbled;
    const qsizetype stopStamp = stop.indexOf("stop-stop-stamp");
    QTest::newRow("stop without its stop stamp")
        << sealed(QByteArray(stop).remove(stopStamp, stop.indexOf("check ") - stopStamp))
        << garbled;
    // The 14 bytes removed are the whole stop-from line: ten for the key and its space, three for
    // 412 and one for the line feed.
    QTest::newRow("stop stamps without the stop")
        << sealed(QByteArray(stop).remove(stop.indexOf("stop-from"), 14)) << garbled;
    // Both lines must repeat the stamps of withStop() byte for byte, because replace() leaves the
    // text as it is when it finds no match, and the rows would then hold a valid record.
    const QByteArray startLine = "stop-start-stamp March 4, 2024 -- 09:12:05 AM\n";
    const QByteArray stopLine = "stop-stop-stamp March 4, 2024 -- 10:02:00 AM\n";
    QTest::newRow("stop stamps swapped")
        << sealed(QByteArray(stop).replace(QByteArray(startLine + stopLine),
                                           QByteArray(stopLine + startLine)))
        << garbled;
    QTest::newRow("a stop's lines twice")
        << sealed(QByteArray(stop).replace(
               stopLine, QByteArray(stopLine + "stop-from 412\n" + startLine + stopLine)))
        << garbled;
    QTest::newRow("a stop's stamp with a bad escape")
        << sealed(QByteArray(stop).replace("-- 09:12:05 AM", "-- 09:12:05 AM\\q")) << garbled;
}

void TestRecord::unreadable()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, outcome);
    // toStdString() keeps the full length, so a raw NUL in a row reaches the parser instead of
    // ending the text.
    QCOMPARE(QString::fromLatin1(outcomeName(parseRecord(text.toStdString()))), outcome);
}

// Any one bit of a record changed, as a bad sector or a stray write does, and the record is not
// believed: the checksum covers every line but its own, and a change to that one is a wrong check.
void TestRecord::everySingleBitFlipIsRefused()
{
    Record full = running();
    full.paused = true;
    full.pausedSince = at(2024, 3, 4, 10, 1, 0);
    full.away = {{at(2024, 3, 4, 9, 20, 0), at(2024, 3, 4, 9, 25, 0), Span{300000}}};
    full.stop = StopUnderWay{412, "March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 10:02:00 AM"};
    const std::string whole = recordText(full);
    // The loop variable hides the helper at() inside the loop, so moments have to be built before
    // it.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = whole;
            flipped[at] = static_cast<char>(flipped[at] ^ (1 << bit));
            const auto parsed = parseRecord(flipped);
            // Any refusal will do, as the kind depends on the bit: the 2 of the layout line can
            // become a 6, which reads as newer, while a changed final line feed leaves a text that
            // is cut short.
            QVERIFY2(
                !std::holds_alternative<Record>(parsed),
                qPrintable(QStringLiteral("bit %1 of byte %2 flipped: believed").arg(bit).arg(at)));
        }
    }
}

// Values that cannot all be true of one session: the record is not believed. The wall clock may
// have been set back while the session ran, so each bound allows kClockSetBackAllowed.
void TestRecord::valuesBoundEachOther_data()
{
    QTest::addColumn<Record>("record");
    QTest::addColumn<bool>("believed");
    const Record r = running(); // 49 min 55 s worked in the 49 min 55 s from start to writing
    const Span span = r.written - r.started;
    // Each change is applied to a fresh copy of the valid record, so the rows do not build on one
    // another.
    auto with = [&r](auto change) {
        Record changed = r;
        change(changed);
        return changed;
    };
    QTest::newRow("as written") << r << true;
    // Five minutes worked against a span of minus 30 is believed only while kClockSetBackAllowed
    // is at least 35 minutes. The row with 116 minutes worked limits it from above: that is 66 min
    // 4.75 s more than the span, which the allowance must not reach. Changing the constant can
    // therefore break rows that do not mention it.
    QTest::newRow("start after the writing, within a clock set back") << with([](Record& c) {
        c.written = c.started - minutes(30);
        c.worked = minutes(5);
    }) << true;
    QTest::newRow("start a year after the writing")
        << with([](Record& c) { c.started = c.written + days(365); }) << false;
    QTest::newRow("start in the year 3024")
        << with([](Record& c) { c.started = at(3024, 3, 4, 9, 12, 5); }) << false;
    // One minute worked in an hour fits, so the date before 1970 is the only reason for refusing
    // this record.
    QTest::newRow("written before 1970") << with([](Record& c) {
        c.started = at(1969, 12, 31, 22, 0, 0);
        c.written = at(1969, 12, 31, 23, 0, 0);
        c.worked = minutes(1);
    }) << false;
    QTest::newRow("start two hours after the writing, the clock set back two hours")
        << with([](Record& c) {
               c.clockSetBack = hours(2);
               c.written = c.started - hours(2) + seconds(71);
               c.worked = seconds(71);
           })
        << true;
    // The same times as in the row above without the recorded set-back: 71 s worked against a span
    // of minus 1 h 58 min 49 s is two hours too much, more than the allowance covers.
    QTest::newRow("start two hours after the writing, no clock set back") << with([](Record& c) {
        c.written = c.started - hours(2) + seconds(71);
        c.worked = seconds(71);
    }) << false;
    QTest::newRow("worked 3 h of 1 h, the clock set back 2 h") << with([](Record& c) {
        c.clockSetBack = hours(2);
        c.written = c.started + hours(1);
        // The bound is the hour between the stamps plus the two hours set back plus the allowance,
        // and it is itself still believed; the next row goes one millisecond past it.
        c.worked = hours(3) + kClockSetBackAllowed;
    }) << true;
    QTest::newRow("worked more than the span and the set-back") << with([](Record& c) {
        c.clockSetBack = hours(2);
        c.written = c.started + hours(1);
        c.worked = hours(3) + kClockSetBackAllowed + Span{1};
    }) << false;
    // These 109500 days are longer than the whole range from 1970 to the end of 2199 that
    // roundTrip_data() sets back. The set-back only widens the room for the time worked, so its
    // own size has to be limited separately.
    QTest::newRow("set back further than the years a record holds")
        << with([](Record& c) { c.clockSetBack = days(365 * 300); }) << false;
    QTest::newRow("worked up to the span and the set-back allowed")
        << with([&](Record& c) { c.worked = span + kClockSetBackAllowed; }) << true;
    QTest::newRow("worked a millisecond more")
        << with([&](Record& c) { c.worked = span + kClockSetBackAllowed + Span{1}; }) << false;
    QTest::newRow("worked 1 h 56 min of 49 min")
        << with([](Record& c) { c.worked = minutes(116); }) << false;
    QTest::newRow("worked 10 hours of 49 minutes")
        << with([](Record& c) { c.worked = hours(10); }) << false;
    QTest::newRow("worked near the largest span")
        << with([](Record& c) { c.worked = Span{9223372036854}; }) << false;
    // Adding anything positive to this value would overflow, so the bound has to be checked in a
    // way that does not depend on such a sum.
    QTest::newRow("worked the largest number")
        << with([](Record& c) { c.worked = Span{INT64_MAX}; }) << false;
    QTest::newRow("paused after the writing") << with([](Record& c) {
        c.paused = true;
        c.pausedSince = c.written + days(2);
    }) << false;
    QTest::newRow("paused before the start") << with([](Record& c) {
        c.paused = true;
        c.pausedSince = c.started - days(2);
    }) << false;
    const AwaySpan away{r.started + minutes(10), r.started + minutes(20), minutes(10)};
    QTest::newRow("away within the session") << with([&](Record& c) {
        c.away = {away};
        // With ten minutes away, the time worked and the time away add up to exactly the span.
        c.worked = span - minutes(10);
    }) << true;
    // The length stays at ten minutes and fits within the allowance, so the end stamp alone makes
    // this record unbelievable.
    QTest::newRow("away ending after the writing") << with([&](Record& c) {
        c.away = {away};
        c.away[0].to = c.written + days(2);
    }) << false;
    QTest::newRow("away ending before it began") << with([&](Record& c) {
        c.away = {away};
        c.away[0].to = c.away[0].from - days(2);
    }) << false;
    QTest::newRow("away and worked together past the span") << with([&](Record& c) {
        c.away = {away, away};
        // Chosen so that the time worked and both lengths add up to the span, the allowance and
        // one millisecond. Each length would pass alone, so this shows that the times away are
        // summed with the time worked.
        c.away[1].length = span + kClockSetBackAllowed - c.worked - minutes(10) + Span{1};
    }) << false;
    // Added as signed 64-bit numbers, the two lengths would overflow, and a sum that wrapped round
    // could look small enough to be believed.
    QTest::newRow("away lengths that would overflow their sum") << with([&](Record& c) {
        c.away = {away, away};
        c.away[0].length = Span{INT64_MAX};
        c.away[1].length = Span{INT64_MAX};
    }) << false;
}

void TestRecord::valuesBoundEachOther()
{
    QFETCH(Record, record);
    QFETCH(bool, believed);
    // recordText() writes values that do not fit together without objecting, which is what lets
    // these records reach the parser with a matching check.
    const auto parsed = parseRecord(recordText(record)); // a right check: the bounds decide
    QCOMPARE(QString::fromLatin1(outcomeName(parsed)),
             QString::fromLatin1(believed ? "record" : "garbled"));
    if (believed)
        QVERIFY(std::get<Record>(parsed) == record);
}

void TestRecord::everyByteOfAPathSurvives()
{
    std::string every;
    // NUL is left out because a path cannot contain it, and the parser refuses its escape.
    for (int byte = 1; byte < 256; ++byte)
        every.push_back(static_cast<char>(byte));
    for (const std::string& path :
         {every, std::string(" "), std::string("  "), std::string("\\")}) {
        const std::string escaped = escapeBytes(path);
        // The length of 4 makes the NUL part of the set searched for; without it the set would end
        // before it.
        QVERIFY(escaped.find_first_of(std::string("\n\r\t\0", 4)) == std::string::npos);
        // Spaces at either end must be escaped, which matters for the paths of one and two spaces.
        // front() and back() need a string that is not empty, as all the paths here give.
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
    // The start stamp differs by one second, which is enough to make it another session's block.
    const QByteArray other = QByteArray(block).replace("09:12:05", "09:12:06");
    // Only the stop stamp differs from the one asked for. The row below that uses it still expects
    // a match, so the start stamp is what ties a block to its session.
    const QByteArray earlierStop = QByteArray(block).replace("10:02:00", "10:01:00");
    QTest::newRow("the block") << "earlier lines\r\n" + block << true;
    // mid(2) drops the leading CR LF, so the block begins with the tail itself. The last row puts
    // an x in front of the same text and is refused: the start line must begin a line.
    QTest::newRow("the block at the very start") << block.mid(2) << true;
    // The search cannot look at the last block alone, since the session's own block may be
    // followed by another one.
    QTest::newRow("another copy's block after it") << block + other << true;
    QTest::newRow("no block") << QByteArray("                    Total job time:") << false;
    QTest::newRow("another session's block only") << other << false;
    QTest::newRow("the block an earlier stop left") << earlierStop << true;
    QTest::newRow("cut before its total line")
        << block.left(block.lastIndexOf("   Total")) << false;
    // Just the final CR LF is missing, so a block counts as present only once its total line is
    // completely written.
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

// Starts a QCoreApplication without the GUI parts, so the test runs without a display. The moc
// file is included below because the class with Q_OBJECT is declared in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
