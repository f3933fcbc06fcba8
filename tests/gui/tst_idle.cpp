// Where the idle time comes from on a desktop without the X server's screen saver extension:
// services of the desktop's own on a session bus of the test's own, as GNOME and KDE offer them.

#include "shell/idle.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QtTest>
#include <memory>

namespace {

// The bus names that the fakes are registered under. They equal the interface names in the classes
// below, and a client needs both, along with the object path.
const QString kMutter = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// GNOME's idle monitor: milliseconds.
class FakeMutter : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    qulonglong idleMs = 0;

public Q_SLOTS:
    // The slot's name and return type are what the bus sees: this one answers with an unsigned
    // 64-bit number, the screen saver's with a 32-bit one.
    qulonglong GetIdletime() { return idleMs; }
};

// The screen saver service of KDE and others: whole seconds.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    uint idleSeconds = 0;

public Q_SLOTS:
    uint GetSessionIdleTime() { return idleSeconds; }
};

} // namespace

class TestIdle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void source_data();
    void source();
};

void TestIdle::initTestCase()
{
    // A skip in initTestCase skips every test of the class.
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("no session bus: run under dbus-run-session");
}

void TestIdle::source_data()
{
    QTest::addColumn<bool>("mutter");
    QTest::addColumn<bool>("screenSaver");
    QTest::addColumn<qint64>("idleMs"); // -1: no source
    // The odd 250 ms tell the sources apart: the screen saver knows whole seconds only, so 93
    // becomes 93'000. In the row with both, 93'250 can come only from GNOME's monitor.
    QTest::newRow("GNOME's idle monitor") << true << false << qint64(93'250);
    QTest::newRow("a screen saver service") << false << true << qint64(93'000);
    QTest::newRow("both: GNOME's first") << true << true << qint64(93'250);
    QTest::newRow("neither") << false << false << qint64(-1);
}

void TestIdle::source()
{
    QFETCH(bool, mutter);
    QFETCH(bool, screenSaver);
    QFETCH(qint64, idleMs);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Both fakes exist in every row, but only those registered below can be found on the bus.
    FakeMutter gnome;
    gnome.idleMs = 93'250;
    FakeScreenSaver kde;
    kde.idleSeconds = 93;
    if (mutter) {
        // The object goes first, so that whoever sees the service name also finds something
        // answering at its path.
        QVERIFY(bus.registerObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"), &gnome,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kMutter));
    }
    if (screenSaver) {
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &kde,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(kScreenSaver));
    }

    QString whyNot;
    const std::unique_ptr<tavrino::IdleSource> source =
        tavrino::openIdleSource(std::chrono::minutes(1), whyNot);
    std::optional<tavrino::Span> first, later;
    if (source) {
        first = source->idle();
        // The second reading must follow the new values, which shows that the source asks again
        // each time and does not keep its first answer.
        gnome.idleMs = 1'500; // input came
        kde.idleSeconds = 1;
        later = source->idle();
    }
    // Cleared before any check of the results, because a failing one returns at once. The
    // connection is shared by all rows, so a name left behind would give the "neither" row a
    // source, and the registered objects are locals of this call.
    bus.unregisterService(kMutter);
    bus.unregisterService(kScreenSaver);
    bus.unregisterObject(QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));

    // With no service on the bus there is no source, and the reason given must mention the idle
    // monitor.
    if (idleMs < 0) {
        QVERIFY(!source);
        QVERIFY2(whyNot.contains(QLatin1String("idle monitor")), qPrintable(whyNot));
        return;
    }
    QVERIFY2(source, qPrintable(whyNot));
    QCOMPARE(first, tavrino::Span{idleMs});
    // GNOME's 1'500 ms pass through unchanged; the screen saver's 1 second becomes 1'000.
    QCOMPARE(later, mutter ? tavrino::Span{1'500} : tavrino::Span{1'000});
}

QTEST_MAIN(TestIdle)
#include "tst_idle.moc"
