#pragma once

class QWidget;

namespace tavrino {

// Asks the window manager to give the fixed-size top-level `window` a title bar with its
// caption and a close box only: no window icon, no menu, no minimise or maximise box, no
// resize handles, and no minimising, maximising or resizing by other means either. The window
// gets an icon that shows nothing; under X11 it is also marked a dialog, and its Motif hints
// offer moving and closing alone. Where a window manager maximises, resizes or minimises the
// window all the same, the window goes back to its size and its normal state at once (a box
// may go down with the main window). Call it before each showing: Qt writes its own hints
// whenever it makes the native window or changes its flags.
void askForCloseBoxOnly(QWidget& window);

// The same for the main window, which keeps its icon with the window menu and may also be
// minimised; it is not resized or maximised.
void askForMinimiseAndCloseOnly(QWidget& window);

} // namespace tavrino
