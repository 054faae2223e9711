/*
 * Picks at most one window per run for the sharing question, works out from live state whether it
 * is up there, and passes on changes of the updates and the counters as its own signal.
 */
#include "CorvaneUI/AppStatus/UsageQuestion.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"

namespace corvane {

UsageQuestion::UsageQuestion(AppUpdates& updates, QObject* parent)
    : QObject(parent)
    , m_updates(updates) {
    connect(&updates, &AppUpdates::changed, this, &UsageQuestion::changed);
    connect(&updates.usage(), &UsageCounters::changed, this, &UsageQuestion::changed);
}

void UsageQuestion::windowAppeared(const WindowID& window) {
    if (m_decided) return;
    // Set whatever the outcome: if updates are unavailable or checks are off now, no later window
    // of this run is asked.
    m_decided = true;
    m_updates.refresh();
    if (!m_updates.availability().isAvailable()) return;
    if (m_updates.checksAutomatically() && !m_updates.usage().questionAnswered()) {
        m_window = window;
        Q_EMIT changed();
    }
}

bool UsageQuestion::isUp(const WindowID& window) const {
    // The answer is read from the counters each time, so one given in the settings also takes the
    // question down.
    if (m_window != window || m_updates.usage().questionAnswered()) return false;
    return m_hasGoneUp || (!m_updates.isShowingUpdater() && !m_heldForQuit);
}

void UsageQuestion::answer(bool share) {
    m_updates.usage().answerQuestion(share);
    if (m_window) {
        m_window.reset();
        Q_EMIT changed();
    }
}

void UsageQuestion::setHasGoneUp(bool up) {
    if (up == m_hasGoneUp) return;
    m_hasGoneUp = up;
    Q_EMIT changed();
}

void UsageQuestion::setHeldForQuit(bool held) {
    if (held == m_heldForQuit) return;
    m_heldForQuit = held;
    Q_EMIT changed();
}

} // namespace corvane
