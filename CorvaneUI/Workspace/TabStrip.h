#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Workspace/SessionTab.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QScrollArea;

namespace corvane {

// The row of session tabs at the top of a window's workspace: one tab per session of the open list, in its
// order. It keeps no state of its own; a change of what the tabs read rebuilds the row once, and only the
// tabs whose inputs changed redraw.
class TabStrip : public QWidget {
    Q_OBJECT

public:
    struct Parts {
        // The tab's context menu; none gives no menu.
        SessionTab::MenuFactory contextMenu;
    };
    static constexpr int stripHeight = 28;

    // The date fading is measured against: the start of the minute while fading is on, else now.
    static Date rowDate(Date now, bool fades);
    // How long until the next minute begins.
    static std::chrono::milliseconds untilNextMinute(Date now);

    TabStrip(const WorkspaceModel& model, QWidget* parent = nullptr, Parts parts = {});
    ~TabStrip() override;

    QList<SessionTab*> tabs() const;
    SessionTab* tab(const SessionKey& key) const;
    // Rebuilds the row at once rather than after the current event.
    void rebuildNow();
    // Scrolls just enough to show the key's tab; nothing for none.
    void reveal(const std::optional<SessionKey>& key);
    QScrollArea* scrollArea() const { return m_scroll; }
    // Whether the per-minute rebuild is armed.
    bool rebuildsEveryMinute() const { return m_minute.isActive(); }
    int rebuilds() const { return m_rebuilds; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Every tab's state worked out again; else only the tabs whose session or place changed.
    void scheduleRebuild(bool everyTab = true);
    void rebuild();
    void armMinute();

    WorkspaceModel m_model;
    Parts m_parts;
    QScrollArea* m_scroll;
    QWidget* m_row;
    QHBoxLayout* m_rowLayout;
    QList<SessionTab*> m_tabs;
    QHash<SessionKey, SessionTab*> m_byKey;
    QTimer m_minute;
    bool m_rebuildPending = false;
    bool m_everyTabPending = true;
    // The date the tabs' states were last all worked out for.
    std::optional<Date> m_builtAt;
    bool m_shownOnce = false;
    bool m_revealPending = false;
    bool m_hovering = false;
    int m_rebuilds = 0;
    std::optional<SessionKey> m_front;
};

} // namespace corvane
