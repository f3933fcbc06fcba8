#include "shell/placement.h"
#include "shell/seams.h"

#include <QPrintDialog>
#include <QPrintEngine>
#include <QPrinter>
#include <QWidget>

namespace tavrino {

namespace {

// Qt's CUPS print engine keeps the options it hands the print server under this property.
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// The parts of Qt's own dialog that choose pages: the range ("Print all", "Pages from",
// "Pages", "Current Page", "Selection") and the page set (all, odd or even). Qt's Unix dialog
// offers the range to the print server even with the range options off.
constexpr const char* kPageChoices[] = {"gbPrintRange", "pageSetLabel", "pageSetCombo"};

void hidePageChoices(QPrintDialog& dialog)
{
    for (const char* name : kPageChoices) {
        if (auto* part = dialog.findChild<QWidget*>(QLatin1String(name))) {
            part->setEnabled(false);
            part->hide();
        }
    }
}

// Whatever the dialog left, the printer is asked for every page of the document, each once.
void askForEveryPage(QPrinter& printer)
{
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges(QPageRanges());
    const QVariant options = printer.printEngine()->property(kCupsOptions);
    if (!options.isValid())
        return;
    // Name, value, name, value...
    const QStringList pairs = options.toStringList();
    QStringList kept;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2) {
        if (pairs[i] == QLatin1String("page-ranges") || pairs[i] == QLatin1String("page-set"))
            continue;
        kept << pairs[i] << pairs[i + 1];
    }
    if (kept != pairs)
        printer.printEngine()->setProperty(kCupsOptions, kept);
}

} // namespace

bool QtSeams::runPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    // The whole log is always printed, and always to a printer.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    dialog.setPrintRange(QAbstractPrintDialog::AllPages);
    dialog.setWindowModality(Qt::ApplicationModal);
    hidePageChoices(dialog);

    dialog.adjustSize();
    placeInUpperThird(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    askForEveryPage(printer);
    return true;
}

} // namespace tavrino
