// The sessions closed away with the close question: their file read back as written, kept 30
// days and no longer, and only files that nobody else could have written believed.

#include "recovery/discarded.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace tavrino;
using namespace tavrino::recovery;
using namespace std::chrono;

namespace {

Moment at(int d, int hh, int mm)
{
    return Moment{sys_days{year{2024} / March / day{static_cast<unsigned>(d)}} + hours{hh} +
                  minutes{mm}};
}

DiscardedSession session(const std::string& log = "/home/ana/jobs/Harbor Street.job")
{
    DiscardedSession s;
    s.logPath = log;
    s.started = at(4, 9, 12);
    s.discarded = at(4, 12, 37);
    s.paused = seconds(1214);
    s.worked = seconds(11120);
    s.parts = {"March 4, 2024 -- 09:12:05 AM", "March 4, 2024 -- 12:37:51 PM", "00:20:14", 3, 5};
    return s;
}

// Every field, as the file holds it.
bool same(const DiscardedSession& a, const DiscardedSession& b)
{
    return a.id == b.id && a.logPath == b.logPath && a.started == b.started &&
           a.discarded == b.discarded && a.paused == b.paused && a.worked == b.worked &&
           a.parts.startStamp == b.parts.startStamp && a.parts.stopStamp == b.parts.stopStamp &&
           a.parts.pausedText == b.parts.pausedText &&
           a.parts.sessionHours == b.parts.sessionHours &&
           a.parts.sessionMinutes == b.parts.sessionMinutes;
}

} // namespace

class TestDiscarded : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readBackAsWritten();
    void damagedTextsAreNone_data();
    void damagedTextsAreNone();
    void keptThirtyDays_data();
    void keptThirtyDays();
    void onlyTheUsersOwn();
};

void TestDiscarded::readBackAsWritten()
{
    for (const std::string& log :
         {std::string("/jobs/a.job"), std::string("/jobs/\\ odd\x01 é.job")}) {
        const DiscardedSession written = session(log);
        const auto read = parseDiscarded(discardedText(written));
        QVERIFY(read);
        QVERIFY(same(*read, written));
    }
}

void TestDiscarded::damagedTextsAreNone_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray whole = QByteArray::fromStdString(discardedText(session()));
    QTest::newRow("cut short") << whole.left(whole.size() - 4);
    QTest::newRow("a changed byte") << QByteArray(whole).replace("counted 3 5", "counted 9 5");
    QTest::newRow("no line end at the end") << whole.chopped(1);
    QTest::newRow("another layout") << QByteArray(whole).replace("layout 1", "layout 2");
    QTest::newRow("a record") << QByteArray("Tavrino session record\nlayout 2\n");
}

void TestDiscarded::damagedTextsAreNone()
{
    QFETCH(QByteArray, text);
    QVERIFY(!parseDiscarded(text.toStdString()));
}

void TestDiscarded::keptThirtyDays_data()
{
    QTest::addColumn<int>("daysLater");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the same day") << 0 << true;
    QTest::newRow("29 days later") << 29 << true;
    QTest::newRow("30 days later") << 30 << true;
    QTest::newRow("31 days later") << 31 << false;
}

void TestDiscarded::keptThirtyDays()
{
    QFETCH(int, daysLater);
    QFETCH(bool, kept);
    QTemporaryDir folder;
    QVERIFY(::chmod(QFile::encodeName(folder.path()).constData(), 0700) == 0);
    const std::string path = QFile::encodeName(folder.path()).toStdString();
    DiscardedSession first = session();
    QVERIFY(keepDiscarded(path, first, first.discarded));
    DiscardedSession second = session();
    second.started = at(6, 9, 0);
    second.discarded = at(6, 10, 0);
    QVERIFY(keepDiscarded(path, second, second.discarded));
    QVERIFY(!first.id.empty() && first.id != second.id);

    const DiscardedList listed = listDiscarded(path, first.discarded + days(daysLater));
    QVERIFY(!listed.failure);
    QCOMPARE(listed.sessions.size(), kept ? 2u : 1u);
    QVERIFY(same(listed.sessions.back(), second));
    if (kept)
        QVERIFY(same(listed.sessions.front(), first));
    // An expired one is gone from the folder too.
    QCOMPARE(QFile::exists(
                 folder.filePath(QString::fromStdString(first.id) + QStringLiteral(".discarded"))),
             kept);
    QVERIFY(forgetDiscarded(path, second.id));
    QCOMPARE(listDiscarded(path, second.discarded).sessions.size(), kept ? 1u : 0u);
    QVERIFY(!forgetDiscarded(path, second.id));
}

void TestDiscarded::onlyTheUsersOwn()
{
    QTemporaryDir folder;
    const std::string path = QFile::encodeName(folder.path()).toStdString();
    QVERIFY(::chmod(path.c_str(), 0700) == 0);
    DiscardedSession kept = session();
    QVERIFY(keepDiscarded(path, kept, kept.discarded));
    const QString file =
        folder.filePath(QString::fromStdString(kept.id) + QStringLiteral(".discarded"));
    // Made writable by others, it could say anything: it is not believed.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0622) == 0);
    QVERIFY(listDiscarded(path, kept.discarded).sessions.empty());
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
    QCOMPARE(listDiscarded(path, kept.discarded).sessions.size(), 1u);
    // A folder others may write to is not read at all.
    QVERIFY(::chmod(path.c_str(), 0777) == 0);
    const DiscardedList open = listDiscarded(path, kept.discarded);
    QVERIFY(open.sessions.empty() && open.failure);
    QVERIFY(::chmod(path.c_str(), 0700) == 0);
    // No folder yet: nothing kept, and nothing wrong.
    const DiscardedList none = listDiscarded(path + "/none", kept.discarded);
    QVERIFY(none.sessions.empty() && !none.failure);
}

QTEST_GUILESS_MAIN(TestDiscarded)
#include "tst_discarded.moc"
