#pragma once

// Whether the display the windows would be shown on can be reached, asked before Qt starts:
// Qt ends a program that finds no display with an abort (and a core file).

#include <QByteArray>
#include <QString>

namespace tavrino {

// True when an X server accepts a connection on `display` (a DISPLAY value).
bool xDisplayAnswers(const QByteArray& display);

// True when a compositor listens on the Wayland socket `name` (a WAYLAND_DISPLAY value: a path,
// or a name in `runtimeFolder`).
bool waylandDisplayAnswers(const QByteArray& name, const QByteArray& runtimeFolder);

// Empty when the environment names a display that answers, or a Qt platform (then the choice
// and its checks are Qt's). Otherwise what was tried and did not answer, as in
// "no X server answers on DISPLAY=:5"; with neither DISPLAY nor WAYLAND_DISPLAY set, what says
// so.
QString unreachableDisplay();

} // namespace tavrino
