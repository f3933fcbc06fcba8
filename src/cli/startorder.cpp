#include "startorder.h"

#include "cli/report/reportwriter.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace tavrino::cli {

namespace {

// Each record: its start and its length, then its text.
struct RecordHead {
    std::int64_t start;
    std::uint64_t length;
};

} // namespace

// The records of one run, read through a buffer of their own.
class StartOrdered::RunReader {
public:
    RunReader(const StartOrdered& records, std::uint64_t from, std::uint64_t to,
              std::size_t bufferSize)
        : records_(records), next_(from), end_(to), bufferSize_(bufferSize)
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
            if (!records_.readAt(next_, want, buffer_.data() + old)) {
                failed_ = true;
                return false;
            }
            next_ += want;
        }
        return true;
    }

    const StartOrdered& records_;
    std::uint64_t next_;
    const std::uint64_t end_;
    const std::size_t bufferSize_;
    std::string buffer_;
    std::size_t at_ = 0;
    RecordHead head_{};
    std::string_view text_;
    bool failed_ = false;
};

StartOrdered::StartOrdered() = default;
StartOrdered::~StartOrdered() = default;

void StartOrdered::add(std::int64_t start, std::string_view record)
{
    const std::uint64_t offset = fileSize_ + memory_.size();
    // A start earlier than the one before begins a new run.
    if (count_ == 0 || (start < lastStart_ && !tooManyRuns_)) {
        if (runStarts_.size() < kMostMergedRuns) {
            runStarts_.push_back(offset);
        } else {
            tooManyRuns_ = true;
            runStarts_.clear();
            runStarts_.shrink_to_fit();
        }
    }
    lastStart_ = start;
    ++count_;
    const RecordHead head{start, record.size()};
    // Room for the records kept before they go to the file, once: growing into it would
    // briefly hold the text twice.
    if (memory_.capacity() < kKeptInMemory)
        memory_.reserve(kKeptInMemory + kRoomForARecord);
    memory_.append(reinterpret_cast<const char*>(&head), sizeof head).append(record);
    if (memory_.size() < kKeptInMemory)
        return;
    // Where no temporary file can be had, the records stay in memory.
    if (!spool_)
        spool_ = std::make_unique<Spool>();
    if (!spool_->ok())
        return;
    spool_->append(memory_);
    if (spool_->ok()) {
        file_ = spool_->file();
        fileSize_ += memory_.size();
        memory_.clear();
    }
}

bool StartOrdered::readAt(std::uint64_t offset, std::size_t size, char* into) const
{
    if (offset < fileSize_) {
        const std::size_t fromFile =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, fileSize_ - offset));
        for (std::size_t done = 0; done < fromFile;) {
            const ssize_t got = ::pread(fileno(file_), into + done, fromFile - done,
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
    if (offset - fileSize_ + size > memory_.size())
        return false;
    std::memcpy(into, memory_.data() + (offset - fileSize_), size);
    return true;
}

bool StartOrdered::replay(const std::function<void(std::string_view)>& write)
{
    if (file_ != nullptr && std::fflush(file_) != 0)
        return false;
    if (count_ == 0)
        return true;
    if (tooManyRuns_)
        return replayByIndex(write);
    // Each run through a buffer of its own, the one with the earliest start next; of equal
    // starts the earlier run's, which came first.
    const std::uint64_t size = fileSize_ + memory_.size();
    const std::size_t bufferSize =
        std::clamp<std::size_t>(kMergeBuffers / runStarts_.size(), 4 << 10, 256 << 10);
    std::vector<RunReader> runs;
    runs.reserve(runStarts_.size());
    for (std::size_t run = 0; run < runStarts_.size(); ++run)
        runs.emplace_back(*this, runStarts_[run],
                          run + 1 < runStarts_.size() ? runStarts_[run + 1] : size, bufferSize);
    std::vector<RunReader*> waiting;
    for (RunReader& run : runs) {
        if (run.advance())
            waiting.push_back(&run);
        else if (run.failed())
            return false;
    }
    while (!waiting.empty()) {
        auto earliest = waiting.begin();
        for (auto other = waiting.begin() + 1; other != waiting.end(); ++other)
            if ((*other)->start() < (*earliest)->start())
                earliest = other;
        write((*earliest)->text());
        if (!(*earliest)->advance()) {
            if ((*earliest)->failed())
                return false;
            waiting.erase(earliest); // keeps the runs in the order they came
        }
    }
    return true;
}

bool StartOrdered::replayByIndex(const std::function<void(std::string_view)>& write)
{
    struct Place {
        std::int64_t start;
        std::uint64_t offset; // of its text
        std::uint64_t length;
    };
    const std::uint64_t size = fileSize_ + memory_.size();
    std::vector<Place> places;
    places.reserve(count_);
    for (std::uint64_t offset = 0; offset < size;) {
        RecordHead record{};
        if (!readAt(offset, sizeof record, reinterpret_cast<char*>(&record)))
            return false;
        places.push_back({record.start, offset + sizeof record, record.length});
        offset += sizeof record + record.length;
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.start < b.start; });
    std::string text;
    for (const Place& place : places) {
        text.resize(place.length);
        if (!readAt(place.offset, place.length, text.data()))
            return false;
        write(text);
    }
    return true;
}

} // namespace tavrino::cli
