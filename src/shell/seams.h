#pragma once

// Everything the main window asks of the world outside it: the clock, the locale, the file
// chooser, the print dialog and the modal boxes. The program uses QtSeams; tests put in their
// own, which answer at once instead of waiting for a person.

#include "../clock/spantext.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDialog;
class QPrinter;
class QWidget;

namespace tavrino {

class IdleSource;

enum class AwayAnswer { CountAsPaused, KeepAsWork };

// The question about a time away from the computer. Its text may grow while the box is open
// (another sleep); the box sets `retell` for as long as it shows, to show the new text.
struct AwayQuestion {
    QString text;
    std::function<void(const QString&)> retell;
};

class Seams {
public:
    virtual ~Seams() = default;

    // The wall clock: it gives the stamps only, since it may be set or corrected at any time.
    virtual Moment now() = 0;
    // The clock that counts the time that really passed, suspend included (CLOCK_BOOTTIME),
    // to the millisecond. It restarts with the machine and never jumps when the wall clock is set.
    virtual Span sinceBoot() = 0;
    // The clock that stops while the machine sleeps (CLOCK_MONOTONIC): the growth of sinceBoot()
    // beyond its own is the time the machine slept.
    virtual Span monotonic() = 0;
    virtual LocaleTexts localeTexts() = 0;
    // Starts telling how long the desktop has had no keyboard or pointer input; false when
    // nothing on this desktop tells it, with `whyNot` saying why; `awayAfter` is the idleness
    // asked about, all that some desktops tell. Until then, and after a false,
    // inputIdle() tells nothing.
    virtual bool watchInputIdleness(Span awayAfter, QString& whyNot) = 0;
    virtual std::optional<Span> inputIdle() = 0;

    // The "Open a Job File" chooser; the full path confirmed, or nothing when cancelled.
    virtual std::optional<QString> chooseJobFile(QWidget* parent, const QString& initialFile) = 0;
    // "Close without saving?": true for OK.
    virtual bool confirmClose(QWidget* parent) = 0;
    // The error box: caption "Tavrino", a stop icon, one OK button. `message` is shown as the
    // failure gives it; the box adds the closing full stop by its own rule.
    virtual void showError(QWidget* parent, const QString& message) = 0;
    // The information box: caption "Tavrino", an information icon, one OK button.
    virtual void showInformation(QWidget* parent, const QString& message) = 0;
    // A question with "Yes" and "No", caption "Tavrino": true for Yes.
    virtual bool askYesNo(QWidget* parent, const QString& question) = 0;
    // The question about a time away: caption "Tavrino", a question icon, "Count as Paused" and
    // "Keep as Work", and no default: only a choice of one of them answers. Nothing when the
    // program is ending while the box is open.
    virtual std::optional<AwayAnswer> askAway(QWidget* parent, AwayQuestion& question) = 0;
    // The folder of the user's state where running sessions keep their records (system bytes).
    virtual std::string stateFolder() = 0;
    // Shows one of the program's own modal windows (a notice, About, Instructions) and waits
    // until it is closed.
    virtual void showModal(QDialog* window) = 0;
    // The print dialog on `printer`: true when confirmed, with the choice made in `printer`.
    virtual bool runPrintDialog(QPrinter& printer, QWidget* parent) = 0;
};

// The real clock, locale, chooser and boxes.
class QtSeams : public Seams {
public:
    QtSeams();
    ~QtSeams() override;
    Moment now() override;
    Span sinceBoot() override;
    Span monotonic() override;
    LocaleTexts localeTexts() override;
    bool watchInputIdleness(Span awayAfter, QString& whyNot) override;
    std::optional<Span> inputIdle() override;
    std::optional<QString> chooseJobFile(QWidget* parent, const QString& initialFile) override;
    bool confirmClose(QWidget* parent) override;
    void showError(QWidget* parent, const QString& message) override;
    void showInformation(QWidget* parent, const QString& message) override;
    bool askYesNo(QWidget* parent, const QString& question) override;
    std::optional<AwayAnswer> askAway(QWidget* parent, AwayQuestion& question) override;
    std::string stateFolder() override;
    void showModal(QDialog* window) override;
    bool runPrintDialog(QPrinter& printer, QWidget* parent) override;

private:
    std::unique_ptr<IdleSource> idle;
};

// The error box's text: a full stop is added when the message is not empty and its last
// character's code is above that of the full stop.
QString withFullStop(const QString& message);

} // namespace tavrino
