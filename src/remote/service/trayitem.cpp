/*
 * Keeps a tray icon with a menu and a tooltip in step with the window's session. Menu entries send
 * their command through runCommand, and update sets the entries and the tooltip afresh from the
 * form's clock state. It runs when the form reports a change, when the menu is about to open, and
 * from tick when the worked minutes have moved on. `shownMinutes` links the two: update stores
 * what the tooltip was built from and tick compares against it.
 */
#include "trayitem.h"

#include "MainUnit/MainUnit.h"
#include "MainUnit/formtext.h"
#include "sessioncommands.h"
#include "shell/seams.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

namespace tavrino::remote {

namespace {

using namespace tavrino::form;

// Whole minutes, cut off rather than rounded: 119 seconds of work give 1. During a pause the count
// stands still at the moment the pause began.
qint64 workedMinutes(const ClockState& clock, Span bootNow)
{
    if (!clock.SessionRunning)
        return 0;
    const Span at = clock.SessionPaused ? clock.PauseStartBoot : bootNow;
    return std::max<qint64>(0, std::chrono::duration_cast<std::chrono::minutes>(
                                   at - clock.SessionStartBoot - clock.PausedTotal)
                                   .count());
}

} // namespace

TrayItem::TrayItem(TScreenForm& form, Seams& seams)
    : form(form), seams(seams), Menu(std::make_unique<QMenu>())
{
    StartAction = Menu->addAction(kStartSession);
    PauseAction = Menu->addAction(kPause);
    StopAction = Menu->addAction(kStopSession);
    Menu->addSeparator();
    QAction* showAction = Menu->addAction(QStringLiteral("Show Window"));
    // Inside the lambdas `this->form` is the member; plain `form` would name the constructor's
    // parameter, which they do not capture.
    const auto press = [this](SessionCommand command) {
        runCommand(this->form, command);
    };
    connect(StartAction, &QAction::triggered, this, [press] { press(SessionCommand::Start); });
    // The command is chosen when the entry is clicked, since this one entry serves for both
    // pausing and restarting.
    connect(PauseAction, &QAction::triggered, this, [this, press] {
        press(this->form.clockState().SessionPaused ? SessionCommand::Restart
                                                    : SessionCommand::Pause);
    });
    connect(StopAction, &QAction::triggered, this, [press] { press(SessionCommand::Stop); });
    connect(showAction, &QAction::triggered, this, [this] {
        this->form.showNormal();
        this->form.raise();
        this->form.activateWindow();
    });
    // What refusalOf answers also depends on an open modal box, not just on the clock, so the
    // entries are worked out again right before they are seen.
    connect(Menu.get(), &QMenu::aboutToShow, this, &TrayItem::update);
    // Queued, so that the update runs from the event loop and not in the middle of the handler
    // that reported the change.
    connect(&form, &TScreenForm::situationChanged, this, &TrayItem::update, Qt::QueuedConnection);
    // The tooltip's minutes follow the window's own tick: no timer of the tray's.
    if (auto* timer = form.findChild<QTimer*>(QStringLiteral("SessionTimer")))
        connect(timer, &QTimer::timeout, this, &TrayItem::tick);

    Icon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    // The icon does not take ownership of the menu; the Menu member keeps it.
    Icon->setContextMenu(Menu.get());
    connect(Icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // Trigger is a plain click; other kinds of activation do not bring up the window.
        if (why == QSystemTrayIcon::Trigger) {
            this->form.showNormal();
            this->form.raise();
            this->form.activateWindow();
        }
    });
    // Needs Icon to exist, as it reads and sets the tooltip, and comes before show so that the
    // icon appears with its text in place.
    update();
    Icon->show();
}

TrayItem::~TrayItem() = default;

void TrayItem::tick()
{
    // The tooltip counts in minutes, so the ticks in between change nothing and are passed over.
    if (workedMinutes(form.clockState(), seams.sinceBoot()) != shownMinutes)
        update();
}

void TrayItem::update()
{
    const ClockState& clock = form.clockState();
    const auto enabled = [this](SessionCommand command) {
        return !refusalOf(form, command).has_value();
    };
    StartAction->setEnabled(enabled(SessionCommand::Start));
    // While paused the entry reads as restart, and it is enabled by the refusal rules for Restart,
    // matching what a click will send.
    PauseAction->setText(clock.SessionPaused ? kRestart : kPause);
    PauseAction->setEnabled(
        enabled(clock.SessionPaused ? SessionCommand::Restart : SessionCommand::Pause));
    StopAction->setEnabled(enabled(SessionCommand::Stop));

    // Stored before the tooltip is built, which uses it: 125 minutes are shown as 2 hrs 05 mins.
    shownMinutes = workedMinutes(clock, seams.sinceBoot());
    QString tip = QStringLiteral("Tavrino: no job picked");
    if (clock.JobOpen) {
        tip = clock.JobPath;
        if (clock.SessionRunning)
            tip +=
                QStringLiteral("\n%1 session: %2 hrs %3 mins")
                    .arg(clock.SessionPaused ? QStringLiteral("Paused") : QStringLiteral("Running"))
                    .arg(shownMinutes / 60)
                    .arg(shownMinutes % 60, 2, 10, QLatin1Char('0'));
        else
            tip += QStringLiteral("\nPrior job total: %1 hrs %2 mins")
                       .arg(clock.JobHours)
                       .arg(clock.JobMinutes);
    }
    // An unchanged text is not set again, so repeated updates leave a tooltip on screen alone.
    if (Icon->toolTip() != tip)
        Icon->setToolTip(tip);
}

} // namespace tavrino::remote
