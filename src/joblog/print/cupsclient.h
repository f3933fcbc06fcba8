#pragma once

// The print server's client library, opened the first time a print needs it rather than linked:
// it brings a dozen libraries of its own (TLS, Kerberos, service discovery), and a window that
// never prints maps none of them. Qt's print plugin has it loaded by the time a print begins, so
// this is the very library, and the state, that Qt's hand-over of a print job uses.

#include <QString>
#include <optional>

namespace tavrino::cupsclient {

// False where the library cannot be opened.
bool available();

// Where the requests of this thread go from now on: a server's address, or nullptr for the one
// the environment names.
void setServer(const char* server);

// Forgets the outcome of the last request of this thread, so that refusal() tells only of the
// requests made after.
void forgetLastOutcome();

// Whether the print server refused the last request of this thread (the hand-over of a print
// job to `printerName`): then why, in the server's words, with the printer's own reason where it
// states one.
std::optional<QString> refusal(const QString& printerName);

} // namespace tavrino::cupsclient
