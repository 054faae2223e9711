#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/JSONLine.h"
#include "CorvaneModel/Sessions/PublishedArtifact.h"

#include <QString>

#include <optional>

namespace corvane {

// The tool result attached to a user record of a Claude Code transcript. Every member is tolerant:
// a value of another type, or a result that is not an object at all, leaves the fields empty.
struct ClaudeToolUseResult {
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<bool> updated;
    bool isCreatedFromType = false;
    bool isOpened = false;

    static ClaudeToolUseResult decode(const JSONLine::Value& value);

    // The page the result tells of, when it tells of one (opened, updated or created) and its
    // address is a page of the vendor's web application.
    std::optional<PublishedArtifact> page(std::optional<Date> at) const;

    bool operator==(const ClaudeToolUseResult&) const = default;
};

} // namespace corvane
