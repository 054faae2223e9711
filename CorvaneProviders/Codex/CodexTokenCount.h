#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// A rollout's "token_count" event as the plan-usage and session-report readers decode it. The top
// level is strict (a wrong "timestamp" or a "payload" that is not an object fails the line); inside,
// each object either decodes whole or reads as absent.
struct CodexTokenCount {
    struct Window {
        std::optional<double> usedPercent;
        std::optional<qint64> windowMinutes;
        // Seconds since 1970.
        std::optional<double> resetsAt;
        bool operator==(const Window&) const = default;
    };
    struct RateLimits {
        std::optional<QString> limitID;
        std::optional<Window> primary;
        std::optional<Window> secondary;
        std::optional<QString> planType;
        bool operator==(const RateLimits&) const = default;
    };
    struct Info {
        struct Usage {
            std::optional<qint64> inputTokens;
            std::optional<qint64> cachedInputTokens;
            std::optional<qint64> outputTokens;
            std::optional<qint64> reasoningOutputTokens;
            bool operator==(const Usage&) const = default;
        };
        std::optional<Usage> totalTokenUsage;
        bool operator==(const Info&) const = default;
    };
    struct Payload {
        std::optional<QString> type;
        std::optional<RateLimits> rateLimits;
        std::optional<Info> info;
        bool operator==(const Payload&) const = default;
    };

    std::optional<QString> timestamp;
    std::optional<Payload> payload;

    // Throws a DecodingError when the line does not decode.
    static CodexTokenCount decode(QByteArrayView line);

    bool isTokenCount() const { return payload && payload->type && *payload->type == u"token_count"; }

    bool operator==(const CodexTokenCount&) const = default;
};

} // namespace corvane
