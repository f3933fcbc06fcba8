// The report as one page that needs nothing else: a bar chart of the time worked per period,
// each bar divided by job, drawn as inline SVG, and the same numbers as a table below it.
// No script, no font, no image and no style from anywhere else, so that it opens from a file,
// in a mail, offline, and prints a week on one page.

#include "clock/spantext.h"
#include "formats.h"
#include "reportwriter.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <map>
#include <set>

namespace tavrino::cli {

namespace {

// Eight colours that stay apart for the common colour-vision deficiencies (Okabe and Ito);
// from the ninth job on, the same colours again under a pattern.
constexpr std::array<const char*, 8> kColours{"#E69F00", "#56B4E9", "#009E73", "#F0E442",
                                              "#0072B2", "#D55E00", "#CC79A7", "#000000"};
// Matches kColours by index: true where a pattern over that colour is drawn in black, false where
// it is drawn in white.
constexpr std::array<bool, 8> kLightColour{true, true, false, true, false, false, false, false};
constexpr int kPatterns = 5; // none, stripes, dots, bars, cross-hatch

// Several rules depend on code further down. The nth-child rules for narrow screens count the
// cells in the order addSession writes them (3 is the stop, 4 the pause, 5 the worked time), so a
// change of columns has to be made in both places. The print rule for svg.chart needs its
// !important to beat the min-width that appendChart sets inline on long charts.
constexpr const char* kStyle = R"(<style>
:root{color-scheme:light}
body{font-family:system-ui,sans-serif;margin:1rem auto;padding:0 1rem;max-width:62rem;color:#111;background:#fff;line-height:1.35}
h1{font-size:1.4rem;margin:.2rem 0}
p.summary{margin:.2rem 0 .8rem}
figure{margin:0;overflow-x:auto}
svg.chart{display:block;width:100%;height:auto}
svg.chart text{font-size:11px;fill:#222}
svg.chart .grid{stroke:#ccc;stroke-width:1}
svg.chart .axis{stroke:#444;stroke-width:1}
svg.chart .mark{stroke:#fff;stroke-width:1}
ul.legend{list-style:none;margin:.6rem 0;padding:0;display:flex;flex-wrap:wrap;gap:.3rem 1.2rem}
ul.legend li{display:flex;align-items:center;gap:.4rem;overflow-wrap:anywhere}
svg.swatch{width:1.1em;height:1.1em;flex:none;border:1px solid #444}
div.table{overflow-x:auto}
table{border-collapse:collapse;margin-top:.6rem}
th,td{padding:.15rem .6rem;text-align:left;vertical-align:top}
td.job{overflow-wrap:anywhere;min-width:8rem}
thead th{border-bottom:1px solid #444}
tfoot th,tfoot td{border-top:2px solid #444;font-weight:bold}
.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
tbody tr:nth-child(even){background:#f3f3f3}
td.date{white-space:nowrap}
@media (max-width:40rem){body{padding:0 .4rem}th,td{padding:.1rem .3rem}.iso{display:none}
table.sessions thead{display:none}
table.sessions,table.sessions tbody,table.sessions tfoot{display:block}
table.sessions tr{display:flex;flex-wrap:wrap;gap:0 .5rem;padding:.25rem 0}
table.sessions td,table.sessions th{padding:0}
table.sessions td:empty{display:none}
table.sessions td.job{order:-1;flex-basis:100%;font-weight:bold}
table.sessions tbody td:nth-child(3)::before{content:"\2013\a0"}
table.sessions tbody td:nth-child(4)::before{content:"paused\a0"}
table.sessions tbody td:nth-child(5)::before{content:"worked\a0"}}
@media print{
@page{margin:12mm}
body{margin:0;padding:0;max-width:none;font-size:8pt;line-height:1.2}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}
figure{overflow:visible;break-inside:avoid}
svg.chart{max-height:75mm;min-width:0!important}
ul.legend{break-inside:avoid;margin:.3rem 0}
div.table{overflow:visible}
table{margin-top:.3rem}
th,td{padding:0 .4rem}
tr{break-inside:avoid}
tbody tr:nth-child(even){background:#eee}
}
</style>
)";

// The language for the page's lang attribute, from the lower-case letters that open the LC_TIME
// locale's name; a null argument asks for the name without changing the locale. "de_DE.UTF-8"
// gives "de". "C" has no lower-case letter in front and gives "en", as does a name whose first run
// of letters is not two or three long.
std::string localeLanguage()
{
    const char* name = std::setlocale(LC_TIME, nullptr);
    std::string language;
    for (const char* at = name == nullptr ? "" : name; *at >= 'a' && *at <= 'z'; ++at)
        language.push_back(*at);
    return language.size() == 2 || language.size() == 3 ? language : "en";
}

// One job's share of one bar, and one row of the table when the report is not by session. `job` is
// an index into labels_ and rank_.
struct Segment {
    std::size_t job = 0;
    std::int64_t sessions = 0;
    std::int64_t minutes = 0;
};

// One column of the chart. `minutes` is the sum over the segments, and barsOf and barsOfDays keep
// it in step as they add them. Neither leaves a bar without a segment.
struct Bar {
    std::int64_t firstDay = 0;
    std::string period;
    std::vector<Segment> segments;
    std::int64_t minutes = 0;
};

// Builds the page in two stages. addSession adds each session to a tally by day and job and sets
// its table row aside; finish then makes the bars, from those tallies for a report by session and
// from the period rows otherwise, and writes the page. assignColours has to run before the chart
// and the legend, since both read the ranks and the order it sets. Labels and month names are kept
// as plain text and escaped on the way into the page.
class HtmlReport : public DocumentWriter {
public:
    explicit HtmlReport(const ReportSetup& setup)
        : DocumentWriter(setup.grouping), monthNames_(setup.monthNames),
          labels_(jobLabels(setup.jobs))
    {
        // Escaped once per job, because addSession needs a label for every session.
        for (const std::string& label : labels_)
            escapedLabels_.push_back(markupText(label));
    }

protected:
    void addSession(const SessionRow& session) override
    {
        // A session counts wholly for the day it started. One from 23:30 on March 4 to 01:15 on
        // March 5 adds its minutes to March 4 only.
        const std::int64_t day =
            joblog::daysFromCivil(session.start.year, session.start.month, session.start.day);
        Segment& tally = byDay_[{day, session.job}];
        tally.job = session.job;
        ++tally.sessions;
        tally.minutes += session.workedMinutes;
        // The session's row now, in the order the sessions come, for the table after the
        // chart.
        line_.assign("<tr><td class=\"date\">");
        appendDate(line_, day);
        line_.append("</td><td class=\"n\">");
        appendClock(line_, session.start);
        line_.append("</td><td class=\"n\">");
        // The stop shows its date only when it differs from the start's, so that a session past
        // midnight cannot be read as ending before it began.
        if (session.stop.year != session.start.year || session.stop.month != session.start.month ||
            session.stop.day != session.start.day) {
            appendDate(line_, joblog::daysFromCivil(session.stop.year, session.stop.month,
                                                    session.stop.day));
            line_.push_back(' ');
        }
        appendClock(line_, session.stop);
        line_.append("</td><td class=\"n\">")
            .append(SpanText(std::chrono::seconds(session.pausedSeconds), ":"))
            .append("</td><td class=\"n\">")
            .append(hoursColonMinutes(session.workedMinutes))
            .append("</td><td class=\"job\">");
        line_.append(escapedLabels_[session.job]).append("</td></tr>\n");
        sessionRows_.append(line_);
    }

    void finish(const std::vector<PeriodRow>& rows, const ReportTotal& total, std::ostream& out,
                std::string& failure) override
    {
        // Tested before anything goes to `out`, so that this failure leaves no half page behind.
        if (grouping_ == Grouping::Session && !sessionRows_.ok()) { // a page without its table
            failure = "the sessions could not be written aside in " + temporaryFolder() +
                      " for the page's table";
            return;
        }
        // By session the chart still has one bar a day, made from the tallies, while the table
        // lists each session.
        std::vector<Bar> bars = grouping_ == Grouping::Session ? barsOfDays() : barsOf(rows);
        // Also sorts the segments within each bar, so it has to come before the chart and before
        // the table, which lists them in that order.
        assignColours(bars);

        std::string page;
        page.reserve(16384 + rows.size() * 200);
        page.append("<!DOCTYPE html>\n<html lang=\"")
            .append(localeLanguage())
            .append("\">\n<head>\n<meta charset=\"utf-8\">\n"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                    "<title>")
            .append(heading())
            .append("</title>\n")
            .append(kStyle)
            .append("</head>\n<body>\n<h1>")
            .append(heading())
            .append("</h1>\n<p class=\"summary\">");
        std::string span; // none by job when no stamp could be read
        // With no bars the span stays empty, and the summary is only the total, "0:00 in 0
        // sessions" for a total of nothing.
        if (!bars.empty()) {
            appendPeriodLabel(span, bars.front(), true);
            if (bars.size() > 1 && grouping_ != Grouping::Job) { // by job, every bar's period
                span.append(" \xE2\x80\x93 ");
                appendPeriodLabel(span, bars.back(), true);
            }
        }
        if (!span.empty())
            page.append(span).append(": ");
        page.append(hoursColonMinutes(total.minutes)).append(" in ");
        appendNumber(page, total.sessions);
        page.append(total.sessions == 1 ? " session" : " sessions").append("</p>\n");
        appendChart(page, bars);
        appendLegend(page, bars);
        page.append(grouping_ == Grouping::Session
                        ? "<div class=\"table\">\n<table class=\"sessions\">\n"
                        : "<div class=\"table\">\n<table>\n");
        if (grouping_ == Grouping::Session) {
            page.append("<thead><tr><th>Date</th><th class=\"n\">Start</th><th class=\"n\">Stop"
                        "</th><th class=\"n\">Paused</th><th class=\"n\">Worked</th><th>Job</th>"
                        "</tr></thead>\n<tbody>\n");
            // What is built so far goes out first, so that the rows set aside can be copied
            // straight to the stream behind it without passing through `page`. `page` is then
            // emptied for the rest, or the head would be written twice.
            out.write(page.data(), static_cast<std::streamsize>(page.size()));
            page.clear();
            // The start of the page is already out by now, so a failure here can only be reported
            // through `failure`; the closing tags are still written.
            if (!sessionRows_.copyTo(out))
                failure = "the sessions could not be written aside for the page's table";
            page.append("</tbody>\n<tfoot><tr><th>Total</th><td></td><td></td><td></td>"
                        "<td class=\"n\">")
                .append(hoursColonMinutes(total.minutes))
                .append("</td><td>");
            appendNumber(page, total.sessions);
            page.append(total.sessions == 1 ? " session" : " sessions").append("</td></tr>");
        } else {
            page.append("<thead><tr><th class=\"iso\">Period</th><th>Date</th><th>Job</th>"
                        "<th class=\"n\">Sessions</th><th class=\"n\">Worked</th></tr></thead>\n"
                        "<tbody>\n");
            // One row a segment, so a period with three jobs takes three rows, in the same order
            // as the colours in its bar.
            for (const Bar& bar : bars) {
                for (const Segment& segment : bar.segments) {
                    page.append("<tr><td class=\"iso\">");
                    appendMarkupText(page, bar.period);
                    page.append("</td><td class=\"date\">");
                    if (grouping_ == Grouping::Week) { // the week's name stands beside it
                        appendDate(page, bar.firstDay);
                        page.append(" \xE2\x80\x93 ");
                        appendDate(page, bar.firstDay + 6);
                    } else {
                        appendPeriodLabel(page, bar, true);
                    }
                    page.append("</td><td class=\"job\">");
                    appendMarkupText(page, labels_[segment.job]);
                    page.append("</td><td class=\"n\">");
                    appendNumber(page, segment.sessions);
                    page.append("</td><td class=\"n\">")
                        .append(hoursColonMinutes(segment.minutes))
                        .append("</td></tr>\n");
                }
            }
            page.append("</tbody>\n<tfoot><tr><td class=\"iso\"></td><th>Total</th><td></td>"
                        "<td class=\"n\">");
            appendNumber(page, total.sessions);
            page.append("</td><td class=\"n\">")
                .append(hoursColonMinutes(total.minutes))
                .append("</td></tr>");
        }
        page.append("</tfoot>\n</table>\n</div>\n</body>\n</html>\n");
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
    }

private:
    // Used in the title, the h1 and the chart's aria-label. These are fixed texts without markup
    // characters, which is why they go in unescaped.
    std::string heading() const
    {
        switch (grouping_) {
        case Grouping::Session:
            return "Time worked by session";
        case Grouping::Week:
            return "Time worked by week";
        case Grouping::Month:
            return "Time worked by month";
        case Grouping::Job:
            return "Time worked by job";
        default:
            return "Time worked by day";
        }
    }

    // "March 4, 2024", with the locale's month name.
    void appendDate(std::string& out, std::int64_t days) const
    {
        // Months run from 1 to 12 and the names from index 0.
        const joblog::CivilTime date = civilFromSeconds(days * 86400);
        appendMarkupText(out, monthNames_[static_cast<std::size_t>(date.month - 1)]);
        out.push_back(' ');
        appendNumber(out, date.day);
        out.append(", ");
        appendNumber(out, date.year);
    }

    static void appendClock(std::string& out, const joblog::CivilTime& time)
    {
        for (const int field : {time.hour, time.minute, time.second}) {
            if (field != time.hour)
                out.push_back(':');
            if (field < 10)
                out.push_back('0');
            appendNumber(out, field);
        }
    }

    // The period for people: in full for the table and the title, short under a bar.
    void appendPeriodLabel(std::string& out, const Bar& bar, bool full) const
    {
        // The result is markup already, since names, labels and periods are escaped here; callers
        // append it as it is, and escaping it again would show the entities. For the week of March
        // 4, 2024, the full form is "2024-W10 (March 4, 2024 – March 10, 2024)" and the short one
        // "2024-W10".
        const joblog::CivilTime date = civilFromSeconds(bar.firstDay * 86400);
        const std::string& month = monthNames_[static_cast<std::size_t>(date.month - 1)];
        switch (grouping_) {
        case Grouping::Week:
            appendMarkupText(out, bar.period);
            if (full) {
                out.append(" (");
                appendDate(out, bar.firstDay);
                out.append(" \xE2\x80\x93 ");
                appendDate(out, bar.firstDay + 6);
                out.push_back(')');
            }
            break;
        case Grouping::Month:
            appendMarkupText(out, month);
            out.push_back(' ');
            appendNumber(out, date.year);
            break;
        case Grouping::Job:
            if (full) {
                // By job, a period may hold two dates with a slash between:
                // "2024-03-04/2024-03-08" gives "March 4, 2024 – March 8, 2024". Without a slash,
                // or with no valid date after it, only the first day is written, and an empty
                // period writes no first day.
                const std::size_t slash = bar.period.find('/');
                const auto last = slash == std::string::npos
                                      ? std::nullopt
                                      : parseIsoDate(bar.period.substr(slash + 1));
                if (!bar.period.empty())
                    appendDate(out, bar.firstDay);
                if (last) {
                    out.append(" \xE2\x80\x93 ");
                    appendDate(out, *last);
                }
            } else if (!bar.segments.empty()) {
                // Shortened before it is escaped, as a cut made afterwards could fall inside an
                // entity.
                appendMarkupText(out, shortened(labels_[bar.segments.front().job]));
            }
            break;
        default:
            if (full) {
                appendDate(out, bar.firstDay);
            } else {
                appendMarkupText(out, month);
                out.push_back(' ');
                appendNumber(out, date.day);
            }
        }
    }

    // Cuts a label for the space under a bar. The limit counts bytes, not characters, so names
    // outside ASCII are cut after fewer letters; the ellipsis comes on top of the 24.
    static std::string shortened(const std::string& text)
    {
        constexpr std::size_t kMost = 24;
        if (text.size() <= kMost)
            return text;
        std::size_t cut = kMost;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // never inside a UTF-8 sequence
        return text.substr(0, cut) + "\xE2\x80\xA6";
    }

    // Gathers rows into bars by comparing each row with the last bar only, so rows of one bar have
    // to stand next to each other. Rows of 60 and 30 minutes for two jobs in one week, then one of
    // 45 in the next week, give two bars of 90 and 45.
    std::vector<Bar> barsOf(const std::vector<PeriodRow>& rows) const
    {
        std::vector<Bar> bars;
        for (const PeriodRow& row : rows) {
            // By job, a bar a job; else a bar a period.
            const bool sameBar = !bars.empty() && (grouping_ == Grouping::Job
                                                       ? bars.back().segments.front().job == row.job
                                                       : bars.back().firstDay == row.firstDay);
            if (!sameBar)
                bars.push_back(Bar{row.firstDay, row.period, {}, 0});
            // Follows the push of a new bar at once, which is what makes front() in the test above
            // valid.
            bars.back().segments.push_back(Segment{row.job, row.sessions, row.minutes});
            bars.back().minutes += row.minutes;
        }
        return bars;
    }

    std::vector<Bar> barsOfDays() const
    {
        std::vector<Bar> bars;
        // The map is ordered by day and then by job, so the tallies of one day come together and
        // the bars come out in date order. Days without a session get no bar.
        for (const auto& [key, tally] : byDay_) {
            if (bars.empty() || bars.back().firstDay != key.first)
                bars.push_back(Bar{key.first, isoDate(key.first), {}, 0});
            bars.back().segments.push_back(tally);
            bars.back().minutes += tally.minutes;
        }
        return bars;
    }

    // A job keeps its colour and pattern in every bar and in the legend: the jobs by their
    // names in order, so that the same jobs get the same colours in every report.
    void assignColours(std::vector<Bar>& bars)
    {
        // A set, so that a job in many bars counts once. Jobs without a segment take no colour
        // from the others.
        std::set<std::size_t> present;
        for (const Bar& bar : bars) {
            for (const Segment& segment : bar.segments)
                present.insert(segment.job);
        }
        std::vector<std::size_t> order(present.begin(), present.end());
        // Jobs with equal labels stay in the order of their indices, which the set has already put
        // them in.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return labels_[a] < labels_[b]; });
        // Absent jobs keep rank 0 as a filler. It is not read, because fillOf is asked only for
        // jobs from segments or from legendOrder_.
        rank_.assign(labels_.size(), 0);
        for (std::size_t i = 0; i < order.size(); ++i)
            rank_[order[i]] = i;
        legendOrder_ = order;
        // Every bar is stacked in the order of the legend, the first job at the bottom.
        for (Bar& bar : bars) {
            std::stable_sort(
                bar.segments.begin(), bar.segments.end(),
                [&](const Segment& a, const Segment& b) { return rank_[a.job] < rank_[b.job]; });
        }
    }

    // The fill for a job by its rank: the first eight take a plain colour, later ones refer to a
    // pattern by id, so rank 9 gives "url(#fill9)". The id has to be spelled as appendPatterns
    // writes it.
    std::string fillOf(std::size_t job) const
    {
        const std::size_t rank = rank_[job];
        if (rank < kColours.size())
            return kColours[rank];
        return "url(#fill" + std::to_string(rank) + ")";
    }

    void appendPatterns(std::string& out) const
    {
        out.append("<defs>");
        // Starts after the plain colours. Rank 9 takes colour 9 % 8 = 1 and pattern 9 / 8 = 1,
        // stripes, in black ink because that colour is a light one.
        for (std::size_t rank = kColours.size(); rank < legendOrder_.size(); ++rank) {
            const std::size_t colour = rank % kColours.size();
            const int pattern = static_cast<int>(rank / kColours.size()) % kPatterns;
            const char* ink = kLightColour[colour] ? "#000" : "#fff";
            out.append("<pattern id=\"fill")
                .append(std::to_string(rank))
                .append("\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
                        "<rect width=\"8\" height=\"8\" fill=\"")
                .append(kColours[colour])
                .append("\"/>");
            // Each case ends inside an open stroke attribute, which the line after the switch
            // fills with the ink and closes.
            switch (pattern) {
            case 1:
                // The short strokes at two corners run past the tile, so that the stripes join up
                // from one tile to the next.
                out.append("<path d=\"M-2 2l4-4M0 8l8-8M6 10l4-4\" stroke=\"");
                break;
            case 2:
                // Dots are filled, not stroked; the empty path after the circle is there only to
                // take the shared ending.
                out.append("<circle cx=\"4\" cy=\"4\" r=\"1.6\" stroke=\"none\" fill=\"")
                    .append(ink)
                    .append("\"/><path d=\"\" stroke=\"");
                break;
            case 3:
                out.append("<path d=\"M0 4h8\" stroke=\"");
                break;
            default:
                out.append("<path d=\"M0 0l8 8M8 0l-8 8\" stroke=\"");
            }
            out.append(ink).append("\" stroke-width=\"1.5\"/></pattern>");
        }
        out.append("</defs>\n");
    }

    void appendChart(std::string& out, const std::vector<Bar>& bars) const
    {
        const std::size_t count = bars.size();
        // Starts at 1, not 0, so that `top` cannot be 0: yOf divides by it, even for a chart
        // without bars.
        std::int64_t most = 1;
        std::size_t longestLabel = 0;
        for (const Bar& bar : bars) {
            most = std::max(most, bar.minutes);
            std::string label;
            appendPeriodLabel(label, bar, false);
            longestLabel = std::max(longestLabel, label.size());
        }
        // A grid line every step, at most about five of them.
        static constexpr std::array<std::int64_t, 12> kSteps{15,  30,  60,   120,  180,  240,
                                                             300, 600, 1200, 3000, 6000, 12000};
        // The smallest step that covers the tallest bar in five. For 500 minutes that is 120, as
        // 60 * 5 is too little, and `top` is rounded up to 600. Beyond 60000 minutes the last step
        // grows tenfold until it is enough.
        std::int64_t step = kSteps.back();
        for (const std::int64_t candidate : kSteps) {
            if (most <= candidate * 5) {
                step = candidate;
                break;
            }
        }
        while (most > step * 5)
            step *= 10;
        const std::int64_t top = (most + step - 1) / step * step;

        // The width for one bar with its gaps: 720 units shared out, but from 14 to 72 each.
        // Thirty bars get 24; seven would get over 100 and are held to 72; a hundred are held to
        // 14 and make the chart wider instead.
        const double slot =
            std::clamp(720.0 / static_cast<double>(std::max<std::size_t>(count, 1)), 14.0, 72.0);
        // At most 62 labels are drawn: with 100 bars, every second bar has one.
        const int labelEvery = count > 62 ? static_cast<int>((count + 61) / 62) : 1;
        // A label's width is estimated at 6.5 units a byte. "March 4" comes to 45.5, which fits
        // level in a slot of 72 but is slanted in one of 24, and the space below the plot then
        // grows with the longest label, up to a limit.
        const bool slanted = static_cast<double>(longestLabel) * 6.5 > slot * labelEvery;
        const double left = 52;
        const double plotTop = 12;
        const double plotHeight = 240;
        const double bottom =
            slanted ? 16 + std::min(150.0, static_cast<double>(longestLabel) * 4.9) : 28;
        const double plotWidth = std::max(static_cast<double>(count) * slot, 320.0);
        const double width = left + plotWidth + 12;
        const double height = plotTop + plotHeight + bottom;
        // One decimal is enough for the drawing, and a final ".0" is dropped to keep the page
        // small: 252.0 is written as "252".
        const auto number = [&](double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", value);
            std::string result = text;
            if (result.ends_with(".0"))
                result.resize(result.size() - 2);
            return result;
        };
        // SVG counts y downwards, so the value is taken from the bottom: 0 minutes lie at 252 and
        // `top` at 12.
        const auto yOf = [&](std::int64_t minutes) {
            return plotTop + plotHeight -
                   plotHeight * static_cast<double>(minutes) / static_cast<double>(top);
        };

        out.append("<figure>\n<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" "
                   "viewBox=\"0 0 ")
            .append(number(width))
            .append(" ")
            .append(number(height))
            .append("\" role=\"img\" aria-label=\"")
            .append(heading())
            .append("\"");
        // Never drawn larger than about its own size; a long row of bars scrolls on a screen.
        out.append(" style=\"max-width:").append(number(width * 1.15)).append("px");
        // Past 62 bars the drawing may not shrink below 0.8 of its width, and the figure around it
        // scrolls. With 100 bars the width is 1464 and the minimum 1171.2px.
        if (count > 62)
            out.append(";min-width:").append(number(width * 0.8)).append("px");
        out.append("\"");
        out.append(">\n");
        appendPatterns(out);
        // `top` is a multiple of `step`, so the last line falls exactly on the upper edge: 0 to
        // 600 by 120 draws six lines.
        for (std::int64_t at = 0; at <= top; at += step) {
            const std::string y = number(yOf(at));
            out.append("<line class=\"grid\" x1=\"")
                .append(number(left))
                .append("\" x2=\"")
                .append(number(left + plotWidth))
                .append("\" y1=\"")
                .append(y)
                .append("\" y2=\"")
                .append(y)
                .append("\"/><text x=\"")
                .append(number(left - 6))
                .append("\" y=\"")
                .append(number(yOf(at) + 4))
                .append("\" text-anchor=\"end\">")
                .append(hoursColonMinutes(at))
                .append("</text>\n");
        }
        // Without bars the grid is still drawn, and this text stands in the middle of it.
        if (count == 0)
            out.append("<text x=\"")
                .append(number(left + plotWidth / 2))
                .append("\" y=\"")
                .append(number(plotTop + plotHeight / 2))
                .append("\" text-anchor=\"middle\">No time worked in these days</text>\n");
        std::string title;
        for (std::size_t i = 0; i < count; ++i) {
            const Bar& bar = bars[i];
            // The bar takes the middle 70 per cent of its slot, with 15 on either side.
            const double x = left + slot * static_cast<double>(i) + slot * 0.15;
            const double barWidth = slot * 0.7;
            out.append("<g class=\"bar\">");
            // The minutes already stacked in this bar. Segments of 60 and 30 run from 0 to 60 and
            // from 60 to 90, so the last one ends at the bar's total.
            std::int64_t below = 0;
            for (const Segment& segment : bar.segments) {
                const double y = yOf(below + segment.minutes);
                out.append("<rect class=\"mark\" data-period=\"");
                appendMarkupText(out, bar.period);
                out.append("\" data-job=\"");
                appendMarkupText(out, labels_[segment.job]);
                out.append("\" x=\"")
                    .append(number(x))
                    .append("\" y=\"")
                    .append(number(y))
                    .append("\" width=\"")
                    .append(number(barWidth))
                    .append("\" height=\"")
                    .append(number(yOf(below) - y))
                    .append("\" fill=\"")
                    .append(fillOf(segment.job))
                    .append("\"><title>");
                appendMarkupText(out, labels_[segment.job]);
                out.append(", ");
                title.clear();
                appendPeriodLabel(title, bar, true);
                // Appended unescaped, since appendPeriodLabel has escaped it.
                out.append(title).append(": ").append(hoursColonMinutes(segment.minutes));
                out.append("</title></rect>");
                below += segment.minutes;
            }
            out.append("</g>\n");
            // Skips only the label; the bar itself is drawn by now.
            if (i % static_cast<std::size_t>(labelEvery) != 0)
                continue;
            const std::string labelX = number(x + barWidth / 2);
            const std::string labelY = number(plotTop + plotHeight + 14);
            out.append("<text x=\"").append(labelX).append("\" y=\"").append(labelY);
            // A slanted label ends at the middle of its bar and is turned about that point, so
            // that it runs down to the left and stays clear of the plot. Both branches leave the
            // last attribute open for the quote that follows.
            if (slanted)
                out.append("\" text-anchor=\"end\" transform=\"rotate(-45 ")
                    .append(labelX)
                    .append(" ")
                    .append(labelY)
                    .append(")");
            else
                out.append("\" text-anchor=\"middle");
            out.append("\">");
            appendPeriodLabel(out, bar, false);
            out.append("</text>\n");
        }
        // Drawn last, because SVG paints in document order: the axis would otherwise be covered by
        // the white outline at the foot of the bars.
        out.append("<line class=\"axis\" x1=\"")
            .append(number(left))
            .append("\" x2=\"")
            .append(number(left + plotWidth))
            .append("\" y1=\"")
            .append(number(yOf(0)))
            .append("\" y2=\"")
            .append(number(yOf(0)))
            .append("\"/>\n</svg>\n</figure>\n");
    }

    // Lists each job that has a segment, in colour order, with its minutes summed over the bars. A
    // swatch may refer to a pattern defined inside the chart's SVG, which works because both stand
    // in the same page.
    void appendLegend(std::string& out, const std::vector<Bar>& bars) const
    {
        std::map<std::size_t, std::int64_t> minutes;
        for (const Bar& bar : bars) {
            for (const Segment& segment : bar.segments)
                minutes[segment.job] += segment.minutes;
        }
        out.append("<ul class=\"legend\">\n");
        for (const std::size_t job : legendOrder_) {
            out.append("<li><svg class=\"swatch\" viewBox=\"0 0 16 16\" aria-hidden=\"true\">"
                       "<rect width=\"16\" height=\"16\" fill=\"")
                .append(fillOf(job))
                .append("\"/></svg><span>");
            appendMarkupText(out, labels_[job]);
            out.append("</span><span class=\"n\">")
                .append(hoursColonMinutes(minutes[job]))
                .append("</span></li>\n");
        }
        out.append("</ul>\n");
    }

    // From January at index 0, unescaped.
    std::array<std::string, 12> monthNames_;
    // By job index, unescaped: they are sorted and shortened in this form.
    std::vector<std::string> labels_;
    std::vector<std::string> escapedLabels_;
    // The place of each job in the colour order, by job index; empty until assignColours has run.
    std::vector<std::size_t> rank_;
    // The reverse of rank_: the job at each rank, for the jobs in the report only. Its length also
    // tells appendPatterns how many ranks there are.
    std::vector<std::size_t> legendOrder_;
    // Keyed by start day and job index; barsOfDays relies on this order.
    std::map<std::pair<std::int64_t, std::size_t>, Segment> byDay_;
    // The finished table rows of the sessions, in the order they came, until finish copies them
    // into the page.
    Spool sessionRows_;
    // Reused for each session's row, so that its memory is not allocated anew every time.
    std::string line_;
};

} // namespace

std::unique_ptr<ReportWriter> makeHtmlReport(const ReportSetup& setup)
{
    return std::make_unique<HtmlReport>(setup);
}

} // namespace tavrino::cli
