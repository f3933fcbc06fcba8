#include "shell/seams.h"

#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>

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

    // Centred across the screen, with its top at one third of the height it leaves free.
    dialog.adjustSize();
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        const QSize size = dialog.frameGeometry().size();
        dialog.move(free.left() + (free.width() - size.width()) / 2,
                    free.top() + (free.height() - size.height()) / 3);
    }
    return dialog.exec() == QDialog::Accepted;
}

} // namespace tavrino
