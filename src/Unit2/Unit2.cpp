#include "Unit2.h"
#include "ui_Unit2.h"

#include "shell/fonts.h"
#include "shell/windowhints.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>

TInstructionForm* InstructionForm = nullptr;

TInstructionForm::TInstructionForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TInstructionForm>())
{
    ui->setupUi(this);
    setFont(tavrino::uiFont(11));
    setFixedSize(374, 328);

    // Each label is one line high and exactly as wide as its text, trailing space included.
    const QFontMetrics metrics(font());
    for (QLabel* label : ui->Panel1->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        label->resize(metrics.horizontalAdvance(label->text()), 13);

    // The outer corner's place the first time; moved, it stays where it was left, as a moved
    // window is not placed again.
    move(351, 102);

    // Not a default button, but the only control that takes the focus, so Enter presses it.
    ui->Button1->setDefault(false);
    ui->Button1->setFocus();
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::accept);
}

// The main window owns it and may go first; the next use then makes a new one.
TInstructionForm::~TInstructionForm()
{
    if (InstructionForm == this)
        InstructionForm = nullptr;
}

void TInstructionForm::setVisible(bool visible)
{
    if (visible)
        tavrino::askForCloseBoxOnly(*this);
    QDialog::setVisible(visible);
}

void TInstructionForm::keyPressEvent(QKeyEvent* event)
{
    // There is no cancel button: Escape leaves the window open.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
