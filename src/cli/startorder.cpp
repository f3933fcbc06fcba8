#include "startorder.h"

#include <algorithm>

namespace tavrino::cli {

StartOrdered::~StartOrdered()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void StartOrdered::add(std::int64_t start, std::string_view record)
{
    if (!entries_.empty() && start < entries_.back().start)
        inOrder_ = false;
    entries_.push_back({start, fileSize_ + memory_.size(), record.size()});
    memory_.append(record);
    if (memory_.size() < kKeptInMemory)
        return;
    // Where no temporary file can be had, the texts stay in memory.
    if (file_ == nullptr)
        file_ = std::tmpfile();
    if (file_ != nullptr &&
        std::fwrite(memory_.data(), 1, memory_.size(), file_) == memory_.size()) {
        fileSize_ += memory_.size();
        memory_.clear();
    }
}

bool StartOrdered::replay(const std::function<void(std::string_view)>& write)
{
    if (file_ != nullptr && std::fflush(file_) != 0)
        return false;
    const auto textOf = [&](const Entry& entry, std::string& buffer) -> std::string_view {
        if (entry.offset >= fileSize_)
            return std::string_view(memory_).substr(entry.offset - fileSize_, entry.length);
        buffer.resize(entry.length);
        if (std::fseek(file_, static_cast<long>(entry.offset), SEEK_SET) != 0 ||
            std::fread(buffer.data(), 1, buffer.size(), file_) != buffer.size())
            return {};
        return buffer;
    };
    if (!inOrder_)
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const Entry& a, const Entry& b) { return a.start < b.start; });
    std::string buffer;
    bool read = true;
    // In order, the file is read straight through.
    if (inOrder_ && file_ != nullptr && std::fseek(file_, 0, SEEK_SET) != 0)
        return false;
    for (const Entry& entry : entries_) {
        std::string_view text;
        if (inOrder_ && entry.offset < fileSize_) {
            buffer.resize(entry.length);
            if (std::fread(buffer.data(), 1, buffer.size(), file_) != buffer.size())
                read = false;
            text = buffer;
        } else {
            text = textOf(entry, buffer);
            if (text.size() != entry.length)
                read = false;
        }
        if (!read)
            return false;
        write(text);
    }
    return true;
}

} // namespace tavrino::cli
