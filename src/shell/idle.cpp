#include "idle.h"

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

} // namespace

std::unique_ptr<IdleSource> openIdleSource(QString& whyNot)
{
    if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display* display = x11 ? x11->display() : nullptr;
        int eventBase = 0;
        int errorBase = 0;
        if (!display) {
            whyNot = QStringLiteral("the X display cannot be reached");
        } else if (!XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
            whyNot = QStringLiteral("the X server has no screen saver extension");
        } else {
            auto source = std::make_unique<XScreenSaverIdle>(display);
            if (source->usable())
                return source;
            whyNot = QStringLiteral("the X server's screen saver extension cannot be read");
        }
        return nullptr;
    }
    whyNot = QStringLiteral("the %1 desktop offers no idle time that Tavrino can read")
                 .arg(QGuiApplication::platformName());
    return nullptr;
}

} // namespace tavrino
