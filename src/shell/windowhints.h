#pragma once

class QWidget;

namespace tavrino {

// Asks the window manager to give the top-level `window` a title bar with its caption and a
// close box only: no window icon, no menu, no minimise or maximise box, no resize handles.
// The window gets an icon that shows nothing; under X11 it is also marked a dialog, and its
// Motif hints offer moving and closing alone. Call it before each showing: Qt writes its own
// hints whenever it makes the native window or changes its flags.
void askForCloseBoxOnly(QWidget& window);

} // namespace tavrino
