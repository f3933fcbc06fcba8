// The names that file-syncing tools give the conflict copies of a log, and what they were made
// from.

#include "joblog/copies.h"

#include <QStringList>
#include <QTest>

using namespace tavrino::joblog;

class TestConflictNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void names_data();
    void names();
    void shellWords_data();
    void shellWords();
};

void TestConflictNames::names_data()
{
    QTest::addColumn<QString>("name");
    // What it was made from, nearest first; empty: no conflict copy.
    QTest::addColumn<QStringList>("ancestry");

    const auto row = [](const char* tag, const char* name, QStringList ancestry) {
        QTest::newRow(tag) << QString::fromUtf8(name) << ancestry;
    };
    row("syncthing", "harbor.sync-conflict-20240306-151002-ABCDEFG.job", {"harbor.job"});
    row("syncthing, digits in the device", "harbor.sync-conflict-20240306-151002-7Q2ZX4M.job",
        {"harbor.job"});
    row("syncthing, a name of several dots", "v1.2 plan.sync-conflict-20240306-151002-ABCDEFG.job",
        {"v1.2 plan.job"});
    row("syncthing, no extension", "harbor.sync-conflict-20240306-151002-ABCDEFG", {"harbor"});
    row("dropbox", "harbor (conflicted copy 2024-03-06).job", {"harbor.job"});
    row("dropbox, whose copy", "harbor (Ana's conflicted copy 2024-03-06).job", {"harbor.job"});
    row("dropbox, a name of two words with an apostrophe",
        "Ana's Harbor Street (Ana Lima's conflicted copy 2024-03-06).job",
        {"Ana's Harbor Street.job"});
    row("dropbox, a typographic apostrophe",
        "harbor (Ana\xE2\x80\x99s conflicted copy 2024-03-06).job", {"harbor.job"});
    row("nextcloud", "harbor (conflicted copy 2024-03-06 151002).job", {"harbor.job"});
    row("nextcloud, spaces in the name",
        "Harbor Street remodel (conflicted copy 2024-03-06 151002).job",
        {"Harbor Street remodel.job"});
    row("owncloud", "harbor_conflict-20240306-151002.job", {"harbor.job"});
    row("a copy of a copy, one tool",
        "harbor (conflicted copy 2024-03-06) (conflicted copy 2024-03-07).job",
        {"harbor (conflicted copy 2024-03-06).job", "harbor.job"});
    row("a copy of a copy, two tools",
        "harbor (Ana's conflicted copy 2024-03-06).sync-conflict-20240307-080000-ABCDEFG.job",
        {"harbor (Ana's conflicted copy 2024-03-06).job", "harbor.job"});
    row("a copy of a copy of a copy",
        "harbor_conflict-20240306-151002_conflict-20240307-091500 (conflicted copy 2024-03-08).job",
        {"harbor_conflict-20240306-151002_conflict-20240307-091500.job",
         "harbor_conflict-20240306-151002.job", "harbor.job"});

    row("a log", "harbor.job", {});
    row("a name with parentheses", "harbor (copy).job", {});
    row("a name with a date", "harbor (2024-03-06).job", {});
    row("conflicted copy without a date", "harbor (conflicted copy).job", {});
    row("no space before the parenthesis", "harbor(conflicted copy 2024-03-06).job", {});
    row("whose copy without an apostrophe", "harbor (Anas conflicted copy 2024-03-06).job", {});
    row("a mark with nothing before it", ".sync-conflict-20240306-151002-ABCDEFG.job", {});
    row("syncthing, a short device", "harbor.sync-conflict-20240306-151002-ABCDEF.job", {});
    row("syncthing, a small letter in the device",
        "harbor.sync-conflict-20240306-151002-ABCDEFg.job", {});
    row("syncthing, a short time", "harbor.sync-conflict-20240306-1510-ABCDEFG.job", {});
    row("owncloud, a letter in the stamp", "harbor_conflict-2024030X-151002.job", {});
    row("syncthing, the mark before the last extension",
        "harbor.job.sync-conflict-20240306-151002-ABCDEFG.bak", {"harbor.job.bak"});
}

void TestConflictNames::names()
{
    QFETCH(QString, name);
    QFETCH(QStringList, ancestry);
    QStringList found;
    for (const std::string& from : conflictAncestry(name.toStdString()))
        found << QString::fromStdString(from);
    QCOMPARE(found, ancestry);
    const auto nearest = conflictCopyOf(name.toStdString());
    QCOMPARE(nearest.has_value(), !ancestry.isEmpty());
    if (nearest)
        QCOMPARE(QString::fromStdString(*nearest), ancestry.front());
}

void TestConflictNames::shellWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word");
    QTest::newRow("plain") << "/home/ana/jobs/harbor.job"
                           << "/home/ana/jobs/harbor.job";
    QTest::newRow("spaces") << "a b.job"
                            << "'a b.job'";
    QTest::newRow("apostrophe") << "Ana's.job"
                                << "'Ana'\\''s.job'";
    QTest::newRow("dollar and backquote") << "$x`y`.job"
                                          << "'$x`y`.job'";
    QTest::newRow("empty") << ""
                           << "''";
}

void TestConflictNames::shellWords()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QCOMPARE(QString::fromStdString(shellWord(text.toStdString())), word);
}

QTEST_GUILESS_MAIN(TestConflictNames)
#include "tst_conflictnames.moc"
