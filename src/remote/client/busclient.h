#pragma once

// The session bus as tavrino-cli sees it, through libdbus alone: the running copies of the
// window, each one's job, state and times, its methods, and a wait for the next change that
// blocks on the bus rather than asking again and again.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct DBusConnection;

namespace tavrino::remote {

// One running copy as its object tells it, read at `readAt` on the boot clock.
struct CopyStatus {
    std::string busName;
    std::string owner;   // the unique name that owns busName, which its signals come from
    std::string job;     // the path as text, empty when no job is picked
    std::string jobFile; // the same path as the system's bytes
    std::string state;   // none, picked, running or paused
    std::int64_t workedMilliseconds = 0;
    std::int64_t pausedMilliseconds = 0;
    std::int64_t priorTotalMinutes = 0;
    std::uint32_t pid = 0;
    std::chrono::milliseconds readAt{0};
};

// The error a method call came back with: its D-Bus name and its sentence.
struct CallError {
    std::string name;
    std::string message;
};

class BusClient {
public:
    // The user's session bus; nothing, with the reason, where there is none.
    static std::unique_ptr<BusClient> connect(std::string& whyNot);
    ~BusClient();
    BusClient(const BusClient&) = delete;
    BusClient& operator=(const BusClient&) = delete;

    // The bus names of the running copies, in the bus's order.
    std::vector<std::string> copies(std::string& error);
    // One copy's status; nothing (with the reason) when it went away meanwhile.
    std::optional<CopyStatus> status(const std::string& busName, std::string& error);
    // Calls Start, Pause, Restart or Stop; nothing when the copy did it.
    std::optional<CallError> call(const std::string& busName, const std::string& method);

    // From now on a change of any copy (its state or job, or a copy coming or going) is kept
    // for waitForChange. False, with the reason, when the bus refuses to tell.
    bool watch(std::string& error);
    // One change as it was told: a copy's properties, or copies that came or went (then
    // every copy is to be read again).
    struct Change {
        std::string sender;
        CopyStatus properties; // as the copy told them, at the moment the change came
        bool copiesChanged = false;
    };
    // Blocks until changes are told or `timeout` has passed (none: for ever); the changes in
    // the order they came, none for the timeout. `lost` is set when the bus went away.
    std::vector<Change> waitForChanges(std::optional<std::chrono::milliseconds> timeout,
                                       bool& lost);

private:
    explicit BusClient(DBusConnection* connection) : connection(connection) {}
    DBusConnection* connection;
};

// The boot clock (CLOCK_BOOTTIME) in milliseconds, which the window measures its sessions on.
std::chrono::milliseconds bootClockNow();

} // namespace tavrino::remote
