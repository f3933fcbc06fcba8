/*
 * Reads a log's bytes as blocks that know their own byte offsets, works out which total lines no
 * longer follow from the session lines, and builds new text with those lines replaced and one
 * stretch cut out. The offsets in PlacedBlock and TotalChange index the very string that was
 * placed, so placeBlocks, totalsToChange and withChanges must be given the same unchanged bytes,
 * in that order. None of them writes a file. The check for a session still being timed stands
 * apart and looks at the records of running sessions instead.
 */
#include "logedit.h"

#include "datewords.h"
#include "recovery/live.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

namespace tavrino::cli {

namespace {

std::string totalWords(const joblog::JobTotal& total)
{
    return std::to_string(total.hours) + " hours " + std::to_string(total.minutes) + " minutes";
}

// The result is a view into the caller's text; a line of nothing but spaces gives an empty one.
std::string_view withoutIndent(std::string_view line)
{
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

} // namespace

PlacedLog placeBlocks(const std::string& bytes, const LocaleTexts& locale, LocalZone& zone)
{
    PlacedLog placed;
    // Where the last few lines began and ended: a block is six lines.
    struct LineAt {
        std::size_t begin = 0;
        std::size_t textEnd = 0;
        std::size_t next = 0;
    };
    std::array<LineAt, 8> recent{};
    std::int64_t lineNumber = 0;
    // A block that gives no time leaves this at the last stop that was known.
    std::optional<std::int64_t> previousStop;
    const auto at = [&](std::int64_t line) -> const LineAt& {
        return recent[static_cast<std::size_t>(line) % recent.size()];
    };

    const auto onBlock = [&](const joblog::SessionBlock& block) {
        PlacedBlock b;
        b.startLine = block.startLine;
        b.totalLine = block.totalLine;
        b.start = block.start;
        b.stop = block.stop;
        b.paused = block.paused;
        b.timed = timeSession(block, zone, previousStop);
        if (b.timed)
            previousStop = b.timed->stopUtc;
        b.sessionHours = block.sessionHours;
        b.sessionMinutes = block.sessionMinutes;
        b.total = block.total;
        b.begin = at(block.startLine - 1).begin;
        b.end = at(block.totalLine).next;
        b.totalBegin = at(block.totalLine).begin;
        b.totalEnd = at(block.totalLine).textEnd;
        // Unreadable stamps are reported in place of a disagreement, at the start line; a
        // disagreement points three lines further, at the session line. A pause longer than the
        // stamps' span makes stampSeconds negative, which is shown as 0 minutes. Either way the
        // block is still listed.
        if (!block.stampsRead())
            placed.disagreeing.push_back({Finding::Kind::UnreadableStamp, block.startLine,
                                          "the stamps or the paused time cannot be read"});
        else if (b.timed && b.timed->secondsOff > kStampSlack.count())
            placed.disagreeing.push_back(
                {Finding::Kind::SessionDisagrees, block.startLine + 3,
                 "the session line counts " + hoursAndMinutes(block.workedMinutes()) +
                     ", but the stamps less the paused time make " +
                     hoursAndMinutes(std::max<std::int64_t>(0, b.timed->stampSeconds) / 60)});
        placed.blocks.push_back(std::move(b));
    };
    const auto onProblem = [&](const joblog::LogProblem& problem) {
        using Kind = joblog::LogProblem::Kind;
        // Other kinds of problem are dropped here.
        if (problem.kind == Kind::Header || problem.kind == Kind::Malformed)
            placed.problems.push_back(
                {problem.kind == Kind::Header ? Finding::Kind::Header : Finding::Kind::Malformed,
                 problem.line, problem.message});
    };
    joblog::BlockReader reader(locale, onBlock, onProblem);

    // Lines are read up to the first end-of-text mark. What follows it belongs to no block, yet it
    // stays in `bytes`, and withChanges copies it along.
    std::size_t textEnd = bytes.find(joblog::kEndOfText);
    if (textEnd == std::string::npos)
        textEnd = bytes.size();
    for (std::size_t pos = 0; pos < textEnd;) {
        LineAt line;
        line.begin = pos;
        // A line ends at a CR, with or without an LF after it; an LF alone ends nothing. In
        // "ab\r\ncd" the first line has begin 0, textEnd 2 and next 4, and the second, without a
        // line end, runs from 4 to 6 with next 6.
        const std::size_t cr = bytes.find('\r', pos);
        if (cr == std::string::npos || cr >= textEnd) {
            line.textEnd = textEnd;
            line.next = textEnd;
        } else {
            line.textEnd = cr;
            line.next = cr + 1 < textEnd && bytes[cr + 1] == '\n' ? cr + 2 : cr + 1;
        }
        ++lineNumber;
        // Stored before the line is fed, because onBlock may run inside feedLine and look this
        // very line up.
        recent[static_cast<std::size_t>(lineNumber) % recent.size()] = line;
        reader.feedLine(std::string_view(bytes).substr(line.begin, line.textEnd - line.begin));
        pos = line.next;
    }
    reader.finish();
    return placed;
}

std::vector<TotalChange> totalsToChange(const std::string& bytes,
                                        const std::vector<PlacedBlock>& blocks, std::size_t from,
                                        joblog::JobTotal before)
{
    std::vector<TotalChange> changes;
    joblog::JobTotal carried = before;
    for (std::size_t i = from; i < blocks.size(); ++i) {
        const PlacedBlock& block = blocks[i];
        // The chain takes the session lines and never the standing totals, so one wrong total does
        // not spread into those after it. The whole line is compared, indent included: right
        // numbers in another spacing still count as a change.
        carried = joblog::addSession(carried, block.sessionHours, block.sessionMinutes);
        const std::string_view standing =
            std::string_view(bytes).substr(block.totalBegin, block.totalEnd - block.totalBegin);
        if (standing != joblog::totalLine(carried))
            changes.push_back({block.totalLine, std::string(withoutIndent(standing)), carried,
                               block.totalBegin, block.totalEnd});
    }
    return changes;
}

std::string withChanges(const std::string& bytes, const std::vector<TotalChange>& changes,
                        std::size_t cutBegin, std::size_t cutEnd)
{
    // Each change and the cut replace a stretch of the bytes; they never overlap.
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, std::string>> replaced;
    if (cutEnd > cutBegin)
        replaced.push_back({{cutBegin, cutEnd}, std::string()});
    for (const TotalChange& change : changes)
        replaced.push_back({{change.begin, change.end}, joblog::totalLine(change.total)});
    // In order of their beginnings the stretches can be done in one forward pass. With a cut of 10
    // to 20 and a change at 30 to 40, the pass copies 0 to 10, 20 to 30 and 40 to the end. An
    // overlap would make the unsigned length below wrap around, so the cut must not reach into a
    // changed total line.
    std::sort(replaced.begin(), replaced.end());
    std::string text;
    text.reserve(bytes.size() + 64 * changes.size());
    std::size_t copied = 0;
    for (const auto& [stretch, with] : replaced) {
        text.append(bytes, copied, stretch.first - copied);
        text.append(with);
        copied = stretch.second;
    }
    text.append(bytes, copied, std::string::npos);
    return text;
}

std::string shellWord(const std::string& text)
{
    // Empty text is not plain: it has to become '' or the shell would see no word at all.
    const bool plain = !text.empty() &&
                       text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_./:=@%+,") == std::string::npos;
    if (plain)
        return text;
    // Inside single quotes the shell takes each character as it is, except the quote itself. That
    // one closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::string changeText(const TotalChange& change)
{
    return "was '" + change.was + "', now " + totalWords(change.total);
}

std::optional<Failure> refusalWhileTimed(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt; // the rewrite's own reading names what is wrong
    const auto live = recovery::liveSessions();
    // Records that cannot be read lead to a refusal, since a running session might be among them.
    if (!live)
        return Failure{kRefusedEdit, "the records of running sessions cannot be read (" +
                                         live.failure().message +
                                         "), so a session being timed on it cannot be ruled out"};
    std::string timed;
    for (const recovery::LiveSession& session : live.value()) {
        // The log is matched by device and inode, not by its path, so a session that was started
        // through another name of the same file is found too.
        if (!recovery::timesLog(session, info.st_dev, info.st_ino))
            continue;
        timed += std::string(timed.empty() ? "" : "; ") + (session.paused ? "paused, " : "") +
                 "started " + localWallTime(session.started);
    }
    if (timed.empty())
        return std::nullopt;
    return Failure{kRefusedEdit, "a copy of Tavrino is timing a session on this log (" + timed +
                                     "); stop it first"};
}

} // namespace tavrino::cli
