#pragma once

#include "printlayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QString>
#include <memory>
#include <string>

class QPaintDevice;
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
    // The same for a path as the system's bytes.
    void print(const std::string& jobFile, Seams& seams, QWidget* dialogParent);

private:
    void printLog(const std::string& path, Seams& seams, QWidget* dialogParent);

    std::unique_ptr<QPrinter> current_; // null until the first dialog of the run
    bool jobOpen_ = false;
};

// The printout's font: the window's face at 8 points, sized by the printer for its resolution.
QFont printoutFont();

// The font's metrics as a paint device (the printer) measures them.
class DeviceFontMetrics : public joblog::PrintFontMetrics {
public:
    DeviceFontMetrics(const QFont& font, QPaintDevice* device);
    qreal advance(QStringView character) const override;
    qreal height() const override;
    qreal averageCharWidth() const override;
    qreal ascent() const;

private:
    QFontMetricsF metrics_;
};

// Sets the printer's page margins to the least its paper allows, so that the page the painter
// draws on is the whole printable area, with its origin at that area's top-left corner.
void useWholePrintableArea(QPrinter& printer);

// The printable area of the printer's page in its device units.
joblog::PrintArea printableArea(const QPrinter& printer);

} // namespace tavrino
