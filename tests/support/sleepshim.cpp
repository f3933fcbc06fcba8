// A preload library that makes the machine "sleep" for a program under test: the wall clock and
// the boot clock run ahead by the milliseconds written in the file named by
// TAVRINO_SLEEP_OFFSET_FILE, while the monotonic clock, which stops in a real sleep, does not.
// The file is read again at most every 20 ms, so a test moves the clocks of a running program
// by writing it.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

using ClockGettime = int (*)(clockid_t, timespec*);

ClockGettime realClockGettime()
{
    static const auto real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

std::atomic<std::int64_t> cachedOffsetMs{0};
std::atomic<std::int64_t> readAtMs{-1000};

std::int64_t monotonicMs()
{
    timespec now{};
    realClockGettime()(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

std::int64_t offsetMs()
{
    const std::int64_t at = monotonicMs();
    if (at - readAtMs.load(std::memory_order_relaxed) < 20)
        return cachedOffsetMs.load(std::memory_order_relaxed);
    readAtMs.store(at, std::memory_order_relaxed);
    const char* path = std::getenv("TAVRINO_SLEEP_OFFSET_FILE");
    if (!path)
        return 0;
    const int savedErrno = errno;
    char text[32] = {};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n > 0)
            cachedOffsetMs.store(std::strtoll(text, nullptr, 10), std::memory_order_relaxed);
    }
    errno = savedErrno;
    return cachedOffsetMs.load(std::memory_order_relaxed);
}

void shift(timespec* ts, std::int64_t ms)
{
    std::int64_t nsec = ts->tv_nsec + (ms % 1000) * 1000000;
    ts->tv_sec += ms / 1000 + nsec / 1000000000;
    nsec %= 1000000000;
    if (nsec < 0) {
        nsec += 1000000000;
        ts->tv_sec -= 1;
    }
    ts->tv_nsec = nsec;
}

bool movesInASleep(clockid_t clock)
{
    switch (clock) {
    case CLOCK_REALTIME:
    case CLOCK_REALTIME_COARSE:
    case CLOCK_REALTIME_ALARM:
    case CLOCK_BOOTTIME:
    case CLOCK_BOOTTIME_ALARM:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* ts)
{
    const int result = realClockGettime()(clock, ts);
    if (result == 0 && movesInASleep(clock))
        shift(ts, offsetMs());
    return result;
}

int gettimeofday(struct timeval* tv, void*)
{
    timespec now{};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        tv->tv_sec = now.tv_sec;
        tv->tv_usec = now.tv_nsec / 1000;
    }
    return result;
}

time_t time(time_t* out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out)
        *out = now.tv_sec;
    return now.tv_sec;
}
}
