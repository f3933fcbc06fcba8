// The conflict copies that a syncing tool left beside the picked log: the window says once
// which they are and how to take their sessions in. It never changes a log or a copy.

#include "MainUnit.h"
#include "joblog/copies.h"
#include "shell/busycursor.h"

#include <QFile>
#include <QStringList>

void TScreenForm::tellOfConflictCopies()
{
    std::vector<std::string> untold;
    QStringList lines;
    {
        const tavrino::BusyCursor busy;
        const tavrino::LocaleTexts locale = seams.localeTexts();
        for (const std::string& copy : tavrino::joblog::conflictCopiesBeside(State.JobFile)) {
            const auto compared = tavrino::joblog::compareWithCopy(State.JobFile, copy, locale);
            // A copy that cannot be read, or holds nothing the log lacks, is no news.
            if (!compared || compared.value().onlyInCopy.empty())
                continue;
            const std::size_t only = compared.value().onlyInCopy.size();
            const auto told = toldCopies.find(copy);
            if (told != toldCopies.end() && told->second == only)
                continue;
            toldCopies[copy] = only;
            untold.push_back(copy);
            const QString name =
                QFile::decodeName(QByteArray::fromStdString(copy.substr(copy.rfind('/') + 1)));
            lines << QStringLiteral("%1 holds %2 that this log lacks.")
                         .arg(name, only == 1 ? QStringLiteral("1 session")
                                              : QStringLiteral("%1 sessions").arg(only));
        }
    }
    if (untold.empty())
        return;
    const QString command = QFile::decodeName(
        QByteArray::fromStdString(tavrino::joblog::mergeCommandLine(State.JobFile, untold)));
    seams.showInformation(
        this, QStringLiteral("A syncing tool left %1 of this job's log beside it:\n\n%2\n\n"
                             "To take %3 into the log, run:\n\n%4\n\n"
                             "%5 may be removed afterwards.")
                  .arg(untold.size() == 1 ? QStringLiteral("a conflict copy")
                                          : QStringLiteral("conflict copies"),
                       lines.join(QLatin1Char('\n')),
                       untold.size() == 1 ? QStringLiteral("its sessions")
                                          : QStringLiteral("their sessions"),
                       command,
                       untold.size() == 1 ? QStringLiteral("The copy")
                                          : QStringLiteral("The copies")));
}
