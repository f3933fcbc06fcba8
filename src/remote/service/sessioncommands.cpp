/*
 * Decides whether a session command can act now, and carries it out by calling the form's own
 * button handlers. runCommand asks refusalOf first and, after the click, reads the clock state
 * again to learn whether the handler did its work. The outcome thus has three shapes: refused
 * before the click, pressed without effect (no refusal but a sentence), and done (neither).
 */
#include "sessioncommands.h"

#include "MainUnit/MainUnit.h"
#include "remote/busnames.h"

#include <QApplication>

namespace tavrino::remote {

namespace {

CommandOutcome notNow(const QString& sentence)
{
    return {Refusal::NotNow, sentence};
}

} // namespace

// A session outranks the open job: picked is the word only while no session runs.
std::string_view stateWord(const TScreenForm& form)
{
    const ClockState& state = form.clockState();
    if (state.SessionRunning)
        return state.SessionPaused ? kStatePaused : kStateRunning;
    return state.JobOpen ? kStatePicked : kStateNone;
}

// The busy check comes first, so an open box hides the reasons that the clock state would give.
std::optional<CommandOutcome> refusalOf(const TScreenForm& form, SessionCommand command)
{
    // While one of the program's boxes waits for an answer the window's buttons cannot be
    // pressed either, and a handler must not run under a question it did not ask.
    if (QApplication::activeModalWidget() != nullptr || form.isEnding())
        return CommandOutcome{Refusal::Busy,
                              QStringLiteral("Tavrino is waiting for an answer in one of its "
                                             "windows.")};
    const ClockState& state = form.clockState();
    const QString noJob = QStringLiteral("No job is picked: pick a job first.");
    const QString noSession = QStringLiteral("No session is running.");
    switch (command) {
    case SessionCommand::Start:
        if (!state.JobOpen)
            return notNow(noJob);
        if (state.SessionRunning)
            return notNow(QStringLiteral("A session is already running."));
        return std::nullopt;
    case SessionCommand::Pause:
        // Without a session the sentence depends on the job: with none open the user is told to
        // pick one first, as starting would be refused as well.
        if (!state.SessionRunning)
            return notNow(state.JobOpen ? noSession : noJob);
        if (state.SessionPaused)
            return notNow(QStringLiteral("The session is already paused."));
        return std::nullopt;
    case SessionCommand::Restart:
        if (!state.SessionRunning)
            return notNow(state.JobOpen ? noSession : noJob);
        if (!state.SessionPaused)
            return notNow(QStringLiteral("The session is not paused."));
        return std::nullopt;
    case SessionCommand::Stop:
        if (!state.SessionRunning)
            return notNow(state.JobOpen ? noSession : noJob);
        return std::nullopt;
    }
    // Reached only by a value outside the four commands, which is then not refused; runCommand
    // presses nothing for it.
    return std::nullopt;
}

// The refusal is worked out again at the moment of the press, so callers need not have asked
// before, and an answer they got earlier cannot go stale.
CommandOutcome runCommand(TScreenForm& form, SessionCommand command)
{
    if (const auto refused = refusalOf(form, command))
        return *refused;
    // Held by reference across the click: the checks below rely on seeing what the handler
    // changed, which a copy taken here would not show.
    const ClockState& state = form.clockState();
    switch (command) {
    case SessionCommand::Start:
        form.StartButtonClick();
        if (!state.SessionRunning)
            return {Refusal::None, QStringLiteral("The session was not started.")};
        break;
    // Both commands press the same button, which toggles. refusalOf has made sure of the
    // direction: Pause gets here only while running, Restart only while paused.
    case SessionCommand::Pause:
    case SessionCommand::Restart: {
        const bool wasPaused = state.SessionPaused;
        form.PauseButtonClick();
        // The flag must have flipped; if it was false before and is still false, the pause did not
        // happen.
        if (state.SessionPaused == wasPaused)
            return {Refusal::None, wasPaused ? QStringLiteral("The session was not restarted.")
                                             : QStringLiteral("The session was not paused.")};
        break;
    }
    case SessionCommand::Stop:
        form.StopButtonClick();
        if (state.SessionRunning)
            return {Refusal::None,
                    QStringLiteral("The session was not stopped: the window says why.")};
        break;
    }
    // No refusal and an empty sentence, which done() reads as success.
    return {};
}

} // namespace tavrino::remote
