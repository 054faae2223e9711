#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/LiveSessionRecord.h"
#include "CorvaneModel/Providers/LiveSessionSurvey.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// Claude Code's register of its running sessions: one small JSON file per running process in the
// "sessions" folder of its storage root. Reading it gives what the files claim; the `live…` filters
// keep only the entries whose process is proven to be the very process that runs now, so that files
// left behind by crashed sessions and reused process numbers never count as running.
struct ClaudeSessionRegistry {
    // What a register entry says about when its process started: a date, or clock ticks.
    struct ProcessStart {
        std::optional<Date> date;
        std::optional<quint64> ticks;

        ProcessStart() = default;
        // All digits (spaces and tabs around them allowed): ticks; otherwise a date in one of the
        // forms `processStart` reads.
        explicit ProcessStart(const QString& text);

        bool operator==(const ProcessStart&) const = default;
    };

    // The register folder.
    QString directory;
    std::shared_ptr<FileSystemReading> fileSystem;

    // The reason of the survey when the folder cannot be listed.
    static const QString& unreadableReason();

    // Every register file as a record, sorted by pid; files that cannot be read or decoded are
    // counted as unreadable. Never throws.
    LiveSessionSurvey read() const;

    // One register file; none when it is not such a JSON object.
    static std::optional<LiveSessionRecord> decode(const QByteArray& bytes);
    // An English date in GMT such as "Mon Dec  1 06:11:52 2025" (the day padded with a space, a zero
    // or not at all).
    static std::optional<Date> processStart(const QString& text);

    // On this computer: keeps the entries whose process runs with the recorded start, proven by equal
    // start ticks when the entry has ticks, else by start dates at most 2 seconds apart. An entry
    // proven by its ticks takes the live start date. The coverage stays as it is.
    static LiveSessionSurvey liveAmong(const LiveSessionSurvey& survey, const QHash<qint32, Date>& startTimes,
                                       const QHash<qint32, quint64>& startTicks = {});
    // The computer a process domain names ("darwin", or "linux:" and the machine's own part).
    static std::optional<QString> machine(const QString& domain);
    // On another computer that reports `expected` as its own process domain: keeps the entries of that
    // domain whose process is proven alive there, drops those of other computers, and counts the
    // entries that cannot be judged from here against the coverage.
    static LiveSessionSurvey liveExpecting(const LiveSessionSurvey& survey, const QString& expected,
                                           const ProcessInspecting& inspector);
};

} // namespace corvane
