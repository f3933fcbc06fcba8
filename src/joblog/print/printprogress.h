#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TPrintProgressForm;
}

// The box over the main window while a long print is drawn: what it prints ("Printing JOB:
// page N"), a bar over the part of the log done and one button, "Cancel". Cancel, Escape and
// the close box all cancel the print.
class TPrintProgressForm : public QDialog {
    Q_OBJECT

public:
    // The bar's range: the part done in thousandths.
    static constexpr int kWhole = 1000;

    explicit TPrintProgressForm(QWidget* parent = nullptr);
    ~TPrintProgressForm() override;

    void setDone(int thousandths);
    // The job's name as the box shows it, and the page being drawn.
    void setPrinting(const QString& jobName, int page);
    bool cancelled() const { return cancelled_; }
    void setVisible(bool visible) override;

public Q_SLOTS:
    void reject() override;

private:
    std::unique_ptr<Ui::TPrintProgressForm> ui;
    bool cancelled_ = false;
    bool placed_ = false;
};
