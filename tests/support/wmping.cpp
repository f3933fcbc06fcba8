// wmping WINDOW SECONDS [INTERVAL_MS]: sends the X window WINDOW a _NET_WM_PING, waits for its
// answer, and sends the next one INTERVAL_MS (default 50) after, for SECONDS seconds or until
// it is sent SIGTERM; one ping
// is outstanding at a time, so a client whose event loop is held for B ms answers one ping
// about B ms late. Prints "pings=N answered=A longest_ms=L", the longest wait for an answer
// (a ping still unanswered at the end counts with its wait so far). Qt answers the ping from
// its GUI thread, to the root window.

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>

namespace {

volatile std::sig_atomic_t stopped = 0;

void stop(int)
{
    stopped = 1;
}

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: wmping WINDOW SECONDS [INTERVAL_MS]\n");
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(std::stoul(argv[1], nullptr, 0));
    const double seconds = std::stod(argv[2]);
    const int intervalMs = argc > 3 ? std::stoi(argv[3]) : 50;

    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        std::fprintf(stderr, "wmping: cannot connect to the X server\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(connection, "_NET_WM_PING");
    // The answer goes to the root window with the substructure masks.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(seconds));
    std::signal(SIGTERM, stop);
    int pings = 0;
    int answered = 0;
    double longest = 0;
    while (Clock::now() < end && !stopped) {
        ++pings;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = ping;
        message.data.data32[1] = static_cast<uint32_t>(pings); // stands for the timestamp
        message.data.data32[2] = window;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
        const Clock::time_point sent = Clock::now();
        bool answer = false;
        while (!answer && Clock::now() < end && !stopped) {
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            poll(&descriptor, 1, 10);
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* reply = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (reply->type == protocols && reply->data.data32[0] == ping &&
                        reply->data.data32[1] == static_cast<uint32_t>(pings) &&
                        reply->data.data32[2] == window)
                        answer = true;
                }
                std::free(event);
            }
            if (xcb_connection_has_error(connection)) {
                std::fprintf(stderr, "wmping: the X connection broke\n");
                return 1;
            }
        }
        const double waited = millisecondsSince(sent);
        if (waited > longest)
            longest = waited;
        if (!answer)
            break; // unanswered at the end: counted with its wait so far
        ++answered;
        const Clock::time_point next = Clock::now() + std::chrono::milliseconds(intervalMs);
        while (Clock::now() < next && Clock::now() < end && !stopped)
            poll(nullptr, 0, 5);
    }
    std::printf("pings=%d answered=%d longest_ms=%.0f\n", pings, answered, longest);
    xcb_disconnect(connection);
    return 0;
}
