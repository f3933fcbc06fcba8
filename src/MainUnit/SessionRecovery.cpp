// The main window's side of the session record: keeping it while a session runs, and bringing
// the session back after the program ended without the user's choice.

#include "MainUnit.h"
#include "formtext.h"
#include "joblog/sessionparts.h"
#include "recovery/discarded.h"
#include "ui_MainUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

using tavrino::AwaySpan;
using tavrino::Span;
using namespace tavrino::recovery;
using namespace tavrino::form;

QString inFolder(const tavrino::recovery::Store& store, const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(store.folder() + '/' + name));
}

QString setAsideReason(const Store& store, const SetAside& aside, const QString& log);

// One sentence for a record that could not be used and was renamed aside, with the time worked
// it held when that can be read.
QString setAsideSentence(const Store& store, const SetAside& aside,
                         const tavrino::LocaleTexts& locale, const QString& log = {})
{
    QString sentence = setAsideReason(store, aside, log);
    if (aside.worked)
        sentence +=
            QStringLiteral("; it held %1 of time worked")
                .arg(fromSystemText(tavrino::SpanText(*aside.worked, locale.timeSeparator)));
    return sentence;
}

QString setAsideReason(const Store& store, const SetAside& aside, const QString& log)
{
    const QString was = inFolder(store, aside.name);
    const QString now = inFolder(store, aside.newName);
    switch (aside.why) {
    case AsideReason::Truncated:
        return QStringLiteral("The session record %1 was cut short and cannot be restored, so it "
                              "was set aside as %2")
            .arg(was, now);
    case AsideReason::NewerLayout:
        return QStringLiteral("The session record %1 was written by a newer version of Tavrino, "
                              "so it was set aside as %2")
            .arg(was, now);
    case AsideReason::NotAFile:
        return QStringLiteral("%1 is not a session record, so it was set aside as %2")
            .arg(was, now);
    case AsideReason::LogNotAFile:
        return QStringLiteral("The session record %1 names %2, which is not a job log file, so "
                              "it was set aside as %3")
            .arg(was, log, now);
    case AsideReason::Garbled:
        break;
    }
    return QStringLiteral("The session record %1 is damaged and cannot be restored, so it was set "
                          "aside as %2")
        .arg(was, now);
}

} // namespace

void TScreenForm::showKeepFailure(const tavrino::Failure& failure, bool removing)
{
    if (keepFailureShown)
        return;
    keepFailureShown = true;
    // A state folder that cannot be used stays so for the whole run: told at the first session.
    if (!removing && Keeper->cannotKeep()) {
        if (folderFailureShown)
            return;
        folderFailureShown = true;
    }
    const QString what =
        removing ? QStringLiteral("The record of the ended session could not be removed, so the "
                                  "next start may offer it again: ")
                 : QStringLiteral("The running session could not be saved for a restart after a "
                                  "crash: ");
    seams.showError(this, what + fromSystemText(failure.message));
}

tavrino::recovery::Record TScreenForm::sessionRecord()
{
    Record record;
    record.logPath = State.JobFile;
    record.mark = logIdentity(State.JobMark.device, State.JobMark.inode, State.JobMark.size);
    record.priorTotal = {State.JobHours, State.JobMinutes};
    record.started = State.SessionStart;
    record.paused = State.SessionPaused;
    if (State.SessionPaused)
        record.pausedSince = State.PauseStart;
    keptAtBoot = seams.sinceBoot();
    // While paused, the span shown since the pause began; otherwise the span up to now. A time
    // away that waits for its answer is not worked until the user says so.
    const Span running = State.SessionPaused
                             ? State.Elapsed
                             : keptAtBoot - State.SessionStartBoot - State.PausedTotal;
    record.worked = std::max(Span{0}, running - Away.waitingTotal());
    record.away = Away.waiting();
    record.written = now();
    WallClock.read(record.written, keptAtBoot);
    record.clockSetBack = WallClock.setBack();
    if (KeptStop && State.StopLeftBehind.Left.any())
        record.stop = KeptStop;
    return record;
}

void TScreenForm::keepSession(const StopUnderWay* stop)
{
    Record record = sessionRecord();
    if (stop)
        record.stop = *stop;
    if (auto written = Keeper->write(record); !written)
        showKeepFailure(written.failure());
}

// The minute's record is written on the store's own thread, so that the disk's flushes never
// hold up the window; the next tick collects how it went.
void TScreenForm::keepSessionEachMinute()
{
    if (auto written = Keeper->settle(); !written)
        showKeepFailure(written.failure());
    if (State.SessionRunning && !State.SessionPaused &&
        seams.sinceBoot() - keptAtBoot >= std::chrono::minutes(1))
        Keeper->writeLater(sessionRecord());
}

// Before a stop writes its block: the record says where the block will stand, so that a restart
// after a crash in between sees it is there and does not count the session twice.
// A stop that failed may have left its block in the log, which this stop may then keep as the
// session's record: the record goes on saying where that one went.
// Should that record not be written, an older one without the stop's lines must not stay: after
// a crash in the middle of the append it would bring back a session the log already holds. It is
// removed (which frees room on a full disk for another try at the new one); where even that
// fails, the stop does not go ahead.
bool TScreenForm::keepStopUnderWay(const tavrino::joblog::SessionParts& session)
{
    if (!KeptStop || !State.StopLeftBehind.Left.any()) {
        StopUnderWay stop;
        struct stat info {};
        stop.logSizeBefore =
            ::stat(State.JobFile.c_str(), &info) == 0 ? info.st_size : State.JobMark.size;
        stop.startStamp = session.startStamp;
        stop.stopStamp = session.stopStamp;
        KeptStop = stop;
    }
    Record record = sessionRecord();
    record.stop = *KeptStop;
    auto written = Keeper->write(record);
    if (written)
        return true;
    showKeepFailure(written.failure());
    if (auto removed = Keeper->remove(); !removed) {
        seams.showError(
            this, QStringLiteral("The session was not stopped: its record for a restart after a "
                                 "crash could be neither brought up to date nor removed, and a "
                                 "crash while the stop writes the job log could then count the "
                                 "session twice. The session goes on: ") +
                      fromSystemText(removed.failure().message));
        return false;
    }
    if (!Keeper->cannotKeep())
        (void)Keeper->write(record); // the old one gone, the new one may fit now
    return true;
}

void TScreenForm::forgetSession()
{
    KeptStop.reset();
    Away.clear();
    if (auto removed = Keeper->remove(); !removed)
        showKeepFailure(removed.failure(), true);
}

// A session closed away with "Close without saving?" is kept aside for a while, measured as
// its stop would have measured it then, so that it can still be recorded (tavrino-cli add
// --discarded). Only where its record could be kept, and silently: the window shows nothing.
void TScreenForm::keepDiscardedSession()
{
    if (!State.SessionRunning || !Keeper->hasRecord())
        return;
    Span pausedTotal = State.PausedTotal;
    if (State.SessionPaused)
        pausedTotal += sinceBoot() - State.PauseStartBoot;
    const tavrino::Moment stop = now();
    Span worked = std::max(Span{0}, sinceBoot() - State.SessionStartBoot - pausedTotal);
    // A time away that waits for its answer was never said to be work.
    const Span away = std::min(worked, Away.waitingTotal());
    pausedTotal += away;
    worked -= away;
    if (!tavrino::countSession(worked).countsAMinute())
        return; // a stop would have recorded nothing
    DiscardedSession session;
    session.logPath = State.JobFile;
    session.started = State.SessionStart;
    session.discarded = stop;
    session.paused = pausedTotal;
    session.worked = worked;
    session.parts = tavrino::joblog::sessionPartsOf(State.SessionStart, stop, pausedTotal, worked,
                                                    seams.localeTexts());
    (void)keepDiscarded(Keeper->folder(), session, stop);
}

// The session comes back paused with the time worked that the record holds. The time the
// program was down counts as paused: the stop's paused text is then the wall time from the
// start stamp to the stop stamp less the time worked.
void TScreenForm::resumePaused(const Record& record)
{
    const Span bootNow = seams.sinceBoot();
    // A time away that waited for its answer comes back waiting, still shown as running time.
    Span away{0};
    for (const AwaySpan& span : record.away)
        away += span.length;
    Away.restore(record.away);
    const Span shown = record.worked + away;
    // A wall clock now earlier than the record's writing was set back while the program was down.
    const Span setBackSince = record.written - now();
    WallClock.restart(record.clockSetBack +
                      (setBackSince >= tavrino::kSmallestClockStep ? setBackSince : Span{0}));
    const Span down = std::max(Span{0}, now() - record.started - shown);
    State.SessionRunning = true;
    State.SessionPaused = true;
    State.SessionStart = record.started;
    State.PausedTotal = down;
    State.PauseStart = record.lastSeenRunning();
    State.PauseStartBoot = bootNow;
    State.SessionStartBoot = bootNow - shown - down;
    State.Elapsed = shown;
    setCaption(ui->StartButton, QString());
    setCaption(ui->PauseButton, kRestart);
    setCaption(ui->StopButton, kStopSession);
    setFittedText(ui->TimeInSessionLabel,
                  fromSystemText(tavrino::SpanText(shown, seams.localeTexts().timeSeparator)));
}

void TScreenForm::restoreSession()
{
    Found found = Keeper->find();
    for (const SetAside& aside : found.setAside)
        seams.showError(this, setAsideSentence(*Keeper, aside, seams.localeTexts()));
    if (!found.lastSeen || State.JobOpen)
        return; // nothing to restore, or a job is already picked: the record waits
    Claim& claim = *found.lastSeen;
    const Record& record = claim.record();
    if (blockAlreadyInLog(record)) {
        // The stop wrote the block and the program ended before it could forget the session.
        // Should the record stay, the next start finds the block again.
        (void)claim.drop();
        return;
    }

    const QString path = QFile::decodeName(QByteArray::fromStdString(record.logPath));
    const tavrino::LocaleTexts locale = seams.localeTexts();
    const QString started = fromSystemText(tavrino::StampText(record.started, locale));

    struct stat info {};
    std::optional<tavrino::Failure> failure;
    if (::stat(record.logPath.c_str(), &info) != 0) {
        failure = tavrino::joblog::fileFailure(errno);
    } else if (!S_ISREG(info.st_mode)) {
        const Span worked = record.worked;
        if (auto aside = Keeper->setAside(claim, AsideReason::LogNotAFile)) {
            aside.value().worked = worked;
            seams.showError(this, setAsideSentence(*Keeper, aside.value(), locale, path));
        }
        return;
    } else if (info.st_dev != record.mark.device || info.st_ino != record.mark.inode) {
        failure = tavrino::Failure{0, QStringLiteral("The job log %1 has been replaced since the "
                                                     "session on it was timed")
                                          .arg(path)
                                          .toLocal8Bit()
                                          .toStdString()};
    }
    if (!failure && record.stop) {
        // A stop cut off while it wrote its block may have left the block's beginning, which
        // no pick could read a total from: that is taken back, and the session restored.
        const auto after = tavrino::joblog::takeBackUnfinishedBlock(
            record.logPath, record.mark.device, record.mark.inode, record.stop->logSizeBefore,
            record.stop->startStamp, record.stop->stopStamp);
        if (!after)
            failure = after.failure();
        else if (after.value() == tavrino::joblog::AfterStopFrom::Kept)
            seams.showInformation(
                this, QStringLiteral("The job log %1 holds lines after the place where the stop of "
                                     "the session that started on %2 began to write its record. "
                                     "They are not Tavrino's, so they were left as they are.")
                          .arg(path, started));
    }
    if (!failure) {
        pickJobFile(record.logPath); // the same reading and messages as the chooser's pick
        if (State.JobOpen) {
            resumePaused(record);
            if (auto adopted = Keeper->adopt(claim); !adopted)
                showKeepFailure(adopted.failure());
            keepSession();
            seams.showInformation(
                this,
                QStringLiteral("The session on the job %1 has been restored. It started on %2 and "
                               "was last seen running on %3. It is paused: Restart carries on "
                               "timing it, and Stop Session records it.")
                    .arg(path, started,
                         fromSystemText(tavrino::StampText(record.lastSeenRunning(), locale))));
            if (!Away.waiting().empty())
                askAboutAway(); // the question the program ended with, asked again
            return;
        }
    } else {
        seams.showError(this, fromSystemText(failure->message));
    }
    const bool keep = seams.askYesNo(
        this, QStringLiteral("The session on the job %1 that started on %2 could not be restored. "
                             "Keep it to try again at the next start?")
                  .arg(path, started));
    if (!keep && !ending) { // a question cut short by the end is no answer
        if (auto dropped = claim.drop(); !dropped)
            seams.showError(this, fromSystemText(dropped.failure().message));
    }
}

void TScreenForm::endKeepingSession()
{
    ending = true;
    Printer.withdrawForTheEnd(); // a print under way sends nothing
    // While paused the record already holds the time worked; running, it is up to a minute old.
    // A failure leaves the last record as it was.
    if (State.SessionRunning && !State.SessionPaused)
        (void)Keeper->write(sessionRecord());
    QCoreApplication::exit(0);
}
