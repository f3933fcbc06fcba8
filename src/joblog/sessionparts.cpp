#include "sessionparts.h"

namespace tavrino::joblog {

SessionParts sessionPartsOf(Moment start, Moment stop, Span paused, Span worked,
                            const LocaleTexts& locale)
{
    const SessionCount count = countSession(worked);
    SessionParts parts;
    parts.startStamp = StampText(start, locale);
    parts.stopStamp = StampText(stop, locale);
    parts.pausedText = SpanText(paused, locale.timeSeparator);
    parts.sessionHours = count.hours;
    parts.sessionMinutes = count.minutes;
    return parts;
}

} // namespace tavrino::joblog
