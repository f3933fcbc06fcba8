#pragma once

#include <QString>
#include <memory>

class QPrinter;
class QWidget;

namespace tavrino {

class Seams;

// What "Print Job Log" does once a job is picked and no session runs: the print dialog, then
// the printout of the log. Keeps the current printer and its settings for the rest of the run.
// Failures are shown through seams.showError; printing never changes the log.
class JobPrinter {
public:
    JobPrinter();
    ~JobPrinter();
    JobPrinter(const JobPrinter&) = delete;
    JobPrinter& operator=(const JobPrinter&) = delete;

    void print(const QString& jobPath, Seams& seams, QWidget* dialogParent);

private:
    std::unique_ptr<QPrinter> current_; // null until the first dialog of the run
};

} // namespace tavrino
