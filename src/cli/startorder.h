#pragma once

// Records that go out in the order of their starts, whatever order they come in (sessions of
// several logs, a log edited by hand). Each is kept with its start in front of it, in memory
// while they are few and then in a file in the temporary folder, so that a report of millions of
// sessions stays small. What is kept in memory is put in order before it goes to the file, and
// follows on from what went before where it can, so that the file holds a few runs in order
// (each log's sessions, mostly); they are merged as they are read back, a small buffer each, a
// few dozen at a time and in passes through further files where there are more.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

class Spool;

class StartOrdered {
public:
    static constexpr std::size_t kKeptInMemory = 128 << 10;
    // More runs than this are merged in passes.
    static constexpr std::size_t kMostMergedRuns = 64;

    // The sizes are for tests; a report takes the defaults.
    explicit StartOrdered(std::size_t keptInMemory = kKeptInMemory,
                          std::size_t mostMergedRuns = kMostMergedRuns);
    StartOrdered(const StartOrdered&) = delete;
    StartOrdered& operator=(const StartOrdered&) = delete;
    ~StartOrdered();

    void add(std::int64_t start, std::string_view record);
    // Hands over each record in the order of the starts, those of one start in the order they
    // came; false when a temporary file could not be written or read back.
    bool replay(const std::function<void(std::string_view)>& write);

private:
    class RunReader;
    struct Source;
    struct Run {
        std::uint64_t begin;
        std::uint64_t end;
    };
    static constexpr std::size_t kRoomForARecord = 4 << 10;
    // What the runs' buffers take together while they are merged.
    static constexpr std::size_t kMergeBuffers = 128 << 10;

    // Puts what is in memory in order, and notes where a run begins in it.
    void orderMemory();
    // Merges `runs` of `source`, handing each record over with its start.
    bool merge(const Source& source, const std::vector<Run>& runs,
               const std::function<void(std::int64_t, std::string_view)>& take) const;

    const std::size_t keptInMemory_;
    const std::size_t mostMergedRuns_;
    std::string memory_;           // what is not yet in the file: all of it while it is small
    std::unique_ptr<Spool> spool_; // in the temporary folder
    std::uint64_t fileSize_ = 0;   // what went to the spool's file while it could be written
    std::int64_t lastStart_ = 0;   // of the records before memory_ in the order they are kept
    std::vector<std::uint64_t> runStarts_; // where each run in order begins
};

} // namespace tavrino::cli
