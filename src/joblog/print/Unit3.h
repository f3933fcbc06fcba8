#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TPrintDirectionsForm;
}

namespace tavrino {

// What the two printing notices share: labels on a fixed-size dialog with a close box only,
// modal, answering no key. Closing hides the window; it is centred on the screen the first time
// it is shown and afterwards reappears where it was left.
class NoticeWindow : public QDialog {
    Q_OBJECT

public:
    void setVisible(bool visible) override;

protected:
    explicit NoticeWindow(QWidget* parent);
    // After the layout is built: the window font, the client size, and each label one line high
    // and as wide as its text.
    void finishLayout(QSize clientSize);
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool placed = false;
};

} // namespace tavrino

// "Open Job First!": shown when "Print Job Log" is chosen with no job picked.
class TPrintDirectionsForm : public tavrino::NoticeWindow {
    Q_OBJECT

public:
    explicit TPrintDirectionsForm(QWidget* parent = nullptr);
    ~TPrintDirectionsForm() override;

private:
    std::unique_ptr<Ui::TPrintDirectionsForm> ui;
};

// Created hidden at start-up, right after the main window.
extern TPrintDirectionsForm* PrintDirectionsForm;
