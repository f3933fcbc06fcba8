#pragma once

#include <QFont>

namespace tavrino {

// The face the program writes in: "MS Sans Serif" where it is installed, otherwise the nearest
// sans-serif of the same size (a face metric-compatible with the common Windows faces first).
QString uiFontFamily();

// The window font at a height in pixels at 96 dpi (11 for 8 points, 16 for 12 points).
QFont uiFont(int pixelHeight);

// The same face at a size in points, for a printer, which sizes it for its own resolution.
QFont printFont(int pointSize);

} // namespace tavrino
