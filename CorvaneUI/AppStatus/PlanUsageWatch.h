#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/PlanUsage.h"
#include "CorvaneModel/Providers/PlanUsageCheck.h"
#include "CorvaneModel/Providers/SessionReport.h"
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/Runner/RunnerSeams.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

class UserDefaults;
class WakeableSleep;
class WindowVisibility;

// How much of each agent plan's limits is used: one current reading per agent, merged from what the agents'
// own files say (polled), what the agents' usage checks leave there (run at most every 15 minutes per agent,
// only while a window is seen), and the limits running sessions relay in their reports. It also keeps which
// agents the person hid and whether the sidebar's card is expanded (in the defaults), whether an account is
// known to have a plan, and each limit's last mood so that moods do not flicker between redraws.
//
// Main thread only.
class PlanUsageWatch final : public QObject, public PlanUsageObserving {
    Q_OBJECT

public:
    using Mood = PlanUsagePresentation::Mood;
    using Read = std::function<QCoro::Task<QHash<ProviderID, PlanUsage>>()>;
    using Check = std::function<QCoro::Task<std::optional<PlanUsageCheckRun>>(ProviderID)>;
    using Now = std::function<Date()>;

    static constexpr std::chrono::seconds interval{5};
    static constexpr std::chrono::seconds unseenInterval{60};
    // Seconds: the least time between two checks of one agent, and the age from which a polled reading
    // calls for one.
    static constexpr double checkInterval = 900;
    static constexpr std::chrono::seconds checkTick{60};
    static inline const QString expandedKey = QStringLiteral("planUsageExpanded");
    static inline const QString hiddenKeyPrefix = QStringLiteral("planUsageHidden.");

    // Reads the hidden agents and the card's expansion from `defaults`; sleeps on `clock`.
    PlanUsageWatch(UserDefaults& defaults, std::shared_ptr<WallClock> clock, QObject* parent = nullptr);
    ~PlanUsageWatch() override;

    // -- observed; equal writes notify nobody --
    // The current reading of each agent that has one, Claude Code first.
    QList<PlanUsage> readings() const { return m_readings.value(); }
    QBindable<QList<PlanUsage>> bindableReadings() { return &m_readings; }
    // `readings` without the hidden agents'.
    QList<PlanUsage> shownReadings() const { return m_shownReadings.value(); }
    QBindable<QList<PlanUsage>> bindableShownReadings() { return &m_shownReadings; }
    QSet<ProviderID> hiddenProviders() const { return m_hiddenProviders.value(); }
    QBindable<QSet<ProviderID>> bindableHiddenProviders() { return &m_hiddenProviders; }
    bool isExpanded() const { return m_isExpanded.value(); }
    QBindable<bool> bindableIsExpanded() { return &m_isExpanded; }
    // A change is written to the defaults.
    void setExpanded(bool expanded);

    bool shows(ProviderID provider) const { return !m_hiddenProviders.value().contains(provider); }
    // Shows or hides an agent's usage and keeps the choice; the current state writes nothing.
    void setShows(bool shows, ProviderID provider);
    // Whether the agent's account is known to have a plan; none when nothing tells.
    std::optional<bool> hasPlan(ProviderID provider) const;
    // The limit's mood at `now`, remembered per agent and window so that the next call holds it near its
    // band's edges. Remembering redraws nothing.
    Mood mood(const PlanUsage::Limit& limit, ProviderID provider, Date now);

    // (Re)starts the poll loop: a read at once, then after `every` while a window is seen (or no visibility
    // is followed) and `unseenEvery` while none is.
    void watch(Read read, std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery);
    // The loops' pace follows `visibility`; a window becoming seen ends both pauses.
    void follow(WindowVisibility& visibility);
    // (Re)starts the check loop: a round of due checks, one after the other, every `every` once a poll has
    // delivered.
    void check(Check check, std::chrono::nanoseconds every, Now now);
    // The newest plan evidence the sessions' reports relay.
    void observe(const QHash<ExecutionID, SessionReport>& reports) override;
    // Ends both loops.
    void stop();
    bool isPolling() const { return m_poller != nullptr; }
    bool isChecking() const { return m_checker != nullptr; }

    FormatWatch* formatWatch() const { return m_formatWatch; }
    void setFormatWatch(FormatWatch* watch) { m_formatWatch = watch; }

    // The agents a round of checks at `at` would check, in order.
    QList<ProviderID> dueChecks(Date at) const;

Q_SIGNALS:
    void readingsChanged();
    void shownReadingsChanged();
    void hiddenProvidersChanged();
    void isExpandedChanged();

private:
    using Relayed = std::pair<PlanEvidence, QList<PlanUsage::Limit>>;

    void observePoll(QHash<ProviderID, PlanUsage> polled);
    void publish();
    void showReadings();
    void record(const std::optional<PlanUsageCheckRun>& run, ProviderID provider, Date at);
    static QCoro::Task<void> pollLoop(PlanUsageWatch* watch, LifetimeGuard::Watch alive, Read read,
                                      std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery,
                                      CancellationToken token);
    static QCoro::Task<void> checkLoop(PlanUsageWatch* watch, LifetimeGuard::Watch alive, Check check,
                                       std::chrono::nanoseconds every, Now now, CancellationToken token);
    static QString limitKey(ProviderID provider, const PlanUsage::Limit& limit);

    QPointer<FormatWatch> m_formatWatch;
    UserDefaults& m_defaults;
    std::shared_ptr<WallClock> m_clock;
    QPointer<WindowVisibility> m_visibility;
    std::unique_ptr<WakeableSleep> m_pollPause;
    std::unique_ptr<WakeableSleep> m_checkPause;
    std::unique_ptr<CancellationSource> m_poller;
    std::unique_ptr<CancellationSource> m_checker;
    bool m_hasPolled = false;
    QHash<ProviderID, Date> m_lastCheck;
    QSet<ProviderID> m_answered;
    QSet<ProviderID> m_uncheckable;
    QSet<ProviderID> m_stopped;
    QHash<ProviderID, PlanUsage> m_polled;
    std::optional<Relayed> m_relayed;
    QHash<QString, Mood> m_moods;

    Q_OBJECT_BINDABLE_PROPERTY(PlanUsageWatch, QList<PlanUsage>, m_readings, &PlanUsageWatch::readingsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PlanUsageWatch, QList<PlanUsage>, m_shownReadings,
                               &PlanUsageWatch::shownReadingsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(PlanUsageWatch, QSet<ProviderID>, m_hiddenProviders,
                               &PlanUsageWatch::hiddenProvidersChanged)
    Q_OBJECT_BINDABLE_PROPERTY_WITH_ARGS(PlanUsageWatch, bool, m_isExpanded, true,
                                         &PlanUsageWatch::isExpandedChanged)

    // Last: it goes first, so a loop that wakes while the members go finds its watch gone.
    LifetimeGuard m_lifetime;
};

} // namespace corvane
