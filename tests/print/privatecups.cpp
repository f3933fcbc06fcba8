/*
 * Runs a cupsd as a child process inside a temporary folder and steers it with the CUPS
 * command-line tools, reading their exit codes and printed text. start() finds the tools, writes
 * the settings, launches the daemon, polls until it answers and then adds the queue. The queue
 * commands need the tool paths that start() stored, and the PDF and job queries need its folder.
 * The tools inherit this process's environment, so CUPS_SERVER must name the same socket. stop()
 * takes everything down in the reverse order.
 */
#include "privatecups.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tavrino::test {

namespace {

// Limits each wait by itself, not a whole operation: an lpstat begun just before a 60 s polling
// deadline may itself run for nearly 60 s more.
constexpr int kWaitMs = 60000;
constexpr int kPollMs = 50;

// The folder must already exist. The count is compared in UTF-8 bytes, and flush() pushes Qt's
// buffer out so that a full disk shows up here as false.
bool writeFile(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}

// Filters and the backend run as the lp user: the server's folders must be open to it, and its
// temporary folder writable by all.
bool openToAll(const QString& path, mode_t mode = 0755)
{
    // chmod sets the mode exactly, whatever the umask took away when the folder was made.
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Tells a live server from a leftover socket file by connecting: a file whose server has gone
// refuses the connection.
bool someoneListens(const QString& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(socketPath);
    // `>=` leaves room for the closing zero byte, which the zero-filled address supplies. With a
    // sun_path of 108 bytes, a path of 107 fits and one of 108 does not.
    if (path.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
        return false;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    const bool connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(probe);
    return connected;
}

// The request jobAttribute() hands to ipptool, which fills in the $ variables. It asks for all
// attributes, so one file serves whichever name is wanted, and any other status makes ipptool
// fail.
const char kJobAttributesTest[] = R"({
  NAME "Get job attributes"
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job_id
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes all
  STATUS successful-ok
}
)";

} // namespace

// The process id keeps test processes running at once apart, in the queue's name and in the
// settings file named after it: process 4321 gets TavrinoPDF4321.
PrivateCups::PrivateCups(QString socketPath)
    : socketPath_(std::move(socketPath)),
      queue_(QStringLiteral("TavrinoPDF%1").arg(QCoreApplication::applicationPid()))
{
}

PrivateCups::~PrivateCups()
{
    // The backend's settings file lies outside the temporary folder, so destroying the members
    // alone would leave it behind.
    stop();
}

// Nothing comes back when the program cannot start, runs out of time, crashes or exits with a code
// other than 0. Success without output is an empty text, so `!run(...)` tests for failure, not for
// silence.
std::optional<QString> PrivateCups::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that asks for input, such as a password, reads end of file instead of waiting for an
    // answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString PrivateCups::start()
{
    // cupsd and lpadmin live in sbin, which a plain user's PATH may lack.
    const QStringList sbin{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")};
    // Gathers every absent tool before returning, so one message names them all.
    QStringList missing;
    for (const char* tool : {"cupsd", "lpadmin", "lpstat", "ipptool", "pdftotext", "pdfinfo",
                             "cupsreject", "cupsaccept"}) {
        QString found = QStandardPaths::findExecutable(QLatin1String(tool));
        if (found.isEmpty())
            found = QStandardPaths::findExecutable(QLatin1String(tool), sbin);
        if (found.isEmpty())
            missing << QLatin1String(tool);
        tools_.insert(QLatin1String(tool), found);
    }
    if (!QFileInfo::exists(QStringLiteral("/usr/lib/cups/backend/cups-pdf")))
        missing << QStringLiteral("the cups-pdf backend");
    if (!missing.isEmpty())
        return QStringLiteral("missing: ") + missing.join(QStringLiteral(", "));

    // A socket left by an earlier run is removed, but never one a live server listens on.
    if (QFileInfo::exists(socketPath_)) {
        if (someoneListens(socketPath_))
            return QStringLiteral("a print server already listens at ") + socketPath_;
        QFile::remove(socketPath_);
    }
    if (!QDir().mkpath(QFileInfo(socketPath_).path()))
        return QStringLiteral("cannot make the folder of ") + socketPath_;
    // Measured in encoded bytes, because a character outside ASCII can take more than one.
    if (QFile::encodeName(socketPath_).size() >=
        static_cast<qsizetype>(sizeof(sockaddr_un::sun_path)))
        return QStringLiteral("the socket's path is too long: ") + socketPath_;

    root_ =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tavrino-cupsd-XXXXXX"));
    if (!root_->isValid())
        return QStringLiteral("cannot make the server's folder");
    const QString r = root_->path();
    for (const char* sub : {"etc", "run", "spool", "spool/tmp", "cache", "log", "pdf"}) {
        if (!QDir().mkpath(r + u'/' + QLatin1String(sub)))
            return QStringLiteral("cannot make the server's folders");
    }
    // QTemporaryDir makes its folder for the owner alone, so the root must be opened too or the lp
    // user could not reach the folders below it.
    bool opened = openToAll(r);
    for (const char* sub : {"run", "spool", "cache", "log", "pdf"})
        opened = opened && openToAll(r + u'/' + QLatin1String(sub));
    // The leading 1 is the sticky bit: everyone may create files here, but a user cannot delete
    // another's.
    opened = opened && openToAll(r + QStringLiteral("/spool/tmp"), 01777);
    if (!opened)
        return QStringLiteral("cannot open the server's folders to the lp user");

    const QString cupsd = QStringLiteral("LogLevel warn\n"
                                         "Listen %1\n"
                                         "Browsing No\n"
                                         "WebInterface No\n"
                                         "DefaultAuthType None\n"
                                         "<Location />\n"
                                         "  Order allow,deny\n"
                                         "  Allow all\n"
                                         "</Location>\n")
                              .arg(socketPath_);
    // arg() replaces every %1, so the spool, cache, state and logs all lie under root_ and vanish
    // with it.
    const QString files = QStringLiteral("ServerRoot %1/etc\n"
                                         "RequestRoot %1/spool\n"
                                         "TempDir %1/spool/tmp\n"
                                         "CacheDir %1/cache\n"
                                         "StateDir %1/run\n"
                                         "ErrorLog %1/log/error_log\n"
                                         "AccessLog %1/log/access_log\n"
                                         "PageLog %1/log/page_log\n"
                                         "SystemGroup root\n")
                              .arg(r);
    // The PDF backend reads a queue's settings from /etc/cups, named after its URI.
    backendConfig_ = QStringLiteral("/etc/cups/cups-pdf-%1.conf").arg(queue_);
    // backendConfig_ is set before its file is written, so stop() also removes one left half
    // written. For TavrinoPDF4321 the file is /etc/cups/cups-pdf-TavrinoPDF4321.conf, and its Out
    // folder is the one pdfFolder() returns.
    if (!writeFile(r + QStringLiteral("/etc/cupsd.conf"), cupsd) ||
        !writeFile(r + QStringLiteral("/etc/cups-files.conf"), files) ||
        !writeFile(r + QStringLiteral("/job-attributes.test"), QLatin1String(kJobAttributesTest)) ||
        !writeFile(backendConfig_, QStringLiteral("Out %1/pdf\n").arg(r)))
        return QStringLiteral("cannot write the server's settings");

    daemon_ = std::make_unique<QProcess>();
    // Both output streams go to a file, so the daemon cannot block on a full pipe that nobody
    // reads.
    daemon_->setProcessChannelMode(QProcess::MergedChannels);
    daemon_->setStandardInputFile(QProcess::nullDevice());
    daemon_->setStandardOutputFile(r + QStringLiteral("/log/out"));
    // -f keeps cupsd in the foreground. Otherwise it would detach, and stop() would have no child
    // process to end.
    daemon_->start(tools_.value(QStringLiteral("cupsd")),
                   {QStringLiteral("-f"), QStringLiteral("-c"),
                    r + QStringLiteral("/etc/cupsd.conf"), QStringLiteral("-s"),
                    r + QStringLiteral("/etc/cups-files.conf")});
    if (!daemon_->waitForStarted())
        return QStringLiteral("cupsd does not start: ") + daemon_->errorString();

    const QDeadlineTimer deadline(kWaitMs);
    // A started process may not answer yet, so lpstat is asked again and again. "scheduler is not
    // running" does not contain "is running", and a failed lpstat counts as not ready.
    while (!run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                .value_or(QString())
                .contains(QLatin1String("is running"))) {
        if (deadline.hasExpired() || daemon_->state() != QProcess::Running)
            return QStringLiteral("cupsd did not come up; see ") + r + QStringLiteral("/log");
        QThread::msleep(kPollMs);
    }
    return addQueue();
}

// -E must follow -p, where it enables the queue and lets it take jobs; before -p it would ask for
// encryption. The second call makes the queue the default, so the queue must exist by then.
QString PrivateCups::addQueue() const
{
    // Only the pdftocairo renderer keeps the text of the PDF readable.
    if (!run(tools_.value(QStringLiteral("lpadmin")),
             {QStringLiteral("-p"), queue_, QStringLiteral("-E"), QStringLiteral("-v"),
              QStringLiteral("cups-pdf:/") + queue_, QStringLiteral("-P"), stockPpd(),
              QStringLiteral("-o"), QStringLiteral("pdftops-renderer-default=pdftocairo")}) ||
        !run(tools_.value(QStringLiteral("lpadmin")), {QStringLiteral("-d"), queue_}))
        return QStringLiteral("lpadmin cannot add the PDF queue");
    return QString();
}

// The backend's settings file stays, so a later addQueue() prints into the same folder again.
QString PrivateCups::removeQueue() const
{
    if (!run(tools_.value(QStringLiteral("lpadmin")), {QStringLiteral("-x"), queue_}))
        return QStringLiteral("lpadmin cannot remove the queue");
    return QString();
}

// An empty reason leaves out -r, and the server then gives its default text. No shell is involved,
// so a reason with spaces stays one argument without quotes.
QString PrivateCups::refuseJobs(const QString& reason) const
{
    QStringList arguments;
    if (!reason.isEmpty())
        arguments << QStringLiteral("-r") << reason;
    if (!run(tools_.value(QStringLiteral("cupsreject")), arguments << queue_))
        return QStringLiteral("cupsreject fails");
    return QString();
}

QString PrivateCups::acceptJobs() const
{
    if (!run(tools_.value(QStringLiteral("cupsaccept")), {queue_}))
        return QStringLiteral("cupsaccept fails");
    return QString();
}

QString PrivateCups::stockPpd()
{
    return QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd");
}

// Naming an existing queue changes it in place: its URI and its place as default stay. Passing
// stockPpd() undoes the change.
QString PrivateCups::usePpd(const QString& ppdPath) const
{
    if (!run(tools_.value(QStringLiteral("lpadmin")),
             {QStringLiteral("-p"), queue_, QStringLiteral("-P"), ppdPath}))
        return QStringLiteral("lpadmin cannot give the queue ") + ppdPath;
    return QString();
}

void PrivateCups::stop()
{
    // The daemon ends first, since it still uses the files removed below. It gets 60 s to finish
    // after the polite signal before it is killed.
    if (daemon_) {
        daemon_->terminate();
        if (!daemon_->waitForFinished(kWaitMs)) {
            daemon_->kill();
            daemon_->waitForFinished();
        }
        daemon_.reset();
    }
    // Clearing the name makes a second stop() skip this step.
    if (!backendConfig_.isEmpty()) {
        QFile::remove(backendConfig_);
        backendConfig_.clear();
    }
    QFile::remove(socketPath_);
    QDir().rmdir(QFileInfo(socketPath_).path()); // only when nothing else is left in it
    // Deletes the folder with its logs and PDFs, so results must be read before stop().
    root_.reset();
}

QString PrivateCups::pdfFolder() const
{
    // root_ is null before start() and after stop(), so this and the methods built on it are valid
    // only in between.
    return root_->path() + QStringLiteral("/pdf");
}

QStringList PrivateCups::pdfFiles() const
{
    QStringList paths;
    // QDir::Time alone puts the newest first; Reversed turns that round.
    const QFileInfoList found =
        QDir(pdfFolder())
            .entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& info : found)
        paths << info.absoluteFilePath();
    return paths;
}

void PrivateCups::removePdfFiles() const
{
    for (const QString& path : pdfFiles())
        QFile::remove(path);
}

QStringList PrivateCups::pendingJobs() const
{
    const auto jobs = run(QStringLiteral("lpstat"), {QStringLiteral("-o")});
    // A failure yields a line of text rather than an empty list, which waitUntilIdle() would take
    // for an idle server.
    if (!jobs)
        return {QStringLiteral("(lpstat fails)")};
    // Without SkipEmptyParts, empty output would give one empty entry and look like a pending job.
    return jobs->split(u'\n', Qt::SkipEmptyParts);
}

bool PrivateCups::waitUntilIdle() const
{
    // The list is read before the deadline is checked, so an idle queue returns true at once,
    // without a sleep.
    const QDeadlineTimer deadline(kWaitMs);
    while (!pendingJobs().isEmpty()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// In CUPS "completed" also covers cancelled and aborted jobs, so an id here does not prove that a
// PDF was written. A failing lpstat reads as no jobs.
QStringList PrivateCups::completedJobIds() const
{
    // Lines like "TavrinoPDF123-4   root   1024   <date>".
    QStringList ids;
    const QStringList lines =
        run(QStringLiteral("lpstat"),
            {QStringLiteral("-W"), QStringLiteral("completed"), QStringLiteral("-o"), queue_})
            .value_or(QString())
            .split(u'\n', Qt::SkipEmptyParts);
    // The hyphen and the space fix both ends of the number: for queue TavrinoPDF123,
    // "TavrinoPDF123-4   root" gives 4, while "TavrinoPDF1234-5   root" does not match.
    const QRegularExpression jobId(u'^' + QRegularExpression::escape(queue_) +
                                   QStringLiteral("-(\\d+)\\s"));
    for (const QString& line : lines) {
        if (const auto match = jobId.match(line); match.hasMatch())
            ids << match.captured(1);
    }
    return ids;
}

// Percent-encoding turns the socket path's slashes into %2F, so they do not end the host part.
// Both values go into one arg() call, because a second call would take the %2 of "%2Ftmp" for its
// own placeholder.
QString PrivateCups::jobAttribute(const QString& jobId, const QString& attribute) const
{
    // ipptool speaks to the socket through a URI whose host is the socket's path.
    const QString uri = QStringLiteral("ipp://%1/printers/%2")
                            .arg(QString::fromLatin1(QUrl::toPercentEncoding(socketPath_)), queue_);
    const QString report =
        run(QStringLiteral("ipptool"),
            {QStringLiteral("-tv"), QStringLiteral("-d"), QStringLiteral("job_id=") + jobId,
             QStringLiteral("-d"), QStringLiteral("user=root"), uri,
             root_->path() + QStringLiteral("/job-attributes.test")})
            .value_or(QString());
    for (const QString& line : report.split(u'\n')) {
        // The " (" ends the name, so "copies" finds "copies (integer) = 3" but not
        // "copies-supported (...)". An absent attribute and a failed ipptool both give an empty
        // text.
        if (line.trimmed().startsWith(attribute + QStringLiteral(" (")))
            return line.trimmed();
    }
    return QString();
}

} // namespace tavrino::test
