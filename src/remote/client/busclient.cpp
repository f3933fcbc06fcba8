/*
 * Asks the running copies of the program about their sessions, and steers them, over the session
 * bus through a libdbus loaded at run time. bus() resolves the library's functions once, and
 * connect() hands out a client only if that worked, so the client's other methods call through the
 * pointers unchecked. copies(), status() and call() each send requests and block for the replies.
 * watch() asks the bus for signals, which waitForChanges() then takes from the same connection's
 * queue. Signals that arrive while another call blocks stay in that queue, so none is lost between
 * a status() and the next wait.
 */
#include "busclient.h"

#include "remote/busnames.h"
#include "system/sharedlibrary.h"

#include <dbus/dbus.h>
#include <time.h>

namespace tavrino::remote {

namespace {

// libdbus, opened when a command first needs the bus: the reports and the checks, which never
// do, then do without it and the libraries it pulls in.
struct DBusFunctions {
    // The types come from the libdbus header through decltype, which does not evaluate the name,
    // so each pointer has the right signature without the program being linked against the
    // library.
    decltype(&::dbus_bus_add_match) bus_add_match = nullptr;
    decltype(&::dbus_bus_get_private) bus_get_private = nullptr;
    decltype(&::dbus_connection_close) connection_close = nullptr;
    decltype(&::dbus_connection_pop_message) connection_pop_message = nullptr;
    decltype(&::dbus_connection_read_write) connection_read_write = nullptr;
    decltype(&::dbus_connection_send_with_reply_and_block) connection_send_with_reply_and_block =
        nullptr;
    decltype(&::dbus_connection_set_exit_on_disconnect) connection_set_exit_on_disconnect = nullptr;
    decltype(&::dbus_connection_unref) connection_unref = nullptr;
    decltype(&::dbus_error_free) error_free = nullptr;
    decltype(&::dbus_error_init) error_init = nullptr;
    decltype(&::dbus_error_is_set) error_is_set = nullptr;
    decltype(&::dbus_message_append_args) message_append_args = nullptr;
    decltype(&::dbus_message_get_args) message_get_args = nullptr;
    decltype(&::dbus_message_get_sender) message_get_sender = nullptr;
    decltype(&::dbus_message_is_signal) message_is_signal = nullptr;
    decltype(&::dbus_message_iter_get_arg_type) message_iter_get_arg_type = nullptr;
    decltype(&::dbus_message_iter_get_basic) message_iter_get_basic = nullptr;
    decltype(&::dbus_message_iter_get_element_type) message_iter_get_element_type = nullptr;
    decltype(&::dbus_message_iter_get_fixed_array) message_iter_get_fixed_array = nullptr;
    decltype(&::dbus_message_iter_init) message_iter_init = nullptr;
    decltype(&::dbus_message_iter_next) message_iter_next = nullptr;
    decltype(&::dbus_message_iter_recurse) message_iter_recurse = nullptr;
    decltype(&::dbus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&::dbus_message_unref) message_unref = nullptr;
    // True only when every pointer above was found. Until that is known nothing may be called
    // through them, not even the constructor of Error.
    bool loaded = false;
    std::string whyNot;
};

// Gives the one table of functions, filled on the first call. A failed load is kept as well: later
// calls return the same table with loaded false and do not try again.
const DBusFunctions& bus()
{
    static const DBusFunctions opened = [] {
        // Static because the resolved pointers are addresses inside the library, which therefore
        // has to stay open after this lambda returns.
        static const system::SharedLibrary library("libdbus-1.so.3");
        DBusFunctions functions;
        // The chain stops at the first function that cannot be found and leaves the later pointers
        // null, so a partly filled table counts as not loaded.
        functions.loaded =
            library.resolve("dbus_bus_add_match", functions.bus_add_match) &&
            library.resolve("dbus_bus_get_private", functions.bus_get_private) &&
            library.resolve("dbus_connection_close", functions.connection_close) &&
            library.resolve("dbus_connection_pop_message", functions.connection_pop_message) &&
            library.resolve("dbus_connection_read_write", functions.connection_read_write) &&
            library.resolve("dbus_connection_send_with_reply_and_block",
                            functions.connection_send_with_reply_and_block) &&
            library.resolve("dbus_connection_set_exit_on_disconnect",
                            functions.connection_set_exit_on_disconnect) &&
            library.resolve("dbus_connection_unref", functions.connection_unref) &&
            library.resolve("dbus_error_free", functions.error_free) &&
            library.resolve("dbus_error_init", functions.error_init) &&
            library.resolve("dbus_error_is_set", functions.error_is_set) &&
            library.resolve("dbus_message_append_args", functions.message_append_args) &&
            library.resolve("dbus_message_get_args", functions.message_get_args) &&
            library.resolve("dbus_message_get_sender", functions.message_get_sender) &&
            library.resolve("dbus_message_is_signal", functions.message_is_signal) &&
            library.resolve("dbus_message_iter_get_arg_type",
                            functions.message_iter_get_arg_type) &&
            library.resolve("dbus_message_iter_get_basic", functions.message_iter_get_basic) &&
            library.resolve("dbus_message_iter_get_element_type",
                            functions.message_iter_get_element_type) &&
            library.resolve("dbus_message_iter_get_fixed_array",
                            functions.message_iter_get_fixed_array) &&
            library.resolve("dbus_message_iter_init", functions.message_iter_init) &&
            library.resolve("dbus_message_iter_next", functions.message_iter_next) &&
            library.resolve("dbus_message_iter_recurse", functions.message_iter_recurse) &&
            library.resolve("dbus_message_new_method_call", functions.message_new_method_call) &&
            library.resolve("dbus_message_unref", functions.message_unref);
        if (!functions.loaded)
            functions.whyNot = library.whyUnusable();
        return functions;
    }();
    return opened;
}

// A method may open the window's own box (a stop that cannot write the log) and answer only
// once it is closed; a person takes a while.
constexpr int kCallTimeoutMs = 120'000;
// For questions that need no person to answer. It holds for each request separately, so status(),
// which makes three, can take up to 15 seconds.
constexpr int kReadTimeoutMs = 5'000;

// Owns one reference to a message and gives it back at the end of the scope. Null is allowed,
// because a blocking call that fails returns null instead of a reply. Copying is forbidden, since
// two owners would give the same reference back twice.
struct Message {
    DBusMessage* message = nullptr;
    explicit Message(DBusMessage* message) : message(message) {}
    ~Message()
    {
        if (message)
            bus().message_unref(message);
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

// A DBusError that is initialised before use and freed afterwards, as libdbus requires. Its name
// and message belong to it, so they have to be read or copied before it goes out of scope. Each
// call gets a fresh one, because libdbus expects an error that is not already set.
struct Error {
    DBusError error;
    Error() { bus().error_init(&error); }
    ~Error() { bus().error_free(&error); }
    bool set() const { return bus().error_is_set(&error); }
    std::string message() const { return error.message ? error.message : "unknown error"; }
};

// The shared names as std::string, because libdbus takes null-terminated text, which a string_view
// does not promise, and because watch() joins them into its rules.
const std::string kName(kNamePrefix);
const std::string kInstance(kInstancePrefix);
const std::string kPath(kObjectPath);
const std::string kIface(kInterface);

// Reads the value at the iterator, which must already stand inside the variant. Any type other
// than a string gives an empty string. libdbus hands out a pointer into the message, so the text
// is copied here while the message is still alive.
std::string stringOf(DBusMessageIter* variant)
{
    const char* value = nullptr;
    if (bus().message_iter_get_arg_type(variant) == DBUS_TYPE_STRING)
        bus().message_iter_get_basic(variant, &value);
    return value ? value : "";
}

// Accepts a signed 64-bit integer and nothing else: a 32-bit or unsigned value gives 0, because
// message_iter_get_basic writes as many bytes as the sent type has, whatever the size of the
// variable.
std::int64_t integerOf(DBusMessageIter* variant)
{
    dbus_int64_t value = 0;
    if (bus().message_iter_get_arg_type(variant) == DBUS_TYPE_INT64)
        bus().message_iter_get_basic(variant, &value);
    return value;
}

// Reads an array of bytes, which can carry text that is not valid UTF-8, as a D-Bus string cannot.
// Anything else gives an empty string.
std::string bytesOf(DBusMessageIter* variant)
{
    if (bus().message_iter_get_arg_type(variant) != DBUS_TYPE_ARRAY ||
        bus().message_iter_get_element_type(variant) != DBUS_TYPE_BYTE)
        return {};
    DBusMessageIter bytes;
    // message_iter_get_fixed_array works from inside the array, so the iterator has to step into
    // it first. The block it gives belongs to the message and is copied on return.
    bus().message_iter_recurse(variant, &bytes);
    const unsigned char* data = nullptr;
    int length = 0;
    bus().message_iter_get_fixed_array(&bytes, &data, &length);
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
}

// The properties of a{sv} at `all` into `copy`; a property the copy did not tell stays as it
// was.
bool readProperties(DBusMessageIter* all, CopyStatus& copy)
{
    // False only when the value is no array at all. An empty array is a valid answer that changes
    // nothing, and unknown property names are passed over.
    if (bus().message_iter_get_arg_type(all) != DBUS_TYPE_ARRAY)
        return false;
    DBusMessageIter entry;
    bus().message_iter_recurse(all, &entry);
    for (; bus().message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
         bus().message_iter_next(&entry)) {
        DBusMessageIter pair;
        DBusMessageIter variant;
        bus().message_iter_recurse(&entry, &pair);
        const char* key = nullptr;
        bus().message_iter_get_basic(&pair, &key);
        bus().message_iter_next(&pair);
        // Steps into the variant, so that the helpers below see the type of the value it holds and
        // not the variant itself. A known property with an unexpected type is thus set to empty or
        // 0, unlike one that is absent, which keeps its value.
        bus().message_iter_recurse(&pair, &variant);
        const std::string_view name(key);
        if (name == "Job")
            copy.job = stringOf(&variant);
        else if (name == "JobFile")
            copy.jobFile = bytesOf(&variant);
        else if (name == "State")
            copy.state = stringOf(&variant);
        else if (name == "WorkedMilliseconds")
            copy.workedMilliseconds = integerOf(&variant);
        else if (name == "PausedMilliseconds")
            copy.pausedMilliseconds = integerOf(&variant);
        else if (name == "PriorTotalMinutes")
            copy.priorTotalMinutes = integerOf(&variant);
    }
    return true;
}

} // namespace

// Milliseconds since the machine started, time spent suspended included; changes to the wall clock
// do not move it. Parts of a millisecond are cut off: 12 s and 345,678,901 ns give 12,345. The
// seconds are widened to 64 bits before the multiplication so that it cannot overflow where time_t
// is 32 bits wide.
std::chrono::milliseconds bootClockNow()
{
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    return std::chrono::milliseconds(std::int64_t{reading.tv_sec} * 1000 +
                                     reading.tv_nsec / 1'000'000);
}

// Returns null with the reason in whyNot when libdbus cannot be used or the session bus cannot be
// reached. The loaded check has to come before the Error, whose constructor already calls into the
// library.
std::unique_ptr<BusClient> BusClient::connect(std::string& whyNot)
{
    if (!bus().loaded) {
        whyNot = bus().whyNot;
        return nullptr;
    }
    Error error;
    // A private connection belongs to this client alone, which is what allows the destructor to
    // close it; libdbus forbids closing a shared one.
    DBusConnection* connection = bus().bus_get_private(DBUS_BUS_SESSION, &error.error);
    if (connection == nullptr) {
        whyNot = error.message();
        return nullptr;
    }
    // Connections made by the dbus_bus_get functions end the whole process when the bus goes away.
    // With that turned off, waitForChanges() can report the loss instead.
    bus().connection_set_exit_on_disconnect(connection, FALSE);
    return std::unique_ptr<BusClient>(new BusClient(connection));
}

// The order matters: libdbus requires a private connection to be closed before its last reference
// is dropped.
BusClient::~BusClient()
{
    bus().connection_close(connection);
    bus().connection_unref(connection);
}

// Lists the bus names of the running copies by asking the bus for every name and keeping those
// with the instance prefix. On a failed call error is set and the list is empty; an empty list
// with error untouched means that no such name was found in the answer.
std::vector<std::string> BusClient::copies(std::string& error)
{
    std::vector<std::string> names;
    Message request(bus().message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListNames"));
    Error failure;
    Message reply(bus().connection_send_with_reply_and_block(connection, request.message,
                                                             kReadTimeoutMs, &failure.error));
    if (reply.message == nullptr) {
        error = failure.message();
        return names;
    }
    DBusMessageIter list;
    DBusMessageIter item;
    if (!bus().message_iter_init(reply.message, &list) ||
        bus().message_iter_get_arg_type(&list) != DBUS_TYPE_ARRAY)
        return names;
    bus().message_iter_recurse(&list, &item);
    for (; bus().message_iter_get_arg_type(&item) == DBUS_TYPE_STRING;
         bus().message_iter_next(&item)) {
        const char* name = nullptr;
        bus().message_iter_get_basic(&item, &name);
        // For example, org.tavrino.Tavrino.instance4711 is kept, while unique names such as :1.42
        // and the names of other programs are not.
        if (std::string_view(name).starts_with(kInstance))
            names.emplace_back(name);
    }
    return names;
}

// Asks three questions in turn: the copy for its properties, then the bus for the name's owner and
// its process id. Only the first must succeed. If the copy ends in between, the later answers fail
// quietly and owner or pid keeps its starting value.
std::optional<CopyStatus> BusClient::status(const std::string& busName, std::string& error)
{
    CopyStatus copy;
    copy.busName = busName;
    {
        Message request(bus().message_new_method_call(busName.c_str(), kPath.c_str(),
                                                      "org.freedesktop.DBus.Properties", "GetAll"));
        const char* iface = kIface.c_str();
        bus().message_append_args(request.message, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID);
        Error failure;
        // Taken before the request goes out, so the stamp is never later than the moment the copy
        // read its times, however long the reply takes.
        copy.readAt = bootClockNow();
        Message reply(bus().connection_send_with_reply_and_block(connection, request.message,
                                                                 kReadTimeoutMs, &failure.error));
        if (reply.message == nullptr) {
            error = failure.message();
            return std::nullopt;
        }
        DBusMessageIter all;
        if (!bus().message_iter_init(reply.message, &all) || !readProperties(&all, copy)) {
            error = "the copy's answer is not a list of properties";
            return std::nullopt;
        }
    }
    {
        Message request(bus().message_new_method_call("org.freedesktop.DBus",
                                                      "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner"));
        const char* name = busName.c_str();
        bus().message_append_args(request.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        Error failure;
        Message reply(bus().connection_send_with_reply_and_block(connection, request.message,
                                                                 kReadTimeoutMs, &failure.error));
        const char* owner = nullptr;
        Error unread;
        // The owner is the connection's unique name, such as :1.42, which is also what the bus
        // writes as the sender of a signal. It lets a Change from waitForChanges() be matched to
        // this copy. The text lies inside the reply, so it is used before the reply is released.
        if (reply.message != nullptr &&
            bus().message_get_args(reply.message, &unread.error, DBUS_TYPE_STRING, &owner,
                                   DBUS_TYPE_INVALID))
            copy.owner = owner;
    }
    // The bus itself says which process owns the name.
    Message request(bus().message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus",
                                                  "GetConnectionUnixProcessID"));
    const char* name = busName.c_str();
    bus().message_append_args(request.message, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    Error failure;
    Message reply(bus().connection_send_with_reply_and_block(connection, request.message,
                                                             kReadTimeoutMs, &failure.error));
    if (reply.message != nullptr) {
        dbus_uint32_t pid = 0;
        Error unread;
        if (bus().message_get_args(reply.message, &unread.error, DBUS_TYPE_UINT32, &pid,
                                   DBUS_TYPE_INVALID))
            copy.pid = pid;
    }
    return copy;
}

// Calls a method without arguments on the session's interface and waits for it to finish. No value
// means success, and whatever the reply holds is dropped. Running out of time is reported as an
// error too, although the copy may still carry out the call afterwards.
std::optional<CallError> BusClient::call(const std::string& busName, const std::string& method)
{
    Message request(bus().message_new_method_call(busName.c_str(), kPath.c_str(), kIface.c_str(),
                                                  method.c_str()));
    Error failure;
    Message reply(bus().connection_send_with_reply_and_block(connection, request.message,
                                                             kCallTimeoutMs, &failure.error));
    if (reply.message != nullptr)
        return std::nullopt;
    return CallError{failure.error.name ? failure.error.name : "", failure.message()};
}

// Has to succeed before waitForChanges() can see copies change, since the bus delivers broadcast
// signals only to those who asked. The first rule names no sender, so it covers all copies, and
// those started later. The second uses kName because arg0namespace matches whole dotted parts:
// org.tavrino.Tavrino covers org.tavrino.Tavrino.instance42, whereas the instance prefix would
// not, as no dot stands before the number.
bool BusClient::watch(std::string& error)
{
    const std::string rules[] = {
        "type='signal',interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
        "path='" +
            kPath + "',arg0='" + kIface + "'",
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
        "member='NameOwnerChanged',arg0namespace='" +
            kName + "'",
    };
    for (const std::string& rule : rules) {
        Error failure;
        // Passing an error makes the call wait for the bus's verdict on the rule; without one it
        // would return at once and a refusal would go unnoticed.
        bus().bus_add_match(connection, rule.c_str(), &failure.error);
        if (failure.set()) {
            error = failure.message();
            return false;
        }
    }
    return true;
}

// Returns as soon as there is at least one change, the connection is lost or the time is up, which
// gives an empty list. Without a timeout it waits as long as it takes; a timeout of zero only
// takes what is already queued. Changes and lost can come together, so the list is worth reading
// even when lost is true.
std::vector<BusClient::Change>
BusClient::waitForChanges(std::optional<std::chrono::milliseconds> timeout, bool& lost)
{
    lost = false;
    std::vector<Change> changes;
    const auto until = bootClockNow() + timeout.value_or(std::chrono::milliseconds(0));
    for (;;) {
        // Empties the whole queue before returning, so a burst of signals comes back as one list
        // in the order of arrival. Each popped message is the caller's to release, which Message
        // does.
        while (DBusMessage* raw = bus().connection_pop_message(connection)) {
            Message message(raw);
            if (bus().message_is_signal(raw, "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged")) {
                Change change;
                change.sender = bus().message_get_sender(raw) ? bus().message_get_sender(raw) : "";
                change.properties.readAt = bootClockNow();
                DBusMessageIter arguments;
                // The signal's arguments are the interface name, the changed properties and the
                // names of invalidated ones. The step to the next argument skips the interface
                // name, which the match rule has already checked. Only the properties that changed
                // are filled in; the others keep their starting values.
                if (bus().message_iter_init(raw, &arguments) &&
                    bus().message_iter_next(&arguments) &&
                    readProperties(&arguments, change.properties))
                    changes.push_back(std::move(change));
            } else if (bus().message_is_signal(raw, "org.freedesktop.DBus", "NameOwnerChanged")) {
                // Says only that some copy came or went, not which one; copies() gives the new
                // list.
                Change change;
                change.copiesChanged = true;
                changes.push_back(std::move(change));
            } else if (bus().message_is_signal(raw, DBUS_INTERFACE_LOCAL, "Disconnected")) {
                lost = true;
            }
        }
        if (!changes.empty() || lost)
            return changes;
        // -1 makes libdbus wait without limit.
        int wait = -1;
        if (timeout) {
            // Worked out anew on each round, because messages that yield no change also end the
            // wait. With a timeout of 1000 ms and such a message after 300 ms, the next wait is
            // 700 ms, so the total stays within what was asked.
            const auto left = until - bootClockNow();
            if (left <= std::chrono::milliseconds(0))
                return changes;
            wait = static_cast<int>(left.count());
        }
        // Blocks in poll on the bus's socket until a message comes or the time is up.
        if (!bus().connection_read_write(connection, wait)) {
            lost = true;
            return changes;
        }
    }
}

} // namespace tavrino::remote
