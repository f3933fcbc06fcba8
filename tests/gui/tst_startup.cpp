// The program's own start-up, from its command line to its exit status, driven in-process
// with scripted seams: what `tavrino [JOB]`, --help, --version and a wrong option do, with a
// display and with none at all.

#include "MainUnit/Startup.h"
#include "formfixture.h"
#include "recovery/record.h"
#include "shell/display.h"

#include <QApplication>
#include <QDir>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using tavrino::test::FormFixture;

// Expected logs are compared byte for byte with what the program writes, so the leading spaces and
// the CRLF ending are part of the check. In a new log the job's own path follows directly on the
// next line.
const QByteArray kHeaderTitle = "               WORK LOG FOR PROJECT DEFINED BY FILE\r\n";

// Builds the total line as it must stand in a log. Each number is padded on the left to five
// characters, so totalLine(8, 3) gives "    8 hours, " and "    3 minutes" after the label.
QByteArray totalLine(int hours, int minutes)
{
    return QByteArray(20, ' ') +
           "Total job time:    " + QByteArray::number(hours).rightJustified(5) + " hours, " +
           QByteArray::number(minutes).rightJustified(5) + " minutes\r\n";
}

// Returns all that was written to `stream`, decoded with the locale's encoding. The stream stays
// open and the caller closes it.
QString readBack(std::FILE* stream)
{
    // C allows a read after a write on the same stream only with a flush or a repositioning
    // between them, and the program's output has left the position at the end.
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;)
        bytes.append(buffer, static_cast<qsizetype>(n));
    return QString::fromLocal8Bit(bytes);
}

// The program's name and then `arguments`, as main receives them.
struct Argv {
    // Fills `words` completely before any pointer is taken. The pointers lead into the words' own
    // buffers, so they are good only as long as this object lives, which must cover the whole run
    // of the program.
    explicit Argv(const QStringList& arguments)
    {
        words.push_back("tavrino");
        for (const QString& argument : arguments)
            words.push_back(argument.toLocal8Bit());
        for (QByteArray& word : words)
            pointers.push_back(word.data());
        // argv[argc] is null, as main guarantees. The count comes from `words`, so the terminator
        // is not in it: two job names give argc 3 and four pointers.
        pointers.push_back(nullptr);
        argc = static_cast<int>(words.size());
    }
    char** argv() { return pointers.data(); }
    int argc = 0;

private:
    std::vector<QByteArray> words;
    std::vector<char*> pointers;
};

// Removes every variable that tells Qt where to show windows, and puts them back after.
struct NoDisplay {
    // QT_QPA_PLATFORM goes too, since a platform such as offscreen chosen there would let Qt start
    // without any display server.
    const QList<QByteArray> names{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // Runs parallel to `names` by index. An empty optional means the variable was not set at all,
    // which differs from being set to an empty value.
    QList<std::optional<QByteArray>> saved;
    NoDisplay()
    {
        for (const QByteArray& name : names) {
            saved << (qEnvironmentVariableIsSet(name.constData())
                          ? std::optional(qgetenv(name.constData()))
                          : std::nullopt);
            qunsetenv(name.constData());
        }
    }
    // Restores only the variables that were set before. One that was unset is left alone here, so
    // a test that sets it in between has to unset it again itself, as aDisplayNotThere does.
    ~NoDisplay()
    {
        for (int i = 0; i < names.size(); ++i)
            if (saved[i])
                qputenv(names[i].constData(), *saved[i]);
    }
};

// What the window showed once it was up, and where the chooser opened next.
struct WindowSeen {
    // The values are copied out of the window while it exists, because ScreenForm is null once
    // runTavrino returns. When the window never comes up the defaults stay, so `shown` being false
    // is itself a result that is checked.
    bool shown = false;
    bool jobOpen = false;
    QString jobPath, priorTotal, jobLabel, fileLabel, startCaption;
    QStringList errors;
    QString nextChooserFile;
};

} // namespace

// Most tests run the whole program through runTavrino, with the clock, the questions and the error
// boxes scripted. What the window shows is collected in the `onceShown` hook, which also brings
// about the end of the run; the checks follow when runTavrino has returned. jobPath and
// aWaylandSocketAnswers call a single function of the program instead.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data();
    void commandLine();
    void jobPath_data();
    void jobPath();
    void aDisplayNotThere_data();
    void aDisplayNotThere();
    void aWaylandSocketAnswers_data();
    void aWaylandSocketAnswers();
    void endedBySignal_data();
    void endedBySignal();
    void aSessionLeftComesBackBeforeTheNamedJob();
    void namesNotInTheLocalesEncoding_data();
    void namesNotInTheLocalesEncoding();
    void awayAfter_data();
    void awayAfter();
};

// Each row is one command line with its expected outcome. The columns must be added in the order
// and with the types in which the loop at the end streams the values.
void TestStartup::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name; in the job folder
    QTest::addColumn<bool>("display");
    QTest::addColumn<QByteArray>("existing"); // the named file beforehand; "<none>": none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");    // standard output starts with it
    QTest::addColumn<QString>("errorText"); // standard error holds it
    QTest::addColumn<QString>("named");     // the job's path as the program takes it, in the folder
    QTest::addColumn<QString>("priorTotal");
    QTest::addColumn<QString>("errorBox");

    // The header names a path other than the file's own. Rows that open this log still expect the
    // path given on the command line, so the path inside the log must not be what the window
    // shows.
    const QByteArray log = kHeaderTitle + "/elsewhere/Harbor Street.job\r\n\r\n\r\n" +
                           "Start Time: ...\r\n" + totalLine(8, 3);
    // The hours take five characters after the label, here "lots " with its trailing space. That
    // is why the expected error box quotes 'lots ' with the space.
    const QByteArray malformed =
        kHeaderTitle + "x\r\n\r\n" + QByteArray(20, ' ') + "Total job time:    lots  hours\r\n";
    const QByteArray none = "<none>";
    const char* usage = "Usage: tavrino [options] [JOB]\n";
    // Literals are joined at compile time here, so TAVRINO_VERSION has to be a string literal.
    const char* version = "Tavrino " TAVRINO_VERSION "\n";

    // `named` is relative to the test's folder and is empty where no job is to be picked. The
    // error text is a QByteArray because two of its values are put together at run time.
    struct Row {
        const char* name;
        std::vector<const char*> arguments;
        bool display;
        QByteArray existing;
        int status;
        const char* output;
        QByteArray errorText;
        const char* named;
        const char* priorTotal;
        const char* errorBox;
    };
    const QByteArray unknown = QByteArray("tavrino: Unknown option 'frobnicate'.\n") + usage;
    const QByteArray twoJobs = QByteArray("tavrino: Only one job can be named.\n") + usage;
    // "Harbor Street" is tried against three states of the folder: with only "Harbor Street.job"
    // there it opens that log, with a file "Harbor Street" there it opens that file as it is, and
    // with neither it makes "Harbor Street.job". The rows without a display show that --help and
    // --version are answered with status 0 where a job ends with 1.
    const Row rows[] = {
        {"no argument", {}, true, none, 0, "", "", "", "", ""},
        {"a new name", {"Harbor Street.job"}, true, none, 0, "", "", "Harbor Street.job", "", ""},
        {"an existing log, full path",
         {"<folder>/Harbor Street.job"},
         true,
         log,
         0,
         "",
         "",
         "Harbor Street.job",
         "8 hrs 3 mins",
         ""},
        {"a name without extension",
         {"Harbor Street"},
         true,
         log,
         0,
         "",
         "",
         "Harbor Street.job",
         "8 hrs 3 mins",
         ""},
        {"a log named without extension",
         {"Harbor Street"},
         true,
         log,
         0,
         "",
         "",
         "Harbor Street",
         "8 hrs 3 mins",
         ""},
        {"a new name without extension",
         {"Harbor Street"},
         true,
         none,
         0,
         "",
         "",
         "Harbor Street.job",
         "",
         ""},
        {"a relative path with dots",
         {"./sub/../Harbor Street.job"},
         true,
         log,
         0,
         "",
         "",
         "Harbor Street.job",
         "8 hrs 3 mins",
         ""},
        {"a missing folder",
         {"no such folder/x.job"},
         true,
         none,
         0,
         "",
         "",
         "no such folder/x.job",
         "",
         "Invalid filename."},
        {"a malformed log",
         {"Harbor Street.job"},
         true,
         malformed,
         0,
         "",
         "",
         "Harbor Street.job",
         "",
         "'lots ' is not a valid integer value."},
        {"--help", {"--help"}, true, none, 0, usage, "", "", "", ""},
        {"-h with a job", {"-h", "Harbor Street.job"}, true, none, 0, usage, "", "", "", ""},
        {"--version", {"--version"}, true, none, 0, version, "", "", "", ""},
        {"an unknown option", {"--frobnicate"}, true, none, 2, "", unknown, "", "", ""},
        {"two jobs", {"a.job", "b.job"}, true, none, 2, "", twoJobs, "", "", ""},
        {"--help, no display", {"--help"}, false, none, 0, usage, "", "", "", ""},
        {"--version, no display", {"--version"}, false, none, 0, version, "", "", "", ""},
        {"a job, no display",
         {"Harbor Street.job"},
         false,
         none,
         1,
         "",
         "needs a graphical session",
         "",
         "",
         ""},
    };
    for (const Row& row : rows) {
        QStringList arguments;
        for (const char* argument : row.arguments)
            arguments << QString::fromUtf8(argument);
        QTest::newRow(row.name) << arguments << row.display << row.existing << row.status
                                << QString::fromUtf8(row.output) << QString::fromUtf8(row.errorText)
                                << QString::fromUtf8(row.named) << QString::fromUtf8(row.priorTotal)
                                << QString::fromUtf8(row.errorBox);
    }
}

// Runs the program once for a row: prepares the folder and the log, redirects both output streams,
// looks at the window from the hook, and then compares status, output, window and files.
void TestStartup::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QByteArray, existing);
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, errorText);
    QFETCH(QString, named);
    QFETCH(QString, priorTotal);
    QFETCH(QString, errorBox);

    QTemporaryDir dir;
    // Gives the row with "./sub/../" a real folder to pass through.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    // Rows that expect no pick still get a path to watch, the one most of them would have used, so
    // that the check for untouched files has something to read.
    const QString job = dir.filePath(named.isEmpty() ? QStringLiteral("Harbor Street.job") : named);
    if (existing != "<none>")
        QVERIFY(FormFixture::write(job, existing));
    const QByteArray before = FormFixture::read(job);
    const QString folderBefore = QDir::currentPath();
    // The current folder belongs to the whole process and relative job names are resolved against
    // it. It is put back straight after the run, before the checks that may leave the function
    // early, since this folder is deleted with `dir`.
    QVERIFY(QDir::setCurrent(dir.path()));

    QStringList inFolder;
    // Taken by value because replace() changes the string in place, and `arguments` is const when
    // seen through a reference to the row's data.
    for (QString argument : arguments)
        inFolder << argument.replace(QStringLiteral("<folder>"), dir.path());
    Argv argv(inFolder);

    tavrino::test::ScriptedSeams seams;
    seams.clock = tavrino::test::someMorning();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    QVERIFY(out && err);
    WindowSeen seen;
    tavrino::StartupHooks hooks;
    hooks.out = out;
    hooks.err = err;
    // No such file is made, so no settings from the machine running the test can change the
    // outcome.
    hooks.settingsFile = QFile::encodeName(dir.filePath(QStringLiteral("no.conf"))).toStdString();
    // Called with the window up. Everything is captured by reference, which holds because
    // runTavrino returns before these locals go away.
    hooks.onceShown = [&] {
        const ClockState& state = ScreenForm->clockState();
        auto text = [](const char* name) {
            return ScreenForm->findChild<QLabel*>(QLatin1String(name))->text();
        };
        seen.shown = ScreenForm->isVisible();
        seen.jobOpen = state.JobOpen;
        seen.jobPath = state.JobOpen ? state.JobPath : QString();
        seen.priorTotal = text("TimeInJobLabel");
        seen.jobLabel = text("JobLabel");
        seen.fileLabel = text("FileLabel");
        seen.startCaption =
            ScreenForm->findChild<QPushButton*>(QLatin1String("StartButton"))->text();
        // Copied before the clicks below, so only what start-up itself reported is compared later.
        seen.errors = seams.errors;
        // Back to No job, then ask for the chooser once more to see where it opens.
        if (state.JobOpen) {
            // A job is closed by running a session on it. The two minutes pass on the scripted
            // clock only, so nothing waits.
            ScreenForm->StartButtonClick();
            seams.advance(std::chrono::minutes(2));
            ScreenForm->StopButtonClick();
        }
        ScreenForm->OpenJobClick();
        // Takes the first chooser request recorded. If there was none, the marker is stored, which
        // differs from every expected value, including the empty path of the row without a job.
        seen.nextChooserFile = seams.chooserInitialFiles.value(0, QStringLiteral("<not asked>"));
        // Ends the event loop with the status the row expects. Without it runTavrino would not
        // return.
        QCoreApplication::exit(0);
    };

    int exitStatus = -1;
    {
        // The optional makes the guard conditional while keeping it tied to this block: the
        // variables come back as soon as the program has returned, before any check.
        std::optional<NoDisplay> noDisplay;
        if (!display)
            noDisplay.emplace();
        exitStatus = tavrino::runTavrino(argv.argc, argv.argv(), seams, hooks);
    }
    QVERIFY(QDir::setCurrent(folderBefore));
    const QString printed = readBack(out);
    const QString complained = readBack(err);
    std::fclose(out);
    std::fclose(err);

    QCOMPARE(exitStatus, status);
    // The next row builds its own application in the same process, and Qt permits only one at a
    // time, so this run must have taken its own down.
    QCOMPARE(QCoreApplication::instance(), nullptr); // nothing of Qt's left behind
    QCOMPARE(ScreenForm, nullptr);
    // The usage and version rows give only the beginning of the output; the option list that
    // follows is not fixed here. Rows with no expected output demand complete silence.
    if (output.isEmpty())
        QCOMPARE(printed, QString());
    else
        QVERIFY2(printed.startsWith(output), qPrintable(printed));
    if (errorText.isEmpty())
        QCOMPARE(complained, QString());
    else
        QVERIFY2(complained.contains(errorText), qPrintable(complained));
    if (errorText == QLatin1String("needs a graphical session")) {
        QCOMPARE(complained.count(u'\n'), 1); // one line
        QVERIFY2(complained.contains(QLatin1String("xvfb-run")), qPrintable(complained));
    }

    // Status 0 alone does not mean that the window ran: --help also ends with 0, but it prints.
    // Only a run with status 0 and nothing expected on standard output must have shown the window.
    const bool runs = status == 0 && output.isEmpty();
    QCOMPARE(seen.shown, runs);
    if (!runs) {
        QCOMPARE(FormFixture::read(job), before); // nothing touched
        return;
    }
    const QString namedPath = named.isEmpty() ? QString() : dir.filePath(named);
    // A row with an error box expects that no job is open although one was named. For "no such
    // folder/x.job" `namedPath` is the full path while `pickedPath` is empty, and the window's
    // labels must be empty too.
    const QString pickedPath = errorBox.isEmpty() ? namedPath : QString();
    QCOMPARE(seen.errors, errorBox.isEmpty() ? QStringList{} : QStringList{errorBox});
    QCOMPARE(seen.jobOpen, !pickedPath.isEmpty());
    QCOMPARE(seen.jobPath, pickedPath);
    QCOMPARE(seen.fileLabel, pickedPath);
    QCOMPARE(seen.jobLabel, pickedPath.isEmpty() ? QString() : QStringLiteral("Current Job:"));
    QCOMPARE(seen.startCaption, pickedPath.isEmpty() ? QString() : QStringLiteral("Start Session"));
    QCOMPARE(seen.priorTotal, priorTotal);
    // The chooser opens next at the path named, whether its pick worked or not.
    QCOMPARE(seen.nextChooserFile, namedPath);
    if (!pickedPath.isEmpty()) // the job is the one file there: no other log made beside it
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{named});
    // A log made by this run must start with the title, then its own full path, then an empty
    // line. What the two-minute session adds after that is not examined here.
    if (!pickedPath.isEmpty() && existing == "<none>") {
        const QByteArray log = FormFixture::read(pickedPath);
        QVERIFY2(
            log.startsWith(QByteArray(kHeaderTitle + QFile::encodeName(pickedPath) + "\r\n\r\n")),
            log.constData());
    }
    if (errorBox == QLatin1String("Invalid filename."))
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no such folder/x.job"))));
    if (!errorBox.isEmpty() && existing != "<none>")
        QCOMPARE(FormFixture::read(job), before); // a failed pick writes nothing
}

void TestStartup::jobPath_data()
{
    // In a folder holding the file "noext", the file "log.txt" and the folder "sub".
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path"); // in that folder
    // The rule the rows pin down: a name that exists, file or folder, is taken as it is, and so is
    // a name with any extension. Only a name that has no extension and does not exist gets ".job",
    // so "fresh" becomes "fresh.job" while "noext" stays. Dots in the path are resolved on the
    // way.
    const char* rows[][3] = {
        {"an existing file without extension", "noext", "noext"},
        {"an existing file through dots", "sub/../noext", "noext"},
        {"a new name without extension", "fresh", "fresh.job"},
        {"a new name in a folder", "sub/fresh", "sub/fresh.job"},
        {"an existing file with another extension", "log.txt", "log.txt"},
        {"a new name with another extension", "fresh.txt", "fresh.txt"},
        {"a folder", "sub", "sub"},
    };
    for (const auto& row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[1]) << QString::fromUtf8(row[2]);
}

void TestStartup::jobPath()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(FormFixture::write(dir.filePath(QStringLiteral("noext")), kHeaderTitle));
    QVERIFY(FormFixture::write(dir.filePath(QStringLiteral("log.txt")), kHeaderTitle));
    // The folder is passed in, so the process's current folder does not matter here and is not
    // changed.
    QCOMPARE(tavrino::jobPathFor(name, dir.path()), dir.filePath(path));
}

// A Unix socket at `path`, listening or only bound (a compositor that is gone).
int unixSocket(const QString& path, bool listening)
{
    // Zeroed so that the path copied in below, without its terminator, still ends with a null
    // byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // A name as long as the array is refused too, since the terminator needs the last byte. On
    // Linux the array holds 108 bytes, so 107 is the longest name that fits.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // A socket that is bound but not listening leaves its file in the folder while every connect
    // to it is refused. That is the state a mere look for the file would take for a live
    // compositor.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        (listening && ::listen(fd, 1) != 0)) {
        // Reached also when bind or listen failed on an open socket, which must not leak.
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

void TestStartup::aDisplayNotThere_data()
{
    // "<dead>" is the path of a Wayland socket that nobody listens on, "<free>" an X display
    // with no server; an empty value unsets the variable.
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("sessionType");
    QTest::addColumn<QStringList>("named"); // what the one line names
    const QString dead = QStringLiteral("<dead>");
    const QString free = QStringLiteral("<free>");
    QTest::newRow("an X display with no server")
        << free << QString() << QString() << QStringList{QStringLiteral("DISPLAY=<free>")};
    QTest::newRow("a DISPLAY that names no display")
        << QStringLiteral("nonsense") << QString() << QString()
        << QStringList{QStringLiteral("DISPLAY=nonsense")};
    QTest::newRow("a Wayland socket nobody listens on")
        << QString() << dead << QString() << QStringList{QStringLiteral("WAYLAND_DISPLAY=<dead>")};
    // A bare name is looked up in XDG_RUNTIME_DIR, which the test points at its own folder, where
    // no socket of that name exists.
    QTest::newRow("a Wayland name with no socket")
        << QString() << QStringLiteral("tavrino-no-compositor") << QString()
        << QStringList{QStringLiteral("WAYLAND_DISPLAY=tavrino-no-compositor")};
    QTest::newRow("both gone") << free << dead << QString()
                               << QStringList{QStringLiteral("WAYLAND_DISPLAY=<dead>"),
                                              QStringLiteral("DISPLAY=<free>")};
    // The session type decides here: both displays are dead, but the line must name only DISPLAY
    // and leave WAYLAND_DISPLAY out.
    QTest::newRow("an X11 session with a Wayland name")
        << free << dead << QStringLiteral("x11") << QStringList{QStringLiteral("DISPLAY=<free>")};
}

// Qt would end the program with an abort: it ends first with status 1 and one line that names
// the display, and writes nothing.
void TestStartup::aDisplayNotThere()
{
    QFETCH(QString, x);
    QFETCH(QString, wayland);
    QFETCH(QString, sessionType);
    QFETCH(QStringList, named);

    QTemporaryDir dir;
    const QString deadSocket = dir.filePath(QStringLiteral("wl-gone"));
    // Kept open during the run so that the path stays a bound socket with nobody listening.
    const int socketFd = unixSocket(deadSocket, false);
    QVERIFY(socketFd >= 0);
    // Counts upward until a display number has no socket file in the X servers' usual folder, so
    // servers already running on the machine do not disturb the test.
    int freeDisplay = 259;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(freeDisplay)))
        ++freeDisplay;
    // Serves both the values put into the environment and the texts expected in the complaint, so
    // the two cannot drift apart. If 259 is free, "DISPLAY=<free>" becomes "DISPLAY=:259". The
    // argument is a copy, which replace() may change.
    auto filledIn = [&](QString text) {
        return text.replace(QStringLiteral("<dead>"), deadSocket)
            .replace(QStringLiteral("<free>"), QStringLiteral(":%1").arg(freeDisplay));
    };
    // Makes sure the number really has no server, since a missing socket file does not rule out
    // one that is reached another way.
    QVERIFY(!tavrino::xDisplayAnswers(QByteArray(":") + QByteArray::number(freeDisplay)));

    const QString state = dir.filePath(QStringLiteral("state"));
    int exitStatus = -1;
    QString complained;
    {
        // Comes first so that QT_QPA_PLATFORM is gone as well, which the list below does not
        // cover. Its destructor runs at the end of the block, after the loop there has unset
        // DISPLAY and WAYLAND_DISPLAY, and then brings back the original values.
        NoDisplay noDisplay;
        // XDG_STATE_HOME points at a folder that does not exist yet, so its absence afterwards
        // shows that nothing was stored.
        const QList<QPair<const char*, QString>> variables{{"DISPLAY", filledIn(x)},
                                                           {"WAYLAND_DISPLAY", filledIn(wayland)},
                                                           {"XDG_SESSION_TYPE", sessionType},
                                                           {"XDG_STATE_HOME", state},
                                                           {"XDG_RUNTIME_DIR", dir.path()}};
        QList<std::optional<QByteArray>> saved;
        for (const auto& [name, value] : variables) {
            // Parallel to `variables` by index. An empty optional records that the variable was
            // unset, so the loop after the run removes it again instead of leaving the test's
            // value.
            saved << (qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name))
                                                      : std::nullopt);
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        }
        std::FILE* err = std::tmpfile();
        QVERIFY(err);
        tavrino::test::ScriptedSeams seams;
        // No `onceShown` is given, because the program must end before there is a window.
        tavrino::StartupHooks hooks;
        hooks.err = err;
        Argv argv({QStringLiteral("Harbor Street.job")});
        exitStatus = tavrino::runTavrino(argv.argc, argv.argv(), seams, hooks);
        complained = readBack(err);
        std::fclose(err);
        for (int i = 0; i < variables.size(); ++i) {
            if (saved[i])
                qputenv(variables[i].first, *saved[i]);
            else
                qunsetenv(variables[i].first);
        }
    }
    ::close(socketFd);

    QCOMPARE(exitStatus, 1);
    QCOMPARE(QCoreApplication::instance(), nullptr);
    QCOMPARE(complained.count(u'\n'), 1);
    QVERIFY2(complained.startsWith(QLatin1String("tavrino: ")), qPrintable(complained));
    QVERIFY2(complained.contains(QLatin1String("xvfb-run -a tavrino")), qPrintable(complained));
    for (const QString& display : named)
        QVERIFY2(complained.contains(filledIn(display)), qPrintable(complained));
    if (sessionType == QLatin1String("x11"))
        QVERIFY2(!complained.contains(QLatin1String("WAYLAND_DISPLAY")), qPrintable(complained));
    QVERIFY(!QFileInfo::exists(state));
    // QDir::System is needed for the socket to be listed at all, and QDir::Hidden would reveal a
    // dot file. The socket made above must be the only entry.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("wl-gone")});
}

void TestStartup::aWaylandSocketAnswers_data()
{
    QTest::addColumn<bool>("absolute"); // WAYLAND_DISPLAY as a path, else a name
    QTest::addColumn<bool>("listening");
    QTest::addColumn<bool>("runtimeFolder"); // XDG_RUNTIME_DIR set
    QTest::addColumn<bool>("answers");
    QTest::newRow("a name, listening") << false << true << true << true;
    QTest::newRow("a path, listening") << true << true << false << true;
    // Without a runtime folder a bare name leads nowhere, so even a listening socket counts as no
    // answer. The row before it shows that a full path needs no such folder.
    QTest::newRow("a name, no runtime folder") << false << true << false << false;
    QTest::newRow("a name, gone") << false << false << true << false;
    QTest::newRow("a path, gone") << true << false << true << false;
}

void TestStartup::aWaylandSocketAnswers()
{
    QFETCH(bool, absolute);
    QFETCH(bool, listening);
    QFETCH(bool, runtimeFolder);
    QFETCH(bool, answers);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wayland-7"));
    const int socketFd = unixSocket(path, listening);
    QVERIFY(socketFd >= 0);
    const QByteArray name = absolute ? QFile::encodeName(path) : QByteArray("wayland-7");
    // An empty folder stands for XDG_RUNTIME_DIR not being set. The function gets both values as
    // arguments, so this test leaves the environment alone.
    const QByteArray folder = runtimeFolder ? QFile::encodeName(dir.path()) : QByteArray();
    QCOMPARE(tavrino::waylandDisplayAnswers(name, folder), answers);
    ::close(socketFd);
}

void TestStartup::endedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("kept");    // the session's record stays for the next start
    QTest::addColumn<int>("workedMs"); // what it holds
    QTest::addColumn<bool>("paused");
    struct Row {
        const char* name;
        const char* situation;
        bool kept;
        int workedMs;
        bool paused;
    };
    // The scripted clock gives the expected times. Running: 60 s plus 25 s make 85000 ms. Paused:
    // 30 s are worked, and the ten minutes that pass during the pause add nothing, so 30000 ms
    // remain.
    const Row rows[] = {
        {"no job", "no job", false, 0, false},
        {"a job picked", "picked", false, 0, false},
        // The minute's record said 60 s; the end brings it up to the moment.
        {"a running session", "running", true, 85000, false},
        {"a paused session", "paused", true, 30000, true},
        // A session of a copy that crashed, whose log is gone: the question whether to keep it
        // is cut short, which is no answer, and the job named is not picked.
        {"the question of a session left", "question", true, 600000, false},
    };
    // Every situation runs once for each signal, which makes ten cases.
    for (const int signal : {SIGTERM, SIGHUP})
        for (const Row& row : rows)
            QTest::addRow("%s, %s", signal == SIGTERM ? "SIGTERM" : "SIGHUP", row.name)
                << signal << QString::fromUtf8(row.situation) << row.kept << row.workedMs
                << row.paused;
}

// The program ends through its own way out, status 0: the session record of a running session
// stays, as after a crash, and nothing else is left; with no session, nothing at all.
void TestStartup::endedBySignal()
{
    QFETCH(int, signal);
    QFETCH(QString, situation);
    QFETCH(bool, kept);
    QFETCH(int, workedMs);
    QFETCH(bool, paused);

    QTemporaryDir dir;
    const QString stateFolder = dir.filePath(QStringLiteral("state/tavrino"));
    const QString job = dir.filePath(QStringLiteral("harbor.job"));
    tavrino::test::ScriptedSeams seams;
    seams.clock = tavrino::test::someMorning();
    seams.stateDir = QFile::encodeName(stateFolder).toStdString();
    QByteArray leftBytes;
    if (situation == u"question") {
        // A session that began an hour ago and was last recorded ten minutes later. Its log,
        // gone.job, is never created, and that is what makes the program ask.
        tavrino::recovery::Record left;
        left.logPath = QFile::encodeName(dir.filePath(QStringLiteral("gone.job"))).toStdString();
        left.started = seams.clock - std::chrono::hours(1);
        left.worked = std::chrono::minutes(10);
        left.written = left.started + std::chrono::minutes(10);
        // Kept as bytes so that the record can be compared unchanged at the end.
        leftBytes = QByteArray::fromStdString(tavrino::recovery::recordText(left));
        QVERIFY(QDir().mkpath(stateFolder));
        QVERIFY(FormFixture::write(stateFolder + QStringLiteral("/copy-0123456789abcdef.record"),
                                   leftBytes));
        // The signal arrives while the question is open. raise() returns after the handler has
        // run, and processing events then lets the program act on it before the question gets its
        // answer.
        seams.whileYesNoQuestion = [signal] {
            ::raise(signal);
            QCoreApplication::processEvents();
        };
    }

    tavrino::StartupHooks hooks;
    hooks.onceShown = [&] {
        // The program ends through its event loop; should it not, the test ends it.
        QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
        if (situation == u"question")
            return; // the signal came during the question
        if (situation != u"no job" && situation != u"question")
            ScreenForm->pickJob(job);
        if (situation == u"running" || situation == u"paused") {
            ScreenForm->StartButtonClick();
            // The timer's tick is called by hand because only the scripted clock moves. The first
            // tick comes when 60 s, or 30 s before a pause, have been worked.
            seams.advance(std::chrono::seconds(situation == u"running" ? 60 : 30));
            ScreenForm->SessionTimerTimer();
            ScreenForm->SessionTimerTimer(); // the minute's record has settled
        }
        // No tick follows, so these 25 s are not in the record on disk when the signal comes. The
        // way out has to add them.
        if (situation == u"running")
            seams.advance(std::chrono::seconds(25));
        if (situation == u"paused") {
            ScreenForm->PauseButtonClick();
            seams.advance(std::chrono::minutes(10));
        }
        ::raise(signal);
    };
    // Only the question case names a job. Its file must not exist afterwards, which shows that the
    // start went no further.
    Argv argv(situation == u"question" ? QStringList{dir.filePath(QStringLiteral("named.job"))}
                                       : QStringList{});
    const int status = tavrino::runTavrino(argv.argc, argv.argv(), seams, hooks);

    // Status 99 here would mean that the signal did not end the program and the timer in the hook
    // did.
    QCOMPARE(status, 0);
    QCOMPARE(seams.questions.size(), situation == u"question" ? 1 : 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("named.job"))));
    // Hidden and system entries are listed too, so a leftover temporary file of any kind is
    // noticed. A folder that was never created gives an empty list, which suits the cases that
    // keep nothing.
    const QStringList left =
        QDir(stateFolder)
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!kept) {
        QCOMPARE(left, QStringList());
        return;
    }
    const QStringList records = left.filter(QRegularExpression(QStringLiteral("\\.record$")));
    QCOMPARE(records.size(), 1);
    // Beside the record only its lock, which no copy holds now.
    const QString base = records.first().chopped(int(std::strlen(".record")));
    for (const QString& name : left)
        QVERIFY2(name == records.first() || name == base + QStringLiteral(".lock"),
                 qPrintable(left.join(u' ')));
    const QByteArray bytes = FormFixture::read(stateFolder + u'/' + records.first());
    if (situation == u"question") {
        QCOMPARE(bytes, leftBytes); // as the crash left it
        return;
    }
    const auto parsed = tavrino::recovery::parseRecord(bytes.toStdString());
    // Null when the text did not parse as a record. The QVERIFY stops the test before the pointer
    // is used.
    const auto* record = std::get_if<tavrino::recovery::Record>(&parsed);
    QVERIFY(record);
    QCOMPARE(record->logPath, QFile::encodeName(job).toStdString());
    QCOMPARE(record->worked.count(), std::chrono::milliseconds(workedMs).count());
    QCOMPARE(record->paused, paused);
}

// A copy crashed during a session on one job; the program is started again naming another.
// The session comes back first, and the named job waits: a job is already picked.
void TestStartup::aSessionLeftComesBackBeforeTheNamedJob()
{
    QTemporaryDir dir;
    const QString left = dir.filePath(QStringLiteral("left.job"));
    const QString named = dir.filePath(QStringLiteral("named.job"));
    const QByteArray log = kHeaderTitle + QFile::encodeName(left) + "\r\n\r\n";
    QVERIFY(FormFixture::write(left, log));
    struct stat info {};
    // Taken after the log is written, because the identity in the record includes the file's size
    // as well as its device and inode. A log changed after this point would no longer match.
    QCOMPARE(::stat(QFile::encodeName(left).constData(), &info), 0);
    tavrino::recovery::Record record;
    record.logPath = QFile::encodeName(left).toStdString();
    record.mark = tavrino::recovery::logIdentity(info.st_dev, info.st_ino, info.st_size);
    record.started = tavrino::test::someMorning();
    record.worked = std::chrono::minutes(25);
    // Twenty-six minutes after the start with twenty-five worked, and the program starts an hour
    // after that. The window must show 00:25:00 and a paused session, so neither the odd minute
    // nor the hour may be counted as work.
    record.written = record.started + std::chrono::minutes(26);
    const QString state = dir.filePath(QStringLiteral("state"));
    QVERIFY(QDir().mkpath(state));
    QVERIFY(FormFixture::write(state + QStringLiteral("/copy-0123456789abcdef.record"),
                               QByteArray::fromStdString(tavrino::recovery::recordText(record))));

    tavrino::test::ScriptedSeams seams;
    seams.clock = record.written + std::chrono::hours(1);
    seams.stateDir = QFile::encodeName(state).toStdString();
    // Named arrays, because argv points into their buffers and they must outlive the run.
    QByteArray program = "tavrino", job = QFile::encodeName(named);
    char* argv[] = {program.data(), job.data(), nullptr};
    int argc = 2;
    QString pickedPath, shownSpan;
    bool paused = false;
    tavrino::StartupHooks hooks;
    hooks.onceShown = [&] {
        pickedPath = ScreenForm->clockState().JobPath;
        paused = ScreenForm->clockState().SessionPaused;
        shownSpan = ScreenForm->findChild<QLabel*>(QStringLiteral("TimeInSessionLabel"))->text();
        QCoreApplication::exit(0);
    };
    QCOMPARE(tavrino::runTavrino(argc, argv, seams, hooks), 0);
    QCOMPARE(pickedPath, left);
    QVERIFY(paused);
    QCOMPARE(shownSpan, QStringLiteral("00:25:00"));
    // The user is told of the returned session in one message, and nothing is reported as an
    // error.
    QCOMPARE(seams.informations.size(), 1);
    QVERIFY(seams.errors.isEmpty());
    QVERIFY(!QFile::exists(named)); // never picked, so never made
}

namespace {

// Files by their names' bytes, which QFile cannot name when they are not in the locale's
// encoding.
bool writeBytes(const QByteArray& path, const QByteArray& content)
{
    // O_EXCL makes this fail if the name exists already, so a test cannot overwrite a file by
    // mistake.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The content goes out in a single call, and a short write counts as a failure.
    const bool written =
        fd >= 0 && ::write(fd, content.constData(), content.size()) == content.size();
    // The order matters: close() is called whenever the file was opened, even if the write failed,
    // and only then does the result of the write count.
    return fd >= 0 && ::close(fd) == 0 && written;
}

// Reads until the end or an error. A file that cannot be opened gives an empty result, so the
// checks on the content will fail rather than this function.
QByteArray readBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    QByteArray content;
    char buffer[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        content.append(buffer, n);
    if (fd >= 0)
        ::close(fd);
    return content;
}

// Lists the raw names, hidden ones included. They are sorted because readdir promises no order and
// the lists are compared as a whole. A folder that cannot be opened gives an empty list.
QByteArrayList namesIn(const QByteArray& folder)
{
    QByteArrayList names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

// A name given in another encoding than the locale's (UTF-8 here) names the file of those very
// bytes: picked, timed and stopped there, never a new log named with replacement characters.
void TestStartup::namesNotInTheLocalesEncoding_data()
{
    QTest::addColumn<QByteArray>("folder"); // the current folder, under the test's own
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("file"); // the log, in the current folder
    QTest::addColumn<bool>("existing");

    // The lone byte \xe9 is not valid UTF-8 when an ASCII character follows it. When adding names,
    // note that a C++ hex escape takes in every hex digit after it, so the next character must not
    // be one, or the literal has to be split.
    QTest::newRow("an existing log")
        << QByteArray() << QByteArray("caf\xe9.job") << QByteArray("caf\xe9.job") << true;
    // The extension rule applies to the bytes themselves: ".job" is added and \xff\xfe stays in
    // front of it.
    QTest::newRow("a new name without an extension")
        << QByteArray() << QByteArray("n\xff\xfe") << QByteArray("n\xff\xfe.job") << false;
    QTest::newRow("a current folder of such a name")
        << QByteArray("d\xe9p\xf4t") << QByteArray("harbor.job") << QByteArray("harbor.job")
        << true;
    // The path goes through the folder and back, and the file expected is the one with the dots
    // resolved.
    QTest::newRow("a folder of such a name on the path")
        << QByteArray() << QByteArray("sub\xe9/../sub\xe9/x.job") << QByteArray("sub\xe9/x.job")
        << true;
}

void TestStartup::namesNotInTheLocalesEncoding()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, file);
    QFETCH(bool, existing);

    QTemporaryDir dir;
    // Symbolic links are resolved because the program learns its folder from the system, which
    // gives the real path. The header and label expected below are built on this root and would
    // differ if the temporary folder were reached through a link.
    const QByteArray root = QFile::encodeName(QDir(dir.path()).canonicalPath());
    // QTemporaryDir cannot remove names that are not in the locale's encoding.
    struct RemovedAfter {
        std::string path;
        ~RemovedAfter()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{root.toStdString()};
    const QByteArray state = root + "/state";
    QVERIFY(::mkdir(state.constData(), 0700) == 0);
    const QByteArray current = folder.isEmpty() ? root : root + '/' + folder;
    if (!folder.isEmpty())
        QVERIFY(::mkdir(current.constData(), 0700) == 0);
    // Creates the folder part of the log's name, up to the first slash: "sub\xe9" for
    // "sub\xe9/x.job".
    if (file.contains('/'))
        QVERIFY(::mkdir(QByteArray(current + '/' + file.left(file.indexOf('/'))).constData(),
                        0700) == 0);
    const QByteArray log = current + '/' + file;
    const QByteArray before = kHeaderTitle + "/elsewhere/caf\xe9.job\r\n\r\n\r\n" +
                              QByteArray(20, ' ') +
                              "Time this session:     8 hours,    03 minutes\r\n" + totalLine(8, 3);
    if (existing)
        QVERIFY(writeBytes(log, before));
    // Taken once the folders and the log are in place. When the current folder is the root,
    // "state" is therefore among the names and is not mistaken for something the program made.
    const QByteArrayList namesBefore = namesIn(current);

    char workingFolder[4096];
    // Plain system calls are used here because QDir works with decoded names, which cannot carry
    // these bytes.
    QVERIFY(::getcwd(workingFolder, sizeof workingFolder) != nullptr);
    QVERIFY(::chdir(current.constData()) == 0);
    QByteArray program = "tavrino";
    // Built from raw bytes instead of with Argv, which takes QStrings and would lose what the
    // locale cannot represent.
    char* argv[] = {program.data(), argument.data(), nullptr};
    int argc = 2;
    tavrino::test::ScriptedSeams seams;
    seams.clock = tavrino::test::someMorning();
    seams.stateDir = state.toStdString();
    bool picked = false;
    QString priorTotal, fileLabel;
    tavrino::StartupHooks hooks;
    hooks.onceShown = [&] {
        // The window is read before the clicks, since stopping the session closes the job.
        picked = ScreenForm->clockState().JobOpen;
        priorTotal = ScreenForm->findChild<QLabel*>(QStringLiteral("TimeInJobLabel"))->text();
        fileLabel = ScreenForm->findChild<QLabel*>(QStringLiteral("FileLabel"))->text();
        ScreenForm->StartButtonClick();
        seams.advance(std::chrono::minutes(2));
        ScreenForm->StopButtonClick();
        QCoreApplication::exit(0);
    };
    const int status = tavrino::runTavrino(argc, argv, seams, hooks);
    // Back to the old folder before the checks, as the test's folder is removed on every way out.
    QVERIFY(::chdir(workingFolder) == 0);

    QCOMPARE(status, 0);
    QVERIFY2(seams.errors.isEmpty(), qPrintable(seams.errors.join(u'|')));
    QVERIFY(picked);
    QCOMPARE(priorTotal, existing ? QStringLiteral("8 hrs 3 mins") : QString());
    QCOMPARE(fileLabel, QFile::decodeName(log)); // shown as text, as well as it goes
    QByteArrayList namesAfter = namesBefore;
    // Only a new log adds a name, and the list is sorted again to match the order namesIn returns.
    if (!existing) {
        namesAfter << file;
        std::sort(namesAfter.begin(), namesAfter.end());
    }
    QCOMPARE(namesIn(current), namesAfter); // no other file made
    const QByteArray after = readBytes(log);
    // An existing log must keep all its old bytes, including the foreign path in its header, with
    // the session added behind them. A new one carries its own path byte for byte.
    const QByteArray start = existing ? before : kHeaderTitle + log + "\r\n\r\n";
    QVERIFY2(after.startsWith(start), after.constData());
    // The two-minute session raises 8 hours 3 minutes to 8 hours 5 minutes, and a new log starts
    // from nothing and ends at 2 minutes.
    QVERIFY2(after.endsWith(existing ? totalLine(8, 5) : totalLine(0, 2)), after.constData());
}

void TestStartup::awayAfter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("settings"); // the settings file; "<none>": there is none
    QTest::addColumn<bool>("watchable");      // the desktop tells the idle time
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("minutes");       // the threshold the window took; 0: idleness not asked
    QTest::addColumn<QString>("complaint"); // standard error holds it, once

    const QByteArray none = "<none>";
    const QStringList noArguments;
    const QStringList five{QStringLiteral("--away-after=5")};
    QTest::newRow("off: no option, no file") << noArguments << none << true << 0 << 0 << QString();
    QTest::newRow("the option") << five << none << true << 0 << 5 << QString();
    QTest::newRow("the option, as two words")
        << QStringList{QStringLiteral("--away-after"), QStringLiteral("90")} << none << true << 0
        << 90 << QString();
    // Covers a comment line, an empty line, spaces around the key and the value, a comment after
    // the value and a CRLF ending, all of which must still give 10.
    QTest::newRow("the file, with comments")
        << noArguments << QByteArray("# after lunch\n\n  away-after = 10   # minutes\r\n") << true
        << 0 << 10 << QString();
    QTest::newRow("the option wins over the file")
        << QStringList{QStringLiteral("--away-after=3")} << QByteArray("away-after = 10\n") << true
        << 0 << 3 << QString();
    QTest::newRow("a bad value in the file is ignored")
        << noArguments << QByteArray("away-after = soon\n") << true << 0 << 0
        << QStringLiteral("line 1: away-after 'soon' is not a number of minutes from 1 to 1440, "
                          "ignored\n");
    QTest::newRow("an unknown key in the file is ignored")
        << noArguments << QByteArray("# mine\ncolour = blue\naway-after=7\n") << true << 0 << 7
        << QStringLiteral("line 2: unknown setting 'colour', ignored\n");
    // The file is still read and complained about when the option overrules it.
    QTest::newRow("a bad value in the file, and the option")
        << five << QByteArray("away-after = 0\n") << true << 0 << 5
        << QStringLiteral("line 1: away-after '0' is not a number of minutes");
    // One above the highest value allowed. On the command line a bad value ends the program with
    // status 2, while in the file it is only ignored.
    QTest::newRow("a bad option value")
        << QStringList{QStringLiteral("--away-after=1441")} << none << true << 2 << 0
        << QStringLiteral(
               "tavrino: --away-after wants whole minutes from 1 to 1440, not '1441'.\n");
    // The option is valid, but the window ends up with no threshold because the desktop cannot
    // supply the idle time.
    QTest::newRow("no idle time on this desktop")
        << five << none << false << 0 << 0
        << QStringLiteral("tavrino: idleness is not asked about: this test's desktop tells no idle "
                          "time.\n");
}

// Idleness is asked about only when the command line or the settings file asks for it; what
// cannot be used is named on standard error, once, and the program runs on without it.
void TestStartup::awayAfter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(bool, watchable);
    QFETCH(int, status);
    QFETCH(int, minutes);
    QFETCH(QString, complaint);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tavrino.conf"));
    if (settings != "<none>")
        QVERIFY(FormFixture::write(file, settings));
    const QByteArray before = FormFixture::read(file);
    Argv argv(arguments);

    tavrino::test::ScriptedSeams seams;
    seams.clock = tavrino::test::someMorning();
    seams.stateDir = QFile::encodeName(dir.filePath(QStringLiteral("state"))).toStdString();
    seams.idleWatchable = watchable;
    std::FILE* err = std::tmpfile();
    QVERIFY(err);
    tavrino::StartupHooks hooks;
    hooks.err = err;
    hooks.settingsFile = QFile::encodeName(file).toStdString();
    // Stays empty if the window never comes up, as with the bad option value, and that is what
    // `minutes` 0 expects.
    std::optional<tavrino::Span> threshold;
    hooks.onceShown = [&] {
        threshold = ScreenForm->awayAfter();
        QCoreApplication::exit(0);
    };
    QCOMPARE(tavrino::runTavrino(argv.argc, argv.argv(), seams, hooks), status);
    const QString complained = readBack(err);
    std::fclose(err);

    QCOMPARE(threshold,
             minutes ? std::optional<tavrino::Span>(std::chrono::minutes(minutes)) : std::nullopt);
    if (complaint.isEmpty())
        QCOMPARE(complained, QString());
    else
        QCOMPARE(complained.count(complaint), 1);
    // The idle time is watched only when asked for, and the file is only ever read.
    const bool asked = status == 0 && (minutes > 0 || !watchable);
    QCOMPARE(seams.idleWatches, asked ? 1 : 0);
    QCOMPARE(FormFixture::read(file), before);
}

// Creates no application object for the tests, because runTavrino makes its own and a second one
// in the same process is not allowed.
QTEST_APPLESS_MAIN(TestStartup)
#include "tst_startup.moc"
