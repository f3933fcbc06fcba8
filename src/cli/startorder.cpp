#include "startorder.h"

#include "cli/report/reportwriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavrino::cli {

namespace {

// Each record: its start and its length, then its text.
struct RecordHead {
    std::int64_t start;
    std::uint64_t length;
};

} // namespace

StartOrdered::~StartOrdered() = default;

void StartOrdered::add(std::int64_t start, std::string_view record)
{
    if (count_ > 0 && start < lastStart_)
        inOrder_ = false;
    lastStart_ = start;
    ++count_;
    const RecordHead head{start, record.size()};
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

// `size` bytes at `offset` of the file followed by the memory; false when they cannot be read.
bool StartOrdered::readAt(std::uint64_t offset, std::size_t size, std::string& into)
{
    into.resize(size);
    if (offset >= fileSize_) {
        if (offset - fileSize_ + size > memory_.size())
            return false;
        std::memcpy(into.data(), memory_.data() + (offset - fileSize_), size);
        return true;
    }
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(into.data(), 1, size, file_) == size;
}

bool StartOrdered::replay(const std::function<void(std::string_view)>& write)
{
    if (file_ != nullptr && std::fflush(file_) != 0)
        return false;
    const std::uint64_t size = fileSize_ + memory_.size();
    std::string head;
    std::string text;
    if (inOrder_) {
        // Straight through: the file in large pieces, then what is still in memory.
        if (file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0)
            return false;
        std::string buffer;
        std::size_t at = 0;
        std::uint64_t fileLeft = fileSize_;
        bool memoryTaken = false;
        const auto have = [&](std::size_t bytes) {
            while (buffer.size() - at < bytes) {
                buffer.erase(0, at);
                at = 0;
                if (fileLeft > 0) {
                    const std::size_t piece =
                        static_cast<std::size_t>(std::min<std::uint64_t>(fileLeft, 1 << 20));
                    const std::size_t old = buffer.size();
                    buffer.resize(old + piece);
                    if (std::fread(buffer.data() + old, 1, piece, file_) != piece)
                        return false;
                    fileLeft -= piece;
                } else if (!memoryTaken) {
                    buffer.append(memory_);
                    memoryTaken = true;
                } else {
                    return false;
                }
            }
            return true;
        };
        for (std::uint64_t done = 0; done < count_; ++done) {
            RecordHead record{};
            if (!have(sizeof record))
                return false;
            std::memcpy(&record, buffer.data() + at, sizeof record);
            at += sizeof record;
            if (!have(record.length))
                return false;
            write(std::string_view(buffer).substr(at, record.length));
            at += record.length;
        }
        return true;
    }
    struct Place {
        std::int64_t start;
        std::uint64_t offset; // of its text
        std::uint64_t length;
    };
    std::vector<Place> places;
    places.reserve(count_);
    for (std::uint64_t offset = 0; offset < size;) {
        RecordHead record{};
        if (!readAt(offset, sizeof record, head))
            return false;
        std::memcpy(&record, head.data(), sizeof record);
        places.push_back({record.start, offset + sizeof record, record.length});
        offset += sizeof record + record.length;
    }
    std::stable_sort(places.begin(), places.end(),
                     [](const Place& a, const Place& b) { return a.start < b.start; });
    for (const Place& place : places) {
        if (!readAt(place.offset, place.length, text))
            return false;
        write(text);
    }
    return true;
}

} // namespace tavrino::cli
