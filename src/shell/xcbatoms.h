#pragma once

// The X server's number for an atom's name, for the window hints and the frame the window
// manager tells.

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace tavrino {

// XCB_ATOM_NONE when the server does not answer.
inline xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name)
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

} // namespace tavrino
