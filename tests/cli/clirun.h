#pragma once

// Runs tavrino-cli's commands in-process, in a time zone and locale of the test's choosing,
// and gives back what they printed.

#include "cli/command.h"
#include "joblog/logformat.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace tavrino::test {

struct CliRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline CliRun runCli(const QStringList& arguments)
{
    std::vector<std::string> words;
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    std::ostringstream out;
    std::ostringstream err;
    cli::Streams streams{out, err};
    CliRun run;
    run.status = cli::runCli(words, streams);
    run.out = QByteArray::fromStdString(out.str());
    run.err = QByteArray::fromStdString(err.str());
    return run;
}

// Sets TZ and LC_ALL for the commands that follow; false when the locale is missing.
inline bool useZoneAndLocale(const QByteArray& zone, const QByteArray& locale)
{
    qputenv("TZ", zone);
    tzset();
    return std::setlocale(LC_ALL, locale.constData()) != nullptr;
}

inline QByteArray header(const QByteArray& path = "/jobs/a.job")
{
    return QByteArray::fromStdString(joblog::headerLines(path.toStdString()));
}

// A session block with the given texts and numbers, whatever they are.
inline QByteArray block(const QByteArray& start, const QByteArray& stop, const QByteArray& paused,
                        int hours, int minutes, int totalHours, int totalMinutes)
{
    return QByteArray::fromStdString(
        joblog::sessionBlock({start.toStdString(), stop.toStdString(), paused.toStdString(), hours,
                              minutes, joblog::JobTotal{totalHours, totalMinutes}}));
}

// Writes `files` (paths relative to `root`), making their folders.
inline bool writeFiles(const QString& root, const QMap<QString, QByteArray>& files)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QString path = root + QLatin1Char('/') + it.key();
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace tavrino::test
