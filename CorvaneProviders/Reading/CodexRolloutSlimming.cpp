/*
 * Chooses which rollout files are slimmed and which values in their lines are emptied. The path
 * for one line runs from slimmed(), which scans it, to emptied(), which picks values from its
 * root, and back to the scanned line, which builds the result with those values emptied. The
 * choice goes by the line's outer type first and by the type inside its payload second, and each
 * value is paired with the rule that chose it. No state is kept from one line to the next.
 */
#include "CorvaneProviders/Reading/CodexRolloutSlimming.h"

#include "CorvaneModel/Providers/StoragePattern.h"

namespace corvane {

QList<CodexRolloutSlimming::Rule> CodexRolloutSlimming::allRules() {
    return {Rule::callOutput, Rule::encryptedReasoning, Rule::inputImage, Rule::commandOutput};
}

const QList<QByteArrayView>& CodexRolloutSlimming::commandOutputs() {
    static const QList<QByteArrayView> keys{"aggregated_output", "stdout", "stderr", "formatted_output"};
    return keys;
}

QString toRaw(CodexRolloutSlimming::Rule rule) {
    using Rule = CodexRolloutSlimming::Rule;
    switch (rule) {
    case Rule::callOutput:
        return QStringLiteral("callOutput");
    case Rule::encryptedReasoning:
        return QStringLiteral("encryptedReasoning");
    case Rule::inputImage:
        return QStringLiteral("inputImage");
    case Rule::commandOutput:
        return QStringLiteral("commandOutput");
    }
    // Reached only when the value is none of the enumerators; the result is then a null string.
    return {};
}

bool CodexRolloutSlimming::slims(const StoragePattern& pattern) const {
    return pattern == StoragePattern(QStringLiteral("sessions"), 4, QStringLiteral("rollout-*.jsonl"),
                                     StoragePattern::Kind::appendOnly);
}

QList<std::pair<CodexRolloutSlimming::Rule, JSONLine::Value>>
CodexRolloutSlimming::emptied(const JSONLine::Value& root) {
    QList<std::pair<Rule, JSONLine::Value>> chosen;
    auto addAll = [&](Rule rule, const QList<JSONLine::Value>& values) {
        for (const JSONLine::Value& value : values)
            chosen.append({rule, value});
    };
    const auto type = root[QByteArrayView("type")];
    const auto payload = root[QByteArrayView("payload")];
    // Without both members no rule can apply, so the empty list leaves the line with nothing to
    // empty. The same goes for a payload whose type is missing or not a string.
    if (!type || !payload) return chosen;
    const auto payloadTypeValue = (*payload)[QByteArrayView("type")];
    const std::optional<QString> payloadType = payloadTypeValue ? payloadTypeValue->string() : std::nullopt;
    if (!payloadType) return chosen;

    if (type->isString(QByteArrayView("response_item"))) {
        // Matching the suffix covers a family of payload types with one rule:
        // "function_call_output" and "custom_tool_call_output" both end this way, while
        // "function_call" does not and keeps its content.
        if (payloadType->endsWith(QLatin1StringView("_call_output"))) {
            addAll(Rule::callOutput, payload->membersNamed(QByteArrayView("output")));
        } else if (*payloadType == QLatin1StringView("reasoning")) {
            addAll(Rule::encryptedReasoning, payload->membersNamed(QByteArrayView("encrypted_content")));
        } else if (*payloadType == QLatin1StringView("message")) {
            if (const auto content = (*payload)[QByteArrayView("content")]) {
                for (const JSONLine::Value& element : content->elements()) {
                    const auto elementType = element[QByteArrayView("type")];
                    // Elements are judged one by one, so text beside an image in the same message
                    // is not chosen. Only the image_url value goes, and the element keeps its
                    // type.
                    if (elementType && elementType->isString(QByteArrayView("input_image")))
                        addAll(Rule::inputImage, element.membersNamed(QByteArrayView("image_url")));
                }
            }
        }
    } else if (type->isString(QByteArrayView("event_msg")) &&
               *payloadType == QLatin1StringView("item_completed")) {
        if (const auto item = (*payload)[QByteArrayView("item")]) {
            const auto itemType = (*item)[QByteArrayView("type")];
            // Other kinds of completed items are left alone, even if they carry a member with one
            // of these names.
            if (itemType && itemType->isString(QByteArrayView("CommandExecution"))) {
                for (const QByteArrayView key : commandOutputs())
                    addAll(Rule::commandOutput, item->membersNamed(key));
            }
        }
    }
    return chosen;
}

std::optional<QByteArray> CodexRolloutSlimming::slimmed(const QByteArray& line) const {
    const std::optional<JSONLine> scanned = JSONLine::scan(line);
    // A line that cannot be scanned is kept unchanged, since returning none would drop it.
    if (!scanned) return line;
    QList<JSONLine::Value> values;
    // The rule only says why a value was chosen; emptying needs the values alone.
    for (const auto& [rule, value] : emptied(scanned->root())) {
        Q_UNUSED(rule);
        values.append(value);
    }
    return scanned->emptying(values);
}

} // namespace corvane
