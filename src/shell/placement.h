#pragma once

class QWidget;

namespace tavrino {

// Centres the top-level `window` on its screen by its whole window, frame included. Call it
// just before the window is first shown; a window moved once is left where it is from then on.
// Until the window manager has told the window's frame, the frame of a window already on the
// screen stands in for it; when the real frame turns out different, the window is centred
// again by that frame, once.
void centreOnScreen(QWidget& window);

} // namespace tavrino
