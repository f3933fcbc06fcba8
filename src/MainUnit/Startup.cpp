#include "Startup.h"

#include "MainUnit.h"
#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "clock/away/away.h"
#include "settings/settings.h"
#include "joblog/print/Unit3.h"
#include "joblog/print/Unit4.h"
#include "remote/service/busservice.h"
#include "remote/service/trayitem.h"
#include "shell/display.h"
#include "shell/endsignals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tavrino {

namespace {

const QString kUsage = QStringLiteral("Usage: tavrino [options] [JOB]\n");

QString helpText()
{
    return kUsage + QStringLiteral(
                        "Times the work done on jobs and keeps a plain-text log of each job.\n"
                        "\n"
                        "Options:\n"
                        "  -h, --help     Shows this help and exits.\n"
                        "  -v, --version  Shows the version and exits.\n"
                        "  --away-after=MINUTES\n"
                        "                 Asks whether a time of MINUTES or more without input\n"
                        "                 during a session counts as paused (1 to 1440).\n"
                        "  --tray         Shows an item in the panel's tray.\n"
                        "\n"
                        "Arguments:\n"
                        "  JOB            The job log to pick once the window is up: an existing\n"
                        "                 log goes on with its total, a new name starts a new\n"
                        "                 log. A new name without an extension gets \".job\".\n");
}

CommandLine refused(const QString& error)
{
    CommandLine line;
    line.exitStatus = 2;
    line.errors = QStringLiteral("tavrino: ") + error + u'\n' + kUsage +
                  QStringLiteral("Try 'tavrino --help' for more.\n");
    return line;
}

void print(std::FILE* stream, const QString& text)
{
    if (text.isEmpty())
        return;
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Tavrino"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavrino.Tavrino"));
    // The 16-colour picture at its own size; drawings of the same design for denser screens.
    // Larger sizes are the desktop's, from the installed icon theme.
    QIcon icon(QStringLiteral(":/icons/tavrino-32.png"));
    for (int size : {16, 48, 64})
        icon.addFile(QStringLiteral(":/icons/hicolor/tavrino-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

// The steps once the main window is up, in order.
void afterShown(const CommandLine& line, const StartupHooks& hooks)
{
    if (ScreenForm->isEnding())
        return; // a signal came first
    // A session left by a copy that ended without the user's choice comes back first; a job
    // named on the command line is then picked only if that left no job picked.
    ScreenForm->restoreSession();
    if (!line.jobFile.empty() && !ScreenForm->isEnding())
        ScreenForm->pickJobFile(line.jobFile);
    if (hooks.onceShown)
        hooks.onceShown();
}

// Idleness is asked about only when the command line or the settings file asks for it; the
// option wins. The settings file is only ever read.
void watchForIdleness(const CommandLine& line, const AwaySettings& settings, Seams& seams,
                      const StartupHooks& hooks)
{
    const std::optional<int> minutes =
        line.awayAfterMinutes ? line.awayAfterMinutes : settings.awayAfterMinutes;
    if (!minutes)
        return;
    QString whyNot;
    if (!seams.watchInputIdleness(std::chrono::minutes(*minutes), whyNot)) {
        print(hooks.err, QStringLiteral("tavrino: idleness is not asked about: %1.\n").arg(whyNot));
        return;
    }
    ScreenForm->setAwayAfter(std::chrono::minutes(*minutes));
}

void destroyWindows()
{
    delete AboutBox;
    delete InstructionForm;
    delete AlreadyStartedForm;
    delete PrintDirectionsForm;
    delete ScreenForm;
    ScreenForm = nullptr;
}

} // namespace

namespace {

// `path` with its empty and "." parts left out and each ".." taking the part before it away.
std::string cleanPath(const std::string& path)
{
    const bool absolute = path.starts_with('/');
    std::vector<std::string_view> parts;
    for (std::string_view rest = path; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".")
            continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part != ".." || !absolute) // above the root is the root
            parts.push_back(part);
    }
    std::string clean = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        clean.append(i == 0 ? "" : "/").append(parts[i]);
    return clean.empty() ? std::string(".") : clean;
}

// The JOB argument's own bytes, for the job picked from the command line: a name that is not
// in the locale's encoding reads as a text with replacement characters, which names another
// file. The current folder's bytes likewise.
void keepSystemBytes(CommandLine& line, int argc, char** argv)
{
    std::string name;
    for (int i = argc - 1; i >= 1 && name.empty(); --i) {
        if (QString::fromLocal8Bit(argv[i]) == line.jobName)
            name = argv[i];
    }
    char* folder = ::getcwd(nullptr, 0);
    if (!name.empty() && folder != nullptr) {
        line.jobFile = jobFileFor(name, folder);
        line.job = QFile::decodeName(QByteArray::fromStdString(line.jobFile));
    }
    std::free(folder);
}

} // namespace

std::string jobFileFor(const std::string& name, const std::string& currentFolder)
{
    std::string path = cleanPath(name.starts_with('/') ? name : currentFolder + '/' + name);
    // The chooser's default suffix: added to a name with no dot, and only when nothing of that
    // name exists. A file manager hands over a log it knows by its content whatever it is
    // called, and that file is the job.
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (path.substr(path.rfind('/') + 1).find('.') == std::string::npos && !exists)
        path += ".job";
    return path;
}

QString jobPathFor(const QString& name, const QString& currentFolder)
{
    return QFile::decodeName(QByteArray::fromStdString(jobFileFor(
        QFile::encodeName(name).toStdString(), QFile::encodeName(currentFolder).toStdString())));
}

CommandLine readCommandLine(const QStringList& arguments, const QString& currentFolder)
{
    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and exits."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and exits."));
    const QCommandLineOption tray(QStringLiteral("tray"),
                                  QStringLiteral("Shows an item in the panel's tray."));
    const QCommandLineOption awayAfter(QStringLiteral("away-after"),
                                       QStringLiteral("Asks about idleness of MINUTES or more."),
                                       QStringLiteral("MINUTES"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(awayAfter);
    parser.addOption(tray);
    parser.addPositionalArgument(QStringLiteral("JOB"), QStringLiteral("The job log to pick."),
                                 QStringLiteral("[JOB]"));
    if (!parser.parse(arguments))
        return refused(parser.errorText());

    CommandLine line;
    if (parser.isSet(help)) {
        line.exitStatus = 0;
        line.output = helpText();
        return line;
    }
    if (parser.isSet(version)) {
        line.exitStatus = 0;
        line.output = QStringLiteral("Tavrino " TAVRINO_VERSION "\n");
        return line;
    }
    if (parser.isSet(awayAfter)) {
        const QString minutes = parser.value(awayAfter);
        line.awayAfterMinutes = parseAwayAfter(minutes.toStdString());
        if (!line.awayAfterMinutes)
            return refused(QStringLiteral("--away-after wants whole minutes from 1 to 1440, not "
                                          "'%1'.")
                               .arg(minutes));
    }
    line.tray = parser.isSet(tray);
    const QStringList jobs = parser.positionalArguments();
    if (jobs.size() > 1)
        return refused(QStringLiteral("Only one job can be named."));
    // An empty name is what a cancelled chooser gives: no job.
    if (!jobs.isEmpty() && !jobs.first().isEmpty()) {
        line.jobName = jobs.first();
        line.jobFile = jobFileFor(QFile::encodeName(line.jobName).toStdString(),
                                  QFile::encodeName(currentFolder).toStdString());
        line.job = QFile::decodeName(QByteArray::fromStdString(line.jobFile));
    }
    return line;
}

int runTavrino(int& argc, char** argv, Seams& seams, const StartupHooks& hooks)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Read before anything needs a display, so that --help works over ssh.
    CommandLine line = readCommandLine(arguments, QDir::currentPath());
    if (!line.jobFile.empty())
        keepSystemBytes(line, argc, argv);
    print(hooks.out, line.output);
    print(hooks.err, line.errors);
    if (line.exitStatus)
        return *line.exitStatus;
    // Qt would abort without a display it can reach; say which, before anything is written.
    if (const QString unreachable = unreachableDisplay(); !unreachable.isEmpty()) {
        print(hooks.err, QStringLiteral("tavrino: needs a graphical session, and ") + unreachable +
                             QStringLiteral("; on a machine without a screen, run it under "
                                            "Xvfb: xvfb-run -a tavrino [JOB]\n"));
        return 1;
    }

    // Each repaint through shared memory costs a second wake-up a second while a session
    // ticks, waiting for the X server; a window this small is drawn as cheaply over the socket.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // On a Wayland desktop natively when Qt's Wayland plugin is installed, else through
    // XWayland: on some desktops Qt would stay on XWayland by itself.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qgetenv("XDG_SESSION_TYPE") != QByteArrayLiteral("x11"))
        qputenv("QT_QPA_PLATFORM", "wayland;xcb");
    // Qt sees no argument of the program's: it takes no options of its own here.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    setUpApplication();
    // Qt's own dialogs and the boxes' standard buttons in the user's language; the program's
    // own texts are not translated.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);

    // Caught before the session record's folder is opened, so that it is never left behind.
    const EndOnSignals endOnSignals([] { ScreenForm->endKeepingSession(); });
    ScreenForm = new TScreenForm(seams);
    PrintDirectionsForm = new TPrintDirectionsForm(ScreenForm);
    AlreadyStartedForm = new TAlreadyStartedForm(ScreenForm);

    // The end of the desktop session asks the same question as closing the window.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, [](QSessionManager& manager) {
        if (!manager.allowsInteraction())
            return;
        const bool mayEnd = ScreenForm->sessionMayEnd();
        manager.release();
        if (!mayEnd)
            manager.cancel();
    });

    const AwaySettings settings =
        readSettings(hooks.settingsFile ? *hooks.settingsFile : settingsPath());
    for (const std::string& complaint : settings.complaints)
        print(hooks.err, QStringLiteral("tavrino: ") + QString::fromLocal8Bit(complaint) + u'\n');
    watchForIdleness(line, settings, seams, hooks);
    ScreenForm->show();

    // The session bus and the tray come once the window is up, so that its start waits for
    // neither; without a session bus the window runs as it would without them.
    std::unique_ptr<remote::BusService> bus;
    std::unique_ptr<remote::TrayItem> tray;
    QTimer::singleShot(0, ScreenForm, [&] {
        if (!ScreenForm->isEnding()) {
            bus = std::make_unique<remote::BusService>(*ScreenForm, seams);
            QString whyNot;
            if (!bus->registerOnSessionBus(whyNot))
                bus.reset();
            if (line.tray || settings.tray.value_or(false))
                tray = std::make_unique<remote::TrayItem>(*ScreenForm, seams);
        }
        afterShown(line, hooks);
    });
    const int status = QApplication::exec();
    tray.reset();
    bus.reset();
    destroyWindows();
    return status;
}

} // namespace tavrino
