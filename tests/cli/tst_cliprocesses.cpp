// tavrino-cli add in many processes at once on one log: each session is recorded once, an add
// that overlaps one recorded meanwhile is refused, and every total is the one before plus its
// session.

#include "clirun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Span {
    QString start;
    QString stop;
};

QByteArray priorLog()
{
    using tavrino::test::block;
    using tavrino::test::header;
    return header() + block("March 1, 2024 -- 09:00:00 AM", "March 1, 2024 -- 10:00:00 AM",
                            "00:00:00", 1, 0, 1, 0);
}

} // namespace

Q_DECLARE_METATYPE(QList<Span>)

class TestCliProcesses : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void concurrentAdds_data();
    void concurrentAdds();
    void oneHugeLineInBoundedMemory_data();
    void oneHugeLineInBoundedMemory();
};

void TestCliProcesses::concurrentAdds_data()
{
    QTest::addColumn<QList<Span>>("adds");      // started together, each in its own process
    QTest::addColumn<int>("recorded");          // how many of them the log holds afterwards
    QTest::addColumn<QByteArray>("finalTotal"); // the log's last line
    QTest::addColumn<int>("rounds");

    const Span same{QStringLiteral("2024-03-06 09:00"), QStringLiteral("2024-03-06 10:07")};
    QTest::newRow("twenty adds of one session")
        << QList<Span>(20, same) << 1 << QByteArray("    2 hours,     7 minutes") << 3;
    QTest::newRow("two overlapping sessions")
        << QList<Span>{same,
                       {QStringLiteral("2024-03-06 09:30"), QStringLiteral("2024-03-06 10:30")}}
        << 1 << QByteArray() << 12;
    QList<Span> days;
    for (int day = 10; day < 30; ++day)
        days << Span{QStringLiteral("2024-03-%1 09:00").arg(day),
                     QStringLiteral("2024-03-%1 09:31").arg(day)};
    // 20 x 31 minutes = 10:20, after the hour before.
    QTest::newRow("twenty sessions on different days")
        << days << 20 << QByteArray("   11 hours,    20 minutes") << 2;
}

void TestCliProcesses::concurrentAdds()
{
    QFETCH(QList<Span>, adds);
    QFETCH(int, recorded);
    QFETCH(QByteArray, finalTotal);
    QFETCH(int, rounds);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (int round = 0; round < rounds; ++round) {
        const QString log = dir.filePath(QStringLiteral("race-%1.job").arg(round));
        QVERIFY(tavrino::test::writeFiles(dir.path(), {{QFileInfo(log).fileName(), priorLog()}}));
        QList<QProcess*> processes;
        for (const Span& span : adds) {
            auto* add = new QProcess(this);
            add->setProgram(QStringLiteral(TAVRINO_CLI));
            add->setArguments({QStringLiteral("add"), log, QStringLiteral("--start"), span.start,
                               QStringLiteral("--stop"), span.stop});
            processes << add;
        }
        for (QProcess* add : processes) // as close together as processes can be started
            add->start();
        int accepted = 0;
        for (QProcess* add : processes) {
            QVERIFY(add->waitForFinished(60000));
            QCOMPARE(add->exitStatus(), QProcess::NormalExit);
            const QByteArray err = add->readAllStandardError();
            if (add->exitCode() == 0) {
                ++accepted;
            } else {
                QCOMPARE(add->exitCode(), 1);
                QVERIFY2(err.contains("overlaps the one recorded at line"), err.constData());
            }
            delete add;
        }
        QCOMPARE(accepted, recorded);

        const QByteArray bytes = tavrino::test::readFile(log);
        QCOMPARE(bytes.count("Start Time: "), 1 + recorded);
        const auto checked = tavrino::test::runCli({QStringLiteral("check"), log});
        QVERIFY2(checked.status == 0, QByteArray(checked.out + checked.err).constData());
        if (!finalTotal.isEmpty())
            QVERIFY2(bytes.endsWith(QByteArray("Total job time:    " + finalTotal + "\r\n")),
                     bytes.right(80).constData());
    }
}

void TestCliProcesses::oneHugeLineInBoundedMemory_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("onStdout"); // where the file is named
    QTest::addColumn<QByteArray>("named");
    QTest::newRow("check") << QStringList{QStringLiteral("check")} << true
                           << QByteArray("huge.job:1: the first line is not the log's title");
    QTest::newRow("report") << QStringList{QStringLiteral("report")} << false
                            << QByteArray("huge.job: not a job log");
}

// A file of one line of a gigabyte (a sparse file of zero bytes, no line end anywhere) is read
// to its end in far less memory than the line: only its beginning is kept, as the pick keeps it.
void TestCliProcesses::oneHugeLineInBoundedMemory()
{
    QFETCH(QStringList, command);
    QFETCH(bool, onStdout);
    QFETCH(QByteArray, named);
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves more address space than the limit this test sets");
#endif
    QTemporaryDir dir;
    const QString huge = dir.filePath(QStringLiteral("huge.job"));
    {
        const int fd = ::open(QFile::encodeName(huge).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        QCOMPARE(::ftruncate(fd, off_t(1) << 30), 0);
        ::close(fd);
    }
    QProcess cli;
    cli.setChildProcessModifier([] {
        const rlimit limit{256u << 20, 256u << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    cli.start(QStringLiteral(TAVRINO_CLI), command + QStringList{huge});
    QVERIFY(cli.waitForFinished(120000));
    const QByteArray err = cli.readAllStandardError();
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == 1, err.constData()); // named: it is no log
    const QByteArray text = onStdout ? cli.readAllStandardOutput() : err;
    QVERIFY2(text.contains(named), text.constData());
}

QTEST_GUILESS_MAIN(TestCliProcesses)
#include "tst_cliprocesses.moc"
