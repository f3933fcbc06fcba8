#include "away.h"

#include <algorithm>
#include <cstdio>

namespace tavrino {

namespace {

// Spans closer than this are one: a sleep and the idle stretch around it meet within a tick.
constexpr Span kJoinGap = std::chrono::seconds(2);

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
Span toldLength(const AwaySpan& span)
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
    away.span.cause =
        away.kind == AwayKind::Asleep ? AwaySpan::Cause::Asleep : AwaySpan::Cause::Idle;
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
    for (const AwaySpan& span : waiting_)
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

void AwayWatch::restore(const std::vector<AwaySpan>& spans)
{
    for (const AwaySpan& span : spans) {
        Waiting entry;
        entry.span = span;
        entry.kind = span.cause == AwaySpan::Cause::Asleep ? AwayKind::Asleep
                     : span.cause == AwaySpan::Cause::Idle ? AwayKind::Idle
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

std::string awayQuestionText(const std::vector<AwaySpan>& spans, const std::vector<AwayKind>& kinds,
                             const LocaleTexts& locale)
{
    std::string text = "While the session was running, ";
    Span total{0};
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const AwaySpan& span = spans[i];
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

} // namespace tavrino
