/*
 * Decodes one transcript line into a ClaudeTranscriptRecord and answers questions about the
 * result. The line is scanned, its root object taken and its members read by name, with the
 * message content and the tool result handed to decoders of their own. Errors of strict reads
 * leave decode as a DecodingError, whereas Content::decode catches those of its blocks itself.
 * ClaudeRecordKind reads the type alone, so a line can still be classified when another member
 * makes the full decode fail.
 */
#include "CorvaneProviders/Claude/ClaudeTranscriptRecord.h"

#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

namespace {

// A timestamp that is not a string and one that does not parse both come out as none, so a bad
// date does not fail the record.
std::optional<Date> tolerantDate(const JSONLine::Value& object, QByteArrayView key) {
    const std::optional<QString> text = LineFields::tolerantString(object, key);
    return text ? ClaudeTranscriptRecord::date(*text) : std::nullopt;
}

} // namespace

ClaudeTranscriptRecord::Content ClaudeTranscriptRecord::Content::decode(const JSONLine::Value& value) {
    Content content;
    if (value.kind() == JSONLine::Kind::string) {
        content.kind = Kind::text;
        content.text = value.string().value_or(QString());
        return content;
    }
    content.kind = Kind::blocks;
    if (value.kind() != JSONLine::Kind::array) return content;
    try {
        const QList<JSONLine::Value> elements = value.elements();
        content.blocks.reserve(elements.size());
        for (const JSONLine::Value& element : elements) {
            // One bad element costs the whole list: a valid text block followed by the number 5
            // ends with no blocks, not with one.
            if (element.kind() != JSONLine::Kind::object)
                throw DecodingError::typeMismatch(QStringLiteral("block"));
            Block block;
            block.type = LineFields::string(element, "type");
            block.text = LineFields::string(element, "text");
            block.toolUseID = LineFields::tolerantString(element, "tool_use_id");
            block.isError = LineFields::tolerantBoolean(element, "is_error");
            content.blocks.append(std::move(block));
        }
    } catch (const DecodingError&) {
        // Blocks appended before the failure are removed too, so a partly read message cannot pass
        // for a complete one; hasContent then answers false.
        content.blocks.clear();
    }
    return content;
}

std::optional<QString> ClaudeTranscriptRecord::Content::typedText() const {
    // A plain text is returned even when it is empty, unlike the joined blocks below, which give
    // none when nothing is left.
    if (kind == Kind::text) return text;
    QStringList texts;
    for (const Block& block : blocks) {
        // Blocks of other types are passed over without a trace: the texts "a" and "b" with an
        // image between them give "a", a line feed and "b".
        if (block.type == QLatin1StringView("text") && block.text) texts.append(*block.text);
    }
    QString joined = texts.join(u'\n');
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

bool ClaudeTranscriptRecord::Content::isImageOnly() const {
    // The loop below would accept an empty list, so that case has to be turned away first.
    if (kind == Kind::text || blocks.isEmpty()) return false;
    for (const Block& block : blocks) {
        if (block.type != QLatin1StringView("image")) return false;
    }
    return true;
}

std::optional<Date> ClaudeTranscriptRecord::date(QStringView iso8601) {
    return Date::fromISO8601(iso8601);
}

ClaudeTranscriptRecord ClaudeTranscriptRecord::decode(QByteArrayView line) {
    return decode(LineFields::scan(line));
}

ClaudeTranscriptRecord ClaudeTranscriptRecord::decode(const JSONLine& line) {
    const JSONLine::Value root = LineFields::rootObject(line);
    ClaudeTranscriptRecord record;
    record.type = LineFields::string(root, "type");
    record.version = LineFields::tolerantString(root, "version");
    record.sessionId = LineFields::string(root, "sessionId");
    record.cwd = LineFields::string(root, "cwd");
    record.gitBranch = LineFields::string(root, "gitBranch");
    record.timestamp = tolerantDate(root, "timestamp");
    record.entrypoint = LineFields::string(root, "entrypoint");
    record.isSidechain = LineFields::boolean(root, "isSidechain");
    record.isMeta = LineFields::boolean(root, "isMeta");
    record.isCompactSummary = LineFields::boolean(root, "isCompactSummary");
    record.aiTitle = LineFields::string(root, "aiTitle");
    record.customTitle = LineFields::string(root, "customTitle");
    record.bridgeSessionId = LineFields::string(root, "bridgeSessionId");
    record.content = LineFields::tolerantString(root, "content");
    record.operation = LineFields::tolerantString(root, "operation");
    record.reason = LineFields::tolerantString(root, "reason");
    // An empty optional compares unequal to a string, so a line without a type skips this part as
    // well.
    if (record.type == QLatin1StringView("user")) {
        if (const auto message = LineFields::object(root, "message")) {
            Message decoded;
            // A message without this member keeps its content absent, which differs from content
            // of an unknown shape: that one is present as an empty block list.
            if (const auto content = LineFields::member(*message, "content"))
                decoded.content = Content::decode(*content);
            record.message = std::move(decoded);
        }
        if (const auto result = LineFields::member(root, "toolUseResult"))
            record.toolUseResult = ClaudeToolUseResult::decode(*result);
    }
    return record;
}

bool ClaudeTranscriptRecord::isTypedUserRecord() const {
    // The flags are optional, and an absent one counts as false, so a user record that carries
    // none of them is taken as typed.
    return type == QLatin1StringView("user") && !isSidechain.value_or(false) && !isMeta.value_or(false) &&
           !isCompactSummary.value_or(false);
}

bool ClaudeTranscriptRecord::isClearCommand() const {
    if (type != QLatin1StringView("user") || !message || !message->content) return false;
    const std::optional<QString> text = message->content->typedText();
    // Only the beginning is compared, so blanks before the tag and any text after it are accepted.
    // The flags that isTypedUserRecord checks play no part here.
    return text && text->trimmed().startsWith(QLatin1StringView("<command-name>/clear</command-name>"));
}

ClaudeRecordKind ClaudeRecordKind::decode(QByteArrayView line) {
    const JSONLine scanned = LineFields::scan(line);
    return {LineFields::string(LineFields::rootObject(scanned), "type")};
}

SessionOrigin sessionOriginFromClaudeEntrypoint(const std::optional<QString>& entrypoint) {
    if (!entrypoint) return SessionOrigin::unknown;
    if (*entrypoint == QLatin1StringView("cli")) return SessionOrigin::interactive;
    // The hyphen belongs to the match: "sdk" alone is unknown.
    if (entrypoint->startsWith(QLatin1StringView("sdk-"))) return SessionOrigin::automated;
    return SessionOrigin::unknown;
}

} // namespace corvane
