#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One reading of how much of the person's plan allowance an agent has used, one limit per
// rate-limit window. The limits are always held in display order (see the constructor).
class PlanUsage {
public:
    enum class Source {
        response,   // the agent's own record of its server's last response
        usageCheck, // the output of the agent's usage check
    };

    // A rate-limit window: the five-hour session, the week over all models, the week of one model
    // family, or any other window the agent names or only gives a length for.
    class Window {
    public:
        enum class Kind { session, weekly, weeklyModel, other };

        static Window session() { return Window(Kind::session, {}, std::nullopt); }
        static Window weekly() { return Window(Kind::weekly, {}, std::nullopt); }
        static Window weeklyModel(QString model) {
            return Window(Kind::weeklyModel, std::move(model), std::nullopt);
        }
        static Window other(QString name, std::optional<qint64> minutes) {
            return Window(Kind::other, std::move(name), minutes);
        }
        // The window an agent reports only by its length: 300 minutes is the session, 10080 the week.
        static Window fromMinutes(qint64 minutes);

        Kind kind() const { return m_kind; }
        // The model of `weeklyModel`; empty otherwise.
        const QString& model() const { return m_kind == Kind::weeklyModel ? m_text : empty(); }
        // The name of `other`; empty otherwise.
        const QString& name() const { return m_kind == Kind::other ? m_text : empty(); }
        // The minutes of `other`, when it has them.
        std::optional<qint64> minutes() const { return m_minutes; }

        // "session", "weekly", "weekly:<model>", "other:<name>:<minutes or nothing>".
        QString id() const;
        // Seconds; none for an `other` window without minutes.
        std::optional<double> length() const;

        bool operator==(const Window&) const = default;

    private:
        Window(Kind kind, QString text, std::optional<qint64> minutes)
            : m_kind(kind)
            , m_text(std::move(text))
            , m_minutes(minutes) {}
        static const QString& empty();

        Kind m_kind;
        QString m_text;
        std::optional<qint64> m_minutes;
    };

    struct Limit {
        Window window;
        // Taken as reported, not clamped.
        double usedPercent = 0;
        std::optional<Date> resetsAt;
        // When this limit was observed, when it carries a time of its own.
        std::optional<Date> observedAt;

        QString id() const { return window.id(); }
        // How much of the window has passed at `date`, 0...1; none without a reset date, for a
        // window without a positive length, or when the reset already lies in the past.
        std::optional<double> elapsedFraction(Date date) const;
        bool hasReset(Date date) const;
        Limit observed(Date date) const;

        bool operator==(const Limit&) const = default;
    };

    // Sorts the limits stably: the session window, other windows shorter than a week, the week,
    // the per-model weeks, then long windows and windows without a length; ties by window id.
    PlanUsage(ProviderID provider, std::optional<QString> plan, QList<Limit> limits, Date observedAt,
              Source source);

    ProviderID provider() const { return m_provider; }
    const std::optional<QString>& plan() const { return m_plan; }
    const QList<Limit>& limits() const { return m_limits; }
    Date observedAt() const { return m_observedAt; }
    Source source() const { return m_source; }

    bool operator==(const PlanUsage&) const = default;

private:
    ProviderID m_provider;
    std::optional<QString> m_plan;
    QList<Limit> m_limits;
    Date m_observedAt;
    Source m_source;
};

size_t qHash(const PlanUsage::Window& window, size_t seed = 0) noexcept;
size_t qHash(const PlanUsage::Limit& limit, size_t seed = 0) noexcept;
size_t qHash(const PlanUsage& usage, size_t seed = 0) noexcept;

} // namespace corvane
