#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneProviders/Reading/WaitingFiles.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// What the Claude Code provider remembers between discovery passes, kept as JSON in its index
// cursor's provider state.
struct ClaudeIndexState {
    // One transcript, by modification time and path: how far the backlog has come.
    struct Frontier {
        Date modifiedAt;
        QString path;
        bool operator==(const Frontier&) const = default;
    };
    // A history session whose transcript may lie in a project folder that would not list.
    struct WaitingSession {
        std::optional<QString> workingDirectory;
        std::optional<Date> firstSeen;
        Date lastSeen;
        QSet<QString> folders;
        bool operator==(const WaitingSession&) const = default;
    };

    std::optional<IngestCursor> history;
    std::optional<Frontier> enrichedThrough;
    bool backfillComplete = false;
    WaitingFiles waiting;
    QHash<QString, WaitingSession> waitingHistory;

    // The stored state, or the default one when there is none or it does not decode.
    static ClaudeIndexState from(const std::optional<IndexCursor>& cursor);
    // The JSON bytes; none when the state cannot be encoded.
    std::optional<QByteArray> encoded() const;

    bool operator==(const ClaudeIndexState&) const = default;
};

QJsonValue toJson(const ClaudeIndexState::Frontier& frontier);
template <>
ClaudeIndexState::Frontier fromJson<ClaudeIndexState::Frontier>(const QJsonValue& value);
QJsonValue toJson(const ClaudeIndexState::WaitingSession& session);
template <>
ClaudeIndexState::WaitingSession fromJson<ClaudeIndexState::WaitingSession>(const QJsonValue& value);
QJsonValue toJson(const ClaudeIndexState& state);
template <>
ClaudeIndexState fromJson<ClaudeIndexState>(const QJsonValue& value);

} // namespace corvane
