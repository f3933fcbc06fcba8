#include "display.h"

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace tavrino {

bool xDisplayAnswers(const QByteArray& display)
{
    // Through the X library Qt uses itself, so every form of DISPLAY and the authorisation
    // count as they will for the windows.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

bool waylandDisplayAnswers(const QByteArray& name, const QByteArray& runtimeFolder)
{
    QByteArray path = name;
    if (!name.startsWith('/')) {
        if (runtimeFolder.isEmpty())
            return false; // the Wayland library finds no relative socket either
        path = runtimeFolder + '/' + name;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    const int socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0)
        return false;
    int result;
    do
        result = ::connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    ::close(socketFd);
    return result == 0;
}

QString unreachableDisplay()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return {};
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (x.isEmpty() && wayland.isEmpty())
        return QStringLiteral("neither DISPLAY nor WAYLAND_DISPLAY is set");
    // The start-up tries Wayland first where it is named, outside an X11 session, then X.
    QStringList tried;
    if (!wayland.isEmpty() && qgetenv("XDG_SESSION_TYPE") != QByteArrayLiteral("x11")) {
        if (waylandDisplayAnswers(wayland, qgetenv("XDG_RUNTIME_DIR")))
            return {};
        tried << QStringLiteral("no Wayland compositor answers on WAYLAND_DISPLAY=") +
                     QString::fromLocal8Bit(wayland);
    }
    if (!x.isEmpty()) {
        if (xDisplayAnswers(x))
            return {};
        tried << QStringLiteral("no X server answers on DISPLAY=") + QString::fromLocal8Bit(x);
    }
    if (tried.isEmpty()) // WAYLAND_DISPLAY alone, in an X11 session: Qt looks for X only
        return QStringLiteral("DISPLAY is not set");
    return tried.join(QStringLiteral(" and "));
}

} // namespace tavrino
