#pragma once

// The four buttons of the main window as commands that come from outside it (the session bus,
// the tray menu): each is pressed through the window's own handler, and refused with the
// sentence a user would read where the button could not be pressed now.

#include <QString>
#include <optional>
#include <string_view>

class TScreenForm;

namespace tavrino::remote {

enum class SessionCommand { Start, Pause, Restart, Stop };

enum class Refusal { None, NotNow, Busy };

struct CommandOutcome {
    Refusal refusal = Refusal::None;
    QString sentence; // why it was not done; empty when it was
    bool done() const { return refusal == Refusal::None && sentence.isEmpty(); }
};

// Why the button cannot do `command` now (no job picked, already running, a box waiting for an
// answer...), or nothing when it can.
std::optional<CommandOutcome> refusalOf(const TScreenForm& form, SessionCommand command);

// Presses the button through its handler when it can act; the handler may still leave the
// session as it was (a stop that could not write the log says why in a box of its own).
CommandOutcome runCommand(TScreenForm& form, SessionCommand command);

// The words of the State property for the window's situation.
std::string_view stateWord(const TScreenForm& form);

} // namespace tavrino::remote
