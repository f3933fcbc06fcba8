// The report as an OpenDocument spreadsheet of one sheet: typed cells (dates, date-times in
// local time, time spans, numbers), job names as text cells and a total row of formulas over
// the columns, so that a filter or an edited cell carries the total along. The XML is small
// and written here; libzip makes the package.

#include "formats.h"
#include "reportwriter.h"

#include <zip.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrino::cli {

namespace {

// Written as the whole of the "mimetype" part, so it must hold no line end, and it has to agree
// with the media type that kManifest gives for "/".
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

// Each part that writePackage adds needs its entry here under the same name; "mimetype" and the
// manifest itself are not listed.
constexpr std::string_view kManifest =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">
 <manifest:file-entry manifest:full-path="/" manifest:version="1.2" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="styles.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
</manifest:manifest>
)";

// Holds no styles: those the cells and columns use are the automatic ones in kContentHead.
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
<style:style style:name="cn" style:family="table-column"><style:table-column-properties style:column-width="1.1in"/></style:style>
<style:style style:name="cw" style:family="table-column"><style:table-column-properties style:column-width="1.7in"/></style:style>
<style:style style:name="cj" style:family="table-column"><style:table-column-properties style:column-width="2.6in"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Time worked">
)";

// Takes 0 to 99 and pads with a zero: 7 gives "07". Of a larger value the last two digits are
// kept, and a negative one would give characters that are no digits.
void appendTwo(std::string& out, int value)
{
    out.push_back(static_cast<char>('0' + value / 10 % 10));
    out.push_back(static_cast<char>('0' + value % 10));
}

// The text is escaped here, so callers pass it raw.
void appendText(std::string& out, std::string_view text)
{
    out.append("<table:table-cell office:value-type=\"string\"><text:p>");
    appendMarkupText(out, text);
    out.append("</text:p></table:table-cell>");
}

// The text goes in without escaping, so it must be a fixed word that holds no markup characters.
void appendHeading(std::string& out, std::string_view text)
{
    out.append("<table:table-cell table:style-name=\"h\" office:value-type=\"string\"><text:p>")
        .append(text)
        .append("</text:p></table:table-cell>");
}

// The attribute is the value a program calculates with, and the paragraph is the text it shows;
// for a date both are the same.
void appendDateCell(std::string& out, std::int64_t days)
{
    const std::string date = isoDate(days);
    out.append("<table:table-cell table:style-name=\"d\" office:value-type=\"date\" "
               "office:date-value=\"")
        .append(date)
        .append("\"><text:p>")
        .append(date)
        .append("</text:p></table:table-cell>");
}

// Builds the value as 2024-03-04T09:12:05 and shows it as 2024-03-04 09:12:05. No zone is written,
// so the cell keeps the wall time of the log.
void appendStampCell(std::string& out, const joblog::CivilTime& time)
{
    std::string value = isoDate(joblog::daysFromCivil(time.year, time.month, time.day));
    const std::size_t dateEnd = value.size();
    value.push_back('T');
    appendTwo(value, time.hour);
    value.push_back(':');
    appendTwo(value, time.minute);
    value.push_back(':');
    appendTwo(value, time.second);
    out.append("<table:table-cell table:style-name=\"s\" office:value-type=\"date\" "
               "office:date-value=\"")
        .append(value)
        .append("\"><text:p>");
    // The value has already been appended, so the same string can serve as the shown text once its
    // T has become a space.
    value[dateEnd] = ' ';
    out.append(value).append("</text:p></table:table-cell>");
}

// A span as a time cell: PT3H05M00S, shown as 3:05:00 (or 3:05 with `minutesOnly`).
void appendSpanCell(std::string& out, std::int64_t seconds, bool minutesOnly, const char* style,
                    std::string_view formula = {})
{
    // 11105 seconds give 3 hours, 5 minutes and a rest of 5: PT3H05M05S, shown as 3:05:05. Hours
    // do not wrap at a day, so 90000 seconds are 25 hours. The span must not be negative, or
    // appendTwo would be given negative digits.
    const std::int64_t hours = seconds / 3600;
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int rest = static_cast<int>(seconds % 60);
    out.append("<table:table-cell table:style-name=\"").append(style).append("\"");
    if (!formula.empty())
        out.append(" table:formula=\"").append(formula).append("\"");
    out.append(" office:value-type=\"time\" office:time-value=\"PT");
    appendNumber(out, hours);
    out.push_back('H');
    appendTwo(out, minutes);
    out.push_back('M');
    appendTwo(out, rest);
    out.append("S\"><text:p>");
    appendNumber(out, hours);
    out.push_back(':');
    appendTwo(out, minutes);
    // Leaves the seconds out of the shown text alone; the typed value above keeps them.
    if (!minutesOnly) {
        out.push_back(':');
        appendTwo(out, rest);
    }
    out.append("</text:p></table:table-cell>");
}

// A formula also makes the cell bold, as it marks the total row. `value` is written beside the
// formula and should be the sum that the formula gives.
void appendNumberCell(std::string& out, std::int64_t value, std::string_view formula = {})
{
    out.append("<table:table-cell");
    if (!formula.empty())
        out.append(" table:style-name=\"h\" table:formula=\"").append(formula).append("\"");
    out.append(" office:value-type=\"float\" office:value=\"");
    appendNumber(out, value);
    out.append("\"><text:p>");
    appendNumber(out, value);
    out.append("</text:p></table:table-cell>");
}

// Several empty cells are written as one with a repeat count. A count of zero or less writes
// nothing.
void appendEmptyCells(std::string& out, int count)
{
    if (count == 1) {
        out.append("<table:table-cell/>");
    } else if (count > 1) {
        out.append("<table:table-cell table:number-columns-repeated=\"");
        appendNumber(out, count);
        out.append("\"/>");
    }
}

// "of:=SUM([.F2:.F9])" over the data rows of a column.
std::string sumOver(char column, std::int64_t rows)
{
    // The data begin in row 2, below the one heading row, so 8 rows end in row 9: column F gives
    // [.F2:.F9]. Another row above the data would need both numbers moved.
    std::string formula = "of:=SUM([.";
    formula.push_back(column);
    formula.append("2:.");
    formula.push_back(column);
    appendNumber(formula, rows + 1);
    formula.append("])");
    return formula;
}

// Writes the sheet in two steps. addSession turns each session into a finished table row at once
// and puts it in a spool, with a mark where the job's name belongs, because the labels are made
// from the whole list of jobs. finish receives that list, puts head, rows and total row together
// in a second spool and packs it. The order of the columns is fixed in three places that must
// agree: the cells of a row, the headings and the letters given to sumOver.
class OdsReport : public ReportWriter {
public:
    explicit OdsReport(Grouping grouping) : grouping_(grouping) {}

    // Cells go out in the order Job, Date, Start, Stop, Paused, Worked, which are columns A to F.
    // finish uses these rows just when grouping by session; for the other groupings it takes the
    // period rows it is given.
    void addSession(const SessionRow& session) override
    {
        // The member is assigned anew for each row, so that its memory is used again from one
        // session to the next.
        row_.assign("<table:table-row><table:table-cell office:value-type=\"string\"><text:p>");
        appendJobMark(row_, session.job);
        row_.append("</text:p></table:table-cell>");
        appendDateCell(row_, joblog::daysFromCivil(session.start.year, session.start.month,
                                                   session.start.day));
        appendStampCell(row_, session.start);
        appendStampCell(row_, session.stop);
        appendSpanCell(row_, session.pausedSeconds, false, "p");
        // Worked time comes in whole minutes and the cell wants seconds: 185 minutes become 11100,
        // shown as 3:05.
        appendSpanCell(row_, session.workedMinutes * 60, true, "w");
        row_.append("</table:table-row>\n");
        sessionRows_.append(row_);
        // The count must stay equal to the rows in the spool, since it decides where the total's
        // formulas end.
        ++sessionCount_;
        pausedTotal_ += session.pausedSeconds;
    }

    // Builds content.xml in `content`, by one of two layouts, and passes it to writePackage.
    // `failure` stays empty on success; once it is set, no package is made and nothing is written
    // to `out`.
    void finish(const std::vector<PeriodRow>& rows, const std::vector<std::string>& jobs,
                const ReportTotal& total, std::ostream& out, std::string& failure) override
    {
        const std::vector<std::string> labels = jobLabels(jobs);
        Spool content;
        std::string text(kContentHead);
        if (grouping_ == Grouping::Session) {
            text.append("<table:table-column table:style-name=\"cj\"/>"
                        "<table:table-column table:style-name=\"cn\"/>"
                        "<table:table-column table:style-name=\"cw\" "
                        "table:number-columns-repeated=\"2\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:number-columns-repeated=\"2\"/>\n"
                        "<table:table-header-rows><table:table-row>");
            for (const char* heading : {"Job", "Date", "Start", "Stop", "Paused", "Worked"})
                appendHeading(text, heading);
            text.append("</table:table-row></table:table-header-rows>\n");
            // The head has to be in the spool before the rows are copied behind it. `text` is then
            // assigned anew for the total row, so that the append at the end does not write the
            // head a second time.
            content.append(text);
            // The labels are escaped once for each job, not once for each row, as they are put
            // straight into markup that is already finished.
            std::vector<std::string> escaped;
            escaped.reserve(labels.size());
            for (const std::string& label : labels)
                escaped.push_back(markupText(label));
            if (!copyFillingJobs(sessionRows_, escaped,
                                 [&](std::string_view bytes) { content.append(bytes); }))
                failure = "the sessions could not be written aside for the spreadsheet";
            // Each formula's value is written too, for programs that show it as it stands.
            text.assign("<table:table-row>");
            appendHeading(text, "Total");
            // "Total" stands in column A, and three empty cells fill B to D, so that the two sums
            // land under Paused (E) and Worked (F).
            appendEmptyCells(text, 3);
            appendSpanCell(text, pausedTotal_, false, "p", sumOver('E', sessionCount_));
            appendSpanCell(text, total.minutes * 60, true, "hw", sumOver('F', sessionCount_));
            text.append("</table:table-row>\n");
        } else {
            text.append("<table:table-column table:style-name=\"cw\"/>"
                        "<table:table-column table:style-name=\"cn\"/>"
                        "<table:table-column table:style-name=\"cj\"/>"
                        "<table:table-column table:style-name=\"cn\" "
                        "table:number-columns-repeated=\"2\"/>\n"
                        "<table:table-header-rows><table:table-row>");
            for (const char* heading : {"Period", "Date", "Job", "Sessions", "Worked"})
                appendHeading(text, heading);
            text.append("</table:table-row></table:table-header-rows>\n");
            // Here the columns are Period, Date, Job, Sessions and Worked, A to E. The period rows
            // are held in memory and go into `text`, not through the row spool.
            for (const PeriodRow& row : rows) {
                text.append("<table:table-row>");
                appendText(text, row.period);
                // A row without a period gets an empty date cell. The cell cannot be dropped, or
                // the job and the numbers would move one column to the left.
                if (row.period.empty())
                    appendEmptyCells(text, 1);
                else
                    appendDateCell(text, row.firstDay);
                // `row.job` is an index into `jobs` and must lie within it. The label is passed
                // raw, because appendText escapes it.
                appendText(text, labels[row.job]);
                appendNumberCell(text, row.sessions);
                appendSpanCell(text, row.minutes * 60, true, "w");
                text.append("</table:table-row>\n");
            }
            const auto count = static_cast<std::int64_t>(rows.size());
            text.append("<table:table-row>");
            appendHeading(text, "Total");
            // Two empty cells fill B and C, so that the sums land under Sessions (D) and Worked
            // (E).
            appendEmptyCells(text, 2);
            appendNumberCell(text, total.sessions, sumOver('D', count));
            appendSpanCell(text, total.minutes * 60, true, "hw", sumOver('E', count));
            text.append("</table:table-row>\n");
        }
        text.append(
            "</table:table></office:spreadsheet></office:body></office:document-content>\n");
        content.append(text);
        // The rewind is tried in either case, but an earlier failure keeps its own message.
        if (!content.rewind() && failure.empty())
            failure = "the spreadsheet's content could not be written aside";
        if (failure.empty())
            failure = writePackage(content, out);
    }

private:
    // The package: "mimetype" first and stored, so that a program knows it by its first bytes;
    // then the manifest and the parts it names. Written to a file of its own and copied out.
    static std::string writePackage(Spool& content, std::ostream& out)
    {
        // A TMPDIR that is set but empty counts as unset and gives /tmp.
        const char* folder = std::getenv("TMPDIR");
        std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                           "/tavrino-cli-XXXXXX.ods";
        // mkstemps creates the file and writes the chosen name over the X's in `path`; the 4 is
        // the length of the ".ods" that follows them.
        const int made = mkstemps(path.data(), 4);
        if (made < 0)
            return std::string("no place for the spreadsheet: ") + std::strerror(errno);
        // The descriptor is not needed, because libzip opens the file by its name.
        close(made);
        // Removes the temporary file on each return from here on. It holds a reference to `path`
        // and is declared after it, so it is destroyed while the name still exists.
        struct Removed {
            const std::string& path;
            ~Removed() { unlink(path.c_str()); }
        } removed{path};

        int error = 0;
        // The file just made is empty and so no archive; ZIP_TRUNCATE has libzip start afresh and
        // ignore what is there.
        zip_t* archive = zip_open(path.c_str(), ZIP_TRUNCATE, &error);
        if (archive == nullptr) {
            zip_error_t reason;
            // Without an archive there is no zip_strerror to ask, so the code is turned into a
            // text by an error object of its own. The text is copied before zip_error_fini frees
            // it.
            zip_error_init_with_code(&reason, error);
            std::string message =
                std::string("the spreadsheet could not be made: ") + zip_error_strerror(&reason);
            zip_error_fini(&reason);
            return message;
        }
        // For failures while the archive is open. The message is copied first, since zip_discard
        // frees the archive and its error text with it. It also drops the parts added so far
        // without writing them.
        const auto failed = [&]() {
            std::string message =
                std::string("the spreadsheet could not be made: ") + zip_strerror(archive);
            zip_discard(archive);
            return message;
        };
        const auto addBytes = [&](const char* name, std::string_view bytes, bool stored) {
            // The last argument, 0, leaves the bytes with the caller. libzip does not copy them
            // and reads them as late as zip_close, so they must live until then; the constants
            // passed here do.
            zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
            if (source == nullptr)
                return false;
            const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                // A source passes to the archive when zip_file_add succeeds. After a failure it is
                // still ours to free.
                zip_source_free(source);
                return false;
            }
            return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                            stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) == 0;
        };
        if (!addBytes("mimetype", kMimeType, true) ||
            !addBytes("META-INF/manifest.xml", kManifest, false) ||
            !addBytes("styles.xml", kStyles, false) || !addBytes("meta.xml", kMeta, false))
            return failed();
        // libzip closes the stream it is given: a second descriptor of the same file.
        const int copy = dup(fileno(content.file()));
        // From here on the FILE owns the descriptor, so later paths close the stream and not
        // `copy`. Both descriptors share one file position, so `content` must be left alone until
        // the archive is closed.
        std::FILE* stream = copy < 0 ? nullptr : fdopen(copy, "rb");
        if (stream == nullptr) {
            if (copy >= 0)
                close(copy);
            zip_discard(archive);
            return std::string("the spreadsheet's content could not be read back: ") +
                   std::strerror(errno);
        }
        // Takes the content from offset 0 over its full size. If this fails the stream is still
        // ours, hence the fclose below.
        zip_source_t* source = zip_source_filep(archive, stream, 0, content.size());
        if (source == nullptr) {
            std::fclose(stream);
            return failed();
        }
        const zip_int64_t index = zip_file_add(archive, "content.xml", source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Freeing the source closes the stream as well, so there is no fclose here.
            zip_source_free(source);
            return failed();
        }
        // The fastest deflate: the rows repeat themselves, and a report waits for it.
        if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                     1) != 0)
            return failed();
        // The calls before this one merely note what is to be added; reading the sources,
        // compressing and writing happen here. When it fails the archive stays open, so failed()
        // can still discard it.
        if (zip_close(archive) != 0)
            return failed();

        // Opened by name and not through a descriptor kept from before, because libzip may put a
        // new file in place under that name.
        std::FILE* package = std::fopen(path.c_str(), "rb");
        if (package == nullptr)
            return std::string("the spreadsheet could not be read back: ") + std::strerror(errno);
        char buffer[1 << 16];
        std::size_t got = 0;
        // fread returns 0 at the end and on an error alike, so ferror tells them apart below, and
        // it has to be asked before the stream is closed.
        while ((got = std::fread(buffer, 1, sizeof buffer, package)) > 0)
            out.write(buffer, static_cast<std::streamsize>(got));
        const bool readWhole = !std::ferror(package);
        std::fclose(package);
        return readWhole ? std::string() : "the spreadsheet could not be read back";
    }

    Grouping grouping_;
    // Finished rows in the order the sessions came, each with a job mark still to be filled in.
    Spool sessionRows_;
    std::int64_t sessionCount_ = 0;
    // In seconds; written as the value beside the formula that sums the Paused column.
    std::int64_t pausedTotal_ = 0;
    std::string row_;
};

} // namespace

std::unique_ptr<ReportWriter> makeOdsReport(Grouping grouping)
{
    return std::make_unique<OdsReport>(grouping);
}

} // namespace tavrino::cli
