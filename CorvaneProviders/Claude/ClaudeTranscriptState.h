#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/IngestCursor.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The evidence from which a session's title is chosen.
struct ClaudeTranscriptTitle {
    // The first prompt has been read.
    bool isPastOpening = false;
    // A custom title met before the first prompt.
    std::optional<QString> opening;
    // The first prompt was /clear.
    bool openedByClear = false;
    std::optional<QString> custom;
    std::optional<QString> generated;

    void sawCustomTitle(const QString& text);
    // The first user record that is neither a side conversation nor meta ends the opening.
    void sawFirstPrompt(bool isClearCommand);
    // Custom, else generated.
    std::optional<QString> title() const { return custom ? custom : generated; }

    bool operator==(const ClaudeTranscriptTitle&) const = default;
};

// What the reader met in a transcript, to tell when its format is no longer understood.
struct ClaudeTranscriptTally {
    static constexpr qsizetype waitingCallsKept = 32;

    qint64 lines = 0;
    qint64 userRecords = 0;
    qint64 userRecordsWithContent = 0;
    qint64 userLinesFailed = 0;
    std::optional<QString> version;
    std::optional<QStringList> artifactCallsWaiting;
    std::optional<qint64> artifactPublishes;
    std::optional<qint64> artifactPages;

    void sawPublishCalls(const QStringList& ids);
    void sawResult(const QString& id, std::optional<bool> isError);
    // The format problem the counts show, or none.
    std::optional<QString> problem() const;

    bool operator==(const ClaudeTranscriptTally&) const = default;
};

// What the transcript reader remembers of one transcript between reads, kept in its cursor.
struct ClaudeTranscriptState {
    ClaudeTranscriptTitle title;
    // Absent only in a state restored from a title alone: then nothing is counted.
    std::optional<ClaudeTranscriptTally> tally = ClaudeTranscriptTally{};
    std::optional<Date> lastSeen;
    // Digests (promptDigest) of every prompt read so far, typed or absorbed from the queue, and of the
    // absorbed ones whose typed twin has not been read yet: a read that continues the transcript
    // merges queued prompts as one whole read would.
    QSet<QString> prompts;
    QSet<QString> absorbedWithoutTwin;

    static ClaudeTranscriptState fresh() { return {}; }
    // A short, stable digest of a prompt's text.
    static QString promptDigest(const QString& text);
    // The state in the cursor, else a title stored alone; none without a usable state.
    static std::optional<ClaudeTranscriptState> from(const std::optional<IngestCursor>& cursor);

    bool operator==(const ClaudeTranscriptState&) const = default;
};

QJsonValue toJson(const ClaudeTranscriptTitle& title);
template <>
ClaudeTranscriptTitle fromJson<ClaudeTranscriptTitle>(const QJsonValue& value);
QJsonValue toJson(const ClaudeTranscriptTally& tally);
template <>
ClaudeTranscriptTally fromJson<ClaudeTranscriptTally>(const QJsonValue& value);
QJsonValue toJson(const ClaudeTranscriptState& state);
template <>
ClaudeTranscriptState fromJson<ClaudeTranscriptState>(const QJsonValue& value);

} // namespace corvane
