#pragma once

// Records that go out in the order of their starts, whatever order they come in (sessions of
// several logs, a log edited by hand): only their starts and places are kept in memory, their
// texts in a temporary file once they are more than a few megabytes, so that a report of
// millions of sessions stays small.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrino::cli {

class StartOrdered {
public:
    StartOrdered() = default;
    StartOrdered(const StartOrdered&) = delete;
    StartOrdered& operator=(const StartOrdered&) = delete;
    ~StartOrdered();

    void add(std::int64_t start, std::string_view record);
    // Hands over each record in the order of the starts, those of one start in the order they
    // came; false when the temporary file could not be read back.
    bool replay(const std::function<void(std::string_view)>& write);

private:
    static constexpr std::size_t kKeptInMemory = 4 << 20;
    struct Entry {
        std::int64_t start;
        std::uint64_t offset;
        std::uint64_t length;
    };
    std::vector<Entry> entries_;
    std::string memory_; // the texts while they are few, and the last ones not yet written out
    std::FILE* file_ = nullptr;
    std::uint64_t fileSize_ = 0;
    bool inOrder_ = true;
};

} // namespace tavrino::cli
