#pragma once

// Everything the main window asks of the world outside it: the clock, the locale, the file
// chooser, the print dialog and the modal boxes. The program uses QtSeams; tests put in their
// own, which answer at once instead of waiting for a person.

#include "../clock/spantext.h"

#include <QString>
#include <optional>
#include <string>

class QDialog;
class QPrinter;
class QWidget;

namespace tavrino {

class Seams {
public:
    virtual ~Seams() = default;

    // The wall clock: it gives the stamps only, since it may be set or corrected at any time.
    virtual Moment now() = 0;
    // The clock that counts the time that really passed, suspend included (CLOCK_BOOTTIME),
    // to the millisecond. It restarts with the machine and never jumps when the wall clock is set.
    virtual Span sinceBoot() = 0;
    virtual LocaleTexts localeTexts() = 0;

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
    Moment now() override;
    Span sinceBoot() override;
    LocaleTexts localeTexts() override;
    std::optional<QString> chooseJobFile(QWidget* parent, const QString& initialFile) override;
    bool confirmClose(QWidget* parent) override;
    void showError(QWidget* parent, const QString& message) override;
    void showInformation(QWidget* parent, const QString& message) override;
    bool askYesNo(QWidget* parent, const QString& question) override;
    std::string stateFolder() override;
    void showModal(QDialog* window) override;
    bool runPrintDialog(QPrinter& printer, QWidget* parent) override;
};

// The error box's text: a full stop is added when the message is not empty and its last
// character's code is above that of the full stop.
QString withFullStop(const QString& message);

} // namespace tavrino
