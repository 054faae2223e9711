#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// What came of an agent's plan-usage check.
class PlanUsageCheckOutcome {
public:
    enum class Kind {
        failed,     // no result; the text says why
        unexpected, // it ran, but printed what the adapter does not understand; the text says what
        checked,    // it ran as expected
    };

    static PlanUsageCheckOutcome failed(QString why) { return {Kind::failed, std::move(why)}; }
    static PlanUsageCheckOutcome unexpected(QString found) { return {Kind::unexpected, std::move(found)}; }
    static PlanUsageCheckOutcome checked() { return {Kind::checked, {}}; }

    Kind kind() const { return m_kind; }
    // The payload of `failed` and `unexpected`; empty for `checked`.
    const QString& text() const { return m_text; }

    bool operator==(const PlanUsageCheckOutcome&) const = default;

private:
    PlanUsageCheckOutcome(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text)) {}

    Kind m_kind;
    QString m_text;
};

// One run of a plan-usage check and the version of the agent program that ran it.
struct PlanUsageCheckRun {
    PlanUsageCheckOutcome outcome;
    std::optional<QString> version;

    PlanUsageCheckRun(PlanUsageCheckOutcome outcome, std::optional<QString> version)
        : outcome(std::move(outcome))
        , version(std::move(version)) {}

    bool operator==(const PlanUsageCheckRun&) const = default;
};

size_t qHash(const PlanUsageCheckOutcome& outcome, size_t seed = 0) noexcept;
size_t qHash(const PlanUsageCheckRun& run, size_t seed = 0) noexcept;

} // namespace corvane
