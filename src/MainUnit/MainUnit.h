#pragma once

#include "ClockState.h"
#include "clock/away/away.h"
#include "clock/away/idleasking.h"
#include "clock/wallclock.h"
#include "joblog/print/jobprinter.h"
#include "recovery/store.h"
#include "shell/seams.h"

#include <QMainWindow>
#include <map>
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
    // The same for a path given as the system's bytes (the command line, a session record):
    // they reach the system calls as they are, and only the window shows them as text.
    void pickJobFile(const std::string& file);

    // The desktop session is ending: the same question as closing the window. False keeps
    // the program running.
    bool sessionMayEnd();

    // Once the window is shown at start-up: brings back, paused, the session that a copy of the
    // program was running when it ended without the user's choice (a crash, a kill, a power cut).
    void restoreSession();

    // Idle stretches of `after` or more while a session runs are asked about; none without it.
    void setAwayAfter(std::optional<tavrino::Span> after);
    std::optional<tavrino::Span> awayAfter() const { return Away.idleThreshold(); }
    // The times away from the computer that wait for the user's answer (Away.cpp).
    const std::vector<tavrino::AwaySpan>& awayWaiting() const { return Away.waiting(); }
    // Ends the program at once without a question, as SIGTERM or SIGHUP asks: a running session
    // keeps its record, brought up to this moment, for the next start, as after a crash.
    void endKeepingSession();
    bool isEnding() const { return ending; }

public Q_SLOTS:
    void StartButtonClick();
    void StopButtonClick();
    void PauseButtonClick();
    void SessionTimerTimer();
    void OpenJobClick();
    void About1Click();
    void Instructions1Click();
    void Print1Click();

Q_SIGNALS:
    // The job, its state or its session's times may have changed (a button's caption changed,
    // or a time away was counted as paused); told to those outside the window.
    void situationChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pickJob(const std::string& file, const QString& shown);
    void FormCloseQuery(bool& CanClose);
    void showFailure(const tavrino::Failure& failure);
    void showSituation();
    void setCaption(QPushButton* button, const QString& caption);
    tavrino::Moment now();
    tavrino::Span sinceBoot();

    // The record of the running session, for a restart after a crash (SessionRecovery.cpp).
    // Written at Start, Pause and Restart and once a minute while running; removed when the
    // session ends by the user's choice. A failure never disturbs the session.
    void keepSession(const tavrino::recovery::StopUnderWay* stop = nullptr);
    bool keepStopUnderWay(const tavrino::joblog::SessionParts& session);
    void keepSessionEachMinute();
    tavrino::recovery::Record sessionRecord();
    void forgetSession();
    void keepDiscardedSession();
    void showKeepFailure(const tavrino::Failure& failure, bool removing = false);
    void resumePaused(const tavrino::recovery::Record& record);

    // After a pick: the conflict copies that a syncing tool left beside the log and the sessions
    // only they hold, said once in a box with the command that takes them in (ConflictCopies.cpp).
    void tellOfConflictCopies();

    // Times away from the computer (Away.cpp): read before a handler changes the session, and
    // asked about once the handler that found them has returned.
    void noticeAway();
    void askAboutAway();
    QString awayText();

    std::unique_ptr<Ui::TScreenForm> ui;
    tavrino::Seams& seams;
    ClockState State;
    QTimer* SessionTimer = nullptr;
    tavrino::JobPrinter Printer;
    QString lastChosenFile;
    bool centredOnce = false;

    std::unique_ptr<tavrino::recovery::Store> Keeper;
    tavrino::Span keptAtBoot{0};
    bool keepFailureShown = false;
    bool folderFailureShown = false;
    // Ended by a signal: windows still to come return unanswered, and no answer is acted on.
    bool ending = false;
    // The stop under way, or one that failed and left its block in the log, as the record says.
    std::optional<tavrino::recovery::StopUnderWay> KeptStop;

    // The copies already told of, with the number of sessions only they held then.
    std::map<std::string, std::size_t> toldCopies;

    tavrino::AwayWatch Away;
    tavrino::IdleAsking IdleAsk; // when the idle time is worth asking for
    // How far the wall clock has been set back since the session started, for its record.
    tavrino::WallClockWatch WallClock;
    bool awayAskQueued = false;
    tavrino::AwayQuestion* openAwayQuestion = nullptr; // while its box is open
};

extern TScreenForm* ScreenForm;
