#include "windowhints.h"
#include "xcbatoms.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <optional>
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
// Functions.
constexpr uint32_t kMotifMove = 1u << 2;
constexpr uint32_t kMotifMinimise = 1u << 3;
constexpr uint32_t kMotifClose = 1u << 5;
// Decorations.
constexpr uint32_t kMotifBorder = 1u << 1;
constexpr uint32_t kMotifTitle = 1u << 3;
constexpr uint32_t kMotifMenu = 1u << 4;
constexpr uint32_t kMotifMinimiseBox = 1u << 5;

xcb_connection_t* x11Connection()
{
    // Only the X11 platform's windows are X11 windows: the offscreen platform, for one,
    // answers to the X11 interface without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// Qt offers resizing whenever a window has a title bar, and the menu (the window icon)
// whenever it has a close box; these hints take away what `hints` does not give.
void setMotifHints(xcb_connection_t* connection, xcb_window_t window, const MotifWmHints& hints)
{
    const xcb_atom_t motif = atomNamed(connection, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motif, motif, 32,
                        sizeof(hints) / sizeof(uint32_t), &hints);
}

void markDialog(xcb_connection_t* connection, xcb_window_t window)
{
    const xcb_atom_t type = atomNamed(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dialog = atomNamed(connection, "_NET_WM_WINDOW_TYPE_DIALOG");
    if (type == XCB_ATOM_NONE || dialog == XCB_ATOM_NONE)
        return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, type, XCB_ATOM_ATOM, 32, 1,
                        &dialog);
}

// Where the client area of `window` stands on the screen. Under X11 the X server's answer:
// Qt's own idea of it can be off after a window manager has moved the window.
QPoint clientCorner(QWidget& window)
{
    if (xcb_connection_t* connection = x11Connection()) {
        const xcb_window_t id = static_cast<xcb_window_t>(window.winId());
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, root, 0, 0), nullptr);
        if (reply) {
            const QPoint corner(reply->dst_x, reply->dst_y);
            std::free(reply);
            return corner;
        }
    }
    return window.geometry().topLeft();
}

// Whether `window` is minimised. Under X11 the window manager's word (WM_STATE Iconic): Qt
// learns it later, and a box may be told before its main window.
bool minimised(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    const xcb_atom_t state =
        connection ? atomNamed(connection, "WM_STATE") : xcb_atom_t{XCB_ATOM_NONE};
    if (state == XCB_ATOM_NONE)
        return window.isMinimized();
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, false, static_cast<xcb_window_t>(window.winId()), state, state,
                         0, 1),
        nullptr);
    constexpr uint32_t kIconic = 3;
    const bool iconic = reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4 &&
                        *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == kIconic;
    std::free(reply);
    return iconic;
}

// Holds a fixed-size window at its size, in its place and in its normal state. Some window
// managers grant requests that the hints refuse when they come from outside the program (icewm
// resizes on request and moves the window to keep it on the screen, fluxbox maximises, metacity
// and fluxbox minimise a box on its own and leave the main window blocked behind it); the
// program then undoes them. A manager may take several steps for one request, so the window is
// looked at only once its events have settled.
class FixedWindowKeeper : public QObject {
public:
    FixedWindowKeeper(QWidget& window, bool mayMinimise)
        : QObject(&window), window_(window), mayMinimise_(mayMinimise)
    {
        setObjectName(QStringLiteral("FixedWindowKeeper"));
        settle_.setSingleShot(true);
        settle_.setInterval(100);
        connect(&settle_, &QTimer::timeout, this, &FixedWindowKeeper::look);
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &window_ &&
            (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Resize ||
             event->type() == QEvent::Move))
            settle_.start();
        return false;
    }

private:
    void look()
    {
        // A hidden window is left alone: undoing its state would map it again.
        const QSize fixed = window_.minimumSize();
        if (!window_.isVisible() || fixed != window_.maximumSize())
            return;
        Qt::WindowStates refused = Qt::WindowMaximized | Qt::WindowFullScreen;
        // A box goes down with the main window minimised, never alone.
        QWidget* owner = window_.parentWidget() ? window_.parentWidget()->window() : nullptr;
        if (!mayMinimise_ && !(owner && minimised(*owner)))
            refused |= Qt::WindowMinimized;
        if (window_.windowState() & refused) {
            window_.setWindowState(window_.windowState() & ~refused);
            undoing_ = true;
            settle_.start();
            return;
        }
        if (window_.windowState() & Qt::WindowMinimized)
            return;
        const QPoint place = clientCorner(window_);
        if (undoing_ || window_.size() != fixed) {
            undoing_ = window_.size() != fixed || (lastPlace_ && place != *lastPlace_);
            // A manager that will not have the window back where it was keeps it where it is.
            if (undoing_ && ++undone_ > kMostUndone && window_.size() == fixed)
                undoing_ = false;
            if (undoing_) {
                const QPoint back = lastPlace_ ? *lastPlace_ - place : QPoint();
                window_.setGeometry(QRect(window_.geometry().topLeft() + back, fixed));
                settle_.start();
            }
            return;
        }
        // Where it stands as it should, moved by the user or not.
        lastPlace_ = place;
        undone_ = 0;
    }

    static constexpr int kMostUndone = 5;

    QWidget& window_;
    bool mayMinimise_;
    QTimer settle_;
    bool undoing_ = false;
    int undone_ = 0;
    std::optional<QPoint> lastPlace_; // the client area's, at its size and in its normal state
};

void keepFixed(QWidget& window, bool mayMinimise)
{
    if (!window.findChild<FixedWindowKeeper*>(QStringLiteral("FixedWindowKeeper"),
                                              Qt::FindDirectChildrenOnly))
        new FixedWindowKeeper(window, mayMinimise);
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
    keepFixed(window, false);
    window.winId(); // makes the native window, with Qt's own hints
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    setMotifHints(connection, id,
                  {kMotifFunctionsGiven | kMotifDecorationsGiven, kMotifMove | kMotifClose,
                   kMotifBorder | kMotifTitle, 0, 0});
    markDialog(connection, id);
    xcb_flush(connection);
}

void askForMinimiseAndCloseOnly(QWidget& window)
{
    keepFixed(window, true);
    window.winId();
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    setMotifHints(connection, static_cast<xcb_window_t>(window.winId()),
                  {kMotifFunctionsGiven | kMotifDecorationsGiven,
                   kMotifMove | kMotifMinimise | kMotifClose,
                   kMotifBorder | kMotifTitle | kMotifMenu | kMotifMinimiseBox, 0, 0});
    xcb_flush(connection);
}

} // namespace tavrino
