/*
 * Shrinks transcript lines by emptying bulky values while the rest of the line stays. slimmed
 * scans a line, drops it if it is a request replay, and otherwise has the scan empty the values
 * that emptied has chosen. emptied only selects: it walks the message's content blocks and the
 * root's tool-use results and pairs each value with the rule that chose it. slims tells which
 * storage pattern this applies to.
 */
#include "CorvaneProviders/Reading/ClaudeTranscriptSlimming.h"

#include "CorvaneModel/Foundation/ClaudeVendorHost.h"
#include "CorvaneModel/Providers/StoragePattern.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

namespace corvane {

namespace {

// Tool-use results that mention the vendor's web application keep the links to published pages.
const QByteArrayView vendorDomain(claudeVendorHost);

// The search for the domain covers the whole result and comes first; only when it finds nothing
// are the "url" members tried one by one. A url that is not a string is passed over.
bool isSpared(const JSONLine::Value& result) {
    if (result.contains(vendorDomain, true)) return true;
    for (const JSONLine::Value& url : result.membersNamed(QByteArrayView("url"))) {
        const std::optional<QString> text = url.string();
        if (text && ArtifactLink::page(*text)) return true;
    }
    return false;
}

} // namespace

QList<ClaudeTranscriptSlimming::Rule> ClaudeTranscriptSlimming::allRules() {
    return {Rule::requestReplay, Rule::thinking,   Rule::redactedThinking,
            Rule::image,         Rule::toolResult, Rule::toolUseResult};
}

QString toRaw(ClaudeTranscriptSlimming::Rule rule) {
    using Rule = ClaudeTranscriptSlimming::Rule;
    switch (rule) {
    case Rule::requestReplay:
        return QStringLiteral("requestReplay");
    case Rule::thinking:
        return QStringLiteral("thinking");
    case Rule::redactedThinking:
        return QStringLiteral("redactedThinking");
    case Rule::image:
        return QStringLiteral("image");
    case Rule::toolResult:
        return QStringLiteral("toolResult");
    case Rule::toolUseResult:
        return QStringLiteral("toolUseResult");
    }
    // Reached only by a value outside the enum, which gives an empty string.
    return {};
}

// Folder, depth, file name and kind must all be equal, so files with the same name pattern but
// another kind are not slimmed.
bool ClaudeTranscriptSlimming::slims(const StoragePattern& pattern) const {
    return pattern == StoragePattern(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"),
                                     StoragePattern::Kind::appendOnly);
}

bool ClaudeTranscriptSlimming::isRequestReplay(const JSONLine::Value& root) {
    // A root without a "type", or with one that is not among these strings, is no replay and goes
    // on to the value rules.
    const std::optional<JSONLine::Value> type = root[QByteArrayView("type")];
    return type && (type->isString(QByteArrayView("api-request")) ||
                    type->isString(QByteArrayView("api-request-blob")) ||
                    type->isString(QByteArrayView("api-request-shape")));
}

QList<std::pair<ClaudeTranscriptSlimming::Rule, JSONLine::Value>>
ClaudeTranscriptSlimming::emptied(const JSONLine::Value& root) {
    QList<std::pair<Rule, JSONLine::Value>> chosen;
    auto addAll = [&](Rule rule, const QList<JSONLine::Value>& values) {
        for (const JSONLine::Value& value : values)
            chosen.append({rule, value});
    };

    if (const auto message = root[QByteArrayView("message")]) {
        const auto content = (*message)[QByteArrayView("content")];
        // Content that is not an array, such as a plain string, is left whole.
        if (content && content->kind() == JSONLine::Kind::array) {
            for (const JSONLine::Value& block : content->elements()) {
                const auto type = block[QByteArrayView("type")];
                if (!type) continue;
                if (type->isString(QByteArrayView("thinking"))) {
                    // The text and its signature are separate members and both are emptied, while
                    // the block and its "type" remain.
                    addAll(Rule::thinking, block.membersNamed(QByteArrayView("thinking")));
                    addAll(Rule::thinking, block.membersNamed(QByteArrayView("signature")));
                } else if (type->isString(QByteArrayView("redacted_thinking"))) {
                    addAll(Rule::redactedThinking, block.membersNamed(QByteArrayView("data")));
                } else if (type->isString(QByteArrayView("image"))) {
                    // The image bytes sit one level deeper, inside "source". Only "data" is chosen
                    // there, so the other members of the source survive.
                    if (const auto source = block[QByteArrayView("source")])
                        addAll(Rule::image, source->membersNamed(QByteArrayView("data")));
                } else if (type->isString(QByteArrayView("tool_result"))) {
                    addAll(Rule::toolResult, block.membersNamed(QByteArrayView("content")));
                }
            }
        }
    }
    // These results hang on the root, not on the message, so they are handled even when the line
    // has no content array. Sparing applies only here: a tool_result block inside the message is
    // emptied even if it holds a link.
    for (const JSONLine::Value& result : root.membersNamed(QByteArrayView("toolUseResult"))) {
        if (!isSpared(result)) chosen.append({Rule::toolUseResult, result});
    }
    return chosen;
}

// There are three outcomes: none means the line is to be dropped, the line itself means it was not
// a JSON object that could be scanned, and anything else is the line after emptying. Callers must
// not take none for a failure.
std::optional<QByteArray> ClaudeTranscriptSlimming::slimmed(const QByteArray& line) const {
    const std::optional<JSONLine> scanned = JSONLine::scan(line);
    if (!scanned) return line;
    const JSONLine::Value root = scanned->root();
    if (root.kind() != JSONLine::Kind::object) return line;
    // Checked before any values are gathered, because a replay goes as a whole.
    if (isRequestReplay(root)) return std::nullopt;
    QList<JSONLine::Value> values;
    for (const auto& [rule, value] : emptied(root)) {
        Q_UNUSED(rule);
        values.append(value);
    }
    // All values are handed over in one call to the scan they were taken from. With nothing chosen
    // the list is empty.
    return scanned->emptying(values);
}

} // namespace corvane
