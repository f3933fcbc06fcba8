/*
 * Puts the window's session on the session bus: property reads are answered straight from the
 * form's clock state, and method calls go through run to runCommand, the same path the tray menu
 * takes. A change reaches listeners through tellIfChanged, which compares a fresh Situation with
 * the one last kept in `told` and sends a signal only when they differ. It is reached from the
 * event loop after the form reports a change, and directly from run before a reply goes out.
 * Signals are sent only after registerOnSessionBus has succeeded.
 */
#include "busservice.h"

#include "MainUnit/MainUnit.h"
#include "remote/busnames.h"
#include "sessioncommands.h"
#include "shell/seams.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QVariantMap>
#include <algorithm>
#include <unistd.h>

namespace tavrino::remote {

namespace {

// The length is passed along, so the view need not end in a null character.
QString text(std::string_view words)
{
    return QString::fromLatin1(words.data(), static_cast<qsizetype>(words.size()));
}

// Fractions of a millisecond are cut off, and a negative span becomes 0, so that no reader is
// given a time below zero.
qlonglong milliseconds(Span span)
{
    return std::max<qlonglong>(0,
                               std::chrono::duration_cast<std::chrono::milliseconds>(span).count());
}

} // namespace

BusService::BusService(TScreenForm& form, Seams& seams) : form(form), seams(seams)
{
    // The starting point for later comparisons: what already holds now is not told as a change.
    told = situation();
    // Checked from the event loop, once the handler that changed the window has returned, so
    // that a handler's steps in between are never told.
    connect(&form, &TScreenForm::situationChanged, this, [this] {
        // One handler may report several changes; while a check is queued the further ones add
        // nothing, as the check reads the state as it is when it runs.
        if (checkQueued)
            return;
        checkQueued = true;
        QMetaObject::invokeMethod(this, &BusService::tellIfChanged, Qt::QueuedConnection);
    });
}

BusService::~BusService()
{
    // Only a completed registration is undone here; a failed one has already cleaned up after
    // itself.
    if (registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(text(kObjectPath));
        bus.unregisterService(busName);
    }
}

bool BusService::registerOnSessionBus(QString& whyNot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        whyNot = bus.lastError().message();
        return false;
    }
    // The object is offered before the name is taken, so that a client that sees the name appear
    // finds the object behind it.
    if (!bus.registerObject(text(kObjectPath), this,
                            QDBusConnection::ExportAllSlots |
                                QDBusConnection::ExportAllProperties)) {
        whyNot = QStringLiteral("the object could not be offered");
        return false;
    }
    // The process id keeps the names of several running copies apart: process 4321 gets the prefix
    // followed by 4321.
    busName = text(kInstancePrefix) + QString::number(::getpid());
    if (!bus.registerService(busName)) {
        whyNot = bus.lastError().message();
        // Without the name the object is withdrawn too, so that a failure leaves nothing half
        // offered.
        bus.unregisterObject(text(kObjectPath));
        return false;
    }
    registered = true;
    return true;
}

// Holds the values that a change is judged by. The growing worked and paused times are left out,
// since with them each check during a session would find a difference; the session's start stands
// in for them and tells a new session from the last one even when the state word is the same.
BusService::Situation BusService::situation() const
{
    const ClockState& clock = form.clockState();
    Situation now;
    now.state = state();
    now.jobFile = jobFile();
    now.priorTotalMinutes = priorTotalMinutes();
    // With no session both times stay 0, so values left in the clock cannot count as a change.
    if (clock.SessionRunning) {
        now.pausedTotal = milliseconds(clock.PausedTotal);
        now.sessionStart = milliseconds(clock.SessionStartBoot);
    }
    return now;
}

QString BusService::job() const
{
    return form.clockState().JobOpen ? form.clockState().JobPath : QString();
}

QByteArray BusService::jobFile() const
{
    return form.clockState().JobOpen ? QByteArray::fromStdString(form.clockState().JobFile)
                                     : QByteArray();
}

QString BusService::state() const
{
    return text(stateWord(form));
}

// The same measure as the window's: running time less pauses, on the boot clock; a pause
// under way holds the time worked where it began.
qlonglong BusService::workedMilliseconds() const
{
    const ClockState& clock = form.clockState();
    if (!clock.SessionRunning)
        return 0;
    // Started at 10000 ms with 2000 ms of finished pauses, a session running at 15000 ms has
    // worked 3000 ms; if a pause began at 14000 ms, it stays at 2000 ms.
    const Span at = clock.SessionPaused ? clock.PauseStartBoot : seams.sinceBoot();
    return milliseconds(at - clock.SessionStartBoot - clock.PausedTotal);
}

qlonglong BusService::pausedMilliseconds() const
{
    const ClockState& clock = form.clockState();
    if (!clock.SessionRunning)
        return 0;
    Span paused = clock.PausedTotal;
    // PausedTotal covers the finished pauses only, so the one under way is added up to now.
    if (clock.SessionPaused)
        paused += seams.sinceBoot() - clock.PauseStartBoot;
    return milliseconds(paused);
}

qlonglong BusService::priorTotalMinutes() const
{
    const ClockState& clock = form.clockState();
    // A job with 2 hours and 5 minutes gives 125; no open job gives 0.
    return clock.JobOpen ? clock.JobHours * 60 + clock.JobMinutes : 0;
}

void BusService::Start()
{
    run(static_cast<int>(SessionCommand::Start));
}

void BusService::Pause()
{
    run(static_cast<int>(SessionCommand::Pause));
}

void BusService::Restart()
{
    run(static_cast<int>(SessionCommand::Restart));
}

void BusService::Stop()
{
    run(static_cast<int>(SessionCommand::Stop));
}

void BusService::run(int command)
{
    const CommandOutcome outcome = runCommand(form, static_cast<SessionCommand>(command));
    // The change is told before the reply, so that a caller that waits for the reply and
    // then reads the properties sees what the method did.
    tellIfChanged();
    if (outcome.done())
        return;
    // Whatever is neither NotNow nor Busy means that the button was pressed but the session stayed
    // as it was.
    const std::string_view error = outcome.refusal == Refusal::NotNow ? kErrorNotNow
                                   : outcome.refusal == Refusal::Busy ? kErrorBusy
                                                                      : kErrorFailed;
    // Only a call that came over the bus has a message to answer with an error.
    if (calledFromDBus())
        sendErrorReply(text(error), outcome.sentence);
}

void BusService::tellIfChanged()
{
    // Cleared first, so that a change from here on queues a new check. When run gets here ahead of
    // a queued check, that check later finds nothing new and returns.
    checkQueued = false;
    const Situation now = situation();
    if (now == told)
        return;
    // Kept even while unregistered, so that a later registration does not bring out old changes.
    told = now;
    if (!registered)
        return;
    // The keys must match the property names in the header. The times are read at this moment, so
    // a listener can count on from them.
    const QVariantMap changed{
        {QStringLiteral("Job"), job()},
        {QStringLiteral("JobFile"), jobFile()},
        {QStringLiteral("State"), state()},
        {QStringLiteral("WorkedMilliseconds"), workedMilliseconds()},
        {QStringLiteral("PausedMilliseconds"), pausedMilliseconds()},
        {QStringLiteral("PriorTotalMinutes"), priorTotalMinutes()},
    };
    QDBusMessage signal = QDBusMessage::createSignal(
        text(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last argument lists properties changed without a value; it is empty because the values
    // are sent along.
    signal << text(kInterface) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

} // namespace tavrino::remote
