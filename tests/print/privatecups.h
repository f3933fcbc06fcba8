#pragma once

// A print server of the test's own: a cupsd on a Unix socket with one PDF queue, the default,
// whose jobs land as PDF files in a folder of the test. It touches no system printer and opens
// no port. Needs root (cupsd and the PDF backend run as root) and the packages cups-daemon,
// cups-client, cups-ipp-utils, printer-driver-cups-pdf.

#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace tavrino::test {

class PrivateCups {
public:
    // The server listens at `socketPath`, which clients find through CUPS_SERVER.
    explicit PrivateCups(QString socketPath);
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the server and adds the queue; an empty text on success, otherwise what failed.
    QString start();
    void stop();

    QString queue() const { return queue_; }
    // The printer description the queue starts with: a PDF printer whose printable area is the
    // whole sheet.
    static QString stockPpd();
    // Gives the queue another printer description; an empty text on success.
    QString usePpd(const QString& ppdPath) const;
    // The queue added anew, removed, made to refuse jobs (with the printer's own reason, or
    // the server's default), and to take them again; each an empty text on success.
    QString addQueue() const;
    QString removeQueue() const;
    QString refuseJobs(const QString& reason) const;
    QString acceptJobs() const;
    QString pdfFolder() const;
    // The PDF files the queue has written, oldest first.
    QStringList pdfFiles() const;
    void removePdfFiles() const;

    // Waits until no job is pending or printing; false if that did not happen in time.
    bool waitUntilIdle() const;
    QStringList pendingJobs() const;
    QStringList completedJobIds() const;
    // One attribute of a job as the server reports it, e.g. "copies (integer) = 3".
    QString jobAttribute(const QString& jobId, const QString& attribute) const;

    // Runs a program to its end; its standard output, or nothing when it failed.
    static std::optional<QString> run(const QString& program, const QStringList& arguments);

private:
    QString socketPath_;
    QString queue_;
    QHash<QString, QString> tools_; // where each program was found
    QString backendConfig_;         // the PDF backend's per-queue settings, in /etc/cups
    std::unique_ptr<QTemporaryDir> root_;
    std::unique_ptr<QProcess> daemon_;
};

} // namespace tavrino::test
