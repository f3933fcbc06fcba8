#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TAboutBox;
}

// The About box: the product's name, version and credit lines beside its icon, and OK.
// Created on first use and then kept: closing hides it, and it opens again where it was left.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    void setVisible(bool visible) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
    bool placed = false;
};

// Empty until the About box is first asked for; then the same box until the program ends.
extern TAboutBox* AboutBox;
