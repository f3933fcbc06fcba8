#include "Unit4.h"
#include "ui_Unit4.h"

TAlreadyStartedForm* AlreadyStartedForm = nullptr;

TAlreadyStartedForm::TAlreadyStartedForm(QWidget* parent)
    : NoticeWindow(parent), ui(std::make_unique<Ui::TAlreadyStartedForm>())
{
    ui->setupUi(this);
    finishLayout(QSize(229, 59));
}

// The main window owns it and may go first; the next use then makes a new one.
TAlreadyStartedForm::~TAlreadyStartedForm()
{
    if (AlreadyStartedForm == this)
        AlreadyStartedForm = nullptr;
}
