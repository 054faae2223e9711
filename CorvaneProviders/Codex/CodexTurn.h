#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// The small view of one rollout line that moves a turn. A missing key or JSON null is absent; a value
// of another JSON type makes the line undecodable (DecodingError).
struct CodexTurnRecord {
    struct Payload {
        std::optional<QString> type;
        std::optional<QString> call_id;
        std::optional<QString> approval_policy;
        std::optional<QString> approvals_reviewer;
        bool operator==(const Payload&) const = default;
    };
    std::optional<QString> type;
    std::optional<QString> timestamp;
    std::optional<Payload> payload;

    static CodexTurnRecord decode(QByteArrayView line);
    // True for "event_msg" records that start or end a turn.
    bool isTurnBoundary() const;

    bool operator==(const CodexTurnRecord&) const = default;
};

// The state of a thread's latest turn as its rollout tells it.
struct CodexTurn {
    struct Phase {
        enum class Kind { open, unknown, finished };
        Kind kind = Kind::unknown;
        std::optional<Date> startedAt; // only for open

        static Phase open(std::optional<Date> startedAt) { return {Kind::open, startedAt}; }
        static Phase unknown() { return {Kind::unknown, std::nullopt}; }
        static Phase finished() { return {Kind::finished, std::nullopt}; }
        bool operator==(const Phase&) const = default;
    };

    Phase phase = Phase::unknown();
    // Tool calls of the turn still without an output.
    QSet<QString> unansweredCalls;
    // Codex may stop to ask the person to approve a call.
    bool personMayBeAsked = true;

    // Only lines holding one of these texts can move a turn; no other line is decoded.
    static const QList<QByteArray>& markers();
    static bool mentionsMarker(QByteArrayView line);

    void apply(const CodexTurnRecord& record);
    // A finished turn waits for the person; an open turn that began at or after the process's start
    // runs, unless a call is outstanding that the person may be asked to approve. Otherwise nothing.
    std::optional<ReportedActivity> activity(const std::optional<Date>& processStartedAt) const;

    bool operator==(const CodexTurn&) const = default;
};

} // namespace corvane
