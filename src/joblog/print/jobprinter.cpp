#include "jobprinter.h"

#include "cupsclient.h"
#include "joblog/logfile.h"
#include "shell/busycursor.h"
#include "shell/fonts.h"
#include "shell/seams.h"

#include "printprogress.h"
#include "joblog/printlayout/printsteps.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <QVarLengthArray>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tavrino {

namespace {

using joblog::codePointAt;
using joblog::codePointEnd;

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

// The font without the faces Qt falls back to for characters the face lacks.
QFont withoutFallbackFaces(QFont font)
{
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
    return font;
}

// True for a character that may make a run be shown in another order than it is written:
// right-to-left letters and numbers, and the marks that embed or isolate a direction.
bool reordersText(char32_t code)
{
    switch (QChar::direction(code)) {
    case QChar::DirL:
    case QChar::DirEN:
    case QChar::DirES:
    case QChar::DirET:
    case QChar::DirCS:
    case QChar::DirNSM:
    case QChar::DirBN:
    case QChar::DirB:
    case QChar::DirS:
    case QChar::DirWS:
    case QChar::DirON:
        return false;
    default:
        return true;
    }
}

// The longest the event loop waits while a print works: about a frame or two, so that the
// windows repaint and answer the window manager all through.
constexpr auto kStep = std::chrono::milliseconds(20);
// A print that lasts longer than this shows the progress box.
constexpr auto kQuietPrint = std::chrono::seconds(1);

// Keeps the program's windows alive through a print: the event loop runs between its steps,
// no window but the progress box takes input meanwhile (as behind any modal window), and a
// print that goes on for more than a moment shows the progress box, which can cancel it.
// The busy cursor is up until the box shows.
class PrintKeepAlive : public QObject {
public:
    enum class Part { Read, Draw };

    PrintKeepAlive(QWidget* boxParent, QString jobName, std::uint64_t logBytes, const bool& ending)
        : boxParent_(boxParent), jobName_(std::move(jobName)), logBytes_(logBytes), ending_(ending)
    {
        busy_.emplace();
        started_.start();
        qApp->installEventFilter(this);
    }
    ~PrintKeepAlive() override
    {
        qApp->removeEventFilter(this);
        if (box_)
            box_->hide();
    }
    PrintKeepAlive(const PrintKeepAlive&) = delete;
    PrintKeepAlive& operator=(const PrintKeepAlive&) = delete;

    // The steps' deadline.
    static joblog::LogSteps::Clock::time_point nextDeadline()
    {
        return joblog::LogSteps::Clock::now() + kStep;
    }

    // Lets the event loop run once; `done` is how far the print has come in its part, the read
    // through the log or the drawing, counted in the log's bytes, and `page` the page being
    // drawn. False once cancelled.
    bool pause(Part part, std::uint64_t done, int page)
    {
        if (!box_ && std::chrono::milliseconds(started_.elapsed()) >= kQuietPrint) {
            busy_.reset(); // the box waits for the user too
            box_ = std::make_unique<TPrintProgressForm>(boxParent_);
            box_->show();
        }
        if (box_) {
            // The read takes a small part of the time the drawing takes.
            constexpr double kReadShare = 0.05;
            const double ofPart = static_cast<double>(std::min(done, logBytes_)) /
                                  static_cast<double>(std::max<std::uint64_t>(logBytes_, 1));
            const double whole =
                part == Part::Read ? kReadShare * ofPart : kReadShare + (1 - kReadShare) * ofPart;
            box_->setDone(static_cast<int>(whole * TPrintProgressForm::kWhole));
            box_->setPrinting(jobName_, page);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return !cancelled();
    }
    bool cancelled() const { return ending_ || (box_ && box_->cancelled()); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!isInput(event) || inBox(receiver))
            return false;
        // A close asked by the window manager is refused, as behind a modal window.
        event->ignore();
        return true;
    }

private:
    static bool isInput(const QEvent* event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            return true;
        case QEvent::Close:
            return event->spontaneous();
        default:
            return false;
        }
    }
    bool inBox(QObject* receiver) const
    {
        if (!box_)
            return false;
        if (auto* widget = qobject_cast<QWidget*>(receiver))
            return widget->window() == box_.get();
        if (auto* window = qobject_cast<QWindow*>(receiver))
            return window == box_->windowHandle();
        return false;
    }

    QWidget* boxParent_;
    QString jobName_;
    std::uint64_t logBytes_;
    const bool& ending_; // the program ends: as good as cancelled
    QElapsedTimer started_;
    std::optional<BusyCursor> busy_;
    std::unique_ptr<TPrintProgressForm> box_;
};

// The outcome of going through the whole log in steps.
enum class Walked { Through, Stopped, Cancelled };

// Goes through the log at `path` in steps, pausing for the event loop between them.
Result<Walked> walkLog(const std::string& path, PrintKeepAlive& alive, PrintKeepAlive::Part part,
                       const joblog::LogSteps::PieceHandler& onPiece,
                       const std::function<int()>& pageDrawn)
{
    auto steps = joblog::LogSteps::open(path);
    if (!steps)
        return steps.failure();
    for (;;) {
        auto more = steps.value().step(PrintKeepAlive::nextDeadline(), onPiece);
        if (!more)
            return more.failure();
        if (!more.value())
            return Walked::Through;
        if (!alive.pause(part, steps.value().bytesDone(), pageDrawn()))
            return Walked::Cancelled;
    }
}

// Ends the print job so that nothing of it reaches the printer. Qt's CUPS engine cannot abort
// a job: ending the painter hands the document to the print server whatever was drawn. So,
// for that one hand-over, the print server is looked for where none listens, and the document
// is dropped with its temporary file.
void withdrawJob(QPrinter& printer, QPainter& painter)
{
    if (printer.abort()) {
        painter.end();
        return;
    }
    const QTemporaryDir nowhere;
    const QByteArray noServer = QFile::encodeName(nowhere.filePath(QStringLiteral("none")));
    cupsclient::setServer(noServer.constData());
    painter.end();
    cupsclient::setServer(nullptr); // back to the server the environment names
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

PrinterSink::PrinterSink(QPainter& painter, QPrinter& printer, const QFont& font)
    : painter_(painter), printer_(printer), font_(font), faceAlone_(withoutFallbackFaces(font)),
      metrics_(font_, &printer), faceAloneMetrics_(faceAlone_, &printer),
      ascent_(metrics_.ascent()), spaceAdvance_(metrics_.horizontalAdvance(u' '))
{
}

void PrinterSink::newPage()
{
    if (!printer_.newPage())
        failed_ = true;
}

bool PrinterSink::heldByNoFont(char32_t codePoint)
{
    // Asks the face and every fallback face: once for each character.
    const auto ask = [this](char32_t code) {
        return !metrics_.inFontUcs4(code);
    };
    if (codePoint < kKnownDirectly) {
        auto& known = heldByNoFontBelow_[codePoint];
        if (known == Unknown)
            known = ask(codePoint) ? HeldByNoFont : HeldBySome;
        return known == HeldByNoFont;
    }
    if (const auto known = heldByNoFont_.constFind(codePoint); known != heldByNoFont_.cend())
        return *known;
    const bool none = ask(codePoint);
    heldByNoFont_.insert(codePoint, none);
    return none;
}

void PrinterSink::drawWithoutOuterSpaces(QPointF baseline, QStringView text)
{
    // A space draws nothing, yet the printer's document spells out each one with its place,
    // and the log's columns are padded with many. The spaces at either end of a run are left
    // out, and the rest is drawn where it would be after them. (Leaving out the gaps inside a
    // run costs more than it saves: each part is one more text object in the document.)
    qsizetype leading = 0;
    while (leading < text.size() && text[leading] == u' ')
        ++leading;
    qsizetype end = text.size();
    while (end > leading && text[end - 1] == u' ')
        --end;
    if (leading == end)
        return;
    baseline.rx() += leading * spaceAdvance_;
    painter_.drawText(baseline, text.sliced(leading, end - leading).toString());
}

void PrinterSink::drawRun(const joblog::TextRun& run)
{
    // The layout places the text's top-left corner; QPainter draws from the baseline.
    const QPointF baseline = run.topLeft + QPointF(0, ascent_);
    const QStringView text = run.text;
    // The run in stretches of characters some font holds and of characters none holds. One
    // that no font holds counts as such only standing alone: with marks after it, it is drawn
    // with the others.
    struct Stretch {
        qsizetype start;
        bool heldByNoFont;
    };
    QVarLengthArray<Stretch, 4> stretches;
    bool rightToLeft = false;
    for (qsizetype at = 0; at < text.size();) {
        const qsizetype next = codePointEnd(text, at);
        const char32_t code = codePointAt(text, at);
        rightToLeft = rightToLeft || reordersText(code);
        const bool markFollows = next < text.size() && QChar::isMark(codePointAt(text, next));
        const bool missing = !markFollows && heldByNoFont(code);
        if (stretches.isEmpty() || stretches.back().heldByNoFont != missing)
            stretches.append({at, missing});
        at = next;
    }
    if (rightToLeft) {
        // Stretches drawn one by one would not be put in the order the whole run is shown in.
        painter_.drawText(baseline, run.text);
        return;
    }
    if (stretches.isEmpty() || (stretches.size() == 1 && !stretches.front().heldByNoFont)) {
        drawWithoutOuterSpaces(baseline, text);
        return;
    }
    QPointF at = baseline;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const qsizetype end = i + 1 < stretches.size() ? stretches[i + 1].start : text.size();
        const QString part = text.sliced(stretches[i].start, end - stretches[i].start).toString();
        const bool missing = stretches[i].heldByNoFont;
        painter_.setFont(missing ? faceAlone_ : font_);
        painter_.drawText(at, part);
        if (i + 1 < stretches.size())
            at.rx() += (missing ? faceAloneMetrics_ : metrics_).horizontalAdvance(part);
    }
    painter_.setFont(font_);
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
    // The size of the log, to tell the progress of the reading by.
    struct stat info {};
    const auto logBytes = static_cast<std::uint64_t>(
        ::stat(path.c_str(), &info) == 0 && info.st_size > 0 ? info.st_size : 0);
    std::optional<Failure> failure;
    bool printerFailed = false;
    std::optional<QString> refused; // the print server's reason for not taking the job
    {
        // The job by its file's name, as the system's bytes name it.
        const QString jobName =
            QFile::decodeName(QByteArray::fromStdString(path.substr(path.rfind('/') + 1)));
        PrintKeepAlive alive(dialogParent, jobName, logBytes, ending_);
        // The log is read through to its end first, so that a log that cannot be opened or read
        // is found out before a print job begins.
        auto readable = walkLog(
            path, alive, PrintKeepAlive::Part::Read, [](std::string_view, bool) { return true; },
            [] { return 1; }); // the drawing begins on the first page
        if (!readable)
            failure = readable.failure();
        else if (readable.value() == Walked::Cancelled)
            return;

        const JobOpenFlag jobOpen(jobOpen_);
        QPainter painter;
        if (!failure) {
            QPrinter& printer = *current_;
            printer.setDocName(QString());
            useWholePrintableArea(printer);
            printerFailed = !painter.begin(&printer);
        }
        if (!failure && !printerFailed) {
            QPrinter& printer = *current_;
            const QFont font = printoutFont();
            painter.setFont(font);
            painter.setPen(Qt::black);
            const DeviceFontMetrics metrics(font, &printer);
            PrinterSink sink(painter, printer, font);
            joblog::PageLayout layout(metrics, printableArea(printer), sink);
            joblog::LogLinePieces lines(layout);
            auto drawn = walkLog(
                path, alive, PrintKeepAlive::Part::Draw,
                [&](std::string_view piece, bool lineEnds) {
                    lines.add(piece, lineEnds);
                    return !sink.failed();
                },
                [&layout] { return layout.pageCount(); });
            if (!drawn || drawn.value() == Walked::Cancelled) {
                // Cancelled, or the log changed or failed between the check and now: nothing
                // of the job is printed.
                withdrawJob(printer, painter);
                if (!drawn)
                    failure = drawn.failure();
                else
                    return;
            } else {
                // Qt hands the job over as the painter ends and keeps quiet about the answer:
                // the print server's own last word tells whether it took the job.
                cupsclient::forgetLastOutcome();
                printerFailed = !painter.end() || sink.failed();
                if (!printerFailed)
                    refused = cupsclient::refusal(printer.printerName());
            }
        }
    }
    if (failure)
        seams.showError(dialogParent, messageOf(*failure));
    else if (printerFailed)
        seams.showError(dialogParent, kPrinterNotValid);
    else if (refused)
        seams.showError(dialogParent, *refused);
}

} // namespace tavrino
