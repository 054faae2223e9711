/*
 * Turns single lines of a rollout or of the thread index into records, and answers questions about
 * them. Every decode scans its line, takes the root object and copies out the keys its reader
 * needs; the queries, such as isSubagentThread, userMessage or role, then work on the copied
 * fields and parse nothing again. A prompt comes from an "event_msg" line and a preview turn from
 * a "response_item" line, so the two readers draw on different lines of the same rollout. No state
 * is kept between calls.
 */
#include "CorvaneProviders/Codex/CodexRolloutRecords.h"

#include "CorvaneProviders/Reading/LineFields.h"
#include "CorvaneProviders/Reading/TranscriptTail.h"

namespace corvane {

namespace {

using LineFields::member;
using LineFields::string;

// Keeps a missing source apart from one of an unexpected shape: the first is absent, the second,
// such as a number or an array, is unrecognised.
std::optional<CodexSessionMeta::Source> decodeSource(const JSONLine::Value& payload) {
    const std::optional<JSONLine::Value> value = member(payload, "source");
    if (!value) return std::nullopt;
    if (value->kind() == JSONLine::Kind::string)
        return CodexSessionMeta::Source::named(value->string().value_or(QString()));
    if (value->kind() != JSONLine::Kind::object) return CodexSessionMeta::Source::unrecognised();
    // Taking the smallest key makes the result independent of the order in the line: {"b":1,"a":2}
    // and {"a":2,"b":1} both give "a".
    std::optional<QString> smallest;
    for (const JSONLine::Member& entry : value->members()) {
        if (!smallest || entry.key < *smallest) smallest = entry.key;
    }
    // Reached with no key only for an empty object.
    if (!smallest) return CodexSessionMeta::Source::unrecognised();
    return CodexSessionMeta::Source::structured(*smallest);
}

// All or nothing: one element that is not an object, or whose type or text has the wrong JSON
// type, makes the whole content absent. An empty array is still a list, just without elements.
std::optional<QList<CodexEventRecord::Content>> decodeItemContent(const JSONLine::Value& item) {
    const std::optional<JSONLine::Value> value = member(item, "content");
    if (!value || value->kind() != JSONLine::Kind::array) return std::nullopt;
    QList<CodexEventRecord::Content> content;
    try {
        for (const JSONLine::Value& element : value->elements()) {
            if (element.kind() != JSONLine::Kind::object) return std::nullopt;
            content.append({string(element, "type"), string(element, "text")});
        }
    } catch (const DecodingError&) {
        // Swallowing the error here keeps a malformed item from failing the whole line, so the
        // payload's type and message survive.
        return std::nullopt;
    }
    return content;
}

std::optional<CodexEventRecord::Item> decodeItem(const JSONLine::Value& payload) {
    const std::optional<JSONLine::Value> value = member(payload, "item");
    if (!value || value->kind() != JSONLine::Kind::object) return std::nullopt;
    return CodexEventRecord::Item{LineFields::tolerantString(*value, "type"), decodeItemContent(*value)};
}

} // namespace

// ---- CodexSessionMeta

CodexSessionMeta CodexSessionMeta::decode(QByteArrayView bytes) {
    // The record's type is copied but not checked, so a line that is no header decodes too;
    // isHeader tells them apart.
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);
    CodexSessionMeta meta;
    meta.type = string(root, "type");
    meta.timestamp = string(root, "timestamp");
    if (const std::optional<JSONLine::Value> payload = LineFields::object(root, "payload")) {
        Payload decoded;
        decoded.id = string(*payload, "id");
        decoded.cwd = string(*payload, "cwd");
        decoded.source = decodeSource(*payload);
        decoded.cli_version = string(*payload, "cli_version");
        decoded.timestamp = string(*payload, "timestamp");
        decoded.parent_thread_id = string(*payload, "parent_thread_id");
        meta.payload = std::move(decoded);
    }
    return meta;
}

bool CodexSessionMeta::isSubagentThread() const {
    if (!payload) return false;
    if (payload->parent_thread_id) return true;
    // The kind matters as well as the text: a source written as the plain string "subagent" is
    // named, not structured, and does not count.
    return payload->source && payload->source->kind == Source::Kind::structured &&
           payload->source->text == u"subagent";
}

SessionOrigin sessionOrigin(const std::optional<CodexSessionMeta::Source>& codexSource) {
    // The text is compared only for a named source, so an object whose smallest key is "cli" stays
    // unknown.
    if (!codexSource || codexSource->kind != CodexSessionMeta::Source::Kind::named)
        return SessionOrigin::unknown;
    if (codexSource->text == u"cli" || codexSource->text == u"vscode") return SessionOrigin::interactive;
    if (codexSource->text == u"exec") return SessionOrigin::automated;
    return SessionOrigin::unknown;
}

// ---- CodexEventRecord

CodexEventRecord CodexEventRecord::decode(QByteArrayView bytes) {
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);
    CodexEventRecord record;
    record.type = string(root, "type");
    record.timestamp = string(root, "timestamp");
    // Only events are looked into: the other records' payloads take any shape.
    if (record.type && *record.type == u"event_msg") {
        if (const std::optional<JSONLine::Value> payload = LineFields::object(root, "payload")) {
            // The item is tolerated when malformed, but type and message are strict: a numeric
            // message fails the line.
            record.payload =
                Payload{string(*payload, "type"), string(*payload, "message"), decodeItem(*payload)};
        }
    }
    return record;
}

// Other elements are skipped without leaving a gap: "a", an image and "b" give "a", a line feed,
// "b". Nothing is trimmed, so two empty texts join to a lone line feed, which is not empty and is
// returned.
std::optional<QString> CodexEventRecord::Item::text() const {
    if (!type || *type != u"UserMessage" || !content) return std::nullopt;
    QStringList texts;
    for (const Content& element : *content) {
        if (element.type && *element.type == u"text" && element.text) texts.append(*element.text);
    }
    QString joined = texts.join(u'\n');
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

std::optional<QString> CodexEventRecord::userMessage() const {
    if (!payload || !payload->type) return std::nullopt;
    // The message is passed on as it stands, even when empty, whereas the item's text below is
    // none when empty.
    if (*payload->type == u"user_message") return payload->message;
    if (*payload->type == u"item_completed" && payload->item) return payload->item->text();
    return std::nullopt;
}

// ---- CodexPreviewRecord

CodexPreviewRecord CodexPreviewRecord::decode(QByteArrayView bytes) {
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);
    CodexPreviewRecord record;
    record.type = string(root, "type");
    record.timestamp = string(root, "timestamp");
    // Unlike the event record, this decodes the payload whatever the record's type, so a line that
    // is no message can still throw over its content.
    if (const std::optional<JSONLine::Value> payload = LineFields::object(root, "payload")) {
        Payload decoded;
        decoded.type = string(*payload, "type");
        decoded.role = string(*payload, "role");
        // JSON null counts as absent here and passes; only a present value that is not an array
        // throws.
        if (const std::optional<JSONLine::Value> content = member(*payload, "content")) {
            if (content->kind() != JSONLine::Kind::array)
                throw DecodingError::typeMismatch(QStringLiteral("\"content\" is not an array"));
            QList<Block> blocks;
            for (const JSONLine::Value& element : content->elements()) {
                if (element.kind() != JSONLine::Kind::object)
                    throw DecodingError::typeMismatch(QStringLiteral("a content block is not an object"));
                blocks.append({string(element, "type"), string(element, "text")});
            }
            decoded.content = std::move(blocks);
        }
        record.payload = std::move(decoded);
    }
    return record;
}

// Both levels must match, the record's "response_item" and the payload's "message". Any other
// role, "developer" for instance, gives none.
std::optional<ConversationTurn::Role> CodexPreviewRecord::role() const {
    if (!type || *type != u"response_item" || !payload || !payload->type || *payload->type != u"message")
        return std::nullopt;
    if (!payload->role) return std::nullopt;
    if (*payload->role == u"user") return ConversationTurn::Role::user;
    if (*payload->role == u"assistant") return ConversationTurn::Role::assistant;
    return std::nullopt;
}

// Looks at neither the record's type nor its role, so a caller that wants only conversation turns
// has to ask role() as well.
std::optional<QString> CodexPreviewRecord::text() const {
    if (!payload || !payload->content) return std::nullopt;
    QStringList texts;
    for (const Block& block : *payload->content) {
        if (!block.type || !block.text) continue;
        if (*block.type == u"input_text" || *block.type == u"output_text") texts.append(*block.text);
    }
    return asTurnText(texts.join(u'\n'));
}

// Leading white space does not hide a tag, and the tag must match up to its ">". A typed text that
// starts with "<div>" is therefore kept as the person's own.
bool CodexPreviewRecord::isInjected(const QString& text) {
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(u'<')) return false;
    for (QStringView tag : {u"<recommended_plugins>", u"<environment_context>", u"<turn_aborted>"}) {
        if (trimmed.startsWith(tag)) return true;
    }
    return false;
}

// ---- CodexIndexRecord

CodexIndexRecord CodexIndexRecord::decode(QByteArrayView bytes) {
    const JSONLine line = LineFields::scan(bytes);
    const JSONLine::Value root = LineFields::rootObject(line);
    // The values follow the order in which the fields are declared. All three have the same type,
    // so a swapped pair would still compile.
    return {string(root, "id"), string(root, "thread_name"), string(root, "updated_at")};
}

} // namespace corvane
