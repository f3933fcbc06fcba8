// Records handed back in the order of their starts: runs in order merged, many runs merged in
// passes, records of one start in the order they came, in memory and spilled to the temporary
// folder.

#include "cli/startorder.h"

#include <QTest>

#include <algorithm>
#include <csignal>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using tavrino::cli::StartOrdered;

namespace {

struct Record {
    std::int64_t start;
    std::string text;
};

// `runs` runs of `perRun` records each, every run in order of its own, the runs' starts
// interleaved; each text names its record and is `size` bytes or more.
std::vector<Record> interleavedRuns(int runs, int perRun, std::size_t size, std::int64_t step)
{
    std::vector<Record> records;
    for (int run = 0; run < runs; ++run)
        for (int i = 0; i < perRun; ++i) {
            std::string text = "run " + std::to_string(run) + " record " + std::to_string(i) + ";";
            text.resize(std::max(text.size(), size), static_cast<char>('a' + (i + run) % 26));
            records.push_back({std::int64_t{i} * step + run, std::move(text)});
        }
    return records;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Record>)

class TestStartOrder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void handsBackInStartOrder_data()
    {
        QTest::addColumn<std::vector<Record>>("records");
        QTest::newRow("none") << std::vector<Record>{};
        QTest::newRow("one run in order") << interleavedRuns(1, 1000, 10, 7);
        QTest::newRow("two logs, their sessions interleaved") << interleavedRuns(2, 500, 10, 7);
        // Equal starts: the earlier log's first, and within a log the order they came.
        QTest::newRow("equal starts across and within runs") << std::vector<Record>{
            {5, "a1"}, {5, "a2"}, {9, "a3"}, {5, "b1"}, {9, "b2"}, {1, "c1"}, {5, "c2"}, {5, "c3"}};
        QTest::newRow("as many runs as are merged")
            << interleavedRuns(StartOrdered::kMostMergedRuns, 20, 10, 1000);
        QTest::newRow("more runs than are merged at once")
            << interleavedRuns(StartOrdered::kMostMergedRuns * 3, 20, 10, 1000);
        // 3 MB: most in the temporary file, the last in memory, runs across the seam; records
        // larger than a run's buffer.
        QTest::newRow("spilled to the temporary folder, three runs")
            << interleavedRuns(3, 1500, 700, 11);
        QTest::newRow("spilled, records larger than a run's buffer")
            << interleavedRuns(4, 12, 100'000, 3);
        QTest::newRow("spilled, one run") << interleavedRuns(1, 4000, 700, 1);
        std::vector<Record> shuffled = interleavedRuns(1, 3000, 500, 1);
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        QTest::newRow("spilled, shuffled") << shuffled;
    }
    void handsBackInStartOrder()
    {
        QFETCH(std::vector<Record>, records);
        std::vector<Record> expected = records;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Record& a, const Record& b) { return a.start < b.start; });
        // As a report keeps them, and with little memory and few runs merged at once: a run
        // for almost every few records, merged in several passes.
        struct Sizes {
            std::size_t keptInMemory;
            std::size_t mostMergedRuns;
        };
        for (const Sizes sizes : {Sizes{StartOrdered::kKeptInMemory, StartOrdered::kMostMergedRuns},
                                  Sizes{64, 2}, Sizes{1000, 3}, Sizes{20'000, 64}}) {
            StartOrdered ordered(sizes.keptInMemory, sizes.mostMergedRuns);
            for (const Record& record : records)
                ordered.add(record.start, record.text);
            std::vector<std::string> got;
            QVERIFY(ordered.replay([&got](std::string_view text) { got.emplace_back(text); }));
            const QString where = QStringLiteral("%1 bytes in memory, %2 runs merged at once")
                                      .arg(sizes.keptInMemory)
                                      .arg(sizes.mostMergedRuns);
            QVERIFY2(got.size() == expected.size(), qPrintable(where));
            for (std::size_t i = 0; i < got.size(); ++i)
                if (got[i] != expected[i].text)
                    QFAIL(qPrintable(
                        QStringLiteral("%1: record %2: got '%3', expected '%4'")
                            .arg(where)
                            .arg(i)
                            .arg(QString::fromStdString(got[i].substr(0, 40)))
                            .arg(QString::fromStdString(expected[i].text.substr(0, 40)))));
        }
    }

    // A merge pass whose file cannot be made or written is a failure, not records left out.
    // The first file takes what went out of memory, a pass's file all of it: a limit on the
    // size of files between the two fails the pass alone.
    void aPassThatCannotBeWrittenFails_data()
    {
        QTest::addColumn<bool>("noFolder"); // else: files may not grow past the first one
        QTest::newRow("its file cannot be made") << true;
        QTest::newRow("its file cannot be written") << false;
    }
    void aPassThatCannotBeWrittenFails()
    {
        QFETCH(bool, noFolder);
        constexpr std::size_t kText = 1000; // each record 16 bytes of head and its text
        StartOrdered ordered(10'000, 2);
        // From the last start to the first: a run for every ten records that went to the file.
        std::vector<Record> records = interleavedRuns(1, 205, kText, 1);
        std::reverse(records.begin(), records.end());
        const QByteArray folder = qgetenv("TMPDIR");
        const auto previous = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        rlimit limited = saved;
        limited.rlim_cur = 20 * 10 * (16 + kText) + 1000;
        if (!noFolder)
            QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        for (const Record& record : records)
            ordered.add(record.start, record.text);
        if (noFolder)
            qputenv("TMPDIR", "/nonexistent/folder");
        std::size_t handed = 0;
        const bool replayed = ordered.replay([&handed](std::string_view) { ++handed; });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        if (folder.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", folder);
        QVERIFY(!replayed);
        QCOMPARE(handed, std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestStartOrder)
#include "tst_startorder.moc"
