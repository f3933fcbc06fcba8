// bench_startup RUNS PROGRAM [ARGUMENTS...]: starts the program RUNS times on the X server of
// $DISPLAY, each time with a fresh, empty HOME, and measures the time from just before its
// process is created to the mapping of its first top-level window, as the server reports it;
// then, 5 s after the mapping, its VmRSS and RssAnon. Prints one line per run and the medians:
//   median startup_ms=... vmrss_kb=... rssanon_kb=...

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status in kB, or -1.
long statusField(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

// Waits for the first top-level window to be mapped; false after `patience` without one.
bool waitForMap(xcb_connection_t* connection, std::chrono::milliseconds patience)
{
    const auto giveUp = Clock::now() + patience;
    pollfd watched{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool mapped =
                (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
        if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
}

struct Run {
    double startupMs = 0;
    long vmRss = 0;
    long rssAnon = 0;
};

template <class T> T median(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup RUNS PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    // Each run starts in a fresh HOME, so a path relative to this folder is made whole first.
    std::string program = argv[2];
    if (program.find('/') != std::string::npos) {
        char* whole = realpath(program.c_str(), nullptr);
        if (whole == nullptr || access(whole, X_OK) != 0) {
            std::fprintf(stderr, "bench_startup: cannot run %s: %s\n", argv[2],
                         std::strerror(errno));
            std::free(whole);
            return 2;
        }
        program = whole;
        std::free(whole);
        argv[2] = program.data();
    }
    std::vector<Run> results;
    for (int i = 0; i < runs; ++i) {
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection)) {
            std::fprintf(stderr, "cannot connect to the X server\n");
            return 2;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

        char home[] = "/tmp/tavrino-bench-home-XXXXXX";
        if (mkdtemp(home) == nullptr)
            return 2;
        const std::string runtime = std::string(home) + "/runtime";
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            mkdir(runtime.c_str(), 0700);
            setenv("HOME", home, 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (chdir(home) != 0)
                _exit(127);
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        const bool shown = waitForMap(connection, std::chrono::seconds(20));
        const auto mapped = Clock::now();
        xcb_disconnect(connection);
        Run run;
        if (shown) {
            run.startupMs = std::chrono::duration<double, std::milli>(mapped - start).count();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            run.vmRss = statusField(child, "VmRSS");
            run.rssAnon = statusField(child, "RssAnon");
        }
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        if (!shown && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            std::fprintf(stderr, "run %d: %s could not be started\n", i + 1, argv[2]);
            return 1;
        }
        if (std::system(("rm -rf '" + std::string(home) + "'").c_str()) != 0)
            std::fprintf(stderr, "run %d: could not remove %s\n", i + 1, home);
        if (!shown) {
            std::fprintf(stderr, "run %d: no window was shown within 20 s\n", i + 1);
            return 1;
        }
        std::printf("run %d startup_ms=%.1f vmrss_kb=%ld rssanon_kb=%ld\n", i + 1, run.startupMs,
                    run.vmRss, run.rssAnon);
        results.push_back(run);
    }
    std::vector<double> startups;
    std::vector<long> rss;
    std::vector<long> anon;
    for (const Run& run : results) {
        startups.push_back(run.startupMs);
        rss.push_back(run.vmRss);
        anon.push_back(run.rssAnon);
    }
    std::printf("median startup_ms=%.1f vmrss_kb=%ld rssanon_kb=%ld\n", median(startups),
                median(rss), median(anon));
    return 0;
}
