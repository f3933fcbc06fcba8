// The idle time on a Wayland desktop from the compositor's idle notifications, told by a
// compositor of the test's own on a socket in a runtime folder of its own.

#include "shell/idle.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ext-idle-notify-v1-server.h"
#include <wayland-server.h>

namespace {

using namespace std::chrono_literals;
using tavrino::Span;

// Offers a seat and, if asked, the idle notifier; sends "idled" and "resumed" when told, from
// a thread of its own so that the client's round trips are answered.
class FakeCompositor {
public:
    // Everything on the display is set up here before the thread starts, so none of it needs a
    // lock. When no socket can be made, socketName stays empty and the test fails on that check
    // first.
    explicit FakeCompositor(bool offerNotifier)
    {
        display_ = wl_display_create();
        // Takes the first free display name in XDG_RUNTIME_DIR, so initTestCase has to set that
        // folder before a compositor is built.
        const char* socket = wl_display_add_socket_auto(display_);
        if (socket)
            socketName = QString::fromLocal8Bit(socket);
        wl_global_create(display_, &wl_seat_interface, 1, this, &FakeCompositor::bindSeat);
        if (offerNotifier)
            wl_global_create(display_, &ext_idle_notifier_v1_interface, 1, this,
                             &FakeCompositor::bindNotifier);
        // Started last: from here until the join in stop() only this thread touches the display.
        loop_ = std::thread([this] { run(); });
    }
    ~FakeCompositor() { stop(); }
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    void sendIdled() { post(Event::Idled); }
    void sendResumed() { post(Event::Resumed); }

    // The compositor ends: every client's connection closes.
    void stop()
    {
        // A stopped thread is no longer joinable, so the destructor's call does nothing after the
        // "gone" story has already stopped the compositor.
        if (!loop_.joinable())
            return;
        stopping_ = true;
        // run() disconnects the clients before it returns, so the display may be destroyed only
        // after the join.
        loop_.join();
        wl_display_destroy(display_);
    }

    QString socketName;
    // Written on the compositor's thread and read on the test's. It stays -1 until a client asks
    // for a notification; 64 bits hold that mark beside every uint32_t timeout.
    std::atomic<int64_t> askedTimeoutMs{-1};

private:
    enum class Event { Idled, Resumed };

    // Only queues the event: libwayland's server calls belong to the compositor's thread, which
    // picks the queue up on its next turn.
    void post(Event event)
    {
        const std::lock_guard lock(mutex_);
        pending_.push_back(event);
    }

    void run()
    {
        wl_event_loop* loop = wl_display_get_event_loop(display_);
        while (!stopping_) {
            // Waits at most 10 ms for a client's request, which also bounds how long a posted
            // event or a stop goes unnoticed.
            wl_event_loop_dispatch(loop, 10);
            std::vector<Event> events;
            {
                // The swap empties the queue under the lock, and the sending below then runs
                // without it.
                const std::lock_guard lock(mutex_);
                events.swap(pending_);
            }
            for (const Event event : events)
                for (wl_resource* notification : notifications_)
                    if (event == Event::Idled)
                        ext_idle_notification_v1_send_idled(notification);
                    else
                        ext_idle_notification_v1_send_resumed(notification);
            // Events sent above only sit in the connection's buffer until they are flushed.
            wl_display_flush_clients(display_);
        }
        // Closes the connections on this thread, which calls notificationGone for every
        // notification still alive and so empties notifications_.
        wl_display_destroy_clients(display_);
    }

    static void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id)
    {
        // The source never asks the seat for anything: it only names it.
        wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    }

    // data is the FakeCompositor given to wl_global_create; it is passed on as the resource's user
    // data, where getNotification finds it.
    static void bindNotifier(wl_client* client, void* data, uint32_t version, uint32_t id)
    {
        wl_resource* notifier = wl_resource_create(client, &ext_idle_notifier_v1_interface,
                                                   static_cast<int>(version), id);
        // libwayland keeps the pointer and copies nothing, hence static. The word struct is needed
        // because the generated header also declares a variable of this name.
        static const struct ext_idle_notifier_v1_interface notifierRequests {
            [](wl_client*, wl_resource* resource) { wl_resource_destroy(resource); },
                &FakeCompositor::getNotification
        };
        wl_resource_set_implementation(notifier, &notifierRequests, data, nullptr);
    }

    static void getNotification(wl_client* client, wl_resource* notifier, uint32_t id,
                                uint32_t timeoutMs, wl_resource*)
    {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(notifier));
        self->askedTimeoutMs = timeoutMs;
        wl_resource* notification = wl_resource_create(client, &ext_idle_notification_v1_interface,
                                                       wl_resource_get_version(notifier), id);
        static const struct ext_idle_notification_v1_interface notificationRequests {
            [](wl_client*, wl_resource* resource) {
                wl_resource_destroy(resource);
            }
        };
        // The last argument runs however the notification ends, by the client's request or by its
        // disconnection, so run() never sends to a dead resource.
        wl_resource_set_implementation(notification, &notificationRequests, self,
                                       &FakeCompositor::notificationGone);
        self->notifications_.push_back(notification);
    }

    static void notificationGone(wl_resource* notification)
    {
        auto* self = static_cast<FakeCompositor*>(wl_resource_get_user_data(notification));
        std::erase(self->notifications_, notification);
    }

    wl_display* display_ = nullptr;
    std::thread loop_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::vector<Event> pending_;
    std::vector<wl_resource*> notifications_; // the compositor's thread only
};

constexpr Span kAwayAfter = 1min;

} // namespace

class TestWaylandIdle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void notifications_data();
    void notifications();

private:
    QTemporaryDir runtimeDir;
};

// Runs before the first story. Both the compositor's socket and the client's lookup of it depend
// on this variable.
void TestWaylandIdle::initTestCase()
{
    QVERIFY(runtimeDir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
}

// Each story: what the compositor offers, what it says, and what the source tells then.
void TestWaylandIdle::notifications_data()
{
    QTest::addColumn<bool>("offerNotifier");
    // Words the test looks for: empty sends nothing, "gone" stops the compositor, and "resumed"
    // adds a second step after "idled".
    QTest::addColumn<QString>("story");
    QTest::newRow("never idle") << true << "";
    QTest::newRow("idled, asked later") << true << "idled";
    QTest::newRow("idled, then resumed") << true << "idled resumed";
    QTest::newRow("no idle notifier") << false << "";
    QTest::newRow("compositor gone") << true << "gone";
}

void TestWaylandIdle::notifications()
{
    QFETCH(bool, offerNotifier);
    QFETCH(QString, story);
    FakeCompositor compositor(offerNotifier);
    QVERIFY(!compositor.socketName.isEmpty());
    qputenv("WAYLAND_DISPLAY", compositor.socketName.toLocal8Bit());

    QString whyNot;
    // Taken before the source opens, so sinceOpened() is never shorter than the source's own life.
    const auto opened = std::chrono::steady_clock::now();
    const std::unique_ptr<tavrino::IdleSource> source = tavrino::openIdleSource(kAwayAfter, whyNot);
    // The name is needed only while the source connects.
    qunsetenv("WAYLAND_DISPLAY");
    if (!offerNotifier) {
        QVERIFY(!source); // no bus service answers on this test's bus either
        QVERIFY2(whyNot.contains(QLatin1String("the compositor's idle notifications")),
                 qPrintable(whyNot));
        return;
    }
    QVERIFY2(source, qPrintable(whyNot));
    // One minute must reach the compositor as 60,000 ms.
    QCOMPARE(compositor.askedTimeoutMs.load(), int64_t{60'000});

    const auto sinceOpened = [&] {
        return std::chrono::duration_cast<Span>(std::chrono::steady_clock::now() - opened);
    };
    // With no event sent, the idle time may lie anywhere from zero to the time since opening, with
    // a second of slack.
    if (story.isEmpty()) {
        const Span ceiling = sinceOpened();
        const std::optional<Span> idle = source->idle();
        QVERIFY(idle);
        QVERIFY2(*idle >= Span{0} && *idle <= ceiling + 1s,
                 qPrintable(QString::number(idle->count())));
        return;
    }
    if (story == QLatin1String("gone")) {
        QVERIFY(source->idle());
        compositor.stop();
        // The source may notice the closed connection late, so the check is repeated for up to 5
        // seconds until idle() has no value.
        QTRY_VERIFY_WITH_TIMEOUT(!source->idle(), 5000);
        QVERIFY(!source->idle()); // and stays so
        return;
    }

    compositor.sendIdled();
    // An empty optional compares less than any value, so a source without an answer keeps this
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(source->idle() >= kAwayAfter, 5000);
    const auto idledSeen = std::chrono::steady_clock::now();
    QTest::qWait(400);
    std::optional<Span> idle = source->idle();
    // Measured after idle() was read, so it covers at least the 400 ms wait. With 400 ms waited,
    // the accepted range is 60.4 to 62.4 seconds.
    const Span waited =
        std::chrono::duration_cast<Span>(std::chrono::steady_clock::now() - idledSeen);
    QVERIFY(idle);
    // The last input was the timeout before the compositor said so.
    QVERIFY2(*idle >= kAwayAfter + 400ms && *idle <= kAwayAfter + waited + 2s,
             qPrintable(QString::number(idle->count())));
    if (!story.contains(QLatin1String("resumed")))
        return;

    compositor.sendResumed();
    // An empty optional would pass this comparison too; the QVERIFY(idle) below rules that out.
    QTRY_VERIFY_WITH_TIMEOUT(source->idle() < kAwayAfter, 5000);
    QTest::qWait(300);
    idle = source->idle();
    QVERIFY(idle);
    // The count starts again at the resume: at least the 300 ms waited, and far below the minute
    // reached before.
    QVERIFY2(*idle >= 300ms && *idle < 3s, qPrintable(QString::number(idle->count())));
}

QTEST_MAIN(TestWaylandIdle)
#include "tst_wlidle.moc"
