/*
 * Keeps what was learned from a transcript in a form that can be saved and picked up again by a
 * later read. The title evidence and the tally are fed one event at a time through their saw
 * methods, and title and problem draw conclusions from what has piled up. The toJson and fromJson
 * pairs carry the state to JSON and back, and ClaudeTranscriptState::from restores it from a
 * cursor. The order of events matters: sawFirstPrompt changes how later custom titles are taken,
 * and sawPublishCalls must record an id before sawResult can settle it.
 */
#include "CorvaneProviders/Claude/ClaudeTranscriptState.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace corvane {

namespace {

using coding::optionalInteger;
using coding::optionalString;

QJsonValue text(const QString& value) {
    return value;
}
QJsonValue count(qint64 value) {
    return QJsonValue(value);
}

// A QSet has no fixed order of iteration; sorting makes equal sets give the same JSON.
QJsonArray sortedDigests(const QSet<QString>& digests) {
    QStringList sorted(digests.cbegin(), digests.cend());
    std::sort(sorted.begin(), sorted.end());
    return QJsonArray::fromStringList(sorted);
}

QSet<QString> digestSet(const QJsonObject& object, QLatin1StringView key) {
    QSet<QString> digests;
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return digests;
    for (const QJsonValue& digest : coding::array(value))
        digests.insert(coding::toString(digest));
    return digests;
}

} // namespace

// Eight bytes of the SHA-256 hash give 16 hex characters whatever the length of the prompt. Saved
// digests are compared with new ones, so a change to the hash, the length or the text encoding
// would make prompts already saved look unread.
QString ClaudeTranscriptState::promptDigest(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

void ClaudeTranscriptTitle::sawCustomTitle(const QString& text) {
    // Before the first prompt the title is only held back, because that prompt decides whether it
    // counts. A later title met in this phase replaces the earlier one.
    if (!isPastOpening) {
        opening = text;
        return;
    }
    // After a /clear opening, the title the cleared conversation carried is not taken again.
    if (openedByClear && !custom && opening && *opening == text) return;
    // The latest title wins. With "A" as the opening before a /clear, a repeated "A" is ignored
    // and "B" is taken; after that even "A" is accepted, since custom is now set.
    custom = text;
}

void ClaudeTranscriptTitle::sawFirstPrompt(bool isClearCommand) {
    // Only the first call has an effect, so a /clear further down the transcript does not touch
    // the title evidence.
    if (isPastOpening) return;
    isPastOpening = true;
    openedByClear = isClearCommand;
    // After /clear the opening title stays in opening, where sawCustomTitle needs it for its
    // comparison.
    if (!isClearCommand && opening) custom = opening;
}

void ClaudeTranscriptTally::sawPublishCalls(const QStringList& ids) {
    QStringList waiting = artifactCallsWaiting.value_or(QStringList());
    waiting.append(ids);
    // The oldest ids go first: 30 waiting and 5 new make 35, so the first 3 are dropped and 32
    // stay. A result that arrives for a dropped id is no longer counted. The cap also bounds what
    // the saved state has to carry.
    if (waiting.size() > waitingCallsKept) waiting = waiting.mid(waiting.size() - waitingCallsKept);
    artifactCallsWaiting = std::move(waiting);
}

void ClaudeTranscriptTally::sawResult(const QString& id, std::optional<bool> isError) {
    if (!artifactCallsWaiting) return;
    const qsizetype index = artifactCallsWaiting->indexOf(id);
    // A result whose id is not waiting, such as that of another tool, changes nothing.
    if (index < 0) return;
    artifactCallsWaiting->removeAt(index);
    // The id was removed before this check, so a failed call is settled without being counted. An
    // absent error flag counts as success.
    if (!isError.value_or(false)) artifactPublishes = artifactPublishes.value_or(0) + 1;
}

std::optional<QString> ClaudeTranscriptTally::problem() const {
    // The checks run in order and the first that applies gives the answer. Each waits for a
    // minimum count, so that a short transcript raises no alarm: 19 lines without a user record
    // are fine, 20 are not.
    if (lines >= 20 && userRecords == 0)
        return QStringLiteral("none of %1 lines in a transcript is a prompt or a reply Corvane can find")
            .arg(lines);
    // Failures must also outnumber the records that were read: 3 failed against 2 read is a
    // problem, 3 against 3 is not.
    if (userLinesFailed >= 3 && userRecords < userLinesFailed)
        return QStringLiteral("%1 of the prompts and replies in a transcript could not be read")
            .arg(userLinesFailed);
    if (userRecords >= 5 && userRecordsWithContent == 0)
        return QStringLiteral("none of %1 prompts and replies in a transcript has content Corvane can read")
            .arg(userRecords);
    // A single page that was read is enough to keep this quiet, however many were published.
    if (artifactPublishes && *artifactPublishes >= 3 && artifactPages.value_or(0) == 0)
        return QStringLiteral("none of %1 pages a transcript published with the Artifact tool could be read")
            .arg(*artifactPublishes);
    return std::nullopt;
}

std::optional<ClaudeTranscriptState> ClaudeTranscriptState::from(const std::optional<IngestCursor>& cursor) {
    if (!cursor || !cursor->providerState) return std::nullopt;
    QJsonValue json;
    try {
        json = coding::parse(*cursor->providerState);
    } catch (const DecodingError&) {
        // Unreadable JSON is treated like a missing cursor state, so the caller gets none instead
        // of an exception.
        return std::nullopt;
    }
    try {
        return fromJson<ClaudeTranscriptState>(json);
    } catch (const DecodingError&) {
    }
    // The full state holds its title under a member of its own, while a title stored alone has
    // those fields at the top level. The same JSON is therefore tried a second time in the other
    // shape.
    try {
        ClaudeTranscriptState state;
        state.title = fromJson<ClaudeTranscriptTitle>(json);
        // A new state starts with a tally of zeros, which would look as if counting had begun at
        // the first line of the transcript.
        state.tally.reset();
        return state;
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

QJsonValue toJson(const ClaudeTranscriptTitle& title) {
    QJsonObject object{{QStringLiteral("isPastOpening"), title.isPastOpening},
                       {QStringLiteral("openedByClear"), title.openedByClear}};
    coding::putOptional(object, QLatin1StringView("opening"), title.opening, text);
    coding::putOptional(object, QLatin1StringView("custom"), title.custom, text);
    coding::putOptional(object, QLatin1StringView("generated"), title.generated, text);
    return object;
}

template <>
ClaudeTranscriptTitle fromJson<ClaudeTranscriptTitle>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "transcript title");
    ClaudeTranscriptTitle title;
    title.isPastOpening = coding::boolean(object, QLatin1StringView("isPastOpening"));
    title.openedByClear = coding::boolean(object, QLatin1StringView("openedByClear"));
    title.opening = optionalString(object, QLatin1StringView("opening"));
    title.custom = optionalString(object, QLatin1StringView("custom"));
    title.generated = optionalString(object, QLatin1StringView("generated"));
    return title;
}

QJsonValue toJson(const ClaudeTranscriptTally& tally) {
    QJsonObject object{{QStringLiteral("lines"), tally.lines},
                       {QStringLiteral("userRecords"), tally.userRecords},
                       {QStringLiteral("userRecordsWithContent"), tally.userRecordsWithContent},
                       {QStringLiteral("userLinesFailed"), tally.userLinesFailed}};
    coding::putOptional(object, QLatin1StringView("version"), tally.version, text);
    coding::putOptional(object, QLatin1StringView("artifactCallsWaiting"), tally.artifactCallsWaiting,
                        [](const QStringList& ids) { return QJsonArray::fromStringList(ids); });
    coding::putOptional(object, QLatin1StringView("artifactPublishes"), tally.artifactPublishes, count);
    coding::putOptional(object, QLatin1StringView("artifactPages"), tally.artifactPages, count);
    return object;
}

template <>
ClaudeTranscriptTally fromJson<ClaudeTranscriptTally>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "transcript tally");
    ClaudeTranscriptTally tally;
    tally.lines = coding::integer(object, QLatin1StringView("lines"));
    tally.userRecords = coding::integer(object, QLatin1StringView("userRecords"));
    tally.userRecordsWithContent = coding::integer(object, QLatin1StringView("userRecordsWithContent"));
    tally.userLinesFailed = coding::integer(object, QLatin1StringView("userLinesFailed"));
    tally.version = optionalString(object, QLatin1StringView("version"));
    const QJsonValue waiting = object.value(QLatin1StringView("artifactCallsWaiting"));
    // An absent list stays apart from an empty one. Both mean that nothing is waiting, but
    // operator== tells them apart, so a saved tally has to come back as it was.
    if (!waiting.isUndefined() && !waiting.isNull()) {
        QStringList ids;
        for (const QJsonValue& id : coding::array(waiting))
            ids.append(coding::toString(id));
        tally.artifactCallsWaiting = ids;
    }
    tally.artifactPublishes = optionalInteger(object, QLatin1StringView("artifactPublishes"));
    tally.artifactPages = optionalInteger(object, QLatin1StringView("artifactPages"));
    return tally;
}

QJsonValue toJson(const ClaudeTranscriptState& state) {
    QJsonObject object{{QStringLiteral("title"), toJson(state.title)}};
    coding::putOptional(object, QLatin1StringView("tally"), state.tally,
                        [](const ClaudeTranscriptTally& tally) { return toJson(tally); });
    coding::putOptional(object, QLatin1StringView("lastSeen"), state.lastSeen,
                        [](Date date) { return toJson(date); });
    // Empty sets are left out, and digestSet reads a missing member as an empty set, so the state
    // survives the round trip unchanged.
    if (!state.prompts.isEmpty()) object.insert(QStringLiteral("prompts"), sortedDigests(state.prompts));
    if (!state.absorbedWithoutTwin.isEmpty())
        object.insert(QStringLiteral("absorbedWithoutTwin"), sortedDigests(state.absorbedWithoutTwin));
    return object;
}

template <>
ClaudeTranscriptState fromJson<ClaudeTranscriptState>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "transcript state");
    ClaudeTranscriptState state;
    state.title = coding::required<ClaudeTranscriptTitle>(object, QLatin1StringView("title"));
    // The assignment replaces the default tally of zeros, so a state saved without a tally also
    // comes back without one.
    state.tally = coding::optional<ClaudeTranscriptTally>(object, QLatin1StringView("tally"));
    state.lastSeen = coding::optionalDate(object, QLatin1StringView("lastSeen"));
    state.prompts = digestSet(object, QLatin1StringView("prompts"));
    state.absorbedWithoutTwin = digestSet(object, QLatin1StringView("absorbedWithoutTwin"));
    return state;
}

} // namespace corvane
