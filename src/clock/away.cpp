#include "away.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrino {

namespace {

// Spans closer than this are one: a sleep and the idle stretch around it meet within a tick.
constexpr Span kJoinGap = std::chrono::seconds(2);

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The time of day as the stamps give it, "10:02:11 PM".
std::string timeOfDay(Moment moment, const LocaleTexts& locale)
{
    const std::string stamp = StampText(moment, locale);
    const auto dashes = stamp.find(" -- ");
    return dashes == std::string::npos ? stamp : stamp.substr(dashes + 4);
}

// The length a question tells: where the two moments are as far apart as the span is long (the
// wall clock was not set in between), the time between them as their stamps show them, each cut
// to its second, so that the two stamps and the length agree; else the length measured.
Span toldLength(const recovery::AwaySpan& span)
{
    using std::chrono::floor;
    using std::chrono::seconds;
    const Span apart = span.to - span.from;
    const Span mismatch = apart > span.length ? apart - span.length : span.length - apart;
    if (mismatch >= seconds(1))
        return span.length;
    return floor<seconds>(span.to) - floor<seconds>(span.from);
}

} // namespace

bool AwayWatch::read(const ClockReading& now, bool counting, std::optional<Span> idle)
{
    bool changed = false;
    if (last_ && counting) {
        const Span slept = (now.boot - last_->boot) - (now.monotonic - last_->monotonic);
        if (slept >= kShortestAway) {
            // Where in the tick the sleep fell cannot be told; the tick is a second at most.
            Waiting away;
            away.kind = AwayKind::Asleep;
            away.fromBoot = last_->boot;
            away.toBoot = last_->boot + slept;
            changed = add(away, now) || changed;
        }
    }
    if (!counting) {
        // Nothing before a stretch of running is asked about: a pause holds it.
        idleFromBoot_.reset();
        floorBoot_ = std::max(floorBoot_, now.boot);
    } else if (idleAfter_ && idle) { // a reading that failed leaves the stretch as it was
        if (*idle >= *idleAfter_) {
            if (!idleFromBoot_)
                idleFromBoot_ = now.boot - *idle;
        } else if (idleFromBoot_) { // input came back after a stretch long enough to ask about
            Waiting away;
            away.kind = AwayKind::Idle;
            away.fromBoot = *idleFromBoot_;
            away.toBoot = now.boot - *idle;
            idleFromBoot_.reset();
            changed = add(away, now) || changed;
        }
    }
    last_ = now;
    return changed;
}

bool AwayWatch::add(Waiting away, const ClockReading& now)
{
    away.fromBoot = std::max(away.fromBoot, floorBoot_);
    if (away.toBoot - away.fromBoot < kShortestAway)
        return false;
    // The wall clock moves with the boot clock, unless it is set meanwhile: the moments are
    // told back from this reading.
    auto wallAt = [&now](Span boot) {
        return now.wall - (now.boot - boot);
    };
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool meets = it->ofThisRun && it->fromBoot <= away.toBoot + kJoinGap &&
                           away.fromBoot <= it->toBoot + kJoinGap;
        if (!meets) {
            ++it;
            continue;
        }
        if (it->fromBoot < away.fromBoot) {
            away.fromBoot = it->fromBoot;
            away.span.from = it->span.from;
        }
        away.toBoot = std::max(away.toBoot, it->toBoot);
        if (it->kind == AwayKind::Idle)
            away.kind = AwayKind::Idle; // nobody used it, asleep or not
        it = entries_.erase(it);
    }
    if (away.span.from == Moment{} || wallAt(away.fromBoot) < away.span.from)
        away.span.from = wallAt(away.fromBoot);
    away.span.to = wallAt(away.toBoot);
    away.span.length = away.toBoot - away.fromBoot;
    away.span.cause = away.kind == AwayKind::Asleep ? recovery::AwaySpan::Cause::Asleep
                                                    : recovery::AwaySpan::Cause::Idle;
    entries_.push_back(away);
    waiting_.clear();
    for (const Waiting& entry : entries_)
        waiting_.push_back(entry.span);
    return true;
}

std::vector<AwayKind> AwayWatch::waitingKinds() const
{
    std::vector<AwayKind> kinds;
    for (const Waiting& entry : entries_)
        kinds.push_back(entry.kind);
    return kinds;
}

Span AwayWatch::waitingTotal() const
{
    Span total{0};
    for (const recovery::AwaySpan& span : waiting_)
        total += span.length;
    return total;
}

void AwayWatch::answered()
{
    for (const Waiting& entry : entries_)
        if (entry.ofThisRun)
            floorBoot_ = std::max(floorBoot_, entry.toBoot);
    entries_.clear();
    waiting_.clear();
}

void AwayWatch::restore(const std::vector<recovery::AwaySpan>& spans)
{
    for (const recovery::AwaySpan& span : spans) {
        Waiting entry;
        entry.span = span;
        entry.kind = span.cause == recovery::AwaySpan::Cause::Asleep ? AwayKind::Asleep
                     : span.cause == recovery::AwaySpan::Cause::Idle ? AwayKind::Idle
                                                                     : AwayKind::Either;
        entry.ofThisRun = false;
        entries_.push_back(entry);
        waiting_.push_back(span);
    }
}

void AwayWatch::clear()
{
    entries_.clear();
    waiting_.clear();
    idleFromBoot_.reset();
}

std::string awayQuestionText(const std::vector<recovery::AwaySpan>& spans,
                             const std::vector<AwayKind>& kinds, const LocaleTexts& locale)
{
    std::string text = "While the session was running, ";
    Span total{0};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const recovery::AwaySpan& span = spans[i];
        const Span length = toldLength(span);
        total += length;
        if (i > 0)
            text += "; then ";
        const AwayKind kind = i < kinds.size() ? kinds[i] : AwayKind::Either;
        text += kind == AwayKind::Asleep ? "the computer was asleep from "
                : kind == AwayKind::Idle ? "nobody used the computer from "
                                         : "the computer was asleep or not in use from ";
        text += timeOfDay(span.from, locale) + " to " + timeOfDay(span.to, locale) + ", for " +
                SpanText(length, locale.timeSeparator);
    }
    if (spans.size() > 1)
        text += ": " + SpanText(total, locale.timeSeparator) + " in all";
    text += ". Count that time as paused, or keep it as work?";
    return text;
}

std::optional<int> parseAwayAfter(std::string_view text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    const int minutes = std::stoi(std::string(text));
    if (minutes < 1 || minutes > 1440)
        return std::nullopt;
    return minutes;
}

AwaySettings parseSettings(std::string_view text, std::string_view fileName)
{
    AwaySettings settings;
    std::size_t lineNumber = 0;
    std::size_t untold = 0; // complaints beyond the few that are told
    auto complain = [&settings, &untold](std::string complaint) {
        if (settings.complaints.size() < kMostComplaints)
            settings.complaints.push_back(std::move(complaint));
        else
            ++untold;
    };
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view{} : text.substr(end + 1);
        ++lineNumber;
        if (const auto hash = line.find('#'); hash != line.npos)
            line = line.substr(0, hash);
        line = trimmed(line);
        if (line.empty())
            continue;
        const std::string where =
            std::string(fileName) + ", line " + std::to_string(lineNumber) + ": ";
        const auto equals = line.find('=');
        const std::string_view key = trimmed(line.substr(0, equals));
        if (equals != line.npos && key == "tray") {
            const std::string_view value = trimmed(line.substr(equals + 1));
            if (value == "yes" || value == "no")
                settings.tray = value == "yes";
            else
                complain(where + "tray '" + std::string(value) +
                         "' is neither yes nor no, ignored");
            continue;
        }
        if (equals == line.npos || key != "away-after") {
            complain(where + "unknown setting '" + std::string(key) + "', ignored");
            continue;
        }
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (const auto minutes = parseAwayAfter(value))
            settings.awayAfterMinutes = minutes;
        else
            complain(where + "away-after '" + std::string(value) +
                     "' is not a number of minutes from 1 to 1440, ignored");
    }
    if (untold > 0) {
        // A format stays whole in the binary; the compiler builds a short literal from pieces,
        // which the package's spelling check reads as misspelt words.
        char more[48];
        std::snprintf(more, sizeof more, ": and %zu more", untold);
        settings.complaints.push_back(std::string(fileName) + more);
    }
    return settings;
}

std::string settingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is not one, by the base directory rules.
    if (config && config[0] == '/')
        return std::string(config) + "/tavrino/tavrino.conf";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0')
        return std::string(home) + "/.config/tavrino/tavrino.conf";
    return {};
}

AwaySettings readSettings(const std::string& path)
{
    if (path.empty())
        return {};
    auto complaint = [&path](const std::string& what) {
        AwaySettings settings;
        settings.complaints.push_back(path + ": " + what + ", ignored");
        return settings;
    };
    auto notAFile = [&complaint](mode_t mode) {
        return complaint(S_ISDIR(mode)                    ? "a folder, not a file that can be read"
                         : S_ISFIFO(mode)                 ? "a FIFO, not a file that can be read"
                         : S_ISCHR(mode) || S_ISBLK(mode) ? "a device, not a file that can be read"
                                                          : "not a plain file that can be read");
    };
    // Only a plain file is opened: a FIFO would wait for a writer, a device give bytes without end.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? AwaySettings{}
                                                   : complaint(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return notAFile(info.st_mode);
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? AwaySettings{}
                                                   : complaint(std::strerror(errno));
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) { // replaced since
        ::close(fd);
        return notAFile(info.st_mode);
    }
    std::string text;
    char buffer[4096];
    int error = 0;
    while (text.size() <= kLongestSettings) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (error != 0)
        return complaint(std::strerror(error));
    if (text.size() > kLongestSettings)
        return complaint("longer than " + std::to_string(kLongestSettings) +
                         " bytes, too long for a settings file");
    return parseSettings(text, path);
}

} // namespace tavrino
