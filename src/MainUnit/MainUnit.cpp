#include "MainUnit.h"

#include "Unit1/Unit1.h"
#include "Unit2/Unit2.h"
#include "formtext.h"
#include "joblog/print/Unit3.h"
#include "joblog/print/Unit4.h"
#include "joblog/sessionparts.h"
#include "shell/busycursor.h"
#include "shell/fonts.h"
#include "shell/placement.h"
#include "shell/windowhints.h"
#include "ui_MainUnit.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <algorithm>

TScreenForm* ScreenForm = nullptr;

namespace {

using tavrino::Span;
using namespace tavrino::form;

// Running time less pauses, from readings of the boot clock. It never runs backwards; the
// floor only guards against readings that were never taken.
Span measure(Span at, Span start, Span paused)
{
    return std::max(Span{0}, at - start - paused);
}

std::string systemPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

TScreenForm::TScreenForm(tavrino::Seams& seams, QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TScreenForm>()), seams(seams)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);

    setFont(tavrino::uiFont(11));
    ui->TitleText->setFont(tavrino::uiFont(16));
    ui->Menu->setFont(tavrino::uiFont(11));
    ui->Menu->setNativeMenuBar(false);
    // The client area is fixed below the menu bar; the window is as big as both together.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    for (QPushButton* button : {ui->StartButton, ui->PauseButton, ui->StopButton})
        setCaption(button, QString());
    setTabOrder(ui->StartButton, ui->StopButton);
    setTabOrder(ui->StopButton, ui->PauseButton);
    ui->StartButton->setFocus(Qt::OtherFocusReason);

    connect(ui->StartButton, &QPushButton::clicked, this, &TScreenForm::StartButtonClick);
    connect(ui->PauseButton, &QPushButton::clicked, this, &TScreenForm::PauseButtonClick);
    connect(ui->StopButton, &QPushButton::clicked, this, &TScreenForm::StopButtonClick);
    connect(ui->OpenJob, &QAction::triggered, this, &TScreenForm::OpenJobClick);
    connect(ui->Instructions1, &QAction::triggered, this, &TScreenForm::Instructions1Click);
    connect(ui->Print1, &QAction::triggered, this, &TScreenForm::Print1Click);
    connect(ui->About1, &QAction::triggered, this, &TScreenForm::About1Click);

    SessionTimer = new QTimer(this);
    SessionTimer->setObjectName(QStringLiteral("SessionTimer"));
    SessionTimer->setInterval(1000);
    connect(SessionTimer, &QTimer::timeout, this, &TScreenForm::SessionTimerTimer);
    SessionTimer->start();

    Keeper = std::make_unique<tavrino::recovery::Store>(seams.stateFolder());
}

TScreenForm::~TScreenForm() = default;

tavrino::Moment TScreenForm::now()
{
    return seams.now();
}

Span TScreenForm::sinceBoot()
{
    return seams.sinceBoot();
}

void TScreenForm::setCaption(QPushButton* button, const QString& caption)
{
    button->setText(caption);
    // A blank button does nothing now; a screen reader says so rather than naming nothing.
    button->setAccessibleDescription(
        caption.isEmpty() ? QStringLiteral("Does nothing at the moment") : QString());
    Q_EMIT situationChanged();
}

void TScreenForm::showFailure(const tavrino::Failure& failure)
{
    seams.showError(this, fromSystemText(failure.message));
}

void TScreenForm::showEvent(QShowEvent* event)
{
    // Before the window manager first sees the window, and again at each showing, as Qt writes
    // its own hints then.
    if (!event->spontaneous())
        tavrino::askForMinimiseAndCloseOnly(*this);
    QMainWindow::showEvent(event);
    if (centredOnce)
        return;
    centredOnce = true;
    tavrino::centreOnScreen(*this);
    ui->StartButton->setFocus(Qt::ActiveWindowFocusReason);
}

// The pick: a new name gets a new log with its header; an existing log gives its prior total.
void TScreenForm::OpenJobClick()
{
    if (State.JobOpen)
        return;
    const std::optional<QString> chosen = seams.chooseJobFile(this, lastChosenFile);
    if (!chosen)
        return;
    pickJob(*chosen);
}

// What a confirmed chooser does with the path it returned; also the job named at start.
void TScreenForm::pickJob(const QString& path)
{
    pickJob(systemPath(path), path);
}

void TScreenForm::pickJobFile(const std::string& file)
{
    pickJob(file, QFile::decodeName(QByteArray::fromStdString(file)));
}

void TScreenForm::pickJob(const std::string& file, const QString& shown)
{
    if (State.JobOpen)
        return;
    lastChosenFile = shown;

    State.JobOpen = true;
    setCaption(ui->StartButton, kStartSession);
    setFittedText(ui->TimeInSessionLabel, QString());
    setFittedText(ui->TimeInJobLabel, QString());
    State.JobPath = shown;
    State.JobFile = file;

    const auto picked = [&] {
        const tavrino::BusyCursor busy;
        return tavrino::joblog::pickLog(State.JobFile);
    }();
    if (!picked) {
        // A job whose total could not be read is not picked at all, so that no stop can ever
        // write a total into it that did not come from it.
        State.JobOpen = false;
        State.JobHours = 0;
        State.JobMinutes = 0;
        setCaption(ui->StartButton, QString());
        setFittedText(ui->JobLabel, QString());
        // The path label keeps its place across the bottom edge; only its text goes.
        ui->FileLabel->setText(QString());
        showFailure(picked.failure());
        return;
    }
    State.JobHours = picked.value().total.hours;
    State.JobMinutes = picked.value().total.minutes;
    State.JobMark = picked.value().mark;
    if (!picked.value().created) {
        setFittedText(ui->TimeInJobLabel,
                      QStringLiteral("%1 hrs %2 mins").arg(State.JobHours).arg(State.JobMinutes));
    }
    ui->FileLabel->setText(State.JobPath);
    setFittedText(ui->JobLabel, QStringLiteral("Current Job:"));
    tellOfConflictCopies();
}

void TScreenForm::StartButtonClick()
{
    if (!State.JobOpen || State.SessionRunning)
        return;
    noticeAway();
    Away.clear();
    State.SessionRunning = true;
    State.SessionStart = now();
    State.SessionStartBoot = sinceBoot();
    WallClock.restart();
    WallClock.read(State.SessionStart, State.SessionStartBoot);
    setCaption(ui->PauseButton, kPause);
    setCaption(ui->StopButton, kStopSession);
    setCaption(ui->StartButton, QString());
    State.Elapsed = Span{0};
    setFittedText(ui->TimeInSessionLabel,
                  fromSystemText(tavrino::SpanText(Span{0}, seams.localeTexts().timeSeparator)));
    keepFailureShown = false;
    keepSession();
}

void TScreenForm::PauseButtonClick()
{
    if (!State.SessionRunning)
        return;
    noticeAway(); // a sleep just before the pause began is asked about too
    if (!State.SessionPaused) {
        setCaption(ui->PauseButton, kRestart);
        State.PauseStart = now();
        State.PauseStartBoot = sinceBoot();
        State.SessionPaused = true;
        State.Elapsed = measure(sinceBoot(), State.SessionStartBoot, State.PausedTotal);
        setFittedText(
            ui->TimeInSessionLabel,
            fromSystemText(tavrino::SpanText(State.Elapsed, seams.localeTexts().timeSeparator)));
    } else {
        setCaption(ui->PauseButton, kPause);
        State.PauseEnd = now();
        State.PauseEndBoot = sinceBoot();
        State.PausedTotal += State.PauseEndBoot - State.PauseStartBoot;
        State.SessionPaused = false;
    }
    keepSession();
}

void TScreenForm::SessionTimerTimer()
{
    noticeAway();
    if (!State.SessionRunning || State.SessionPaused)
        return;
    // Assigning the interval restarts a Qt timer, so only a changed interval is assigned.
    if (SessionTimer->interval() != 1000)
        SessionTimer->setInterval(1000);
    State.Elapsed = measure(sinceBoot(), State.SessionStartBoot, State.PausedTotal);
    setFittedText(ui->TimeInSessionLabel, fromSystemText(tavrino::SpanText(
                                              State.Elapsed, seams.localeTexts().timeSeparator)));
    keepSessionEachMinute();
}

// The stop measures the session, appends its record and the new total, and closes the job.
// Until the log holds the whole block nothing of the session is given up: a stop that fails
// leaves the session running or paused exactly as it was, so a later stop counts it once.
void TScreenForm::StopButtonClick()
{
    if (!State.SessionRunning)
        return;
    // A time away that waits for its answer is answered before the session is measured.
    noticeAway();
    if (!Away.waiting().empty()) {
        askAboutAway();
        if (!Away.waiting().empty())
            return; // the program is ending with the question open
    }
    const tavrino::LocaleTexts locale = seams.localeTexts();
    const QString shownBefore = ui->TimeInSessionLabel->text();

    tavrino::Moment pauseEnd = State.PauseEnd;
    Span pauseEndBoot = State.PauseEndBoot;
    Span pausedTotal = State.PausedTotal;
    if (State.SessionPaused) {
        pauseEnd = now();
        pauseEndBoot = sinceBoot();
        pausedTotal += pauseEndBoot - State.PauseStartBoot;
    }
    setCaption(ui->PauseButton, QString());
    const tavrino::Moment sessionStop = now();
    const Span elapsed = measure(sinceBoot(), State.SessionStartBoot, pausedTotal);
    setFittedText(ui->TimeInSessionLabel,
                  fromSystemText(tavrino::SpanText(elapsed, locale.timeSeparator)));
    const tavrino::SessionCount count = tavrino::countSession(elapsed);
    setCaption(ui->StopButton, QString());

    const tavrino::joblog::SessionParts session = tavrino::joblog::sessionPartsOf(
        State.SessionStart, sessionStop, pausedTotal, elapsed, locale);
    if (count.countsAMinute() && !keepStopUnderWay(session)) {
        setCaption(ui->PauseButton, State.SessionPaused ? kRestart : kPause);
        setCaption(ui->StopButton, kStopSession);
        setFittedText(ui->TimeInSessionLabel, shownBefore);
        return;
    }

    ClockState::UnfinishedStop& unfinished = State.StopLeftBehind;
    const tavrino::joblog::LeftBehind leftBefore = unfinished.Left;
    const auto appended = tavrino::joblog::appendSession(
        State.JobFile, State.JobMark, {State.JobHours, State.JobMinutes}, session, unfinished.Left);
    if (!appended) {
        if (unfinished.Left.any() && unfinished.Left != leftBefore) // this stop's block stays
            unfinished = {unfinished.Left, sessionStop, pauseEnd, ui->TimeInSessionLabel->text()};
        setCaption(ui->PauseButton, State.SessionPaused ? kRestart : kPause);
        setCaption(ui->StopButton, kStopSession);
        setFittedText(ui->TimeInSessionLabel, shownBefore);
        showFailure(appended.failure());
        return;
    }

    State.PauseEnd = pauseEnd;
    State.PauseEndBoot = pauseEndBoot;
    State.SessionStop = sessionStop;
    if (appended.value().finishedEarlier) { // recorded as the earlier stop measured it
        State.PauseEnd = unfinished.PauseEnd;
        State.SessionStop = unfinished.SessionStop;
        setFittedText(ui->TimeInSessionLabel, unfinished.Shown);
    }
    unfinished = {};
    State.JobHours = appended.value().total.hours;
    State.JobMinutes = appended.value().total.minutes;
    State.JobMark = appended.value().mark;
    State.Elapsed = Span{0};
    State.PausedTotal = Span{0};
    State.SessionRunning = false;
    State.JobOpen = false;
    State.SessionPaused = false;
    ui->FileLabel->setText(QString());
    setFittedText(ui->JobLabel, QString());
    forgetSession();
}

void TScreenForm::About1Click()
{
    if (!AboutBox)
        AboutBox = new TAboutBox(this);
    seams.showModal(AboutBox);
}

void TScreenForm::Instructions1Click()
{
    if (!InstructionForm)
        InstructionForm = new TInstructionForm(this);
    seams.showModal(InstructionForm);
}

void TScreenForm::Print1Click()
{
    if (!State.JobOpen) {
        if (!PrintDirectionsForm)
            PrintDirectionsForm = new TPrintDirectionsForm(this);
        seams.showModal(PrintDirectionsForm);
        return;
    }
    if (State.SessionRunning) {
        if (!AlreadyStartedForm)
            AlreadyStartedForm = new TAlreadyStartedForm(this);
        seams.showModal(AlreadyStartedForm);
        return;
    }
    Printer.print(State.JobFile, seams, this);
}

void TScreenForm::FormCloseQuery(bool& CanClose)
{
    if (!State.JobOpen)
        return;
    if (!seams.confirmClose(this)) {
        CanClose = false;
    } else {
        keepDiscardedSession();
        forgetSession();
    }
}

void TScreenForm::closeEvent(QCloseEvent* event)
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    if (CanClose)
        event->accept();
    else
        event->ignore();
}

// Enter, and the keypad's Enter, press the button that holds the focus, as Space does. A push
// button outside a dialog leaves Enter to its window, so it arrives here.
void TScreenForm::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (enter && plain) {
        for (QPushButton* button : {ui->StartButton, ui->PauseButton, ui->StopButton}) {
            if (button->hasFocus()) {
                event->accept();
                button->click();
                return;
            }
        }
    }
    QMainWindow::keyPressEvent(event);
}

bool TScreenForm::sessionMayEnd()
{
    bool CanClose = true;
    FormCloseQuery(CanClose);
    return CanClose;
}
