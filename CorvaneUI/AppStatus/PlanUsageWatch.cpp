/*
 * Merges what the poll loop reads and what running sessions relay into one list of readings: both
 * end in publish(), and showReadings() then leaves out the hidden agents. A second loop runs usage
 * checks for the agents dueChecks() names, but not before a first poll has delivered. A check's
 * result is not itself a reading: record() notes how it ended, and new numbers come in through a
 * poll. Both loops are detached coroutines that test the lifetime guard and their token after each
 * wait, before they touch the watch again.
 */
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/Visibility/WakeableSleep.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

PlanUsageWatch::PlanUsageWatch(UserDefaults& defaults, std::shared_ptr<WallClock> clock, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_clock(std::move(clock))
    , m_pollPause(std::make_unique<WakeableSleep>(m_clock))
    , m_checkPause(std::make_unique<WakeableSleep>(m_clock)) {
    const std::optional<QJsonValue> expanded = m_defaults.value(expandedKey);
    // Only a stored boolean false collapses the card; a missing value or one of another type
    // leaves it expanded.
    m_isExpanded.setValue(!expanded || !expanded->isBool() || expanded->toBool());
    QSet<ProviderID> hidden;
    for (ProviderID provider : allProviderIDs)
        if (m_defaults.boolValue(hiddenKeyPrefix + toRaw(provider), false)) hidden.insert(provider);
    m_hiddenProviders.setValue(hidden);
}

PlanUsageWatch::~PlanUsageWatch() {
    stop();
}

QString PlanUsageWatch::limitKey(ProviderID provider, const PlanUsage::Limit& limit) {
    return toRaw(provider) + u' ' + limit.id();
}

void PlanUsageWatch::setExpanded(bool expanded) {
    if (m_isExpanded.value() == expanded) return;
    m_isExpanded = expanded;
    m_defaults.setValue(expandedKey, expanded);
}

void PlanUsageWatch::setShows(bool shows, ProviderID provider) {
    QSet<ProviderID> hidden = m_hiddenProviders.value();
    // An agent is shown when it is not in the set, so unequal values mean the wish is already met:
    // shows true and contained false returns here.
    if (shows != hidden.contains(provider)) return;
    const QString key = hiddenKeyPrefix + toRaw(provider);
    if (shows) {
        hidden.remove(provider);
        // Shown is kept as the absence of the key, which the constructor reads as not hidden.
        m_defaults.remove(key);
    } else {
        hidden.insert(provider);
        m_defaults.setValue(key, true);
    }
    m_hiddenProviders = hidden;
    showReadings();
}

// Looks at all readings, not just the shown ones, so hiding an agent does not change the answer.
// Without a reading, a definite no can come only from relayed evidence about Claude Code.
std::optional<bool> PlanUsageWatch::hasPlan(ProviderID provider) const {
    const QList<PlanUsage> current = m_readings.value();
    if (std::any_of(current.cbegin(), current.cend(),
                    [provider](const PlanUsage& usage) { return usage.provider() == provider; }))
        return true;
    if (provider == ProviderID::claudeCode && m_relayed && m_relayed->first.kind == PlanEvidence::Kind::noPlan)
        return false;
    return std::nullopt;
}

PlanUsageWatch::Mood PlanUsageWatch::mood(const PlanUsage::Limit& limit, ProviderID provider, Date now) {
    const QString key = limitKey(provider, limit);
    const auto held = m_moods.constFind(key);
    const std::optional<Mood> was = held == m_moods.cend() ? std::nullopt : std::optional(*held);
    const Mood given = PlanUsagePresentation::mood(limit, now, was);
    // On the first call was is empty and differs from whatever mood is given, so that mood is
    // stored.
    if (given != was) m_moods.insert(key, given);
    return given;
}

void PlanUsageWatch::follow(WindowVisibility& visibility) {
    if (m_visibility == &visibility) return;
    m_visibility = &visibility;
    visibility.observe(this, [this](const WindowVisibility::Change& change) {
        // Only a change to seen wakes the loops. When the windows go out of sight, a pause already
        // begun keeps its length, and the slower pace starts with the next one.
        if (const auto* anything = std::get_if<WindowVisibility::Anything>(&change); anything && anything->seen) {
            m_pollPause->wake();
            m_checkPause->wake();
        }
    });
}

void PlanUsageWatch::watch(Read read, std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery) {
    // The old loop holds its own token, so it ends at its next test and drops a read still under
    // way, while the new loop runs under a fresh source.
    if (m_poller) m_poller->cancel();
    m_poller = std::make_unique<CancellationSource>();
    startDetached(pollLoop(this, m_lifetime.watch(), std::move(read), every, unseenEvery, m_poller->token()));
}

void PlanUsageWatch::check(Check check, std::chrono::nanoseconds every, Now now) {
    if (m_checker) m_checker->cancel();
    m_checker = std::make_unique<CancellationSource>();
    startDetached(checkLoop(this, m_lifetime.watch(), std::move(check), every, std::move(now), m_checker->token()));
}

void PlanUsageWatch::stop() {
    if (m_poller) m_poller->cancel();
    if (m_checker) m_checker->cancel();
    m_poller.reset();
    m_checker.reset();
}

// Static, with its arguments taken by value, so that the coroutine's frame does not depend on the
// watch living on. The raw pointer may be used only after alive has been tested since the last
// wait.
QCoro::Task<void> PlanUsageWatch::pollLoop(PlanUsageWatch* watch, LifetimeGuard::Watch alive, Read read,
                                           std::chrono::nanoseconds every, std::chrono::nanoseconds unseenEvery,
                                           CancellationToken token) {
    for (;;) {
        if (alive.isGone() || token.isCancelled()) co_return;
        auto reading = read();
        QHash<ProviderID, PlanUsage> found = co_await std::move(reading);
        if (alive.isGone() || token.isCancelled()) co_return;
        watch->observePoll(std::move(found));
        const bool seen = !watch->m_visibility || watch->m_visibility->isAnythingSeen();
        auto sleeping = watch->m_pollPause->sleep(seen ? every : unseenEvery, token);
        co_await std::move(sleeping);
    }
}

QCoro::Task<void> PlanUsageWatch::checkLoop(PlanUsageWatch* watch, LifetimeGuard::Watch alive, Check check,
                                            std::chrono::nanoseconds every, Now now, CancellationToken token) {
    for (;;) {
        if (alive.isGone() || token.isCancelled()) co_return;
        for (ProviderID provider : watch->dueChecks(now())) {
            // Stamped before the wait, so a check that fails or brings nothing also counts towards
            // the least time between two checks.
            watch->m_lastCheck.insert(provider, now());
            auto checking = check(provider);
            const std::optional<PlanUsageCheckRun> run = co_await std::move(checking);
            if (alive.isGone() || token.isCancelled()) co_return;
            watch->record(run, provider, now());
        }
        // Until a poll has delivered, the loop looks again every 500 ms, so the first checks need
        // not wait a full period.
        auto sleeping = watch->m_checkPause->sleep(watch->m_hasPolled ? every : std::chrono::nanoseconds(500ms),
                                                   token);
        co_await std::move(sleeping);
    }
}

QList<ProviderID> PlanUsageWatch::dueChecks(Date at) const {
    // Before the first poll, agents would seem to lack a reading merely because none was read yet,
    // and would be checked needlessly.
    if (!m_hasPolled) return {};
    if (m_visibility && !m_visibility->isAnythingSeen()) return {};
    QList<ProviderID> due;
    const QSet<ProviderID> hidden = m_hiddenProviders.value();
    for (ProviderID provider : allProviderIDs) {
        // Comparing with false lets an unknown plan pass: an agent nobody has told about is still
        // checked.
        if (hidden.contains(provider) || hasPlan(provider) == false || m_uncheckable.contains(provider)) continue;
        // With a format watch its notice decides, so checks resume once that notice is withdrawn.
        // Without one, m_stopped holds for the life of this object.
        if (m_formatWatch ? m_formatWatch->hasStoppedUsageCheck(provider) : m_stopped.contains(provider))
            continue;
        // With a last check at second 1000, second 1899 gives 899 and is skipped, while 1900 gives
        // 900 and passes. A clock set back gives a negative age and is skipped too.
        if (const auto last = m_lastCheck.constFind(provider);
            last != m_lastCheck.cend() && !(at.secondsSince(*last) >= checkInterval))
            continue;
        if (const auto polled = m_polled.constFind(provider); polled != m_polled.cend()) {
            if (!(at.secondsSince(polled->observedAt()) >= checkInterval)) continue;
        } else if (m_answered.contains(provider)) {
            continue;
        }
        due.append(provider);
    }
    return due;
}

void PlanUsageWatch::record(const std::optional<PlanUsageCheckRun>& run, ProviderID provider, Date at) {
    if (!run) {
        // No run at all rules the agent out of later rounds, as nothing takes it from this set. A
        // failed run is only logged and may be tried again after checkInterval.
        m_uncheckable.insert(provider);
        return;
    }
    const QString& message = run->outcome.text();
    switch (run->outcome.kind()) {
    case PlanUsageCheckOutcome::Kind::failed:
        qCInfo(Log::ui(), "usage check of %s failed: %s", qUtf8Printable(toRaw(provider)),
               qUtf8Printable(Log::privateText(message)));
        break;
    case PlanUsageCheckOutcome::Kind::unexpected:
        qCCritical(Log::ui(), "usage check of %s %s stopped: %s", qUtf8Printable(toRaw(provider)),
                   qUtf8Printable(run->version.value_or(QStringLiteral("?"))),
                   qUtf8Printable(Log::privateText(message)));
        m_stopped.insert(provider);
        if (m_formatWatch) m_formatWatch->observeUsageCheckProblem(message, provider, run->version, at);
        break;
    case PlanUsageCheckOutcome::Kind::checked:
        m_answered.insert(provider);
        break;
    }
}

void PlanUsageWatch::observePoll(QHash<ProviderID, PlanUsage> polled) {
    // Set even when the poll found nothing: an empty answer also lets the checks begin. The new
    // hash replaces the old one whole, so an agent missing from it loses its polled reading.
    m_hasPolled = true;
    m_polled = std::move(polled);
    publish();
}

void PlanUsageWatch::observe(const QHash<ExecutionID, SessionReport>& reports) {
    // Starts from the evidence already held, so it survives when the session that relayed it is no
    // longer in the reports. On equal dates the held one stays.
    std::optional<Relayed> best = m_relayed;
    for (const SessionReport& report : reports) {
        if (report.provider != ProviderID::claudeCode || !report.planEvidence) continue;
        if (!best || report.planEvidence->date() > best->first.date())
            best = Relayed(*report.planEvidence, report.limits);
    }
    m_relayed = std::move(best);
    publish();
}

void PlanUsageWatch::publish() {
    QHash<ProviderID, PlanUsage> merged = m_polled;
    if (m_relayed) {
        const auto polled = m_polled.constFind(ProviderID::claudeCode);
        const bool hasPolled = polled != m_polled.cend();
        const PlanEvidence& evidence = m_relayed->first;
        // Relayed evidence counts only when strictly newer. Against a poll observed at 10:00,
        // evidence of 10:05 is laid over it, while evidence of 09:55 or 10:00 changes nothing.
        if (!hasPolled || evidence.date() > polled->observedAt()) {
            if (evidence.kind == PlanEvidence::Kind::noPlan) {
                merged.remove(ProviderID::claudeCode);
            } else {
                QList<PlanUsage::Limit> limits = m_relayed->second;
                // Sessions may relay fewer windows than the poll knows. Relayed limits win for
                // their window and the polled ones for other windows are carried over.
                if (hasPolled)
                    for (const PlanUsage::Limit& carried : polled->limits()) {
                        const bool relayed =
                            std::any_of(m_relayed->second.cbegin(), m_relayed->second.cend(),
                                        [&carried](const PlanUsage::Limit& limit) { return limit.window == carried.window; });
                        if (relayed) continue;
                        PlanUsage::Limit kept = carried;
                        // The merged reading bears the evidence's later date, so a carried limit
                        // must keep its own time or it would pass for fresh. Polled at 10:00 and
                        // merged at 10:05, it still says 10:00.
                        if (!kept.observedAt) kept.observedAt = polled->observedAt();
                        limits.append(kept);
                    }
                merged.insert(ProviderID::claudeCode,
                              PlanUsage(ProviderID::claudeCode, hasPolled ? polled->plan() : std::nullopt,
                                        std::move(limits), evidence.date(), PlanUsage::Source::response));
            }
        }
    }
    // The hash has no fixed order; walking allProviderIDs gives the list a stable one, which the
    // comparison below relies on.
    QList<PlanUsage> next;
    for (ProviderID provider : allProviderIDs)
        if (const auto found = merged.constFind(provider); found != merged.cend()) next.append(*found);
    if (next != m_readings.value()) m_readings = next;
    showReadings();
}

void PlanUsageWatch::showReadings() {
    const QSet<ProviderID> hidden = m_hiddenProviders.value();
    QList<PlanUsage> shown;
    for (const PlanUsage& usage : m_readings.value())
        if (!hidden.contains(usage.provider())) shown.append(usage);
    if (shown != m_shownReadings.value()) m_shownReadings = shown;
}

} // namespace corvane
