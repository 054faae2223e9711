/*
 * Converts what the adapter and a single rollout remember to JSON bytes for a cursor's
 * providerState, and back. A pass constructs CodexIndexState from the incoming cursor, changes its
 * members and puts encoded() into the cursor it returns. Reading is forgiving: bytes that do not
 * decode count as no state, so the adapter starts over instead of failing the pass.
 * CodexRolloutState does the same for one flag in a rollout's own cursor.
 */
#include "CorvaneProviders/Codex/CodexIndexState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

namespace {

// Writing and reading share these keys. Renaming one makes the value saved under the old name be
// ignored, and the member falls back to its default.
constexpr QLatin1StringView headersKey{"headersScannedThrough"};
constexpr QLatin1StringView enrichedKey{"enrichedThrough"};
constexpr QLatin1StringView completeKey{"backfillComplete"};
constexpr QLatin1StringView headersWaitingKey{"waitingHeaders"};
constexpr QLatin1StringView bodiesWaitingKey{"waitingBodies"};
constexpr QLatin1StringView untitledKey{"untitled"};
constexpr QLatin1StringView namesReadKey{"namesRead"};

bool isMissing(const QJsonValue& value) {
    return value.isUndefined() || value.isNull();
}

} // namespace

// The path breaks ties, which gives rollouts of the same time distinct places. With a frontier of
// 10:00 and path "b", discovery still counts 10:00 "a" as backlog, but not 10:00 "c".
std::strong_ordering CodexIndexState::Frontier::operator<=>(const Frontier& other) const {
    if (modifiedAt < other.modifiedAt) return std::strong_ordering::less;
    if (other.modifiedAt < modifiedAt) return std::strong_ordering::greater;
    const int byPath = path.compare(other.path);
    return byPath < 0 ? std::strong_ordering::less
                      : (byPath > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

QJsonValue toJson(const CodexIndexState::Frontier& frontier) {
    return QJsonObject{{QStringLiteral("modifiedAt"), toJson(frontier.modifiedAt)},
                       {QStringLiteral("path"), frontier.path}};
}

template <>
CodexIndexState::Frontier fromJson<CodexIndexState::Frontier>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "frontier");
    return {coding::date(object, QLatin1StringView("modifiedAt")),
            coding::string(object, QLatin1StringView("path"))};
}

QJsonValue toJson(const CodexIndexState& state) {
    QJsonObject object;
    coding::putOptional(object, headersKey, state.headersScannedThrough,
                        [](Date date) { return toJson(date); });
    coding::putOptional(object, enrichedKey, state.enrichedThrough,
                        [](const CodexIndexState::Frontier& frontier) { return toJson(frontier); });
    object.insert(completeKey, state.backfillComplete);
    object.insert(headersWaitingKey, toJson(state.waitingHeaders));
    object.insert(bodiesWaitingKey, toJson(state.waitingBodies));
    // A QSet has no fixed iteration order; sorting gives equal sets the same array, and so the
    // same bytes.
    QStringList untitled(state.untitled.cbegin(), state.untitled.cend());
    std::sort(untitled.begin(), untitled.end());
    object.insert(untitledKey, QJsonArray::fromStringList(untitled));
    coding::putOptional(object, namesReadKey, state.namesRead,
                        [](const IngestCursor& cursor) { return toJson(cursor); });
    return object;
}

template <>
CodexIndexState fromJson<CodexIndexState>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "Codex index state");
    CodexIndexState state;
    state.headersScannedThrough = coding::optionalDate(object, headersKey);
    state.enrichedThrough = coding::optional<CodexIndexState::Frontier>(object, enrichedKey);
    // An absent flag means the backlog is not known to be finished.
    state.backfillComplete = coding::optionalBoolean(object, completeKey).value_or(false);
    if (const auto waiting = coding::optional<WaitingFiles>(object, headersWaitingKey))
        state.waitingHeaders = *waiting;
    if (const auto waiting = coding::optional<WaitingFiles>(object, bodiesWaitingKey))
        state.waitingBodies = *waiting;
    const QJsonValue untitled = object.value(untitledKey);
    // A missing or null list leaves the set empty; another type goes to the array decoder.
    if (!isMissing(untitled)) {
        for (const QJsonValue& name : coding::array(untitled, "array of file names"))
            state.untitled.insert(coding::toString(name));
    }
    state.namesRead = coding::optional<IngestCursor>(object, namesReadKey);
    return state;
}

CodexIndexState::CodexIndexState(const std::optional<IndexCursor>& cursor) {
    // Without stored state the default members stand. Discovery then has no enrichedThrough and
    // takes every rollout not newer than its boundary as backlog.
    if (!cursor || !cursor->providerState) return;
    try {
        *this = fromJson<CodexIndexState>(coding::parse(*cursor->providerState));
    } catch (const DecodingError&) {
        *this = CodexIndexState(); // an unreadable state starts the adapter over
    }
}

std::optional<QByteArray> CodexIndexState::encoded() const {
    try {
        return coding::compact(toJson(*this));
    } catch (const std::exception&) {
        // The caller stores this none as it is, so the next pass begins with the empty state.
        return std::nullopt;
    }
}

// None is kept apart from a stored false, so a caller can tell an unknown thread from one known
// not to be a subagent's.
std::optional<CodexRolloutState> CodexRolloutState::from(const std::optional<IngestCursor>& cursor) {
    if (!cursor || !cursor->providerState) return std::nullopt;
    try {
        const QJsonObject object = coding::object(coding::parse(*cursor->providerState));
        return CodexRolloutState{coding::boolean(object, QLatin1StringView("isSubagentThread"))};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QByteArray CodexRolloutState::encoded() const {
    return coding::compact(QJsonObject{{QStringLiteral("isSubagentThread"), isSubagentThread}});
}

} // namespace corvane
