#include "jobprinter.h"

#include "logfile.h"
#include "shell/busycursor.h"
#include "shell/fonts.h"
#include "shell/seams.h"

#include <QFile>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <functional>
#include <optional>
#include <string>

namespace tavrino {

namespace {

constexpr int kPrintoutPointSize = 8;

// Qt's CUPS print engine keeps the options of the printer's own settings (those of the dialog's
// Properties page) under this engine property.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

const QString kNoDefaultPrinter = QStringLiteral("There is no default printer currently selected");
const QString kPrintingInProgress = QStringLiteral("Printing in progress");
const QString kSettingsUnreadable = QStringLiteral("Operation not supported on selected printer");
const QString kPrinterNotValid = QStringLiteral("Printer selected is not valid");

// QPrinter cannot be copied; this carries over everything the print dialog can change.
void copySettings(QPrinter& from, QPrinter& to)
{
    to.setPrinterName(from.printerName());
    to.setResolution(from.resolution());
    to.setPageLayout(from.pageLayout());
    to.setFullPage(from.fullPage());
    to.setCopyCount(from.copyCount());
    to.setCollateCopies(from.collateCopies());
    to.setDuplex(from.duplex());
    to.setColorMode(from.colorMode());
    to.setPageOrder(from.pageOrder());
    to.setPaperSource(from.paperSource());
    const QVariant printerOptions = from.printEngine()->property(kCupsOptions);
    if (printerOptions.isValid())
        to.printEngine()->setProperty(kCupsOptions, printerOptions);
}

QString messageOf(const Failure& failure)
{
    return joblog::decodeLogLine(failure.message);
}

// Hands the log's lines to `onPiece` in pieces of bounded size, to the end of the text or until
// it answers false, so that no line is ever held whole.
Result<Done> forEachPiece(const std::string& path,
                          const std::function<bool(std::string_view, bool)>& onPiece)
{
    auto source = joblog::LogLineSource::open(path);
    if (!source)
        return source.failure();
    std::string piece;
    bool lineEnds = false;
    for (;;) {
        auto more = source.value().nextPiece(piece, lineEnds);
        if (!more)
            return more.failure();
        if (!more.value() || !onPiece(piece, lineEnds))
            return Done{};
    }
}

// Reads the log through to its end, so that a log that cannot be opened or read is found out
// before a print job begins: a job once begun cannot be withdrawn from the spooler.
Result<Done> readThrough(const std::string& path)
{
    return forEachPiece(path, [](std::string_view, bool) { return true; });
}

// Draws the laid-out printout on the printer.
class PrinterSink : public joblog::PageSink {
public:
    PrinterSink(QPainter& painter, QPrinter& printer, qreal ascent)
        : painter_(painter), printer_(printer), ascent_(ascent)
    {
    }

    void newPage() override
    {
        if (!printer_.newPage())
            failed_ = true;
    }
    void drawRun(const joblog::TextRun& run) override
    {
        // The layout places the text's top-left corner; QPainter draws from the baseline.
        painter_.drawText(run.topLeft + QPointF(0, ascent_), run.text);
    }
    bool failed() const { return failed_; }

private:
    QPainter& painter_;
    QPrinter& printer_;
    qreal ascent_;
    bool failed_ = false;
};

// Lays the log out piece by piece until its end, a read failure or a printer failure.
Result<Done> layOutLog(const std::string& path, joblog::PageLayout& layout, const PrinterSink& sink)
{
    joblog::LogLinePieces lines(layout);
    return forEachPiece(path, [&](std::string_view piece, bool lineEnds) {
        lines.add(piece, lineEnds);
        return !sink.failed();
    });
}

// Marks a print job open for as long as it lasts.
class JobOpenFlag {
public:
    explicit JobOpenFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~JobOpenFlag() { flag_ = false; }
    JobOpenFlag(const JobOpenFlag&) = delete;
    JobOpenFlag& operator=(const JobOpenFlag&) = delete;

private:
    bool& flag_;
};

} // namespace

QFont printoutFont()
{
    QFont font = printFont(kPrintoutPointSize);
    // Runs are placed by the sum of their characters' advances; kerning would draw them wider
    // or narrower than that.
    font.setKerning(false);
    return font;
}

DeviceFontMetrics::DeviceFontMetrics(const QFont& font, QPaintDevice* device)
    : metrics_(font, device)
{
}

qreal DeviceFontMetrics::advance(QStringView character) const
{
    return metrics_.horizontalAdvance(character.toString());
}

qreal DeviceFontMetrics::height() const
{
    return metrics_.height();
}

qreal DeviceFontMetrics::averageCharWidth() const
{
    return metrics_.averageCharWidth();
}

qreal DeviceFontMetrics::ascent() const
{
    return metrics_.ascent();
}

void useWholePrintableArea(QPrinter& printer)
{
    // Qt's page layout starts with margins of its own; the printer's least margins are those of
    // its printable area (none at all on a printer that prints to the edge of the sheet).
    const QPageLayout layout = printer.pageLayout();
    printer.setPageMargins(layout.minimumMargins(), layout.units());
}

joblog::PrintArea printableArea(const QPrinter& printer)
{
    const QRectF page = printer.pageRect(QPrinter::DevicePixel);
    return {page.width(), page.height()};
}

JobPrinter::JobPrinter() = default;
JobPrinter::~JobPrinter() = default;

void JobPrinter::print(const QString& jobPath, Seams& seams, QWidget* dialogParent)
{
    print(QFile::encodeName(jobPath).toStdString(), seams, dialogParent);
}

void JobPrinter::print(const std::string& jobFile, Seams& seams, QWidget* dialogParent)
{
    if (!current_) {
        const QPrinterInfo systemDefault = QPrinterInfo::defaultPrinter();
        if (systemDefault.isNull()) {
            seams.showError(dialogParent, kNoDefaultPrinter);
            return;
        }
        current_ = std::make_unique<QPrinter>(systemDefault, QPrinter::HighResolution);
    }

    // The dialog works on a copy, so that a cancelled dialog leaves the current printer and its
    // settings as they were.
    auto chosen = std::make_unique<QPrinter>(QPrinterInfo(*current_), QPrinter::HighResolution);
    copySettings(*current_, *chosen);
    if (!seams.runPrintDialog(*chosen, dialogParent))
        return;
    current_ = std::move(chosen);

    if (jobOpen_) {
        seams.showError(dialogParent, kPrintingInProgress);
        return;
    }
    if (!current_->isValid()) {
        seams.showError(dialogParent, kSettingsUnreadable);
        return;
    }
    printLog(jobFile, seams, dialogParent);
}

void JobPrinter::printLog(const std::string& path, Seams& seams, QWidget* dialogParent)
{
    std::optional<Failure> unreadable;
    {
        const BusyCursor busy;
        if (auto readable = readThrough(path); !readable)
            unreadable = readable.failure();
    }
    if (unreadable) {
        seams.showError(dialogParent, messageOf(*unreadable));
        return;
    }

    QPrinter& printer = *current_;
    printer.setDocName(QString());
    useWholePrintableArea(printer);
    const JobOpenFlag jobOpen(jobOpen_);
    QPainter painter;
    if (!painter.begin(&printer)) {
        seams.showError(dialogParent, kPrinterNotValid);
        return;
    }
    const QFont font = printoutFont();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const DeviceFontMetrics metrics(font, &printer);
    PrinterSink sink(painter, printer, metrics.ascent());
    joblog::PageLayout layout(metrics, printableArea(printer), sink);

    std::optional<Failure> failure;
    bool ended = false;
    {
        const BusyCursor busy;
        if (auto laidOut = layOutLog(path, layout, sink); !laidOut)
            failure = laidOut.failure();
        if (failure) {
            // The log changed or failed between the check and now: abandon the job where the
            // printer allows it.
            printer.abort();
            painter.end();
        } else {
            ended = painter.end();
        }
    }
    if (failure)
        seams.showError(dialogParent, messageOf(*failure));
    else if (!ended || sink.failed())
        seams.showError(dialogParent, kPrinterNotValid);
}

} // namespace tavrino
