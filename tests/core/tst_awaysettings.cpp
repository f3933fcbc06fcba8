// The settings that ask for idleness: the minutes as the command line and the settings file
// give them, and where that file is.

#include "clock/away.h"

#include <QtTest>
#include <cstdlib>

class TestAwaySettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void minutes_data();
    void minutes();
    void settingsFile_data();
    void settingsFile();
    void tray_data();
    void tray();
};

void TestAwaySettings::minutes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("minutes"); // 0: refused
    QTest::newRow("one") << QByteArray("1") << 1;
    QTest::newRow("a day") << QByteArray("1440") << 1440;
    QTest::newRow("leading zeros") << QByteArray("007") << 7;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("over a day") << QByteArray("1441") << 0;
    QTest::newRow("too many digits to hold") << QByteArray("99999999999999999999") << 0;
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
    QTest::newRow("neither") << QByteArray("<unset>") << QByteArray("<unset>") << QByteArray();
}

void TestAwaySettings::settingsFile()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QByteArray, path);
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
    const tavrino::AwaySettings settings = tavrino::parseSettings(text.toStdString(), "t.conf");
    const QByteArray told = QByteArray(!settings.tray ? "" : *settings.tray ? "yes" : "no");
    QCOMPARE(told, tray);
    QCOMPARE(settings.complaints.size(), complaint.isEmpty() ? 0u : 1u);
    if (!complaint.isEmpty())
        QCOMPARE(QByteArray::fromStdString(settings.complaints.front()), complaint);
}

QTEST_APPLESS_MAIN(TestAwaySettings)
#include "tst_awaysettings.moc"
