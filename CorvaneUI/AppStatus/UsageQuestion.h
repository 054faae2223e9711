#pragma once

#include "CorvaneUI/Visibility/WindowID.h"

#include <QObject>

#include <optional>

namespace corvane {

class AppUpdates;

// Whether, in which window and when the program asks once whether to share usage details: only the first
// window of a run is considered, only while updates are looked for daily and the question is unanswered.
// A question not yet up waits while the updater shows a window or the quit guard asks; once up it stays
// until answered. Nothing of it is stored. Main thread.
class UsageQuestion final : public QObject {
    Q_OBJECT

public:
    explicit UsageQuestion(AppUpdates& updates, QObject* parent = nullptr);

    AppUpdates& updates() const { return m_updates; }
    const std::optional<WindowID>& window() const { return m_window; }
    bool hasGoneUp() const { return m_hasGoneUp; }
    bool heldForQuit() const { return m_heldForQuit; }

    void windowAppeared(const WindowID& window);
    bool isUp(const WindowID& window) const;
    void answer(bool share);
    void setHasGoneUp(bool up);
    void setHeldForQuit(bool held);

Q_SIGNALS:
    // Anything `isUp` reads may have changed.
    void changed();

private:
    AppUpdates& m_updates;
    std::optional<WindowID> m_window;
    bool m_hasGoneUp = false;
    bool m_heldForQuit = false;
    bool m_decided = false;
};

} // namespace corvane
