#include "idle.h"

#include "system/sharedlibrary.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <poll.h>
#include <string_view>

#include "ext-idle-notify-v1-client.h"
#include <wayland-client.h>

// Xlib's macros (None, Bool, Status...) clash with Qt's names: its headers come last.
#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace tavrino {

namespace {

// The screen saver extension's library, opened only when idleness is asked about on X11: a
// window that never asks maps none of it.
struct ScreenSaverLibrary {
    decltype(&::XScreenSaverQueryExtension) queryExtension = nullptr;
    decltype(&::XScreenSaverAllocInfo) allocInfo = nullptr;
    decltype(&::XScreenSaverQueryInfo) queryInfo = nullptr;

    static const ScreenSaverLibrary* get()
    {
        static const std::optional<ScreenSaverLibrary> opened =
            []() -> std::optional<ScreenSaverLibrary> {
            static const system::SharedLibrary library("libXss.so.1");
            ScreenSaverLibrary lib;
            library.resolve("XScreenSaverQueryExtension", lib.queryExtension);
            library.resolve("XScreenSaverAllocInfo", lib.allocInfo);
            library.resolve("XScreenSaverQueryInfo", lib.queryInfo);
            if (!lib.queryExtension || !lib.allocInfo || !lib.queryInfo)
                return std::nullopt;
            return lib;
        }();
        return opened ? &*opened : nullptr;
    }
};

// The X server's own count, kept by its screen saver extension: one round trip a reading.
class XScreenSaverIdle : public IdleSource {
public:
    XScreenSaverIdle(Display* display, const ScreenSaverLibrary& lib)
        : display_(display), lib_(lib), info_(lib.allocInfo())
    {
    }
    ~XScreenSaverIdle() override { XFree(info_); }
    XScreenSaverIdle(const XScreenSaverIdle&) = delete;
    XScreenSaverIdle& operator=(const XScreenSaverIdle&) = delete;

    bool usable() const { return info_ != nullptr; }

    std::optional<Span> idle() override
    {
        if (!lib_.queryInfo(display_, DefaultRootWindow(display_), info_))
            return std::nullopt;
        return Span{static_cast<Span::rep>(info_->idle)};
    }

private:
    Display* display_;
    const ScreenSaverLibrary& lib_;
    XScreenSaverInfo* info_;
};

// The Wayland client library, opened only for idleness asked about on a Wayland desktop (where
// Qt's own Wayland plugin has it loaded already): a window on X11 maps none of it. Only the
// calls the idle notifications need; the protocol's inline requests are spelled out below
// through them.
struct WaylandLibrary {
    decltype(&::wl_display_connect) connect = nullptr;
    decltype(&::wl_display_disconnect) disconnect = nullptr;
    decltype(&::wl_display_get_fd) getFd = nullptr;
    decltype(&::wl_display_prepare_read) prepareRead = nullptr;
    decltype(&::wl_display_read_events) readEvents = nullptr;
    decltype(&::wl_display_cancel_read) cancelRead = nullptr;
    decltype(&::wl_display_dispatch_pending) dispatchPending = nullptr;
    decltype(&::wl_display_flush) flush = nullptr;
    decltype(&::wl_display_get_error) getError = nullptr;
    decltype(&::wl_proxy_marshal_flags) marshalFlags = nullptr;
    decltype(&::wl_proxy_get_version) getVersion = nullptr;
    decltype(&::wl_proxy_add_listener) addListener = nullptr;
    decltype(&::wl_proxy_destroy) destroy = nullptr;
    const wl_interface* registryInterface = nullptr;
    const wl_interface* callbackInterface = nullptr;
    const wl_interface* seatInterface = nullptr;
    // The idle notification protocol, as its XML describes it; its seat is the library's.
    wl_interface notifierInterface{};
    wl_interface notificationInterface{};
    const wl_interface* types[3] = {};
    wl_message notifierRequests[2] = {};
    wl_message notificationRequests[1] = {};
    wl_message notificationEvents[2] = {};

    static const WaylandLibrary* get()
    {
        static const std::unique_ptr<WaylandLibrary> opened = [] {
            auto lib = std::make_unique<WaylandLibrary>();
            return lib->open() ? std::move(lib) : nullptr;
        }();
        return opened.get();
    }

private:
    bool open()
    {
        static const system::SharedLibrary library("libwayland-client.so.0");
        const bool found = library.resolve("wl_display_connect", connect) &&
                           library.resolve("wl_display_disconnect", disconnect) &&
                           library.resolve("wl_display_get_fd", getFd) &&
                           library.resolve("wl_display_prepare_read", prepareRead) &&
                           library.resolve("wl_display_read_events", readEvents) &&
                           library.resolve("wl_display_cancel_read", cancelRead) &&
                           library.resolve("wl_display_dispatch_pending", dispatchPending) &&
                           library.resolve("wl_display_flush", flush) &&
                           library.resolve("wl_display_get_error", getError) &&
                           library.resolve("wl_proxy_marshal_flags", marshalFlags) &&
                           library.resolve("wl_proxy_get_version", getVersion) &&
                           library.resolve("wl_proxy_add_listener", addListener) &&
                           library.resolve("wl_proxy_destroy", destroy) &&
                           library.resolve("wl_registry_interface", registryInterface) &&
                           library.resolve("wl_callback_interface", callbackInterface) &&
                           library.resolve("wl_seat_interface", seatInterface);
        if (!found)
            return false;
        types[0] = &notificationInterface;
        types[1] = nullptr;
        types[2] = seatInterface;
        notifierRequests[0] = {"destroy", "", types};
        notifierRequests[1] = {"get_idle_notification", "nuo", types};
        notifierInterface = {"ext_idle_notifier_v1", 1, 2, notifierRequests, 0, nullptr};
        notificationRequests[0] = {"destroy", "", types};
        notificationEvents[0] = {"idled", "", types};
        notificationEvents[1] = {"resumed", "", types};
        notificationInterface = {"ext_idle_notification_v1", 1, 1,
                                 notificationRequests,       2, notificationEvents};
        return true;
    }
};

// The compositor's idle notifications on a Wayland connection of the program's own: it says
// "idled" once no input came for the timeout, and "resumed" at the next input. The time since
// the last input follows from the two; between them the compositor is never asked.
class WaylandIdle : public IdleSource {
public:
    static std::unique_ptr<WaylandIdle> open(Span timeout)
    {
        const char* name = std::getenv("WAYLAND_DISPLAY");
        if (!name || !*name)
            return nullptr;
        const WaylandLibrary* lib = WaylandLibrary::get();
        if (!lib)
            return nullptr;
        auto source = std::unique_ptr<WaylandIdle>(new WaylandIdle(*lib, timeout));
        if (!source->connect())
            return nullptr;
        return source;
    }

    ~WaylandIdle() override
    {
        if (notification_)
            destroyObject(notification_, kNotificationDestroy);
        if (notifier_)
            destroyObject(notifier_, kNotifierDestroy);
        if (seat_)
            lib_.destroy(seat_);
        if (registry_)
            lib_.destroy(registry_);
        if (display_)
            lib_.disconnect(display_);
    }
    WaylandIdle(const WaylandIdle&) = delete;
    WaylandIdle& operator=(const WaylandIdle&) = delete;

    std::optional<Span> idle() override
    {
        if (!dispatchWaiting())
            return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (idledAt_)
            return std::chrono::duration_cast<Span>(now - *idledAt_) + timeout_;
        // Not idle yet: the last input came less than the timeout ago, at the latest resume
        // if the compositor told one.
        const Span since = std::chrono::duration_cast<Span>(now - lastKnownInput_);
        return std::min(since, timeout_ - Span{1});
    }

private:
    using Clock = std::chrono::steady_clock;
    // The requests' numbers in their interfaces, as the protocols give them.
    static constexpr uint32_t kDisplaySync = 0;
    static constexpr uint32_t kDisplayGetRegistry = 1;
    static constexpr uint32_t kRegistryBind = 0;
    static constexpr uint32_t kNotifierDestroy = 0;
    static constexpr uint32_t kNotifierGetIdleNotification = 1;
    static constexpr uint32_t kNotificationDestroy = 0;

    WaylandIdle(const WaylandLibrary& lib, Span timeout)
        : lib_(lib), timeout_(std::max(timeout, Span{1}))
    {
    }

    static wl_proxy* proxy(void* object) { return static_cast<wl_proxy*>(object); }
    uint32_t versionOf(void* object) const { return lib_.getVersion(proxy(object)); }
    void destroyObject(void* object, uint32_t destroyRequest) const
    {
        lib_.marshalFlags(proxy(object), destroyRequest, nullptr, versionOf(object),
                          WL_MARSHAL_FLAG_DESTROY);
    }
    template <class Listener> void listen(void* object, const Listener* listener, void* data)
    {
        lib_.addListener(proxy(object),
                         reinterpret_cast<void (**)(void)>(const_cast<Listener*>(listener)), data);
    }
    void* bind(uint32_t name, const wl_interface* interface) const
    {
        return lib_.marshalFlags(proxy(registry_), kRegistryBind, interface, 1, 0, name,
                                 interface->name, 1u, nullptr);
    }

    bool connect()
    {
        display_ = lib_.connect(nullptr);
        if (!display_)
            return false;
        registry_ = lib_.marshalFlags(proxy(display_), kDisplayGetRegistry, lib_.registryInterface,
                                      versionOf(display_), 0, nullptr);
        static const wl_registry_listener registryListener{&WaylandIdle::global,
                                                           &WaylandIdle::globalRemoved};
        listen(registry_, &registryListener, this);
        if (!roundtrip() || !seat_ || !notifier_)
            return false;
        notification_ = lib_.marshalFlags(
            proxy(notifier_), kNotifierGetIdleNotification, &lib_.notificationInterface,
            versionOf(notifier_), 0, nullptr,
            static_cast<uint32_t>(std::min<Span::rep>(timeout_.count(), UINT32_MAX)), seat_);
        static const ext_idle_notification_v1_listener notificationListener{&WaylandIdle::idled,
                                                                            &WaylandIdle::resumed};
        listen(notification_, &notificationListener, this);
        lastKnownInput_ = Clock::now();
        return roundtrip();
    }

    static void global(void* data, wl_registry* /*registry*/, uint32_t name, const char* interface,
                       uint32_t /*version*/)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        const std::string_view kind(interface);
        if (kind == self->lib_.seatInterface->name && !self->seat_)
            self->seat_ = static_cast<wl_proxy*>(self->bind(name, self->lib_.seatInterface));
        else if (kind == self->lib_.notifierInterface.name && !self->notifier_)
            self->notifier_ =
                static_cast<wl_proxy*>(self->bind(name, &self->lib_.notifierInterface));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) {}

    static void idled(void* data, ext_idle_notification_v1*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->idledAt_ = Clock::now();
    }
    static void resumed(void* data, ext_idle_notification_v1*)
    {
        auto* self = static_cast<WaylandIdle*>(data);
        self->idledAt_.reset();
        self->lastKnownInput_ = Clock::now();
    }

    // A round trip at the start, given up after a short time so that a compositor that does
    // not answer never holds up the start for long.
    bool roundtrip()
    {
        bool done = false;
        wl_proxy* sync = lib_.marshalFlags(proxy(display_), kDisplaySync, lib_.callbackInterface,
                                           versionOf(display_), 0, nullptr);
        static const wl_callback_listener syncListener{[](void* flag, wl_callback*, uint32_t) {
            *static_cast<bool*>(flag) = true;
        }};
        listen(sync, &syncListener, &done);
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(500);
        while (!done) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !readEvents(static_cast<int>(left.count())))
                break;
        }
        lib_.destroy(sync);
        return done && lib_.getError(display_) == 0;
    }

    // Reads what the compositor sent within `waitMs` and hands it to the listeners; false once
    // the connection is broken.
    bool readEvents(int waitMs)
    {
        while (lib_.prepareRead(display_) != 0)
            if (lib_.dispatchPending(display_) < 0)
                return false;
        lib_.flush(display_);
        pollfd incoming{lib_.getFd(display_), POLLIN, 0};
        if (poll(&incoming, 1, waitMs) > 0) {
            if (lib_.readEvents(display_) < 0)
                return false;
        } else {
            lib_.cancelRead(display_);
        }
        return lib_.dispatchPending(display_) >= 0 && lib_.getError(display_) == 0;
    }

    // What came since the last reading, without waiting.
    bool dispatchWaiting()
    {
        if (broken_ || lib_.getError(display_) != 0)
            return false;
        broken_ = !readEvents(0);
        return !broken_;
    }

    const WaylandLibrary& lib_;
    Span timeout_;
    wl_display* display_ = nullptr;
    wl_proxy* registry_ = nullptr;
    wl_proxy* seat_ = nullptr;
    wl_proxy* notifier_ = nullptr;
    wl_proxy* notification_ = nullptr;
    std::optional<Clock::time_point> idledAt_;
    Clock::time_point lastKnownInput_ = Clock::now();
    bool broken_ = false;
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

std::unique_ptr<IdleSource> openIdleSource(Span awayAfter, QString& whyNot)
{
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display* display = x11 ? x11->display() : nullptr;
        const ScreenSaverLibrary* lib = display ? ScreenSaverLibrary::get() : nullptr;
        int eventBase = 0;
        int errorBase = 0;
        if (lib && lib->queryExtension(display, &eventBase, &errorBase)) {
            auto source = std::make_unique<XScreenSaverIdle>(display, *lib);
            if (source->usable())
                return source;
        }
    }
    // A Wayland desktop: its compositor's own notifications where it offers them.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        if (auto source = WaylandIdle::open(awayAfter))
            return source;
    // Else, or on an X server without the extension: the desktop's own services.
    if (auto source = openBusIdle())
        return source;
    whyNot = QGuiApplication::platformName() == QStringLiteral("xcb")
                 ? QStringLiteral("the X server has no screen saver extension, and no idle "
                                  "monitor answers on the session bus")
                 : QStringLiteral("on this %1 desktop neither the compositor's idle "
                                  "notifications nor GNOME's idle monitor nor a screen saver "
                                  "service on the session bus tells the idle time")
                       .arg(QGuiApplication::platformName());
    return nullptr;
}

} // namespace tavrino
