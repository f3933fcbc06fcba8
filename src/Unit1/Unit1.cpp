#include "Unit1.h"
#include "ui_Unit1.h"

#include "shell/fonts.h"
#include "shell/placement.h"
#include "shell/windowhints.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

TAboutBox* AboutBox = nullptr;

// The icon lives in a static library's resources, which the linker drops unless something
// refers to them.
static void loadResources()
{
    static const bool loaded = [] {
        Q_INIT_RESOURCE(tavrino);
        return true;
    }();
    Q_UNUSED(loaded);
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TAboutBox>())
{
    loadResources();
    ui->setupUi(this);
    setFont(tavrino::uiFont(11));
    setFixedSize(310, 203);

    // Each label is one line high and exactly as wide as its text.
    const QFontMetrics metrics(font());
    for (QLabel* label : {ui->ProductName, ui->Version, ui->CreditLine1, ui->CreditLine2})
        label->resize(metrics.horizontalAdvance(label->text()), 13);

    ui->OKButton->setFocus();
    connect(ui->OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// The main window owns it and may go first; the next use then makes a new one.
TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::setVisible(bool visible)
{
    // Centred on the screen the first time only; after that it opens where it was left.
    if (visible)
        tavrino::askForCloseBoxOnly(*this);
    if (visible && !placed) {
        placed = true;
        tavrino::centreOnScreen(*this);
    }
    QDialog::setVisible(visible);
}

void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button: Escape leaves the box open.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
