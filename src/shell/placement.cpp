#include "placement.h"
#include "xcbatoms.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace tavrino {

namespace {

enum class Spot {
    Centred,    // centred on the whole screen
    UpperThird, // centred across the free area, its top at a third of the height left free
};

QMargins frameOf(const QWidget& window)
{
    const QRect frame = window.frameGeometry();
    const QRect inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

// The frame of a window that is already up, the active one first: the window manager draws
// the same frame around the window about to be shown.
QMargins frameOfAWindowUp(const QWidget& except)
{
    if (const QWidget* active = QApplication::activeWindow(); active && active != &except) {
        if (const QMargins frame = frameOf(*active); !frame.isNull())
            return frame;
    }
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window == &except || !window->isVisible())
            continue;
        if (const QMargins frame = frameOf(*window); !frame.isNull())
            return frame;
    }
    return {};
}

// The 32-bit values of the property `name` of `window`, of type `type`.
std::vector<uint32_t> valuesOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                               xcb_atom_t type)
{
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, false, window, name, type, 0, 4096);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    std::vector<uint32_t> values;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The X11 window of a top-level widget and what is needed to ask about its frame; empty on
// any other platform.
struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t extents = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;

    static std::optional<X11Window> of(QWidget& window)
    {
        // The offscreen platform, for one, answers to the X11 interface without a connection.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return std::nullopt;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !x11->connection())
            return std::nullopt;
        X11Window found;
        found.connection = x11->connection();
        found.id = static_cast<xcb_window_t>(window.winId());
        found.root = xcb_setup_roots_iterator(xcb_get_setup(found.connection)).data->root;
        found.extents = atomNamed(found.connection, "_NET_FRAME_EXTENTS");
        found.wmState = atomNamed(found.connection, "WM_STATE");
        if (found.extents == XCB_ATOM_NONE || found.wmState == XCB_ATOM_NONE)
            return std::nullopt;
        return found;
    }

    // The frame the window manager has set on the window: left, right, top, bottom.
    std::optional<QMargins> frame() const
    {
        const std::vector<uint32_t> told = valuesOf(connection, id, extents, XCB_ATOM_CARDINAL);
        if (told.size() != 4)
            return std::nullopt;
        return QMargins(static_cast<int>(told[0]), static_cast<int>(told[2]),
                        static_cast<int>(told[1]), static_cast<int>(told[3]));
    }

    // Whether the window manager has taken the window on and shows it (WM_STATE Normal).
    bool shownByTheManager() const
    {
        const std::vector<uint32_t> state = valuesOf(connection, id, wmState, wmState);
        return !state.empty() && state[0] == 1;
    }

    // Where the client area stands on the screen.
    std::optional<QPoint> clientCorner() const
    {
        const xcb_translate_coordinates_cookie_t cookie =
            xcb_translate_coordinates(connection, id, root, 0, 0);
        xcb_translate_coordinates_reply_t* reply =
            xcb_translate_coordinates_reply(connection, cookie, nullptr);
        if (!reply)
            return std::nullopt;
        const QPoint corner(reply->dst_x, reply->dst_y);
        std::free(reply);
        return corner;
    }
};

// Asks the window manager for the frame it is going to draw around the window, which is not
// mapped yet (_NET_REQUEST_FRAME_EXTENTS), and waits a moment for the answer. Nothing where
// the manager does not offer to tell or does not answer in time; a manager that let one
// request go unanswered is not asked again.
std::optional<QMargins> frameToldBeforeMapping(const X11Window& window)
{
    static bool unanswered = false;
    if (unanswered)
        return std::nullopt;
    xcb_connection_t* connection = window.connection;
    const xcb_atom_t supported = atomNamed(connection, "_NET_SUPPORTED");
    const xcb_atom_t request = atomNamed(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (supported == XCB_ATOM_NONE || request == XCB_ATOM_NONE)
        return std::nullopt;
    const std::vector<uint32_t> offered =
        valuesOf(connection, window.root, supported, XCB_ATOM_ATOM);
    if (std::find(offered.begin(), offered.end(), request) == offered.end())
        return std::nullopt;

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window.id;
    message.type = request;
    xcb_send_event(connection, false, window.root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    // The answer is a property the manager sets on the window within a few milliseconds.
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 200ms;
    do {
        if (const std::optional<QMargins> told = window.frame())
            return told;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    unanswered = true;
    return std::nullopt;
}

// Where the outer corner of `window` with `frame` around it belongs.
std::optional<QPoint> outerCornerFor(const QWidget& window, const QMargins& frame, Spot spot)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    const QSize outer = window.size().grownBy(frame);
    if (spot == Spot::Centred) {
        const QRect area = screen->geometry();
        return QPoint(area.x() + (area.width() - outer.width()) / 2,
                      area.y() + (area.height() - outer.height()) / 2);
    }
    const QRect area = screen->availableGeometry();
    return QPoint(area.x() + (area.width() - outer.width()) / 2,
                  area.y() + (area.height() - outer.height()) / 3);
}

// Places the client area, so that the place does not depend on Qt knowing the frame yet.
void placeBy(QWidget& window, const QMargins& frame, Spot spot)
{
    if (const std::optional<QPoint> outer = outerCornerFor(window, frame, spot))
        window.setGeometry(QRect(*outer + QPoint(frame.left(), frame.top()), window.size()));
}

// Under X11: looks, a few times a second for the first seconds after the window is shown,
// whether the window manager has taken the window on; once it has, places the window again if
// it does not stand where its real frame puts it, and goes. Qt's own idea of the frame cannot
// serve here: it misses the frame of some managers altogether.
class X11FrameWatch : public QObject {
public:
    X11FrameWatch(QWidget& window, const X11Window& x11, Spot spot)
        : QObject(&window), window_(window), x11_(x11), spot_(spot)
    {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, &X11FrameWatch::look);
        timer_.start();
    }

private:
    void look()
    {
        if (++looks_ > kMostLooks) {
            deleteLater();
            return;
        }
        if (!window_.isVisible() || !x11_.shownByTheManager())
            return;
        const std::optional<QMargins> frame = x11_.frame();
        const std::optional<QPoint> client = x11_.clientCorner();
        if (!frame || !client)
            return;
        const std::optional<QPoint> outer = outerCornerFor(window_, *frame, spot_);
        if (outer && *client - QPoint(frame->left(), frame->top()) != *outer)
            placeBy(window_, *frame, spot_);
        timer_.stop();
        deleteLater();
    }

    static constexpr int kMostLooks = 150; // three seconds
    QWidget& window_;
    X11Window x11_;
    Spot spot_;
    QTimer timer_;
    int looks_ = 0;
};

// Elsewhere: waits for Qt to learn the frame of a window just shown; places the window again
// if it does not stand where that frame puts it. Goes when the window is first hidden.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget& window, Spot spot) : QObject(&window), window_(window), spot_(spot)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != &window_)
            return false;
        // Qt learns the frame from the window manager between events of its own; any event of
        // the shown window may be the first to see it.
        if (event->type() == QEvent::Hide) {
            finish();
        } else if (window_.isVisible()) {
            if (const QMargins told = frameOf(window_); !told.isNull()) {
                const std::optional<QPoint> outer = outerCornerFor(window_, told, spot_);
                if (outer && window_.frameGeometry().topLeft() != *outer)
                    placeBy(window_, told, spot_);
                finish();
            }
        }
        return false;
    }

private:
    void finish()
    {
        window_.removeEventFilter(this);
        deleteLater();
    }

    QWidget& window_;
    Spot spot_;
};

void place(QWidget& window, Spot spot)
{
    if (const std::optional<X11Window> x11 = X11Window::of(window)) {
        const std::optional<QMargins> told = frameToldBeforeMapping(*x11);
        placeBy(window, told ? *told : frameOfAWindowUp(window), spot);
        new X11FrameWatch(window, *x11, spot);
        return;
    }
    placeBy(window, frameOfAWindowUp(window), spot);
    new FrameWatch(window, spot);
}

} // namespace

void centreOnScreen(QWidget& window)
{
    place(window, Spot::Centred);
}

void placeInUpperThird(QWidget& window)
{
    place(window, Spot::UpperThird);
}

} // namespace tavrino
