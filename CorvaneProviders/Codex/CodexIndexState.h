#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/IndexCursor.h"
#include "CorvaneModel/Providers/IngestCursor.h"
#include "CorvaneProviders/Reading/WaitingFiles.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// What the Codex adapter remembers between index passes, carried as JSON in its index cursor.
struct CodexIndexState {
    // A rollout by its modification time and path, ordered by both in that order.
    struct Frontier {
        Date modifiedAt;
        QString path;

        std::strong_ordering operator<=>(const Frontier& other) const;
        bool operator==(const Frontier&) const = default;
    };

    // The later of the last bootstrap's boundary and the newest rollout it found changed.
    std::optional<Date> headersScannedThrough;
    // The oldest rollout that a backlog batch of discovery has read.
    std::optional<Frontier> enrichedThrough;
    bool backfillComplete = false;
    WaitingFiles waitingHeaders;
    WaitingFiles waitingBodies;
    // Rollouts whose header was read while the thread index could not be, so their title is missing.
    QSet<QString> untitled;
    // How far the thread index has been read for new names.
    std::optional<IngestCursor> namesRead;

    CodexIndexState() = default;
    // The state the cursor carries; the empty state when there is none or it does not decode.
    explicit CodexIndexState(const std::optional<IndexCursor>& cursor);

    // The coded form; none when it cannot be made.
    std::optional<QByteArray> encoded() const;

    bool operator==(const CodexIndexState&) const = default;
};

QJsonValue toJson(const CodexIndexState::Frontier& frontier);
template <>
CodexIndexState::Frontier fromJson<CodexIndexState::Frontier>(const QJsonValue& value);
QJsonValue toJson(const CodexIndexState& state);
template <>
CodexIndexState fromJson<CodexIndexState>(const QJsonValue& value);

// The state kept in one rollout's ingest cursor.
struct CodexRolloutState {
    bool isSubagentThread = false;

    // None without a cursor, without provider state, or when it does not decode.
    static std::optional<CodexRolloutState> from(const std::optional<IngestCursor>& cursor);
    QByteArray encoded() const;

    bool operator==(const CodexRolloutState&) const = default;
};

} // namespace corvane
