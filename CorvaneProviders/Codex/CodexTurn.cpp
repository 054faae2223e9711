// The rollout lines that start and end a Codex turn, and what they say about the thread's state.

#include "CorvaneProviders/Codex/CodexTurn.h"

#include "CorvaneProviders/Codex/CodexDates.h"
#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

CodexTurnRecord CodexTurnRecord::decode(QByteArrayView bytes) {
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);
    CodexTurnRecord record;
    record.type = LineFields::string(root, "type");
    record.timestamp = LineFields::string(root, "timestamp");
    if (const std::optional<JSONLine::Value> payload = LineFields::object(root, "payload")) {
        record.payload =
            Payload{LineFields::string(*payload, "type"), LineFields::string(*payload, "call_id"),
                    LineFields::string(*payload, "approval_policy"),
                    LineFields::string(*payload, "approvals_reviewer")};
    }
    return record;
}

bool CodexTurnRecord::isTurnBoundary() const {
    // The outer type is checked as well, so a record of another type whose payload happens to be
    // called "task_started" is no boundary.
    if (!type || *type != u"event_msg" || !payload || !payload->type) return false;
    const QString& event = *payload->type;
    return event == u"task_started" || event == u"task_complete" || event == u"turn_aborted";
}

// Matched against the raw bytes before any parsing, so a hit is only a hint: a message that merely
// quotes "call_id" passes and is sorted out by apply. A record kind newly handled in apply needs a
// text here that its lines contain, or they are skipped before decoding.
const QList<QByteArray>& CodexTurn::markers() {
    static const QList<QByteArray> list{"task_started", "task_complete", "turn_aborted", "turn_context",
                                        "call_id"};
    return list;
}

bool CodexTurn::mentionsMarker(QByteArrayView line) {
    for (const QByteArray& marker : markers()) {
        if (line.contains(marker)) return true;
    }
    return false;
}

// Folds one record into the state. Records must come in file order, because an output removes the
// call that an earlier record put in.
void CodexTurn::apply(const CodexTurnRecord& record) {
    if (!record.type) return;
    const QString& type = *record.type;
    const std::optional<QString> payloadType = record.payload ? record.payload->type : std::nullopt;
    if (type == u"event_msg") {
        if (payloadType == u"task_started") {
            // Without a timestamp the turn still opens, but has no start to compare, and activity
            // then reports nothing for it.
            phase = Phase::open(record.timestamp ? CodexDates::date(*record.timestamp) : std::nullopt);
            // Calls left unanswered by an earlier turn must not hold back the new one.
            unansweredCalls.clear();
            personMayBeAsked = true;
        } else if (payloadType == u"task_complete" || payloadType == u"turn_aborted") {
            phase = Phase::finished();
            unansweredCalls.clear();
        }
    } else if (type == u"turn_context") {
        // A missing payload or setting leaves both flags false, so the person is assumed to be
        // asked.
        const bool never = record.payload && record.payload->approval_policy == u"never";
        const bool autoReview = record.payload && record.payload->approvals_reviewer == u"auto_review";
        personMayBeAsked = !(never || autoReview);
    } else if (type == u"response_item" && payloadType && record.payload->call_id) {
        // Calls and outputs are paired by id and recognised by suffix: "function_call" with id "a"
        // inserts "a", and "function_call_output" with id "a" removes it. Removing an unknown id
        // does nothing.
        if (payloadType->endsWith(u"_call_output")) {
            unansweredCalls.remove(*record.payload->call_id);
        } else if (payloadType->endsWith(u"_call")) {
            unansweredCalls.insert(*record.payload->call_id);
        }
    }
}

std::optional<ReportedActivity> CodexTurn::activity(const std::optional<Date>& processStartedAt) const {
    switch (phase.kind) {
    case Phase::Kind::finished:
        return ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    case Phase::Kind::open:
        // With a process started at 10:00, a turn opened at 9:50 cannot have been begun by it and
        // gives no answer; one opened at 10:05 counts as running.
        if (phase.startedAt && processStartedAt && *phase.startedAt >= *processStartedAt &&
            !(!unansweredCalls.isEmpty() && personMayBeAsked))
            return ReportedActivity{SessionState::running(), std::nullopt};
        return std::nullopt;
    case Phase::Kind::unknown:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace corvane
