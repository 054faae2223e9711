/*
 * Decodes the few members of a transcript line that a preview needs and judges whose turn it is.
 * The two judgements are separate: role() looks only at the type and the flags, isInjected() only
 * at a text. A line can therefore have the user role and still carry injected text, and a caller
 * that wants neither has to ask both.
 */
#include "CorvaneProviders/Claude/ClaudePreviewRecord.h"

#include "CorvaneProviders/Reading/LineFields.h"

#include <array>

namespace corvane {

ClaudePreviewRecord ClaudePreviewRecord::decode(QByteArrayView line) {
    const JSONLine scanned = LineFields::scan(line);
    const JSONLine::Value root = LineFields::rootObject(scanned);
    ClaudePreviewRecord record;
    record.type = LineFields::string(root, "type");
    record.isSidechain = LineFields::boolean(root, "isSidechain");
    record.isMeta = LineFields::boolean(root, "isMeta");
    record.isCompactSummary = LineFields::boolean(root, "isCompactSummary");
    if (const auto text = LineFields::tolerantString(root, "timestamp"))
        record.timestamp = ClaudeTranscriptRecord::date(*text);
    if (const auto message = LineFields::object(root, "message")) {
        Message decoded;
        // A message object without content still sets record.message, which keeps it distinct from
        // a line with no message.
        if (const auto content = LineFields::member(*message, "content"))
            decoded.content = ClaudeTranscriptRecord::Content::decode(*content);
        record.message = std::move(decoded);
    }
    return record;
}

std::optional<ConversationTurn::Role> ClaudePreviewRecord::role() const {
    // The flags come before the type, so a "user" line marked isMeta has no role. An absent flag
    // counts as false.
    if (isSidechain.value_or(false) || isMeta.value_or(false) || isCompactSummary.value_or(false))
        return std::nullopt;
    if (type == QLatin1StringView("user")) return ConversationTurn::Role::user;
    if (type == QLatin1StringView("assistant")) return ConversationTurn::Role::assistant;
    return std::nullopt;
}

bool ClaudePreviewRecord::isInjected(const QString& text) {
    // The last two prefixes leave out the closing bracket so that tags with attributes match too;
    // the others match only the bare tag.
    static constexpr std::array<QLatin1StringView, 9> prefixes{
        QLatin1StringView("<task-notification>"),    QLatin1StringView("<local-command-caveat>"),
        QLatin1StringView("<local-command-stdout>"), QLatin1StringView("<command-name>"),
        QLatin1StringView("<command-message>"),      QLatin1StringView("<bash-input>"),
        QLatin1StringView("<bash-stdout>"),          QLatin1StringView("<system-reminder"),
        QLatin1StringView("<agent-message")};
    // Leading white space is ignored, but the tag must come first: "  <bash-input>ls" is injected,
    // "see <bash-input>" is not.
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'<')) return false;
    for (const QLatin1StringView prefix : prefixes) {
        if (trimmed.startsWith(prefix)) return true;
    }
    return false;
}

} // namespace corvane
