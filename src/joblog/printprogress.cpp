#include "printprogress.h"
#include "ui_printprogress.h"

#include <algorithm>

#include "shell/fonts.h"
#include "shell/placement.h"
#include "shell/windowhints.h"

namespace {
constexpr int kWindowFontPixels = 11;
} // namespace

TPrintProgressForm::TPrintProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TPrintProgressForm>())
{
    ui->setupUi(this);
    setFont(tavrino::uiFont(kWindowFontPixels));
    setFixedSize(size());
    setWindowModality(Qt::ApplicationModal);
    connect(ui->CancelButton, &QPushButton::clicked, this, &TPrintProgressForm::reject);
}

TPrintProgressForm::~TPrintProgressForm() = default;

void TPrintProgressForm::setDone(int thousandths)
{
    ui->ProgressBar->setValue(std::clamp(thousandths, 0, kWhole));
}

void TPrintProgressForm::setVisible(bool visible)
{
    if (visible && !placed_) {
        placed_ = true;
        tavrino::centreOnScreen(*this);
    }
    if (visible)
        tavrino::askForCloseBoxOnly(*this);
    QDialog::setVisible(visible);
}

void TPrintProgressForm::reject()
{
    // The print stops at its next step and closes the box itself.
    cancelled_ = true;
}
