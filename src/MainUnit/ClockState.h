#pragma once

#include "clock/spantext.h"
#include "joblog/logfile.h"

#include <QString>
#include <cstdint>
#include <string>

// The one record of the job and its session that every handler of the main window shares.
// The three flags tell the situation: No job, Ready (a job picked), Running, Paused.
struct ClockState {
    bool JobOpen = false;
    bool SessionRunning = false;
    bool SessionPaused = false;

    // Wall-clock moments: they give the stamps only.
    tavrino::Moment SessionStart{};
    tavrino::Moment SessionStop{};
    tavrino::Moment PauseStart{};
    tavrino::Moment PauseEnd{};
    // The same moments on the boot clock, which spans are measured from, so that setting the
    // wall clock, an NTP step or a daylight-saving change never adds or takes away time worked.
    tavrino::Span SessionStartBoot{0};
    tavrino::Span PauseStartBoot{0};
    tavrino::Span PauseEndBoot{0};
    // Spans on the boot clock.
    tavrino::Span PausedTotal{0};
    tavrino::Span Elapsed{0};

    std::int64_t JobHours = 0;
    std::int64_t JobMinutes = 0;
    QString JobPath;
    // The same path as the system's bytes, which the log is opened by: a name that is not in
    // the locale's encoding would not survive the round trip through JobPath.
    std::string JobFile;

    // The log as the pick (or the last stop) left it, so that a stop can tell whether another
    // copy of the program has recorded a session on the same job meanwhile.
    tavrino::joblog::LogMark JobMark;

    // What a failed stop could not take out of the log again, with what that stop measured:
    // the next stop finishes with it, so that the session is recorded once.
    struct UnfinishedStop {
        tavrino::joblog::LeftBehind Left;
        tavrino::Moment SessionStop{};
        tavrino::Moment PauseEnd{};
        QString Shown; // the final span it showed
    };
    UnfinishedStop StopLeftBehind;
};
