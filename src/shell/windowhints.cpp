#include "windowhints.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace tavrino {

namespace {

// The Motif window manager hints, as the window managers read them from _MOTIF_WM_HINTS.
struct MotifWmHints {
    uint32_t flags;
    uint32_t functions;
    uint32_t decorations;
    int32_t inputMode;
    uint32_t status;
};
constexpr uint32_t kMotifFunctionsGiven = 1u << 0;
constexpr uint32_t kMotifDecorationsGiven = 1u << 1;
constexpr uint32_t kMotifMove = 1u << 2;
constexpr uint32_t kMotifClose = 1u << 5;
constexpr uint32_t kMotifBorder = 1u << 1;
constexpr uint32_t kMotifTitle = 1u << 3;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, false, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

void askX11WindowManager(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t motif = atomNamed(connection, "_MOTIF_WM_HINTS");
    const xcb_atom_t type = atomNamed(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = atomNamed(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (motif == XCB_ATOM_NONE || type == XCB_ATOM_NONE || dialog == XCB_ATOM_NONE)
        return;
    // Qt offers resizing and asks for the menu (the window icon) whenever the window has a
    // close box; these hints take both away.
    const MotifWmHints hints{kMotifFunctionsGiven | kMotifDecorationsGiven,
                             kMotifMove | kMotifClose, kMotifBorder | kMotifTitle, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32,
                        sizeof(hints) / sizeof(uint32_t), &hints);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1,
                        &dialog);
    xcb_flush(connection);
}

} // namespace

void askForCloseBoxOnly(QWidget& window)
{
    // A window with no icon of its own gets the application's, and a window manager draws an
    // icon of its own for a window that has none at all; a clear icon shows nothing.
    static const QIcon clear = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        return QIcon(pixmap);
    }();
    window.setWindowIcon(clear);
    window.winId(); // makes the native window, with Qt's own hints
    // Only the X11 platform's windows are X11 windows: the offscreen platform, for one, answers
    // to the X11 interface without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection())
        askX11WindowManager(x11->connection(), static_cast<xcb_window_t>(window.winId()));
}

} // namespace tavrino
