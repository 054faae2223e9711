/*
 * Keeps each open window's own flag beside the shared screen flags and tells observers when what
 * can be seen changes. Every mutator goes through change, which compares effective visibility
 * before and after the edit and sends events for the differences. Queries take the same lock and
 * combine the flags on the spot, so they need no cached result.
 */
#include "CorvaneUI/Visibility/WindowVisibility.h"

#include "CorvaneUI/Visibility/ScreenLockObserver.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace corvane {

WindowVisibility::WindowVisibility() = default;

// Defined here because the header only forward-declares ScreenLockObserver, and destroying the
// unique_ptr needs the complete type.
WindowVisibility::~WindowVisibility() = default;

void WindowVisibility::opened(const WindowID& window) {
    // A window counts as seen from the moment it opens; opening a known one again sets its flag
    // back to true.
    change([&](Flags& flags) { flags.windows.insert(window, true); });
}

void WindowVisibility::closed(const WindowID& window) {
    change([&](Flags& flags) { flags.windows.remove(window); });
}

void WindowVisibility::setSeen(bool seen, const WindowID& window) {
    change([&](Flags& flags) {
        // Updating only an existing entry means a late report for a closed window cannot bring it
        // back.
        if (const auto known = flags.windows.find(window); known != flags.windows.end()) *known = seen;
    });
}

void WindowVisibility::setScreens(ScreenUpdate update) {
    change([&](Flags& flags) {
        flags.screensAsleep = update.asleep.value_or(flags.screensAsleep);
        flags.screenLocked = update.locked.value_or(flags.screenLocked);
        flags.sessionInactive = update.inactive.value_or(flags.sessionInactive);
    });
}

bool WindowVisibility::isSeen(const WindowID& window) const {
    std::lock_guard lock(m_lock);
    if (m_flags.screensAsleep || m_flags.screenLocked || m_flags.sessionInactive) return false;
    // A window that is not open reads as not seen.
    return m_flags.windows.value(window, false);
}

bool WindowVisibility::isAnythingSeen() const {
    std::lock_guard lock(m_lock);
    if (m_flags.screensAsleep || m_flags.screenLocked || m_flags.sessionInactive) return false;
    return std::any_of(m_flags.windows.cbegin(), m_flags.windows.cend(), [](bool seen) { return seen; });
}

void WindowVisibility::observe(QObject* owner, Handler handler) {
    Q_ASSERT(QThread::currentThread() == thread());
    dropDeadObservers();
    m_observers.push_back({.owner = owner, .handler = std::move(handler)});
}

QHash<WindowID, bool> WindowVisibility::effective(const Flags& flags) {
    const bool screensFine = !flags.screensAsleep && !flags.screenLocked && !flags.sessionInactive;
    QHash<WindowID, bool> seen;
    seen.reserve(flags.windows.size());
    for (auto window = flags.windows.cbegin(); window != flags.windows.cend(); ++window)
        seen.insert(window.key(), screensFine && window.value());
    return seen;
}

void WindowVisibility::change(const std::function<void(Flags&)>& mutation) {
    Q_ASSERT(QThread::currentThread() == thread());
    QHash<WindowID, bool> before;
    QHash<WindowID, bool> after;
    {
        // The mutation runs under this non-recursive lock, so it must not call isSeen or
        // isAnythingSeen. Both snapshots are taken in the same hold and the events are worked out
        // after release.
        std::lock_guard lock(m_lock);
        before = effective(m_flags);
        mutation(m_flags);
        after = effective(m_flags);
    }

    std::vector<Change> events;
    const auto anyOf = [](const QHash<WindowID, bool>& seen) {
        return std::any_of(seen.cbegin(), seen.cend(), [](bool value) { return value; });
    };
    for (auto window = before.cbegin(); window != before.cend(); ++window) {
        // A closed window is missing from the second snapshot and reads as false, so closing a
        // seen window reports it as unseen while closing a hidden one reports nothing.
        const bool now = after.value(window.key(), false);
        if (now != window.value()) events.push_back(Window{window.key(), now});
    }
    for (auto window = after.cbegin(); window != after.cend(); ++window)
        if (!before.contains(window.key()) && window.value()) events.push_back(Window{window.key(), true});
    const bool anythingBefore = anyOf(before);
    const bool anythingAfter = anyOf(after);
    // Comes after the window events. For example, with one window seen and another covered,
    // locking the screen sends Window false for the first, nothing for the second, then Anything
    // false.
    if (anythingBefore != anythingAfter) events.push_back(Anything{anythingAfter});
    // Edits without visible effect end here, such as uncovering a window while the screen is
    // locked; the flag is still stored and counts on unlock.
    if (events.empty()) return;

    dropDeadObservers();
    // Handlers may subscribe, change visibility again or release owners while this runs: each event goes
    // to the observers registered when the change was made, each asked again whether its owner lives.
    const auto observers = m_observers;
    for (const auto& event : events)
        for (const auto& observer : observers)
            if (observer.owner) observer.handler(event);
}

void WindowVisibility::dropDeadObservers() {
    // The QPointer becomes null when its owner is destroyed, so a dead observer's handler is kept
    // until the next subscription or reported change.
    std::erase_if(m_observers, [](const Observer& observer) { return observer.owner.isNull(); });
}

} // namespace corvane
