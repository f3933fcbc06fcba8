#pragma once

// Seams for tests: clocks that move only when told, a fixed locale, and boxes and dialogs
// that answer at once from a script and remember what they were asked.

#include "shell/seams.h"

#include <QDialog>
#include <QGuiApplication>
#include <QPrinter>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

namespace tavrino::test {

class ScriptedSeams : public Seams {
public:
    Moment clock{}; // the wall clock, for the stamps
    Span boot{};    // the clock that spans are measured on
    Span mono{};    // the clock that stops while the machine sleeps
    LocaleTexts locale = LocaleTexts::english();

    // Answers, taken from the front; an empty queue cancels the chooser and answers Cancel.
    std::deque<std::optional<QString>> chooserAnswers;
    std::deque<bool> closeAnswers;
    std::deque<bool> yesNoAnswers; // an empty queue answers No
    // Where the records of running sessions go; the fixture gives each window a folder.
    std::string stateDir;
    // Runs while a modal window is shown (the window is visible then); hidden again after.
    std::function<void(QDialog*)> onModal;
    // Run while the close question or the error box is open, before it is answered.
    std::function<void()> whileCloseQuestion;
    std::function<void()> whileErrorBox;
    // The question about a time away: answers taken from the front; an empty queue gives no
    // answer, as when the program ends with the box open. `whileAway` runs while the next one
    // is open.
    std::deque<AwayAnswer> awayAnswers;
    std::function<void()> whileAway;
    // The input idle time, while watched; `idleWatchable` false: nothing on the desktop tells it.
    std::optional<Span> idle;
    bool idleWatchable = true;
    // Run while a yes-or-no question is open, before it is answered.
    std::function<void()> whileYesNoQuestion;
    // Answers the print dialog; unset means cancelled.
    std::function<bool(QPrinter&)> onPrintDialog;

    // What was asked.
    QStringList chooserInitialFiles;
    int closeQuestions = 0;
    QStringList errors; // the error boxes' texts, full stop added as the box shows them
    QStringList informations;
    QStringList questions;
    QStringList awayQuestions; // the text each away box opened with
    QStringList awayRetold;    // the texts an open away box was given afterwards
    int idleWatches = 0;
    int idlePolls = 0;
    QList<QDialog*> modalsShown;
    int printDialogs = 0;
    // Boxes and dialogs that waited for the user under the busy cursor: it belongs around work.
    int shownUnderBusyCursor = 0;

    // Time passes: both clocks move.
    void advance(std::chrono::milliseconds step)
    {
        clock += step;
        boot += step;
        mono += step;
    }
    // The machine sleeps: the wall and boot clocks move, the monotonic one does not.
    void sleep(std::chrono::milliseconds span)
    {
        clock += span;
        boot += span;
    }
    // The wall clock is set or corrected: no time passes.
    void moveWallClock(std::chrono::milliseconds step) { clock += step; }

    Moment now() override { return clock; }
    Span sinceBoot() override { return boot; }
    Span monotonic() override { return mono; }
    bool watchInputIdleness(Span /*awayAfter*/, QString& whyNot) override
    {
        ++idleWatches;
        if (!idleWatchable)
            whyNot = QStringLiteral("this test's desktop tells no idle time");
        return idleWatchable;
    }
    std::optional<Span> inputIdle() override
    {
        ++idlePolls;
        return idleWatchable && idleWatches > 0 ? idle : std::nullopt;
    }
    LocaleTexts localeTexts() override { return locale; }
    std::optional<QString> chooseJobFile(QWidget*, const QString& initialFile) override
    {
        noteBusyCursor();
        chooserInitialFiles << initialFile;
        if (chooserAnswers.empty())
            return std::nullopt;
        const bool confirmed = chooserAnswers.front().has_value();
        const QString file = confirmed ? *chooserAnswers.front() : QString();
        chooserAnswers.pop_front();
        if (!confirmed)
            return std::nullopt;
        return file;
    }
    bool confirmClose(QWidget*) override
    {
        noteBusyCursor();
        ++closeQuestions;
        if (whileCloseQuestion)
            whileCloseQuestion();
        if (closeAnswers.empty())
            return false;
        bool answer = closeAnswers.front();
        closeAnswers.pop_front();
        return answer;
    }
    void showError(QWidget*, const QString& message) override
    {
        noteBusyCursor();
        errors << withFullStop(message);
        if (whileErrorBox)
            whileErrorBox();
    }
    void showInformation(QWidget*, const QString& message) override
    {
        noteBusyCursor();
        informations << message;
    }
    bool askYesNo(QWidget*, const QString& question) override
    {
        noteBusyCursor();
        questions << question;
        if (whileYesNoQuestion)
            whileYesNoQuestion();
        if (yesNoAnswers.empty())
            return false;
        const bool answer = yesNoAnswers.front();
        yesNoAnswers.pop_front();
        return answer;
    }
    std::optional<AwayAnswer> askAway(QWidget*, AwayQuestion& question) override
    {
        noteBusyCursor();
        awayQuestions << question.text;
        question.retell = [this](const QString& text) {
            awayRetold << text;
        };
        if (auto hook = std::exchange(whileAway, nullptr))
            hook();
        question.retell = nullptr;
        if (awayAnswers.empty())
            return std::nullopt;
        const AwayAnswer answer = awayAnswers.front();
        awayAnswers.pop_front();
        return answer;
    }
    std::string stateFolder() override { return stateDir; }
    void showModal(QDialog* window) override
    {
        noteBusyCursor();
        modalsShown << window;
        window->show();
        if (onModal)
            onModal(window);
        window->hide();
    }
    bool runPrintDialog(QPrinter& printer, QWidget*) override
    {
        noteBusyCursor();
        ++printDialogs;
        return onPrintDialog ? onPrintDialog(printer) : false;
    }

private:
    void noteBusyCursor()
    {
        if (QGuiApplication::overrideCursor())
            ++shownUnderBusyCursor;
    }
};

} // namespace tavrino::test
