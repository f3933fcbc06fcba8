#pragma once

#include "joblog/printlayout/printlayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QString>
#include <array>
#include <memory>
#include <string>

class QPaintDevice;
class QPainter;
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

    // The program is ending: a print under way stops at its next step and is withdrawn, as
    // Cancel withdraws it, so that nothing of it reaches the printer.
    void withdrawForTheEnd() { ending_ = true; }

private:
    void printLog(const std::string& path, Seams& seams, QWidget* dialogParent);

    std::unique_ptr<QPrinter> current_; // null until the first dialog of the run
    bool jobOpen_ = false;
    bool ending_ = false;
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

// Draws the laid-out printout on the printer. A character that no font holds (NUL and the other
// control codes the layout keeps, a code point with no character yet) is drawn as the box the
// printout's own face has for a missing character, as text in that face alone: drawn with the
// others, each one would send Qt through every fallback face again.
class PrinterSink : public joblog::PageSink {
public:
    PrinterSink(QPainter& painter, QPrinter& printer, const QFont& font);

    void newPage() override;
    void drawRun(const joblog::TextRun& run) override;
    // A new page could not be begun.
    bool failed() const { return failed_; }

private:
    bool heldByNoFont(char32_t codePoint);
    void drawWithoutOuterSpaces(QPointF baseline, QStringView text);

    QPainter& painter_;
    QPrinter& printer_;
    QFont font_;
    QFont faceAlone_; // the same face without fallback faces
    QFontMetricsF metrics_;
    QFontMetricsF faceAloneMetrics_;
    qreal ascent_;
    qreal spaceAdvance_ = 0;
    // Asked once for each character met: directly for the first code points, the rest by hash.
    static constexpr char32_t kKnownDirectly = 0x800;
    enum Known : unsigned char { Unknown, HeldBySome, HeldByNoFont };
    std::array<Known, kKnownDirectly> heldByNoFontBelow_{};
    QHash<char32_t, bool> heldByNoFont_;
    bool failed_ = false;
};

// Sets the printer's page margins to the least its paper allows, so that the page the painter
// draws on is the whole printable area, with its origin at that area's top-left corner.
void useWholePrintableArea(QPrinter& printer);

// The printable area of the printer's page in its device units.
joblog::PrintArea printableArea(const QPrinter& printer);

} // namespace tavrino
