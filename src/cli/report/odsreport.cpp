// The report as an OpenDocument spreadsheet of one sheet: typed cells (dates, date-times in
// local time, time spans, numbers), job names as text cells and a total row of formulas over
// the columns, so that a filter or an edited cell carries the total along. The XML is small
// and written here; libzip makes the package.

#include "formats.h"
#include "reportwriter.h"

#include "system/sharedlibrary.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace tavrino::cli {

namespace {

// Builds an .ods package while rows still arrive, with two threads at work. The constructor opens
// a temporary file, adds the fixed parts and starts a thread in which libzip's close does the
// writing. Rows gather as XML in a chunk, go through a bounded pipe and are pulled out by libzip's
// read callback. finish adds the total row, ends the pipe, waits for the thread and only then
// copies the file to the output. A failure on the way is kept and handed over in finish, while
// rows that come after it are dropped.
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

// The paths listed here must match the names under which startPackage adds the parts, and the
// media type of "/" must stay equal to kMimeType.
constexpr std::string_view kManifest =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
)";

// Empty on purpose of form: the styles that the cells and columns use are the automatic ones in
// kContentHead.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-styles xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2"><office:styles/></office:document-styles>
)";

constexpr std::string_view kMeta =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" office:version="1.2"><office:meta><meta:generator>tavrino-cli</meta:generator></office:meta></office:document-meta>
)";

// Dates as 2024-03-04, stamps as 2024-03-04 09:12:05, spans as [H]:MM:SS and worked time as
// [H]:MM, hours past 24 kept.
constexpr std::string_view kContentHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" office:version="1.2">
<office:automatic-styles>
<number:date-style style:name="Ndate"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
<number:date-style style:name="Nstamp"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/><number:text> </number:text><number:hours number:style="long"/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:date-style>
<number:time-style style:name="Nspan" number:truncate-on-overflow="false"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/><number:text>:</number:text><number:seconds number:style="long"/></number:time-style>
<number:time-style style:name="Nworked" number:truncate-on-overflow="false"><number:hours/><number:text>:</number:text><number:minutes number:style="long"/></number:time-style>
<style:style style:name="d" style:family="table-cell" style:data-style-name="Ndate"/>
<style:style style:name="s" style:family="table-cell" style:data-style-name="Nstamp"/>
<style:style style:name="p" style:family="table-cell" style:data-style-name="Nspan"/>
<style:style style:name="w" style:family="table-cell" style:data-style-name="Nworked"/>
<style:style style:name="h" style:family="table-cell"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="hw" style:family="table-cell" style:data-style-name="Nworked"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="hp" style:family="table-cell" style:data-style-name="Nspan"><style:text-properties fo:font-weight="bold"/></style:style>
<style:style style:name="cn" style:family="table-column"><style:table-column-properties style:column-width="1.1in"/></style:style>
<style:style style:name="cw" style:family="table-column"><style:table-column-properties style:column-width="1.7in"/></style:style>
<style:style style:name="cj" style:family="table-column"><style:table-column-properties style:column-width="2.6in"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Time worked">
)";

// Writes the last two digits, with a leading zero: 5 gives "05" and 123 gives "23". The value must
// not be negative, since the remainders would then fall below '0'.
void appendTwo(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

void appendIsoDate(std::string& out, const joblog::CivilTime& date)
{
    appendNumber(out, date.year); // four digits in every year a stamp can hold
    out.push_back('-');
    appendTwo(out, date.month);
    out.push_back('-');
    appendTwo(out, date.day);
}

void appendClock(std::string& out, const joblog::CivilTime& time)
{
    appendTwo(out, time.hour);
    out.push_back(':');
    appendTwo(out, time.minute);
    out.push_back(':');
    appendTwo(out, time.second);
}

// The cells. Each column has its style (the data's form) as its default, so the many rows of
// a report by session carry only their values; the total row has its shown text as well.
void appendText(std::string& out, std::string_view text)
{
    out.append("<table:table-cell office:value-type=\"string\"><text:p>");
    appendMarkupText(out, text);
    out.append("</text:p></table:table-cell>");
}

// The text goes in unescaped, unlike in appendText, so a heading must hold no markup characters.
// The callers pass plain literals.
void appendHeading(std::string& out, std::string_view text)
{
    out.append("<table:table-cell table:style-name=\"h\" office:value-type=\"string\"><text:p>")
        .append(text)
        .append("</text:p></table:table-cell>");
}

void appendDateCell(std::string& out, const joblog::CivilTime& date)
{
    out.append("<table:table-cell office:value-type=\"date\" office:date-value=\"");
    appendIsoDate(out, date);
    out.append("\"/>");
}

// The value type is "date" here too; the time of day shows because the Start and Stop columns have
// the style "s" as their default, where the Date column has "d".
void appendStampCell(std::string& out, const joblog::CivilTime& time)
{
    out.append("<table:table-cell office:value-type=\"date\" office:date-value=\"");
    appendIsoDate(out, time);
    out.push_back('T');
    appendClock(out, time);
    out.append("\"/>");
}

// A span as a time cell, PT3H05M00S; shown as 3:05:00, or 3:05 in the worked column.
void appendSpanValue(std::string& out, std::int64_t seconds)
{
    // Begins with a space because it continues a tag that the caller has opened and will close.
    // Hours are not wrapped at 24: 100000 seconds give PT27H46M40S.
    out.append(" office:value-type=\"time\" office:time-value=\"PT");
    appendNumber(out, seconds / 3600);
    out.push_back('H');
    appendTwo(out, static_cast<int>(seconds / 60 % 60));
    out.push_back('M');
    appendTwo(out, static_cast<int>(seconds % 60));
    out.append("S\"");
}

void appendSpanCell(std::string& out, std::int64_t seconds)
{
    out.append("<table:table-cell");
    appendSpanValue(out, seconds);
    out.append("/>");
}

void appendNumberCell(std::string& out, std::int64_t value)
{
    out.append("<table:table-cell office:value-type=\"float\" office:value=\"");
    appendNumber(out, value);
    out.append("\"/>");
}

// A total: the formula, its value as it stands now and that value's text.
void appendSpanTotal(std::string& out, std::int64_t seconds, bool minutesOnly,
                     std::string_view formula)
{
    // Names its style itself, because the column's default is not bold. minutesOnly picks the
    // worked form and must agree with the text written below.
    out.append("<table:table-cell table:style-name=\"")
        .append(minutesOnly ? "hw" : "hp")
        .append("\" table:formula=\"")
        .append(formula)
        .append("\"");
    appendSpanValue(out, seconds);
    out.append("><text:p>");
    // The same cut as in appendSpanValue, so text and value agree: 100000 seconds read 27:46:40,
    // or 27:46 with minutesOnly.
    appendNumber(out, seconds / 3600);
    out.push_back(':');
    appendTwo(out, static_cast<int>(seconds / 60 % 60));
    if (!minutesOnly) {
        out.push_back(':');
        appendTwo(out, static_cast<int>(seconds % 60));
    }
    out.append("</text:p></table:table-cell>");
}

void appendNumberTotal(std::string& out, std::int64_t value, std::string_view formula)
{
    out.append("<table:table-cell table:style-name=\"h\" table:formula=\"")
        .append(formula)
        .append("\" office:value-type=\"float\" office:value=\"");
    appendNumber(out, value);
    out.append("\"><text:p>");
    appendNumber(out, value);
    out.append("</text:p></table:table-cell>");
}

// One cell element stands for the whole run; the count has to bring the next cell under its own
// column.
void appendEmptyCells(std::string& out, int count)
{
    out.append("<table:table-cell table:number-columns-repeated=\"");
    appendNumber(out, count);
    out.append("\"/>");
}

// "of:=SUBTOTAL(9;[.F2:.F9])": the sum of a column's data rows that a filter leaves in sight,
// so that the total follows a filter.
std::string sumOver(char column, std::int64_t rows)
{
    // Data starts in row 2, below the headings, so the last data row is rows + 1: eight rows end
    // at row 9. The column is a single letter.
    std::string formula = "of:=SUBTOTAL(9;[.";
    formula.push_back(column);
    formula.append("2:.");
    formula.push_back(column);
    appendNumber(formula, rows + 1);
    formula.append("])");
    return formula;
}

// The content on its way from the report's thread to libzip's, which compresses it while the
// logs are still being read. At most a few chunks wait, so memory stays small however many
// rows pass.
class ContentPipe {
public:
    // Called by the thread that makes the report; waits while the pipe is full. A chunk must not
    // be empty: read would take it alone, copy nothing and return 0, which means the end.
    void push(std::string&& chunk)
    {
        std::unique_lock lock(mutex_);
        // The limit is tested before the chunk is added, so the waiting bytes may pass it by one
        // chunk. Testing abandoned_ as well keeps a writer from waiting for a reader that has
        // gone.
        roomy_.wait(lock, [&] { return waitingBytes_ < kMostWaiting || abandoned_; });
        if (abandoned_)
            return;
        waitingBytes_ += chunk.size();
        chunks_.push_back(std::move(chunk));
        // Waking one thread is enough, as the pipe has one writer and one reader, each with a
        // condition of its own.
        filled_.notify_one();
    }
    void close()
    {
        std::lock_guard lock(mutex_);
        // Chunks already waiting are still read; the end shows only once they are used up.
        closed_ = true;
        filled_.notify_one();
    }
    // The reader is gone: whatever comes is dropped.
    void abandon()
    {
        std::lock_guard lock(mutex_);
        // Set under the lock and then signalled, so that a push already waiting for room wakes and
        // returns as well.
        abandoned_ = true;
        roomy_.notify_one();
    }
    // Up to `size` bytes; 0 at the end.
    std::size_t read(char* into, std::size_t size)
    {
        std::unique_lock lock(mutex_);
        // Waits for data or the end, not for the buffer to be filled: a short read is a normal
        // result, and 0 comes when the pipe is closed and empty.
        filled_.wait(lock, [&] { return !chunks_.empty() || closed_; });
        std::size_t copied = 0;
        while (copied < size && !chunks_.empty()) {
            std::string& front = chunks_.front();
            // A chunk may take several reads, and a read several chunks. With a chunk of 100 bytes
            // and reads of 64, the first copies 64 and leaves offset_ at 64; the second copies the
            // other 36, drops the chunk and goes on with the next one, if there is one.
            const std::size_t part = std::min(size - copied, front.size() - offset_);
            std::memcpy(into + copied, front.data() + offset_, part);
            copied += part;
            offset_ += part;
            if (offset_ == front.size()) {
                // The bytes are given back only when the whole chunk is used up, so a partly read
                // chunk still counts in full, just as it still takes its memory.
                waitingBytes_ -= front.size();
                chunks_.pop_front();
                offset_ = 0;
            }
        }
        roomy_.notify_one();
        return copied;
    }

private:
    // 1048576 bytes, the size of sixteen chunks of kChunkBytes.
    static constexpr std::size_t kMostWaiting = 1 << 20;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable roomy_;
    std::deque<std::string> chunks_;
    // How much of the front chunk has been handed out; back to 0 whenever that chunk is dropped.
    std::size_t offset_ = 0;
    std::size_t waitingBytes_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
};

// libzip, opened when a spreadsheet is first asked for: the other reports then do without it
// and the libraries it pulls in.
struct ZipFunctions {
    // The types come from zip.h through decltype, which does not evaluate its operand: the
    // compiler checks each call, yet the program needs no link to libzip.
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    decltype(&::zip_error_init) error_init = nullptr;
    decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_error_to_data) error_to_data = nullptr;
    decltype(&::zip_file_add) file_add = nullptr;
    decltype(&::zip_open) open = nullptr;
    decltype(&::zip_set_file_compression) set_file_compression = nullptr;
    decltype(&::zip_source_buffer) source_buffer = nullptr;
    decltype(&::zip_source_free) source_free = nullptr;
    decltype(&::zip_source_function) source_function = nullptr;
    decltype(&::zip_source_make_command_bitmap) source_make_command_bitmap = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_strerror) strerror = nullptr;
    // The pointers may be used only when this is true; after a failed load some of them are still
    // null.
    bool loaded = false;
    std::string whyNot;
};

const ZipFunctions& zipLibrary()
{
    // A local static is set up once, even if two threads arrive together, and is only read
    // afterwards, so both threads may use it without a lock.
    static const ZipFunctions opened = [] {
        // Static as well, so that the library object outlives this lambda and the resolved
        // pointers do not lose the library behind them.
        static const system::SharedLibrary library("libzip.so.4");
        ZipFunctions functions;
        // The chain stops at the first name that is not found, and the pointers after it stay
        // null.
        functions.loaded =
            library.resolve("zip_close", functions.close) &&
            library.resolve("zip_discard", functions.discard) &&
            library.resolve("zip_error_fini", functions.error_fini) &&
            library.resolve("zip_error_init", functions.error_init) &&
            library.resolve("zip_error_init_with_code", functions.error_init_with_code) &&
            library.resolve("zip_error_strerror", functions.error_strerror) &&
            library.resolve("zip_error_to_data", functions.error_to_data) &&
            library.resolve("zip_file_add", functions.file_add) &&
            library.resolve("zip_open", functions.open) &&
            library.resolve("zip_set_file_compression", functions.set_file_compression) &&
            library.resolve("zip_source_buffer", functions.source_buffer) &&
            library.resolve("zip_source_free", functions.source_free) &&
            library.resolve("zip_source_function", functions.source_function) &&
            library.resolve("zip_source_make_command_bitmap",
                            functions.source_make_command_bitmap) &&
            library.resolve("zip_stat_init", functions.stat_init) &&
            library.resolve("zip_strerror", functions.strerror);
        if (!functions.loaded)
            functions.whyNot = library.whyUnusable();
        return functions;
    }();
    return opened;
}

// content.xml for libzip, read from the pipe; its size is known only at the end.
zip_int64_t readContent(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    // The state is the address of the report's pipe_, as given to source_function in startPackage.
    auto* pipe = static_cast<ContentPipe*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        // Nothing to do even on FREE: the pipe belongs to the report and not to libzip.
        return 0;
    case ZIP_SOURCE_READ:
        // May block until the report pushes more or closes the pipe. A result of 0 tells libzip
        // that the entry is complete.
        return static_cast<zip_int64_t>(
            pipe->read(static_cast<char*>(data), static_cast<std::size_t>(length)));
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        // stat_init clears the valid flags, and only the time is then marked as known, so libzip
        // does not count on a size.
        zipLibrary().stat_init(stat);
        stat->mtime = std::time(nullptr);
        stat->valid |= ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: { // it fails in no way of its own
        // libzip asks for the error as data in its own form, so an error object that says "none"
        // is made, converted and released.
        zip_error_t none;
        zipLibrary().error_init(&none);
        const zip_int64_t written = zipLibrary().error_to_data(&none, data, length);
        zipLibrary().error_fini(&none);
        return written;
    }
    case ZIP_SOURCE_SUPPORTS:
        // The list ends with -1. It names no seek, so libzip reads the content once from front to
        // back; a command handled above must be listed here too.
        return zipLibrary().source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                       ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                       ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

class OdsReport : public DocumentWriter {
public:
    explicit OdsReport(const ReportSetup& setup)
        : DocumentWriter(setup.grouping), labels_(jobLabels(setup.jobs))
    {
        // A failure is kept, not thrown: the report goes on without a package, send drops its text
        // and finish tells the reason.
        failure_ = startPackage();
        std::string head(kContentHead);
        if (grouping_ == Grouping::Session) {
            // Six columns, A to F, in the order in which addSession writes its cells; the second
            // "cw" entry's repeat covers Start and Stop. A column moved here must move there, and
            // in the letters that finish gives to sumOver.
            head.append("<table:table-column table:style-name=\"cj\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:default-cell-style-name=\"d\"/>"
                        "<table:table-column table:style-name=\"cw\" "
                        "table:number-columns-repeated=\"2\" table:default-cell-style-name=\"s\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:default-cell-style-name=\"p\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:default-cell-style-name=\"w\"/>\n"
                        "<table:table-header-rows><table:table-row>");
            for (const char* heading : {"Job", "Date", "Start", "Stop", "Paused", "Worked"})
                appendHeading(head, heading);
        } else {
            // Five columns, A to E, for the rows that finish writes: the worked time is in E here,
            // not in F.
            head.append("<table:table-column table:style-name=\"cw\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:default-cell-style-name=\"d\"/>"
                        "<table:table-column table:style-name=\"cj\"/>"
                        "<table:table-column table:style-name=\"cn\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:default-cell-style-name=\"w\"/>\n"
                        "<table:table-header-rows><table:table-row>");
            for (const char* heading : {"Period", "Date", "Job", "Sessions", "Worked"})
                appendHeading(head, heading);
        }
        head.append("</table:table-row></table:table-header-rows>\n");
        // Must follow startPackage, since send passes text on only once the thread is running.
        send(head);
        // Escaped once for each job, so that the rows can append the label as it is.
        for (const std::string& label : labels_)
            escapedLabels_.push_back(markupText(label));
    }

    // Matters when finish was never reached: the thread must be joined before its std::thread is
    // destroyed, or the program is terminated. After finish it does nothing more.
    ~OdsReport() override { endPackage(); }

protected:
    void addSession(const SessionRow& session) override
    {
        chunk_.append("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>")
            .append(escapedLabels_[session.job])
            .append("</text:p></table:table-cell>");
        // The date is that of the start, so a session that runs past midnight stands under the day
        // it began.
        appendDateCell(chunk_, session.start);
        appendStampCell(chunk_, session.start);
        appendStampCell(chunk_, session.stop);
        appendSpanCell(chunk_, session.pausedSeconds);
        appendSpanCell(chunk_, session.workedMinutes * 60);
        chunk_.append("</table:table-row>\n");
        // finish needs both figures: the count gives the last data row for the formulas and the
        // filter range, and the sum is the Paused total.
        ++sessionCount_;
        pausedTotal_ += session.pausedSeconds;
        if (chunk_.size() >= kChunkBytes)
            send(chunk_);
    }

    void finish(const std::vector<PeriodRow>& rows, const ReportTotal& total, std::ostream& out,
                std::string& failure) override
    {
        // The same string that addSession fills, so rows not yet sent stay in front of the total
        // row.
        std::string& text = chunk_;
        if (grouping_ == Grouping::Session) {
            text.append("<table:table-row>");
            appendHeading(text, "Total");
            // Skips Date, Start and Stop, which puts the two totals under E and F, the columns
            // that their formulas add up.
            appendEmptyCells(text, 3);
            appendSpanTotal(text, pausedTotal_, false, sumOver('E', sessionCount_));
            appendSpanTotal(text, total.minutes * 60, true, sumOver('F', sessionCount_));
            text.append("</table:table-row>\n");
        } else {
            for (const PeriodRow& row : rows) {
                text.append("<table:table-row>");
                appendText(text, row.period);
                // A row without a period has no date to show, but the empty cell must stay or the
                // cells after it would move one column to the left. Otherwise firstDay, a count of
                // days, is turned into seconds.
                if (row.period.empty())
                    text.append("<table:table-cell/>");
                else
                    appendDateCell(text, civilFromSeconds(row.firstDay * 86400));
                text.append("<table:table-cell office:value-type=\"string\"><text:p>")
                    .append(escapedLabels_[row.job])
                    .append("</text:p></table:table-cell>");
                appendNumberCell(text, row.sessions);
                appendSpanCell(text, row.minutes * 60);
                text.append("</table:table-row>\n");
                // Sent in pieces here as well, so that a long list of periods does not become one
                // large string.
                if (text.size() >= kChunkBytes)
                    send(text);
            }
            const auto count = static_cast<std::int64_t>(rows.size());
            text.append("<table:table-row>");
            appendHeading(text, "Total");
            // Skips Date and Job, so that the sessions fall under D and the worked time under E.
            appendEmptyCells(text, 2);
            appendNumberTotal(text, total.sessions, sumOver('D', count));
            appendSpanTotal(text, total.minutes * 60, true, sumOver('E', count));
            text.append("</table:table-row>\n");
        }
        // The rows above the total with filter buttons on their headings.
        const std::int64_t dataRows =
            grouping_ == Grouping::Session ? sessionCount_ : static_cast<std::int64_t>(rows.size());
        // The range takes in the headings but leaves out the total, so a filter cannot hide it:
        // eight sessions give A1 to F9, with the total in row 10. The sheet's name must be the one
        // in kContentHead, and is quoted because of its space.
        text.append("</table:table>\n<table:database-ranges><table:database-range "
                    "table:name=\"__Anonymous_Sheet_DB__0\" table:target-range-address=\"'Time "
                    "worked'.A1:'Time worked'.")
            .push_back(grouping_ == Grouping::Session ? 'F' : 'E');
        appendNumber(text, dataRows + 1);
        text.append("\" table:display-filter-buttons=\"true\"/></table:database-ranges>\n"
                    "</office:spreadsheet></office:body></office:document-content>\n");
        // The last piece goes out whatever its size; endPackage sends nothing itself.
        send(text);
        // The file is whole only after the thread has ended, so this comes before the copy. The
        // earliest failure wins: one from startPackage is not replaced, and a package that failed
        // is not copied.
        const std::string ended = endPackage();
        if (failure_.empty())
            failure_ = ended;
        if (failure_.empty())
            failure_ = copyPackage(out);
        failure = failure_;
    }

private:
    // 65536 bytes. Rows are gathered up to this size so that the lock is taken once for many rows
    // and not for each.
    static constexpr std::size_t kChunkBytes = 1 << 16;

    void send(std::string& text)
    {
        // Without a running thread nobody reads the pipe, and pushes would fill it until one
        // waited for good; the text is dropped instead.
        if (zipping_.joinable())
            pipe_.push(std::move(text));
        // Needed in both cases: a moved-from string has no promised content, and an abandoned push
        // leaves the text where it was. The caller can go on appending to an empty string.
        text.clear();
    }

    // The package: "mimetype" first and stored, so that a program knows it by its first bytes;
    // then the manifest and the parts it names. libzip writes it into a file of its own in
    // its thread, taking content.xml from the pipe as it comes.
    std::string startPackage()
    {
        // Comes first, because everything below calls through the resolved pointers.
        if (!zipLibrary().loaded)
            return "the spreadsheet could not be made: " + zipLibrary().whyNot;
        path_ = temporaryFolder() + "/tavrino-cli-XXXXXX.ods";
        // The 4 is the length of ".ods", which mkstemps leaves alone while it replaces the six X
        // in place. The file is created at once, so the name is taken.
        const int made = mkstemps(path_.data(), 4);
        if (made < 0) {
            // An empty path tells removed_ that there is no file to delete.
            path_.clear();
            return std::string("no place for the spreadsheet: ") + std::strerror(errno);
        }
        // Only the name is needed from here on: libzip opens the file by its path.
        close(made);
        int error = 0;
        // The file already exists and is empty; ZIP_TRUNCATE makes libzip ignore what is in it and
        // start a new archive.
        archive_ = zipLibrary().open(path_.c_str(), ZIP_TRUNCATE, &error);
        if (archive_ == nullptr) {
            zip_error_t reason;
            zipLibrary().error_init_with_code(&reason, error);
            std::string message = std::string("the spreadsheet could not be made: ") +
                                  zipLibrary().error_strerror(&reason);
            zipLibrary().error_fini(&reason);
            return message;
        }
        const auto add = [&](const char* name, zip_source_t* source, zip_int32_t method,
                             zip_uint32_t level) {
            // Making the source can itself fail; its null then ends the chain below like a failed
            // add.
            if (source == nullptr)
                return false;
            const zip_int64_t index =
                zipLibrary().file_add(archive_, name, source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // The archive takes over a source only when the add succeeds; until then it has to
                // be freed here.
                zipLibrary().source_free(source);
                return false;
            }
            return zipLibrary().set_file_compression(archive_, static_cast<zip_uint64_t>(index),
                                                     method, level) == 0;
        };
        const auto bytes = [&](std::string_view text) {
            // The last argument 0 means that libzip does not free the bytes. It does not copy them
            // either, so they must live until the archive is closed, as the constants above do.
            return zipLibrary().source_buffer(archive_, text.data(), text.size(), 0);
        };
        // The fastest deflate for the content: its rows repeat themselves, and a report
        // waits for it.
        if (!add("mimetype", bytes(kMimeType), ZIP_CM_STORE, 0) ||
            !add("META-INF/manifest.xml", bytes(kManifest), ZIP_CM_DEFLATE, 0) ||
            !add("styles.xml", bytes(kStyles), ZIP_CM_DEFLATE, 0) ||
            !add("meta.xml", bytes(kMeta), ZIP_CM_DEFLATE, 0) ||
            !add("content.xml", zipLibrary().source_function(archive_, readContent, &pipe_),
                 ZIP_CM_DEFLATE, 1)) {
            // The message is taken before the discard, which frees the archive that holds it.
            std::string message = std::string("the spreadsheet could not be made: ") +
                                  zipLibrary().strerror(archive_);
            zipLibrary().discard(archive_);
            archive_ = nullptr;
            return message;
        }
        // Started last, when every entry is in place: libzip does its writing inside close, and
        // that call reads content.xml from the pipe. From here on the archive belongs to the
        // thread.
        zipping_ = std::thread([this] {
            if (zipLibrary().close(archive_) != 0) {
                zipFailure_ = std::string("the spreadsheet could not be made: ") +
                              zipLibrary().strerror(archive_);
                // A failed close leaves the archive open, so it still has to be released.
                zipLibrary().discard(archive_);
            }
            archive_ = nullptr;
            // Done after success and failure alike. If libzip stops halfway, this frees a push
            // that would otherwise wait for room that never comes.
            pipe_.abandon();
        });
        return {};
    }

    // Ends the content and waits for libzip; its failure, if any.
    std::string endPackage()
    {
        // Makes a second call harmless: the destructor calls this again after finish, and the
        // thread is then no longer joinable.
        if (zipping_.joinable()) {
            // Before the join, or the thread would wait for more content while this one waited for
            // the thread.
            pipe_.close();
            zipping_.join();
        }
        // Written by the thread and read only after the join, so it needs no lock.
        return zipFailure_;
    }

    std::string copyPackage(std::ostream& out)
    {
        std::FILE* package = std::fopen(path_.c_str(), "rb");
        if (package == nullptr)
            return std::string("the spreadsheet could not be read back: ") + std::strerror(errno);
        char buffer[1 << 16];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, package)) > 0)
            out.write(buffer, static_cast<std::streamsize>(got));
        // Asked before fclose, after which the stream may not be touched. A read that returns 0
        // can mean the end or an error, and this tells them apart.
        const bool readWhole = !std::ferror(package);
        std::fclose(package);
        return readWhole ? std::string() : "the spreadsheet could not be read back";
    }

public:
    // The thread holds this, libzip holds the address of pipe_ and removed_ that of path_, so the
    // object must stay where it was made. Declaring these also keeps the compiler from adding
    // moves.
    OdsReport(const OdsReport&) = delete;
    OdsReport& operator=(const OdsReport&) = delete;

private:
    // Deletes the temporary file when the report goes, whether or not it was finished. It holds a
    // pointer because the path is set only later, in startPackage.
    struct Removed {
        std::string* path;
        ~Removed()
        {
            if (!path->empty())
                unlink(path->c_str());
        }
    };

    std::vector<std::string> labels_;
    std::vector<std::string> escapedLabels_;
    std::string path_;
    Removed removed_{&path_}; // after the thread has ended: members end in reverse
    zip_t* archive_ = nullptr;
    ContentPipe pipe_;
    std::thread zipping_;
    std::string zipFailure_;
    // The first failure met, empty while there is none.
    std::string failure_;
    std::string chunk_;
    std::int64_t sessionCount_ = 0;
    std::int64_t pausedTotal_ = 0;
};

} // namespace

std::unique_ptr<ReportWriter> makeOdsReport(const ReportSetup& setup)
{
    // The temporary file and the thread exist once this returns, unless starting them failed; the
    // caller learns of that through finish.
    return std::make_unique<OdsReport>(setup);
}

} // namespace tavrino::cli
