#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Providers/SessionReport.h"

#include <QByteArray>

#include <optional>

namespace corvane {

// The part of the JSON object Claude Code hands its status-line command that the system reads. The
// object carries much more; every field here is optional, and a value of an unexpected type counts as
// absent without hiding its neighbours.
struct ClaudeStatusLineInput {
    struct Cost {
        std::optional<double> totalCostUSD;
        // Milliseconds.
        std::optional<double> totalAPIDurationMS;
        bool operator==(const Cost&) const = default;
    };
    struct ContextWindow {
        std::optional<double> usedPercentage;
        bool operator==(const ContextWindow&) const = default;
    };
    struct RateLimits {
        struct Window {
            std::optional<double> usedPercentage;
            // Seconds since 1970.
            std::optional<double> resetsAt;
            bool operator==(const Window&) const = default;
        };
        std::optional<Window> fiveHour;
        std::optional<Window> sevenDay;
        bool operator==(const RateLimits&) const = default;
    };

    std::optional<Cost> cost;
    std::optional<ContextWindow> contextWindow;
    std::optional<RateLimits> rateLimits;

    // None only when the bytes are not JSON or not a JSON object.
    static std::optional<ClaudeStatusLineInput> decode(const QByteArray& bytes);

    // The session's report as of `observedAt`; no tokens and no plan evidence, which the status line
    // does not state.
    SessionReport report(Date observedAt) const;

    bool operator==(const ClaudeStatusLineInput&) const = default;
};

} // namespace corvane
