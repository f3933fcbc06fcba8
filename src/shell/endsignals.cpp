/*
 * Carries a signal from onSignal through a pipe to a socket notifier, whose activation makes
 * arrived call the given function. The pipe and the former actions are file-wide because a handler
 * receives no object, so one instance at a time owns them.
 */
#include "endsignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavrino {

namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGHUP};
int pipeEnds[2] = {-1, -1};
struct sigaction former[std::size(kEndSignals)];

void onSignal(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

EndOnSignals::EndOnSignals(std::function<void()> end) : end_(std::move(end))
{
    // On this return notifier_ stays null, which tells the destructor to leave the pipe and
    // handlers alone.
    if (pipeEnds[0] >= 0 || ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // no pipe: the signals keep their usual effect
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndOnSignals::arrived);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &action, &former[i]);
}

EndOnSignals::~EndOnSignals()
{
    if (!notifier_)
        return;
    // Handlers go back before the pipe closes, so none writes to a closed descriptor.
    for (std::size_t i = 0; i < std::size(kEndSignals); ++i)
        ::sigaction(kEndSignals[i], &former[i], nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void EndOnSignals::arrived()
{
    char bytes[64];
    // Empties the pipe so the notifier does not fire again for the same bytes.
    while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
    if (end_)
        end_();
}

} // namespace tavrino
