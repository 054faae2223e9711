/*
 * Turns the JSON object handed to a status-line command into a SessionReport in two steps: decode
 * keeps the members it knows as optionals, and report copies those that are present into the
 * report. A missing or mistyped member empties just its own field, because the small readers
 * answer with nothing instead of failing. The two steps share nothing but the decoded struct, and
 * the observation time comes in only with the second.
 */
#include "CorvaneProviders/Claude/ClaudeStatusLineReport.h"

#include "CorvaneModel/Identity/ProviderID.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

// Tolerant reads: a member of another type is simply not there.
std::optional<double> number(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isDouble()) return std::nullopt;
    return value.toDouble();
}

std::optional<QJsonObject> member(const QJsonObject& object, QLatin1StringView key) {
    const QJsonValue value = object.value(key);
    if (!value.isObject()) return std::nullopt;
    return value.toObject();
}

std::optional<ClaudeStatusLineInput::RateLimits::Window> window(const QJsonObject& limits,
                                                                QLatin1StringView key) {
    const std::optional<QJsonObject> object = member(limits, key);
    if (!object) return std::nullopt;
    // An object with neither number still gives a Window, with both fields empty; limit drops it
    // later.
    return ClaudeStatusLineInput::RateLimits::Window{number(*object, QLatin1StringView("used_percentage")),
                                                     number(*object, QLatin1StringView("resets_at"))};
}

// The percentage is what makes a limit: a window with only a reset time gives none, while one with
// only a percentage gives a limit without a reset time.
std::optional<PlanUsage::Limit> limit(const std::optional<ClaudeStatusLineInput::RateLimits::Window>& window,
                                      PlanUsage::Window kind) {
    if (!window || !window->usedPercentage) return std::nullopt;
    PlanUsage::Limit limit{std::move(kind), *window->usedPercentage, std::nullopt, std::nullopt};
    if (window->resetsAt) limit.resetsAt = Date::fromUnix(*window->resetsAt);
    return limit;
}

} // namespace

std::optional<ClaudeStatusLineInput> ClaudeStatusLineInput::decode(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject root = document.object();

    ClaudeStatusLineInput input;
    if (const auto cost = member(root, QLatin1StringView("cost")))
        input.cost = Cost{number(*cost, QLatin1StringView("total_cost_usd")),
                          number(*cost, QLatin1StringView("total_api_duration_ms"))};
    if (const auto context = member(root, QLatin1StringView("context_window")))
        input.contextWindow = ContextWindow{number(*context, QLatin1StringView("used_percentage"))};
    if (const auto limits = member(root, QLatin1StringView("rate_limits")))
        input.rateLimits = RateLimits{window(*limits, QLatin1StringView("five_hour")),
                                      window(*limits, QLatin1StringView("seven_day"))};
    return input;
}

SessionReport ClaudeStatusLineInput::report(Date observedAt) const {
    SessionReport report;
    report.provider = ProviderID::claudeCode;
    report.observedAt = observedAt;
    if (cost) {
        report.costUSD = cost->totalCostUSD;
        // The report takes seconds, so 2500 milliseconds become 2.5.
        if (cost->totalAPIDurationMS) report.apiDuration = *cost->totalAPIDurationMS / 1000.0;
    }
    if (contextWindow) report.contextUsedPercent = contextWindow->usedPercentage;
    if (rateLimits) {
        // The five-hour window goes in before the seven-day one, so the session limit comes first
        // when both are present. If it is absent, the weekly limit moves to the front, so a
        // position in the list does not identify a limit.
        if (auto session = limit(rateLimits->fiveHour, PlanUsage::Window::session()))
            report.limits.append(std::move(*session));
        if (auto weekly = limit(rateLimits->sevenDay, PlanUsage::Window::weekly()))
            report.limits.append(std::move(*weekly));
    }
    return report;
}

} // namespace corvane
