#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/PlanUsage.h"

#include <QHashFunctions>
#include <QList>

#include <optional>

namespace corvane {

// What a session's report shows about the person's plan, and when.
struct PlanEvidence {
    enum class Kind {
        limits, // the responses carried plan limits: the account has a subscription plan
        noPlan, // server calls cost money and carried no limits: the account pays per use
    };

    Kind kind;
    Date at;

    static PlanEvidence limits(Date at) { return {Kind::limits, at}; }
    static PlanEvidence noPlan(Date at) { return {Kind::noPlan, at}; }

    Date date() const { return at; }

    bool operator==(const PlanEvidence&) const = default;
};

struct TokenTotals {
    // Cached ones included.
    qint64 input = 0;
    // The part of `input` served from the cache.
    qint64 cachedInput = 0;
    // Reasoning ones included.
    qint64 output = 0;
    // The part of `output` spent on reasoning.
    qint64 reasoning = 0;

    // The cached and reasoning counts are parts of input and output and are not added again.
    qint64 total() const { return input + output; }

    bool operator==(const TokenTotals&) const = default;
};

// What one running session says about itself at a moment: cost, tokens, context, plan limits.
struct SessionReport {
    ProviderID provider = ProviderID::claudeCode;
    // US dollars.
    std::optional<double> costUSD;
    std::optional<TokenTotals> tokens;
    std::optional<double> contextUsedPercent;
    // The limits carried by the session's latest response; empty when none.
    QList<PlanUsage::Limit> limits;
    // Seconds spent in calls to the agent's server.
    std::optional<double> apiDuration;
    Date observedAt;
    // Set by the session launcher; absent until then.
    std::optional<PlanEvidence> planEvidence;

    // Whether `other` carries the same content, ignoring when each report was taken. A figure that
    // is not a number equals nothing.
    bool saysTheSame(const std::optional<SessionReport>& other) const;
    bool saysTheSame(const SessionReport& other) const;

    bool operator==(const SessionReport&) const = default;
};

size_t qHash(const PlanEvidence& evidence, size_t seed = 0) noexcept;
size_t qHash(const TokenTotals& totals, size_t seed = 0) noexcept;
size_t qHash(const SessionReport& report, size_t seed = 0) noexcept;

} // namespace corvane
