// The settings that ask for idleness: the minutes as the command line and the settings file
// give them, and where that file is.

#include "clock/away/away.h"
#include "settings/settings.h"

#include <QtTest>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Lets a list of times away be a data column, for the spans of questionText.
Q_DECLARE_METATYPE(std::vector<tavrino::AwaySpan>)

class TestAwaySettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minutes_data();
    void minutes();
    void settingsFile_data();
    void settingsFile();
    void tray_data();
    void tray();
    void whatIsRead_data();
    void whatIsRead();
    void questionText_data();
    void questionText();
};

void TestAwaySettings::minutes_data()
{
    QTest::addColumn<QByteArray>("text");
    // Zero can stand for a refusal because 0 minutes is itself refused; minutes() turns it into an
    // empty optional before comparing.
    QTest::addColumn<int>("minutes"); // 0: refused
    QTest::newRow("one") << QByteArray("1") << 1;
    // A day of 24 * 60 = 1440 minutes is the most accepted, and 1441 the first refused.
    QTest::newRow("a day") << QByteArray("1440") << 1440;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("over a day") << QByteArray("1441") << 0;
    // Twenty nines are more than 64 bits hold, so the number has to be refused rather than wrapped
    // into some smaller one.
    QTest::newRow("too many digits to hold") << QByteArray("99999999999999999999") << 0;
    // From here on, text that is not digits throughout is refused whole: "5m" does not count as 5,
    // nor "2.5" as 2.
    QTest::newRow("a sign") << QByteArray("+5") << 0;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("a unit") << QByteArray("5m") << 0;
    QTest::newRow("a fraction") << QByteArray("2.5") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
}

void TestAwaySettings::minutes()
{
    QFETCH(QByteArray, text);
    QFETCH(int, minutes);
    const std::optional<int> parsed = tavrino::parseAwayAfter(text.toStdString());
    QCOMPARE(parsed, minutes ? std::optional<int>(minutes) : std::nullopt);
}

void TestAwaySettings::settingsFile_data()
{
    QTest::addColumn<QByteArray>("configHome"); // "<unset>" for none
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("XDG_CONFIG_HOME")
        << QByteArray("/cfg") << QByteArray("/home/ana") << QByteArray("/cfg/tavrino/tavrino.conf");
    QTest::newRow("no XDG_CONFIG_HOME: under the home folder")
        << QByteArray("<unset>") << QByteArray("/home/ana")
        << QByteArray("/home/ana/.config/tavrino/tavrino.conf");
    QTest::newRow("a relative XDG_CONFIG_HOME counts as none")
        << QByteArray("cfg") << QByteArray("/home/ana")
        << QByteArray("/home/ana/.config/tavrino/tavrino.conf");
    // With no folder to go by, the path is empty rather than a relative one.
    QTest::newRow("neither") << QByteArray("<unset>") << QByteArray("<unset>") << QByteArray();
}

void TestAwaySettings::settingsFile()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, path);
    // Both variables are set or removed for every row, so none keeps a value from the row before
    // or from the environment the test was started in.
    for (const auto& [name, value] : {std::pair{"XDG_CONFIG_HOME", configHome}, {"HOME", home}}) {
        if (value == "<unset>")
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QCOMPARE(QByteArray::fromStdString(tavrino::settingsPath()), path);
}

// "tray = yes|no" asks for the tray item or not; anything else is named and ignored, and the
// last good line wins, as for away-after.
void TestAwaySettings::tray_data()
{
    QTest::addColumn<QByteArray>("text");
    // Three answers, since a file that does not mention the tray has to be told apart from one
    // that says no.
    QTest::addColumn<QByteArray>("tray"); // "yes", "no", or "" for not said
    QTest::addColumn<QByteArray>("complaint");
    QTest::newRow("yes") << QByteArray("tray = yes\n") << QByteArray("yes") << QByteArray();
    QTest::newRow("no, with a comment")
        << QByteArray("tray=no # not here\n") << QByteArray("no") << QByteArray();
    QTest::newRow("beside away-after")
        << QByteArray("away-after = 5\n\ttray =  yes  \n") << QByteArray("yes") << QByteArray();
    QTest::newRow("the last says")
        << QByteArray("tray = yes\ntray = no\n") << QByteArray("no") << QByteArray();
    QTest::newRow("not a yes") << QByteArray("tray = true\n") << QByteArray("")
                               << QByteArray(
                                      "t.conf, line 1: tray 'true' is neither yes nor no, ignored");
    QTest::newRow("a bad line keeps the good one")
        << QByteArray("tray = yes\ntray = Yes\n") << QByteArray("yes")
        << QByteArray("t.conf, line 2: tray 'Yes' is neither yes nor no, ignored");
    QTest::newRow("a name alone") << QByteArray("tray\n") << QByteArray("")
                                  << QByteArray("t.conf, line 1: unknown setting 'tray', ignored");
    QTest::newRow("nothing") << QByteArray("# tray = yes\n") << QByteArray("") << QByteArray();
}

void TestAwaySettings::tray()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, tray);
    QFETCH(QByteArray, complaint);
    // Only the text is parsed here; "t.conf" is merely the name that complaints begin with.
    const tavrino::AwaySettings settings = tavrino::parseSettings(text.toStdString(), "t.conf");
    const QByteArray told = QByteArray(!settings.tray ? "" : *settings.tray ? "yes" : "no");
    QCOMPARE(told, tray);
    QCOMPARE(settings.complaints.size(), complaint.isEmpty() ? 0u : 1u);
    // front() may not be called on an empty list, so rows without a complaint stop at the size.
    if (!complaint.isEmpty())
        QCOMPARE(QByteArray::fromStdString(settings.complaints.front()), complaint);
}

void TestAwaySettings::whatIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("minutes");               // 0: none
    // The rows leave the path out because the temporary folder does not exist yet; whatIsRead()
    // puts it in front of each complaint.
    QTest::addColumn<QByteArrayList>("complaints"); // after the path
    QTest::newRow("a plain file") << "file" << 7 << QByteArrayList();
    QTest::newRow("no file") << "none" << 0 << QByteArrayList();
    QTest::newRow("a folder") << "folder" << 0
                              << QByteArrayList{": a folder, not a file that can be read, ignored"};
    // Opening a FIFO to read normally waits until somebody opens it to write, which nobody does
    // here.
    QTest::newRow("a FIFO, with nobody writing")
        << "fifo" << 0 << QByteArrayList{": a FIFO, not a file that can be read, ignored"};
    // The link is judged by what it leads to. /dev/zero never ends, so reading it to the end would
    // never finish.
    QTest::newRow("a link to /dev/zero")
        << "zero" << 0 << QByteArrayList{": a device, not a file that can be read, ignored"};
    QTest::newRow("10 MB of unknown lines")
        << "huge" << 0
        << QByteArrayList{": longer than 65536 bytes, too long for a settings file, ignored"};
    QByteArrayList few;
    for (int line = 1; line <= 5; ++line)
        few << ", line " + QByteArray::number(line) + ": unknown setting 'colour', ignored";
    // Of 101 bad lines five are named and 101 - 5 = 96 counted. The good line after them still
    // gives its 7 minutes, so the cap is on the complaints, not on the lines parsed.
    QTest::newRow("many bad lines: the first few, then how many more")
        << "many" << 7 << (few << ": and 96 more");
}

// The settings file is read only when it is a plain file of a few lines; anything else is named
// once and ignored, without waiting for it.
void TestAwaySettings::whatIsRead()
{
    QFETCH(QString, kind);
    QFETCH(int, minutes);
    QFETCH(QByteArrayList, complaints);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tavrino.conf"));
    const QByteArray name = QFile::encodeName(path);
    auto write = [&path](const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    // The kind "none" matches no branch and leaves the path without a file. A "colour" line is 14
    // bytes, so the huge file comes to just under 10 MB, far past the 65536 bytes allowed.
    if (kind == u"file")
        QVERIFY(write("away-after = 7\n"));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (kind == u"zero")
        QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
    else if (kind == u"huge")
        QVERIFY(write(QByteArray("colour = blue\n").repeated((10 << 20) / 14)));
    else if (kind == u"many")
        QVERIFY(write(QByteArray("colour = blue\n").repeated(101) + "away-after = 7\n"));

    // The clock covers the whole call, so time spent waiting for a writer or reading through a
    // long file counts against the two seconds.
    QElapsedTimer timer;
    timer.start();
    const tavrino::AwaySettings settings = tavrino::readSettings(name.toStdString());
    QVERIFY(timer.elapsed() < 2000);
    QCOMPARE(settings.awayAfterMinutes.value_or(0), minutes);
    QByteArrayList told;
    for (const std::string& complaint : settings.complaints)
        told << QByteArray::fromStdString(complaint);
    for (QByteArray& complaint : complaints)
        complaint.prepend(name);
    QCOMPARE(told, complaints);
}

// The question's stamps and lengths: the moments of a time away fall within seconds, and each
// length told is the difference of the stamps told beside it, when the wall clock was not set
// in between.
void TestAwaySettings::questionText_data()
{
    using namespace std::chrono;
    using tavrino::AwaySpan;
    QTest::addColumn<std::vector<AwaySpan>>("spans");
    QTest::addColumn<QByteArray>("told"); // between "running, " and ". Count"
    const tavrino::Moment at0922{sys_days{year{2024} / March / 4} + hours{9} +
                                 std::chrono::minutes{22}};
    // From 5.9 s to 74.1 s after 09:22 is told as 09:22:05 to 09:23:14, fractions dropped. Those
    // stamps are 69 s apart, so the length told is 00:01:09, although 68.2 s were measured.
    const AwaySpan late{at0922 + milliseconds(5900), at0922 + milliseconds(74100),
                        milliseconds(68200), AwaySpan::Cause::Asleep};
    QTest::newRow("68.2 s from late in a second to early in another")
        << std::vector<AwaySpan>{late}
        << QByteArray("the computer was asleep from 09:22:05 AM to 09:23:14 AM, for 00:01:09");
    // The opposite case: 69.8 s were measured, but the stamps are again :05 and :14, so 69 s are
    // told and not 70.
    const AwaySpan early{at0922 + milliseconds(5100), at0922 + milliseconds(74900),
                         milliseconds(69800), AwaySpan::Cause::Idle};
    QTest::newRow("69.8 s within the same seconds")
        << std::vector<AwaySpan>{early}
        << QByteArray("nobody used the computer from 09:22:05 AM to 09:23:14 AM, for 00:01:09");
    // The end now lies 50 minutes before the start, so the difference of the stamps is no length
    // at all. The measured 68.2 s are told instead, as 00:01:08.
    AwaySpan setBack = late;
    setBack.to =
        setBack.from - std::chrono::minutes(50); // the wall clock set back an hour in between
    QTest::newRow("the wall clock set in between: the length measured")
        << std::vector<AwaySpan>{setBack}
        << QByteArray("the computer was asleep from 09:22:05 AM to 08:32:05 AM, for 00:01:08");
    // The total adds the lengths as told: 69 s and 69 s make 138 s, or 00:02:18, so the reader's
    // own sum agrees with it.
    QTest::newRow("two: the sum of the lengths told")
        << std::vector<AwaySpan>{late, early}
        << QByteArray("the computer was asleep from 09:22:05 AM to 09:23:14 AM, for 00:01:09; "
                      "then nobody used the computer from 09:22:05 AM to 09:23:14 AM, for "
                      "00:01:09: 00:02:18 in all");
}

void TestAwaySettings::questionText()
{
    QFETCH(std::vector<tavrino::AwaySpan>, spans);
    QFETCH(QByteArray, told);
    // One kind for each span, in the same order, as awayQuestionText is given the two lists side
    // by side.
    std::vector<tavrino::AwayKind> kinds;
    for (const auto& span : spans)
        kinds.push_back(span.cause == tavrino::AwaySpan::Cause::Asleep
                            ? tavrino::AwayKind::Asleep
                            : tavrino::AwayKind::Idle);
    // The English texts are passed explicitly, so the wording compared does not hang on the locale
    // of the machine.
    QCOMPARE(QByteArray::fromStdString(
                 tavrino::awayQuestionText(spans, kinds, tavrino::LocaleTexts::english())),
             "While the session was running, " + told +
                 ". Count that time as paused, or keep it as work?");
}

// No application object is made; nothing tested here needs an event loop.
QTEST_APPLESS_MAIN(TestAwaySettings)
#include "tst_awaysettings.moc"
