// The main window's side of the times away from the computer while a session runs: a sleep of
// the machine, or idleness the user asked about. None is counted as work without an answer.

#include "MainUnit.h"
#include "formtext.h"
#include "ui_MainUnit.h"

#include <algorithm>

using tavrino::Span;
using namespace tavrino::form;

void TScreenForm::setAwayAfter(std::optional<Span> after)
{
    Away.setIdleThreshold(after);
    IdleAsk.forget();
}

QString TScreenForm::awayText()
{
    return fromSystemText(
        tavrino::awayQuestionText(Away.waiting(), Away.waitingKinds(), seams.localeTexts()));
}

// One reading of the clocks, and of the idle time while it is asked for and the session runs.
// A time away found is kept in the session record at once, and joins a question that is open.
void TScreenForm::noticeAway()
{
    const bool counting = State.SessionRunning && !State.SessionPaused;
    // Asked only when the idleness could have reached the threshold since the last answer: no
    // answer leaves the stretch under way as it was.
    std::optional<Span> idle;
    if (counting && Away.idleThreshold()) {
        const Span askedAt = sinceBoot();
        if (IdleAsk.due(askedAt)) {
            idle = seams.inputIdle();
            IdleAsk.answered(askedAt, idle, *Away.idleThreshold());
        }
    }
    const tavrino::ClockReading reading{now(), sinceBoot(), seams.monotonic()};
    WallClock.read(reading.wall, reading.boot);
    if (!Away.read(reading, counting, idle))
        return;
    keepSession();
    if (openAwayQuestion) {
        openAwayQuestion->text = awayText();
        if (openAwayQuestion->retell)
            openAwayQuestion->retell(openAwayQuestion->text);
        return;
    }
    // Asked from the event loop: the box's own loop then still delivers the timer's ticks,
    // which a box opened inside a tick would hold up.
    if (!awayAskQueued) {
        awayAskQueued = true;
        QMetaObject::invokeMethod(this, &TScreenForm::askAboutAway, Qt::QueuedConnection);
    }
}

void TScreenForm::askAboutAway()
{
    awayAskQueued = false;
    if (openAwayQuestion || Away.waiting().empty() || !State.SessionRunning)
        return;
    tavrino::AwayQuestion question;
    question.text = awayText();
    openAwayQuestion = &question;
    const std::optional<tavrino::AwayAnswer> answer = seams.askAway(this, question);
    openAwayQuestion = nullptr;
    if (!answer || !State.SessionRunning)
        return; // the program is ending: the record keeps the question for the next start
    const Span away = Away.waitingTotal();
    Away.answered();
    if (*answer == tavrino::AwayAnswer::CountAsPaused) {
        State.PausedTotal += away;
        const Span at = State.SessionPaused ? State.PauseStartBoot : sinceBoot();
        State.Elapsed = std::max(Span{0}, at - State.SessionStartBoot - State.PausedTotal);
        setFittedText(
            ui->TimeInSessionLabel,
            fromSystemText(tavrino::SpanText(State.Elapsed, seams.localeTexts().timeSeparator)));
        Q_EMIT situationChanged();
    }
    keepSession();
}
