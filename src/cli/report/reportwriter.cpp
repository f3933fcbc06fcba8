/*
 * Shared ground for the report formats: session records, text escaping, job labels and a temporary
 * byte store. A session travels as the raw bytes of a SessionRow, packed by record() and unpacked
 * by row() for addSession(), while period rows collect in rows_ until end() passes them to
 * finish(). A Spool is filled with append() and then read back through rewind() or copyTo(); its
 * first failure sticks, and ok() reports it.
 */
#include "reportwriter.h"

#include "formats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <type_traits>
#include <unistd.h>

namespace tavrino::cli {

// The session as its bytes: the whole record is the row.
void DocumentWriter::record(const ReportSession& session, std::string& record) const
{
    // The row is copied out and back as plain bytes, which is defined only for trivially copyable
    // types.
    static_assert(std::is_trivially_copyable_v<SessionRow>);
    const joblog::SessionBlock& block = session.block;
    // Start, stop and paused time are dereferenced unchecked, so the block must already hold all
    // three.
    const SessionRow row{session.job, *block.start, *block.stop, block.paused->count(),
                         block.workedMinutes()};
    record.append(reinterpret_cast<const char*>(&row), sizeof row);
}

void DocumentWriter::row(std::string_view sessionRecord, std::ostream&)
{
    SessionRow row;
    // Copied rather than cast, since the bytes in a string need not be aligned for a SessionRow; a
    // short record leaves the remaining fields at their defaults.
    std::memcpy(&row, sessionRecord.data(), std::min(sessionRecord.size(), sizeof row));
    addSession(row);
}

void DocumentWriter::row(const PeriodRow& row, std::ostream&)
{
    rows_.push_back(row);
}

void DocumentWriter::end(const ReportTotal& total, std::ostream& out, std::string& failure)
{
    finish(rows_, total, out, failure);
}

void appendMarkupText(std::string& out, std::string_view text)
{
    const std::string valid = validUtf8(text);
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const char c = valid[i];
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) {
                out += "\xEF\xBF\xBD";
            } else if (byte == 0xEF && i + 2 < valid.size() &&
                       static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
                       (static_cast<unsigned char>(valid[i + 2]) & 0xFE) == 0xBE) {
                out += "\xEF\xBF\xBD"; // U+FFFE and U+FFFF are no characters of XML
                // The loop's own increment skips the third byte.
                i += 2;
            } else {
                out += c;
            }
        }
    }
}

std::string markupText(std::string_view text)
{
    std::string escaped;
    appendMarkupText(escaped, text);
    return escaped;
}

std::vector<std::string> jobLabels(const std::vector<std::string>& paths)
{
    std::map<std::string, int> uses;
    for (const std::string& path : paths)
        ++uses[jobName(path)];
    std::vector<std::string> labels;
    labels.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string name = jobName(path);
        // The count is looked up before the name is moved from. With a/x.job, b/x.job and c/y.job,
        // the labels are a/x.job, b/x.job and y.
        labels.push_back(uses[name] > 1 ? path : std::move(name));
    }
    return labels;
}

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// A file with no name: made in the temporary folder and removed from it at once.
Spool::Spool()
{
    // mkstemp writes the chosen name over the Xs in place, so unlink below sees the real path.
    std::string path = temporaryFolder() + "/tavrino-cli-XXXXXX";
    const int made = mkstemp(path.data());
    if (made < 0)
        return;
    unlink(path.c_str());
    file_ = fdopen(made, "w+b");
    // Without a stream the destructor has nothing to close, so the descriptor is released here.
    if (file_ == nullptr)
        close(made);
}

Spool::~Spool()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

void Spool::append(std::string_view bytes)
{
    if (!ok())
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        failed_ = true;
    size_ += static_cast<std::int64_t>(bytes.size());
}

bool Spool::rewind()
{
    // The stream must be flushed or repositioned between writing and reading.
    if (!ok() || std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
        failed_ = true;
    return ok();
}

bool Spool::copyTo(std::ostream& out)
{
    if (!rewind())
        return false;
    char buffer[1 << 16];
    std::int64_t copied = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file_);
        if (got == 0)
            break;
        out.write(buffer, static_cast<std::streamsize>(got));
        copied += static_cast<std::int64_t>(got);
    }
    // fread returns 0 both at the end and on an error, so the error flag and the byte count tell a
    // whole copy from a partial one.
    return !std::ferror(file_) && copied == size_;
}

} // namespace tavrino::cli
