#pragma once

// Records that go out in the order of their starts, whatever order they come in (sessions of
// several logs, a log edited by hand). Each is kept with its start in front of it, in memory
// while they are few and then in a file in the temporary folder, so that a report of millions of
// sessions stays small. Records come in runs already in order (each log's sessions, mostly):
// a few runs are merged as they are read back, a buffer each; only records in many runs need an
// index of their starts and places, made when they are read back.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

class Spool;

class StartOrdered {
public:
    StartOrdered();
    StartOrdered(const StartOrdered&) = delete;
    StartOrdered& operator=(const StartOrdered&) = delete;
    ~StartOrdered();

    void add(std::int64_t start, std::string_view record);
    // Hands over each record in the order of the starts, those of one start in the order they
    // came; false when the temporary file could not be read back.
    bool replay(const std::function<void(std::string_view)>& write);

    // More runs than this are sorted by an index rather than merged.
    static constexpr std::size_t kMostMergedRuns = 64;

private:
    class RunReader;
    static constexpr std::size_t kKeptInMemory = 128 << 10;
    static constexpr std::size_t kRoomForARecord = 4 << 10;
    // What the runs' buffers take together while they are merged.
    static constexpr std::size_t kMergeBuffers = 256 << 10;
    // `size` bytes at `offset` of the file followed by the memory into `into`.
    bool readAt(std::uint64_t offset, std::size_t size, char* into) const;
    bool replayByIndex(const std::function<void(std::string_view)>& write);

    std::string memory_;           // what is not yet in the file: all of it while it is small
    std::unique_ptr<Spool> spool_; // in the temporary folder
    std::FILE* file_ = nullptr;    // the spool's, once it is written to
    std::uint64_t fileSize_ = 0;
    std::int64_t lastStart_ = 0;
    std::uint64_t count_ = 0;
    // Where each run in order begins, while they are few enough to merge.
    std::vector<std::uint64_t> runStarts_;
    bool tooManyRuns_ = false;
};

} // namespace tavrino::cli
