#pragma once

#include "Unit3.h"

#include <memory>

namespace Ui {
class TAlreadyStartedForm;
}

// "Can't Print During Session!": shown when "Print Job Log" is chosen while a session runs,
// paused or not.
class TAlreadyStartedForm : public tavrino::NoticeWindow {
    Q_OBJECT

public:
    explicit TAlreadyStartedForm(QWidget* parent = nullptr);
    ~TAlreadyStartedForm() override;

private:
    std::unique_ptr<Ui::TAlreadyStartedForm> ui;
};

// Created hidden at start-up, right after PrintDirectionsForm.
extern TAlreadyStartedForm* AlreadyStartedForm;
