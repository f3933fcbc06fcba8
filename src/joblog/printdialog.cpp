/*
 * Runs the print dialog and blocks until it closes, returning true only when it was accepted; the
 * choices made go into the caller's printer.
 */
#include "shell/placement.h"
#include "shell/seams.h"

#include <QPrintDialog>
#include <QPrinter>

namespace tavrino {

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

    // Sized before it is placed, so that the position is worked out from the final size.
    dialog.adjustSize();
    placeInUpperThird(dialog);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace tavrino
