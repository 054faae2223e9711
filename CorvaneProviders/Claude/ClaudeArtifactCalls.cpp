// Decoding the Artifact publish calls of an assistant line, after a cheap look for the tool name.

#include "CorvaneProviders/Claude/ClaudeArtifactCalls.h"

#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

QByteArrayView ClaudeArtifactCalls::toolName() {
    static constexpr char bytes[] = "\"name\":\"Artifact\"";
    // Leaves out the terminating zero, which would never match inside a line. The array is static,
    // so the view stays valid after the return.
    return QByteArrayView(bytes, sizeof(bytes) - 1);
}

bool ClaudeArtifactCalls::mayName(QByteArrayView line) {
    // A hit is only a hint, since a nested object can hold the same member; decode looks at the
    // type and name of the block itself. A space after the colon would already prevent a match.
    return line.contains(toolName());
}

ClaudeArtifactCalls ClaudeArtifactCalls::decode(QByteArrayView line) {
    const JSONLine scanned = LineFields::scan(line);
    const JSONLine::Value root = LineFields::rootObject(scanned);
    ClaudeArtifactCalls calls;
    const auto message = LineFields::object(root, "message");
    // A line without a message, or a message without content, gives an empty list rather than an
    // error.
    if (!message) return calls;
    const auto content = LineFields::member(*message, "content");
    if (!content) return calls;
    if (content->kind() != JSONLine::Kind::array)
        throw DecodingError::typeMismatch(QStringLiteral("the content is not a list of blocks"));
    for (const JSONLine::Value& block : content->elements()) {
        if (block.kind() != JSONLine::Kind::object)
            throw DecodingError::typeMismatch(QStringLiteral("block"));
        const auto type = LineFields::string(block, "type");
        const auto id = LineFields::string(block, "id");
        const auto name = LineFields::string(block, "name");
        const auto input = LineFields::member(block, "input");
        // An absent type or name compares unequal to the literal, so such a block is skipped too.
        if (type != QLatin1StringView("tool_use") || name != QLatin1StringView("Artifact") || !input)
            continue;
        // An input that is not an object reads as one without members.
        const std::optional<QString> action = input->kind() == JSONLine::Kind::object
                                                  ? LineFields::tolerantString(*input, "action")
                                                  : std::nullopt;
        const std::optional<bool> asset = input->kind() == JSONLine::Kind::object
                                              ? LineFields::tolerantBoolean(*input, "asset")
                                              : std::nullopt;
        // Only an action that is present and different rules the call out; a missing one counts as
        // a publish.
        if (action && *action != QLatin1StringView("publish")) continue;
        // A missing asset counts as false, so the call is kept.
        if (asset.value_or(false)) continue;
        // A publish call without an identifier is dropped silently, so the list can be shorter
        // than the number of calls.
        if (id) calls.publishes.append(*id);
    }
    return calls;
}

} // namespace corvane
