#pragma once

class QWidget;

namespace tavrino {

// Centres the top-level `window` on its screen by its whole window, frame included. Call it
// just before the window is first shown, once its hints are set; a window moved once is left
// where it is from then on. Under X11 the window manager is asked for the frame before the
// window is mapped; where it does not tell, the frame of a window already on the screen stands
// in for it, and once the real frame is known the window is placed again by it, once.
void centreOnScreen(QWidget& window);

// The same, for a chooser or a dialog of that kind: centred across the part of the screen
// that panels leave free, with its top at a third of the height it leaves free.
void placeInUpperThird(QWidget& window);

} // namespace tavrino
