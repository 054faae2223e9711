#pragma once

#include "CorvaneModel/Providers/PlanUsage.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// The few keys of Claude Code's profile file ".claude.json" that give the plan usage Claude Code last
// fetched: the signed-in account and its cached usage. Nothing else of the file is read. Each record
// is strict or tolerant at the level the format needs, so that a change in one part of the cache never
// hides the rest.
struct ClaudeProfile {
    struct Account {
        std::optional<QString> accountUuid;
        std::optional<QString> organizationType;
        bool operator==(const Account&) const = default;
    };
    struct KeyedWindow {
        // A percentage, used as stored.
        std::optional<double> utilization;
        // ISO 8601.
        std::optional<QString> resetsAt;
        bool operator==(const KeyedWindow&) const = default;
    };
    struct LimitRow {
        struct Scope {
            struct Named {
                std::optional<QString> displayName;
                bool operator==(const Named&) const = default;
            };
            std::optional<Named> model;
            std::optional<Named> surface;
            bool operator==(const Scope&) const = default;
        };
        std::optional<QString> kind;
        std::optional<QString> group;
        std::optional<double> percent;
        std::optional<Scope> scope;
        std::optional<QString> resetsAt;

        // The row as a limit; none without a kind or a percentage.
        std::optional<PlanUsage::Limit> limit() const;

        bool operator==(const LimitRow&) const = default;
    };
    struct Utilization {
        // Each element is read on its own; one that does not decode is an empty element.
        std::optional<QList<std::optional<LimitRow>>> limits;
        std::optional<KeyedWindow> fiveHour;
        std::optional<KeyedWindow> sevenDay;
        std::optional<KeyedWindow> sevenDayOpus;
        std::optional<KeyedWindow> sevenDaySonnet;

        // The four fixed windows in the order session, weekly, Opus, Sonnet, each when it has a
        // utilization.
        QList<PlanUsage::Limit> keyedLimits() const;

        bool operator==(const Utilization&) const = default;
    };
    struct Cache {
        // Milliseconds since 1970.
        std::optional<double> fetchedAtMs;
        // The account the cached figures belong to.
        std::optional<QString> accountUuid;
        std::optional<Utilization> utilization;
        bool operator==(const Cache&) const = default;
    };

    std::optional<Account> oauthAccount;
    std::optional<Cache> cachedUsageUtilization;

    // Throws DecodingError when the file is not JSON or its top level is not an object.
    static ClaudeProfile decode(const QByteArray& bytes);

    // The cached plan usage, when it belongs to the signed-in account and has at least one limit.
    std::optional<PlanUsage> planUsage() const;
    // The plan's name from the organization type: "claude_max" gives "Max"; none for an empty rest or
    // one holding anything but letters and "_".
    static std::optional<QString> planName(const QString& organizationType);

    bool operator==(const ClaudeProfile&) const = default;
};

} // namespace corvane
