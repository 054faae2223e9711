/*
 * Converts the state kept between discovery passes to JSON bytes and back. from() and encoded()
 * are the outer calls; they go through the toJson and fromJson overloads, which nest from the
 * whole state down to the frontier and the waiting sessions. The overloads let decoding errors
 * through, and from() turns them into a default state, except that the table of waiting sessions
 * is given up on its own. The member names are a stored format: each must stay the same in the
 * writing and the reading function, or states already saved lose that member or fail to decode.
 */
#include "CorvaneProviders/Claude/ClaudeIndexState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

ClaudeIndexState ClaudeIndexState::from(const std::optional<IndexCursor>& cursor) {
    if (!cursor || !cursor->providerState) return {};
    try {
        // A default state has no history cursor, no frontier and an unfinished backfill, so
        // unreadable bytes read like a provider that has indexed nothing yet. Only a DecodingError
        // is absorbed here; other exceptions reach the caller.
        return fromJson<ClaudeIndexState>(coding::parse(*cursor->providerState));
    } catch (const DecodingError&) {
        return {};
    }
}

std::optional<QByteArray> ClaudeIndexState::encoded() const {
    try {
        return coding::compact(toJson(*this));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QJsonValue toJson(const ClaudeIndexState::Frontier& frontier) {
    return QJsonObject{{QStringLiteral("modifiedAt"), toJson(frontier.modifiedAt)},
                       {QStringLiteral("path"), frontier.path}};
}

template <>
ClaudeIndexState::Frontier fromJson<ClaudeIndexState::Frontier>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "frontier");
    return {coding::date(object, QLatin1StringView("modifiedAt")),
            coding::string(object, QLatin1StringView("path"))};
}

QJsonValue toJson(const ClaudeIndexState::WaitingSession& session) {
    QJsonObject object{{QStringLiteral("lastSeen"), toJson(session.lastSeen)}};
    coding::putOptional(object, QLatin1StringView("workingDirectory"), session.workingDirectory,
                        [](const QString& path) { return QJsonValue(path); });
    coding::putOptional(object, QLatin1StringView("firstSeen"), session.firstSeen,
                        [](Date date) { return toJson(date); });
    QStringList folders(session.folders.cbegin(), session.folders.cend());
    // A QSet has no fixed iteration order. Sorting makes equal sessions encode to the same bytes:
    // the set of "b" and "a" is written as ["a","b"].
    std::sort(folders.begin(), folders.end());
    object.insert(QStringLiteral("folders"), QJsonArray::fromStringList(folders));
    return object;
}

template <>
ClaudeIndexState::WaitingSession fromJson<ClaudeIndexState::WaitingSession>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "waiting session");
    ClaudeIndexState::WaitingSession session;
    session.workingDirectory = coding::optionalString(object, QLatin1StringView("workingDirectory"));
    session.firstSeen = coding::optionalDate(object, QLatin1StringView("firstSeen"));
    session.lastSeen = coding::date(object, QLatin1StringView("lastSeen"));
    const QJsonValue folders = object.value(QLatin1StringView("folders"));
    // A missing or null list reads as no folders. A list that is there must decode in full, since
    // an error in one folder fails the whole session.
    if (!folders.isUndefined() && !folders.isNull()) {
        for (const QJsonValue& folder : coding::array(folders))
            session.folders.insert(coding::toString(folder));
    }
    return session;
}

QJsonValue toJson(const ClaudeIndexState& state) {
    QJsonObject object{{QStringLiteral("backfillComplete"), state.backfillComplete},
                       {QStringLiteral("waiting"), toJson(state.waiting)}};
    coding::putOptional(object, QLatin1StringView("history"), state.history,
                        [](const IngestCursor& cursor) { return toJson(cursor); });
    coding::putOptional(object, QLatin1StringView("enrichedThrough"), state.enrichedThrough,
                        [](const ClaudeIndexState::Frontier& frontier) { return toJson(frontier); });
    QJsonObject waitingHistory;
    // No sorting is needed here, unlike for the folders: QJsonObject keeps its keys in order
    // whatever order the hash yields.
    for (auto it = state.waitingHistory.cbegin(); it != state.waitingHistory.cend(); ++it)
        waitingHistory.insert(it.key(), toJson(it.value()));
    object.insert(QStringLiteral("waitingHistory"), waitingHistory);
    return object;
}

template <>
ClaudeIndexState fromJson<ClaudeIndexState>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "index state");
    ClaudeIndexState state;
    // These members are read outside the try block below, so a malformed one fails the whole state
    // and makes from() return the default.
    state.history = coding::optional<IngestCursor>(object, QLatin1StringView("history"));
    state.enrichedThrough =
        coding::optional<ClaudeIndexState::Frontier>(object, QLatin1StringView("enrichedThrough"));
    // Absent means false, so the backlog never counts as done unless the stored state says so.
    state.backfillComplete =
        coding::optionalBoolean(object, QLatin1StringView("backfillComplete")).value_or(false);
    if (auto waiting = coding::optional<WaitingFiles>(object, QLatin1StringView("waiting")))
        state.waiting = *waiting;
    // Tolerant: a malformed table of waiting sessions is dropped, the rest of the state stands.
    try {
        const QJsonValue table = object.value(QLatin1StringView("waitingHistory"));
        if (!table.isUndefined() && !table.isNull()) {
            const QJsonObject entries = coding::object(table, "waiting history");
            // The session's identifier is not repeated inside its entry; the key is the only place
            // that holds it.
            for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
                state.waitingHistory.insert(it.key(), fromJson<ClaudeIndexState::WaitingSession>(it.value()));
        }
    } catch (const DecodingError&) {
        // Entries inserted before the malformed one are dropped as well, so the table is either
        // complete or empty. With three entries of which the third is bad, none remains.
        state.waitingHistory.clear();
    }
    return state;
}

} // namespace corvane
