#pragma once

// SIGTERM (a logout, a shutdown, `kill`) and SIGHUP (the terminal went away) end the program
// through its event loop rather than where the signal happens to land: the handler only writes
// a byte to a pipe, and the event loop reads it and runs the program's own way out.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tavrino {

class EndOnSignals : public QObject {
public:
    // Catches the signals from now on; `end` runs in the event loop for each one that came.
    // Needs the application object. One at a time.
    explicit EndOnSignals(std::function<void()> end);
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;
    ~EndOnSignals() override; // the signals' former handling comes back

private:
    void arrived();
    std::function<void()> end_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tavrino
