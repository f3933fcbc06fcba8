#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TInstructionForm;
}

// The Instructions window: one page on setting the program up, timing a job and printing its
// log, and OK. Created on first use and then kept: closing hides it, and it opens again where
// it was left.
class TInstructionForm : public QDialog {
    Q_OBJECT

public:
    explicit TInstructionForm(QWidget* parent = nullptr);
    ~TInstructionForm() override;

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TInstructionForm> ui;
};

// Empty until the Instructions window is first asked for; then the same window until the
// program ends.
extern TInstructionForm* InstructionForm;
