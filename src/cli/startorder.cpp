#include "startorder.h"

#include "cli/report/reportwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tavrino::cli {

namespace {

// Each record: its start and its length, then its text.
struct RecordHead {
    std::int64_t start;
    std::uint64_t length;
};

// The head's bytes, as they are kept in front of the text.
std::string_view bytesOf(const RecordHead& head)
{
    return {reinterpret_cast<const char*>(&head), sizeof head};
}

} // namespace

// The records a run is read from: a file, and after it what is still in memory.
struct StartOrdered::Source {
    std::FILE* file = nullptr;
    std::uint64_t fileSize = 0;
    std::string_view memory;

    std::uint64_t size() const { return fileSize + memory.size(); }
    // `size` bytes at `offset` into `into`.
    bool readAt(std::uint64_t offset, std::size_t size, char* into) const
    {
        if (offset < fileSize) {
            const std::size_t fromFile =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, fileSize - offset));
            for (std::size_t done = 0; done < fromFile;) {
                const ssize_t got = ::pread(fileno(file), into + done, fromFile - done,
                                            static_cast<off_t>(offset + done));
                if (got <= 0)
                    return false;
                done += static_cast<std::size_t>(got);
            }
            into += fromFile;
            offset += fromFile;
            size -= fromFile;
        }
        if (size == 0)
            return true;
        if (offset - fileSize + size > memory.size())
            return false;
        std::memcpy(into, memory.data() + (offset - fileSize), size);
        return true;
    }
};

// The records of one run, read through a buffer of their own.
class StartOrdered::RunReader {
public:
    RunReader(const Source& source, const Run& run, std::size_t bufferSize)
        : source_(source), next_(run.begin), end_(run.end), bufferSize_(bufferSize)
    {
        // What is left of a record when the buffer is filled again comes on top.
        buffer_.reserve(bufferSize_ + kRoomForARecord);
    }

    // Moves to the run's next record; false at its end, or when it cannot be read (failed()).
    bool advance()
    {
        if (at_ == buffer_.size() && next_ == end_)
            return false;
        if (!have(sizeof head_))
            return false;
        std::memcpy(&head_, buffer_.data() + at_, sizeof head_);
        at_ += sizeof head_;
        if (!have(head_.length))
            return false;
        text_ = std::string_view(buffer_).substr(at_, head_.length);
        at_ += head_.length;
        return true;
    }
    std::int64_t start() const { return head_.start; }
    std::string_view text() const { return text_; }
    bool failed() const { return failed_; }

private:
    // At least `bytes` in the buffer after what was handed over.
    bool have(std::uint64_t bytes)
    {
        if (buffer_.size() - at_ >= bytes)
            return true;
        buffer_.erase(0, at_);
        at_ = 0;
        while (buffer_.size() < bytes) {
            const std::uint64_t want = std::min<std::uint64_t>(
                end_ - next_, std::max<std::uint64_t>(bytes - buffer_.size(), bufferSize_));
            if (want == 0) {
                failed_ = true; // a record cut short
                return false;
            }
            const std::size_t old = buffer_.size();
            buffer_.resize(old + want);
            if (!source_.readAt(next_, want, buffer_.data() + old)) {
                failed_ = true;
                return false;
            }
            next_ += want;
        }
        return true;
    }

    const Source& source_;
    std::uint64_t next_;
    const std::uint64_t end_;
    const std::size_t bufferSize_;
    std::string buffer_;
    std::size_t at_ = 0;
    RecordHead head_{};
    std::string_view text_;
    bool failed_ = false;
};

StartOrdered::StartOrdered(std::size_t keptInMemory, std::size_t mostMergedRuns)
    : keptInMemory_(keptInMemory), mostMergedRuns_(std::max<std::size_t>(2, mostMergedRuns))
{
}

StartOrdered::~StartOrdered() = default;

void StartOrdered::add(std::int64_t start, std::string_view record)
{
    const RecordHead head{start, record.size()};
    // Room for the records kept before they go to the file, once: growing into it would
    // briefly hold the text twice.
    if (memory_.capacity() < keptInMemory_)
        memory_.reserve(keptInMemory_ + kRoomForARecord);
    memory_.append(bytesOf(head)).append(record);
    if (memory_.size() < keptInMemory_)
        return;
    // Where no temporary file can be had, the records stay in memory.
    if (!spool_)
        spool_ = std::make_unique<Spool>();
    if (!spool_->ok())
        return;
    orderMemory();
    spool_->append(memory_);
    if (spool_->ok()) {
        fileSize_ += memory_.size();
        memory_.clear();
    }
}

void StartOrdered::orderMemory()
{
    // Each record's start and place, in the order they came.
    struct Place {
        std::int64_t start;
        std::size_t offset;
        std::size_t size; // with its head
    };
    std::vector<Place> places;
    for (std::size_t offset = 0; offset < memory_.size();) {
        RecordHead head{};
        std::memcpy(&head, memory_.data() + offset, sizeof head);
        const std::size_t size = sizeof head + static_cast<std::size_t>(head.length);
        places.push_back({head.start, offset, size});
        offset += size;
    }
    if (places.empty())
        return;
    const auto earlier = [](const Place& a, const Place& b) {
        return a.start < b.start;
    };
    if (!std::is_sorted(places.begin(), places.end(), earlier)) {
        std::stable_sort(places.begin(), places.end(), earlier);
        std::string ordered;
        ordered.reserve(std::max(memory_.capacity(), memory_.size()));
        for (const Place& place : places)
            ordered.append(memory_, place.offset, place.size);
        memory_.swap(ordered);
    }
    // Where what came before ends later than these begin, they are a run of their own.
    if (runStarts_.empty() || places.front().start < lastStart_)
        runStarts_.push_back(fileSize_);
    lastStart_ = places.back().start;
}

bool StartOrdered::merge(const Source& source, const std::vector<Run>& runs,
                         const std::function<void(std::int64_t, std::string_view)>& take) const
{
    if (runs.empty())
        return true;
    // Each run through a buffer of its own, the one with the earliest start next; of equal
    // starts the earlier run's, which came first.
    const std::size_t bufferSize =
        std::clamp<std::size_t>(kMergeBuffers / runs.size(), 4 << 10, kMergeBuffers);
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (const Run& run : runs)
        readers.emplace_back(source, run, bufferSize);
    std::vector<RunReader*> waiting;
    for (RunReader& reader : readers) {
        if (reader.advance())
            waiting.push_back(&reader);
        else if (reader.failed())
            return false;
    }
    while (!waiting.empty()) {
        auto earliest = waiting.begin();
        for (auto other = waiting.begin() + 1; other != waiting.end(); ++other)
            if ((*other)->start() < (*earliest)->start())
                earliest = other;
        take((*earliest)->start(), (*earliest)->text());
        if (!(*earliest)->advance()) {
            if ((*earliest)->failed())
                return false;
            waiting.erase(earliest); // keeps the runs in the order they came
        }
    }
    return true;
}

bool StartOrdered::replay(const std::function<void(std::string_view)>& write)
{
    if (fileSize_ == 0 && memory_.empty())
        return true;
    std::FILE* file = fileSize_ > 0 ? spool_->file() : nullptr;
    if (file != nullptr && std::fflush(file) != 0)
        return false;
    orderMemory();
    Source source{file, fileSize_, memory_};
    std::vector<Run> runs;
    for (std::size_t run = 0; run < runStarts_.size(); ++run)
        runs.push_back(
            {runStarts_[run], run + 1 < runStarts_.size() ? runStarts_[run + 1] : source.size()});
    // Too many runs to merge at once: merged a few dozen at a time, one after the other, into
    // a file of fewer runs, until they are few enough.
    std::unique_ptr<Spool> from;
    while (runs.size() > mostMergedRuns_) {
        auto into = std::make_unique<Spool>();
        std::vector<Run> merged;
        for (std::size_t first = 0; first < runs.size(); first += mostMergedRuns_) {
            const std::vector<Run> group(runs.begin() + static_cast<std::ptrdiff_t>(first),
                                         runs.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                            runs.size(), first + mostMergedRuns_)));
            const auto begin = static_cast<std::uint64_t>(into->size());
            const bool read = merge(source, group, [&](std::int64_t start, std::string_view text) {
                into->append(bytesOf(RecordHead{start, text.size()}));
                into->append(text);
            });
            if (!read)
                return false;
            merged.push_back({begin, static_cast<std::uint64_t>(into->size())});
        }
        if (!into->ok() || std::fflush(into->file()) != 0)
            return false;
        source = Source{into->file(), static_cast<std::uint64_t>(into->size()), {}};
        from = std::move(into); // the file before is closed, and so removed
        runs = std::move(merged);
    }
    return merge(source, runs, [&](std::int64_t, std::string_view text) { write(text); });
}

} // namespace tavrino::cli
