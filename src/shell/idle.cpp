#include "idle.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tavrino {

namespace {

// The X server's own count, kept by its screen saver extension: one round trip a reading.
class XScreenSaverIdle : public IdleSource {
public:
    explicit XScreenSaverIdle(Display* display) : display_(display), info_(XScreenSaverAllocInfo())
    {
    }
    ~XScreenSaverIdle() override { XFree(info_); }
    XScreenSaverIdle(const XScreenSaverIdle&) = delete;
    XScreenSaverIdle& operator=(const XScreenSaverIdle&) = delete;

    bool usable() const { return info_ != nullptr; }

    std::optional<Span> idle() override
    {
        if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info_))
            return std::nullopt;
        return Span{static_cast<Span::rep>(info_->idle)};
    }

private:
    Display* display_;
    XScreenSaverInfo* info_;
};

// A desktop's idle time on the session bus: GNOME's idle monitor (milliseconds) or the
// screen saver service of KDE and others (seconds). One call a reading, answered or given up
// within a short time, so that a slow bus never holds up the window for long.
class BusIdle : public IdleSource {
public:
    enum class Kind { Mutter, ScreenSaver };

    static std::unique_ptr<BusIdle> open(Kind kind)
    {
        auto source = std::unique_ptr<BusIdle>(new BusIdle(kind));
        if (!source->interface_.isValid() || !source->idle())
            return nullptr;
        return source;
    }

    std::optional<Span> idle() override
    {
        if (kind_ == Kind::Mutter) {
            const QDBusReply<qulonglong> reply = interface_.call(QStringLiteral("GetIdletime"));
            if (!reply.isValid())
                return std::nullopt;
            return Span{static_cast<Span::rep>(reply.value())};
        }
        const QDBusReply<uint> reply = interface_.call(QStringLiteral("GetSessionIdleTime"));
        if (!reply.isValid())
            return std::nullopt;
        return std::chrono::seconds{reply.value()};
    }

private:
    explicit BusIdle(Kind kind)
        : kind_(kind),
          interface_(kind == Kind::Mutter ? QStringLiteral("org.gnome.Mutter.IdleMonitor")
                                          : QStringLiteral("org.freedesktop.ScreenSaver"),
                     kind == Kind::Mutter ? QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core")
                                          : QStringLiteral("/org/freedesktop/ScreenSaver"),
                     kind == Kind::Mutter ? QStringLiteral("org.gnome.Mutter.IdleMonitor")
                                          : QStringLiteral("org.freedesktop.ScreenSaver"),
                     QDBusConnection::sessionBus())
    {
        interface_.setTimeout(250);
    }

    Kind kind_;
    QDBusInterface interface_;
};

std::unique_ptr<IdleSource> openBusIdle()
{
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    for (const BusIdle::Kind kind : {BusIdle::Kind::Mutter, BusIdle::Kind::ScreenSaver})
        if (auto source = BusIdle::open(kind))
            return source;
    return nullptr;
}

} // namespace

std::unique_ptr<IdleSource> openIdleSource(QString& whyNot)
{
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display* display = x11 ? x11->display() : nullptr;
        int eventBase = 0;
        int errorBase = 0;
        if (display && XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
            auto source = std::make_unique<XScreenSaverIdle>(display);
            if (source->usable())
                return source;
        }
    }
    // A Wayland desktop, or an X server without the extension: the desktop's own services.
    if (auto source = openBusIdle())
        return source;
    whyNot = QGuiApplication::platformName() == QStringLiteral("xcb")
                 ? QStringLiteral("the X server has no screen saver extension, and no idle "
                                  "monitor answers on the session bus")
                 : QStringLiteral("on this %1 desktop neither GNOME's idle monitor nor a screen "
                                  "saver service on the session bus tells the idle time")
                       .arg(QGuiApplication::platformName());
    return nullptr;
}

} // namespace tavrino
