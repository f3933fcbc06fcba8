#include "Unit3.h"
#include "ui_Unit3.h"

#include "shell/fonts.h"
#include "shell/placement.h"
#include "shell/windowhints.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

TPrintDirectionsForm* PrintDirectionsForm = nullptr;

namespace tavrino {

namespace {
constexpr int kWindowFontPixels = 11;
constexpr int kLabelHeight = 13;
} // namespace

NoticeWindow::NoticeWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowModality(Qt::ApplicationModal);
}

void NoticeWindow::finishLayout(QSize clientSize)
{
    setFont(uiFont(kWindowFontPixels));
    setFixedSize(clientSize);
    const QFontMetrics metrics(font());
    for (QLabel* label : findChildren<QLabel*>())
        label->resize(metrics.horizontalAdvance(label->text()), kLabelHeight);
}

void NoticeWindow::setVisible(bool visible)
{
    // Moving the window marks it as placed, so Qt leaves it where the user puts it from then on.
    if (visible)
        askForCloseBoxOnly(*this);
    if (visible && !placed) {
        placed = true;
        centreOnScreen(*this);
    }
    QDialog::setVisible(visible);
}

void NoticeWindow::keyPressEvent(QKeyEvent* event)
{
    // No key does anything here, Escape included; only the close box and the window menu's
    // Close (Alt+F4) close a notice.
    event->accept();
}

} // namespace tavrino

TPrintDirectionsForm::TPrintDirectionsForm(QWidget* parent)
    : NoticeWindow(parent), ui(std::make_unique<Ui::TPrintDirectionsForm>())
{
    ui->setupUi(this);
    finishLayout(QSize(195, 41));
}

// The main window owns it and may go first; the next use then makes a new one.
TPrintDirectionsForm::~TPrintDirectionsForm()
{
    if (PrintDirectionsForm == this)
        PrintDirectionsForm = nullptr;
}
