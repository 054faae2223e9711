/*
 * Orders, identifies and measures the rate-limit windows of a plan usage reading. The constructor
 * sorts the limits once by rank and then by window id, and the class offers no way to change them
 * afterwards, so readers and the hash can rely on that order. A limit's elapsed fraction combines
 * its reset date with the length of its window.
 */
#include "CorvaneModel/Providers/PlanUsage.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr qint64 sessionMinutes = 300;
constexpr qint64 weekMinutes = 10080;
// Lengths are in seconds, unlike the minutes above, and must agree with them: 300 * 60 = 18000 and
// 10080 * 60 = 604800.
constexpr double sessionLength = 18000;
constexpr double weekLength = 604800;

int rank(const PlanUsage::Window& window) {
    switch (window.kind()) {
    case PlanUsage::Window::Kind::session:
        return 0;
    case PlanUsage::Window::Kind::weekly:
        return 2;
    case PlanUsage::Window::Kind::weeklyModel:
        return 3;
    case PlanUsage::Window::Kind::other: {
        const std::optional<qint64> minutes = window.minutes();
        // A window of 1440 minutes ranks 1, before the week; one of 10080 or more, or without
        // minutes, ranks 4.
        return minutes && *minutes < weekMinutes ? 1 : 4;
    }
    }
    return 4;
}

// Identifiers compare by Unicode code point, not by UTF-16 unit.
bool codePointLess(const QString& a, const QString& b) {
    // Comparing UTF-16 units would put U+1F600, stored with the leading surrogate 0xD83D, before
    // U+FF01; by code point it comes after.
    const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

} // namespace

const QString& PlanUsage::Window::empty() {
    // The accessors return references, so the empty text must outlive the call.
    static const QString text;
    return text;
}

PlanUsage::Window PlanUsage::Window::fromMinutes(qint64 minutes) {
    if (minutes == sessionMinutes) return session();
    if (minutes == weekMinutes) return weekly();
    // 1440 becomes the name "1440 minutes", and the id "other:1440 minutes:1440".
    return other(QString::number(minutes) + QStringLiteral(" minutes"), minutes);
}

QString PlanUsage::Window::id() const {
    switch (m_kind) {
    case Kind::session:
        return QStringLiteral("session");
    case Kind::weekly:
        return QStringLiteral("weekly");
    case Kind::weeklyModel:
        return QStringLiteral("weekly:") + m_text;
    case Kind::other:
        return QStringLiteral("other:") + m_text + u':' +
               (m_minutes ? QString::number(*m_minutes) : QString());
    }
    return {};
}

std::optional<double> PlanUsage::Window::length() const {
    switch (m_kind) {
    case Kind::session:
        return sessionLength;
    case Kind::weekly:
    case Kind::weeklyModel:
        return weekLength;
    case Kind::other:
        if (!m_minutes) return std::nullopt;
        return double(*m_minutes) * 60.0;
    }
    return std::nullopt;
}

std::optional<double> PlanUsage::Limit::elapsedFraction(Date date) const {
    if (!resetsAt) return std::nullopt;
    const std::optional<double> length = window.length();
    // Also keeps a window of zero minutes from becoming a division by zero below.
    if (!length || !(*length > 0)) return std::nullopt;
    const double remaining = resetsAt->secondsSince(date);
    if (remaining < 0) return std::nullopt;
    // With 4500 seconds left of a session, 1 - 4500 / 18000 gives 0.75. A reset further away than
    // the window is long would go negative and is clamped to 0.
    return std::clamp(1.0 - remaining / *length, 0.0, 1.0);
}

bool PlanUsage::Limit::hasReset(Date date) const {
    // Already true at the exact reset moment, when elapsedFraction still gives 1; false without a
    // reset date.
    return resetsAt && *resetsAt <= date;
}

PlanUsage::Limit PlanUsage::Limit::observed(Date date) const {
    Limit copy = *this;
    copy.observedAt = date;
    return copy;
}

PlanUsage::PlanUsage(ProviderID provider, std::optional<QString> plan, QList<Limit> limits, Date observedAt,
                     Source source)
    : m_provider(provider)
    , m_plan(std::move(plan))
    , m_limits(std::move(limits))
    , m_observedAt(observedAt)
    , m_source(source) {
    std::stable_sort(m_limits.begin(), m_limits.end(), [](const Limit& a, const Limit& b) {
        const int ra = rank(a.window), rb = rank(b.window);
        if (ra != rb) return ra < rb;
        return codePointLess(a.id(), b.id());
    });
}

size_t qHash(const PlanUsage::Window& window, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(window.kind()), window.model(), window.name(),
                      qHashOptional(window.minutes()));
}

size_t qHash(const PlanUsage::Limit& limit, size_t seed) noexcept {
    return qHashMulti(seed, limit.window, limit.usedPercent, qHashOptional(limit.resetsAt),
                      qHashOptional(limit.observedAt));
}

size_t qHash(const PlanUsage& usage, size_t seed) noexcept {
    return qHashMulti(seed, usage.provider(), qHashOptional(usage.plan()),
                      qHashRange(usage.limits().begin(), usage.limits().end()), usage.observedAt(),
                      qHashEnum(usage.source()));
}

} // namespace corvane
