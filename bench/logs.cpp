// bench_logs generate FILE BLOCKS   a log of BLOCKS session blocks of 1 hour 7 minutes each,
//                                   flushed to disk
// bench_logs generate-dated FILE BLOCKS   a log of BLOCKS sessions of 2 to 17 minutes, one every
//                                   18 minutes from 2001 (10^6 reach 2035), in local time (TZ)
// bench_logs pick FILE              the pick's reading of the prior total; prints its seconds
// bench_logs append FILE            one stop's append of a session, with the log as a pick of
//                                   it would have left it; prints its seconds
// Each runs as a process of its own, so that bench_measure sees its peak memory alone.

#include "joblog/logfile.h"
#include "joblog/sessionparts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace joblog = tavrino::joblog;

namespace {

using Clock = std::chrono::steady_clock;

int generate(const std::string& path, long long blocks)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return 1;
    }
    std::string buffer = joblog::headerLines(path);
    joblog::JobTotal total;
    for (long long i = 0; i < blocks; ++i) {
        total = joblog::addSession(total, 1, 7);
        buffer +=
            joblog::sessionBlock({"September 24, 2024 -- 09:12:05 AM",
                                  "September 24, 2024 -- 10:31:49 AM", "00:12:44", 1, 7, total});
        if (buffer.size() >= (8u << 20) || i + 1 == blocks) {
            if (write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
                std::perror(path.c_str());
                return 1;
            }
            buffer.clear();
        }
    }
    if (!buffer.empty() && write(fd, buffer.data(), buffer.size()) < 0)
        return 1;
    if (fsync(fd) != 0 || close(fd) != 0)
        return 1;
    std::printf("%lld hours %lld minutes\n", static_cast<long long>(total.hours),
                static_cast<long long>(total.minutes));
    return 0;
}

int generateDated(const std::string& path, long long blocks)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        return 1;
    }
    using std::chrono::seconds;
    const tavrino::Moment first{seconds(978336000)}; // 2001-01-01 08:00 UTC
    const tavrino::LocaleTexts locale = tavrino::LocaleTexts::english();
    std::string buffer = joblog::headerLines(path);
    joblog::JobTotal total;
    for (long long i = 0; i < blocks; ++i) {
        const tavrino::Moment start = first + seconds(i * 18 * 60);
        const seconds length(120 + i * 7919 % 900);
        const seconds paused(i * 104729 % 60);
        const auto parts =
            joblog::sessionPartsOf(start, start + length, paused, length - paused, locale);
        total = joblog::addSession(total, parts.sessionHours, parts.sessionMinutes);
        buffer += joblog::sessionBlock({parts.startStamp, parts.stopStamp, parts.pausedText,
                                        parts.sessionHours, parts.sessionMinutes, total});
        if (buffer.size() >= (8u << 20) || i + 1 == blocks) {
            if (write(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) {
                std::perror(path.c_str());
                return 1;
            }
            buffer.clear();
        }
    }
    if (!buffer.empty() && write(fd, buffer.data(), buffer.size()) < 0)
        return 1;
    return fsync(fd) != 0 || close(fd) != 0 ? 1 : 0;
}

int pick(const std::string& path)
{
    const auto start = Clock::now();
    const auto picked = joblog::pickLog(path);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!picked) {
        std::fprintf(stderr, "%s\n", picked.failure().message.c_str());
        return 1;
    }
    std::printf("%.6f\n", took.count());
    return 0;
}

// The total on the log's last line, read from its tail: what the pick found, without reading
// the whole log again in this process.
joblog::JobTotal totalAtTail(int fd, off_t size)
{
    char tail[256];
    const off_t from = size > static_cast<off_t>(sizeof tail) ? size - sizeof tail : 0;
    const ssize_t got = pread(fd, tail, sizeof tail, from);
    std::string text(tail, got > 0 ? static_cast<std::size_t>(got) : 0);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
        text.resize(text.size() - 2);
    const std::size_t lineStart = text.rfind("\r\n");
    const auto total =
        joblog::parseTotalLine(lineStart == std::string::npos ? text : text.substr(lineStart + 2));
    return total ? total.value() : joblog::JobTotal{};
}

int append(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        return 1;
    const joblog::JobTotal total = totalAtTail(fd, info.st_size);
    close(fd);
    const joblog::LogMark seen{info.st_dev, info.st_ino, info.st_size, info.st_size, {}};
    const joblog::SessionParts session{"September 24, 2024 -- 09:12:05 AM",
                                       "September 24, 2024 -- 10:31:49 AM", "00:12:44", 1, 7};

    const auto start = Clock::now();
    joblog::LeftBehind nothingLeft;
    const auto appended = joblog::appendSession(path, seen, total, session, nothingLeft);
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!appended || !appended.value().wrote) {
        std::fprintf(stderr, "%s\n",
                     appended ? "nothing written" : appended.failure().message.c_str());
        return 1;
    }
    std::printf("%.6f\n", took.count());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "generate" && argc == 4)
        return generate(argv[2], std::atoll(argv[3]));
    if (command == "generate-dated" && argc == 4)
        return generateDated(argv[2], std::atoll(argv[3]));
    if (command == "pick" && argc == 3)
        return pick(argv[2]);
    if (command == "append" && argc == 3)
        return append(argv[2]);
    std::fprintf(stderr, "usage: bench_logs generate FILE BLOCKS | generate-dated FILE BLOCKS | "
                         "pick FILE | append FILE\n");
    return 2;
}
