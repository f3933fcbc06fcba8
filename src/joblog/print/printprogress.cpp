/*
 * Shows how far a print has come and takes the wish to stop it. The code that prints feeds it
 * through setDone() and setPrinting() and has to poll cancelled(), because reject() only raises a
 * flag that nothing here lowers again. QDialog::reject() is not called, so the box stays up until
 * it is closed from outside.
 */
#include "printprogress.h"
#include "ui_printprogress.h"

#include <QFontMetrics>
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
    // QProgressBar ignores a value outside its range, so 1004 is brought down to 1000 rather than
    // leaving the bar where it stood.
    ui->ProgressBar->setValue(std::clamp(thousandths, 0, kWhole));
}

void TPrintProgressForm::setPrinting(const QString& jobName, int page)
{
    const QString pageText = QStringLiteral(": page %1").arg(page);
    // A long name gives way in its middle, so that its start and its end still show.
    const QFontMetrics metrics(ui->WhatLabel->font());
    // With a label 300 wide and 120 taken by the fixed words, the name gets 180.
    const int room =
        ui->WhatLabel->width() - metrics.horizontalAdvance(QStringLiteral("Printing ") + pageText);
    const QString name = metrics.elidedText(jobName, Qt::ElideMiddle, std::max(room, 0));
    const QString text = QStringLiteral("Printing ") + name + pageText;
    if (ui->WhatLabel->text() != text)
        ui->WhatLabel->setText(text);
    ui->WhatLabel->setToolTip(name == jobName ? QString() : jobName);
}

void TPrintProgressForm::setVisible(bool visible)
{
    // Centred on the first show only, so a later one keeps the place the box was moved to.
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
