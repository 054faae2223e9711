// A user record's tool result, tolerantly decoded, and the published page it describes.

#include "CorvaneProviders/Claude/ClaudeToolUseResult.h"

#include "CorvaneProviders/Reading/LineFields.h"

namespace corvane {

ClaudeToolUseResult ClaudeToolUseResult::decode(const JSONLine::Value& value) {
    ClaudeToolUseResult result;
    // A result that is plain text or a list leaves here with the defaults, so page finds neither a
    // flag nor an address in it.
    if (value.kind() != JSONLine::Kind::object) return result;
    result.url = LineFields::tolerantString(value, "url");
    result.title = LineFields::tolerantString(value, "title");
    result.updated = LineFields::tolerantBoolean(value, "updated");
    result.isCreatedFromType = LineFields::tolerantBoolean(value, "created_from_type").value_or(false);
    result.isOpened = LineFields::tolerantBoolean(value, "opened").value_or(false);
    return result;
}

std::optional<PublishedArtifact> ClaudeToolUseResult::page(std::optional<Date> at) const {
    // The member updated counts by being present, not by its value: false still passes here,
    // whereas false for isOpened or isCreatedFromType does not.
    if (!isOpened && !updated && !isCreatedFromType) return std::nullopt;
    if (!url) return std::nullopt;
    const std::optional<QUrl> address = ArtifactLink::page(*url);
    if (!address) return std::nullopt;
    // A missing title and one made of blanks both end up empty, so both get the placeholder.
    QString shown = title ? title->trimmed() : QString();
    if (shown.isEmpty()) shown = QStringLiteral("Untitled page");
    return PublishedArtifact{*address, shown, at, isOpened};
}

} // namespace corvane
