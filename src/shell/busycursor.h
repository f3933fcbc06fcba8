#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace tavrino {

// Shows the busy cursor over the program's windows while it lives: around file and printer work
// that may take more than a moment on a large log, during which the window takes no input. It
// must not span a box or a dialog that waits for the user.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace tavrino
