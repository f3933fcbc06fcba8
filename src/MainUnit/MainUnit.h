#pragma once

#include "ClockState.h"
#include "joblog/jobprinter.h"
#include "shell/seams.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace Ui {
class TScreenForm;
}

// The main window: the menu bar, the three buttons, the labels and the one-second timer.
// Every click, menu command, tick and close request calls one handler here.
class TScreenForm : public QMainWindow {
    Q_OBJECT

public:
    // `seams` is the world outside the window (clock, locale, chooser, boxes); it must outlive
    // the window. The program passes the real one.
    explicit TScreenForm(tavrino::Seams& seams, QWidget* parent = nullptr);
    ~TScreenForm() override;

    const ClockState& clockState() const { return State; }

    // Picks the job at `path` exactly as a confirmed "Pick a Job" chooser does: a new name
    // gets a new log, an existing log its prior total, a failure its error box. Does nothing
    // while a job is picked.
    void pickJob(const QString& path);

    // The desktop session is ending: the same question as closing the window. False keeps
    // the program running.
    bool sessionMayEnd();

public Q_SLOTS:
    void StartButtonClick();
    void StopButtonClick();
    void PauseButtonClick();
    void SessionTimerTimer();
    void OpenJobClick();
    void About1Click();
    void Instructions1Click();
    void Print1Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FormCloseQuery(bool& CanClose);
    void showFailure(const tavrino::Failure& failure);
    void showSituation();
    void setCaption(QPushButton* button, const QString& caption);
    tavrino::Moment now();
    tavrino::Span sinceBoot();

    std::unique_ptr<Ui::TScreenForm> ui;
    tavrino::Seams& seams;
    ClockState State;
    QTimer* SessionTimer = nullptr;
    tavrino::JobPrinter Printer;
    QString lastChosenFile;
    bool centredOnce = false;
};

extern TScreenForm* ScreenForm;
