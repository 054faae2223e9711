#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"

#include <QHash>
#include <QWidget>

#include <optional>

class QLabel;
class QPropertyAnimation;
class QTimer;
class QToolButton;

namespace corvane {

class HoldsOpenSessions;
class ScrollsWhenFull;

// The "Open Sessions" section at the top of a window's sidebar: a header with the sort button, one row per
// open session of every window with a divider after the pinned ones; rows reorder by dragging, the front
// session is kept in view, fades follow a minute tick, and the order holds still under the pointer. A move of
// the list slides the rows it moves, in view; a restored order or a change of the rows puts them in place.
class OpenSessionsSection : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowSpacing = 1;
    static constexpr std::chrono::milliseconds moveAnimation{250};

    OpenSessionsSection(SidebarModel model, OpenSessionsParts parts, QWidget* parent = nullptr);
    ~OpenSessionsSection() override;

    // Whether the sort button shows: at least two open sessions are not pinned.
    static bool showsSortButton(int sessions, int pinnedCount);
    // The index of the row the divider stands before; none without pinned rows or when all are pinned.
    static std::optional<int> dividerBefore(int sessions, int pinnedCount);

    // Rebuilds the rows' states now, for the row date.
    void refresh();
    // The minute tick of idle fading.
    void tick();
    // The row date: the last tick while fading is on, else now.
    Date rowDate() const;
    // Runs the sort button.
    void sort();
    // The slide that moves a row to its new place after a move of the list, a child of the row; none before
    // its first. A row has at most one.
    static QPropertyAnimation* slideOf(const OpenSessionRow& row);

    QList<OpenSessionRow*> rows() const;
    OpenSessionRow* row(const SessionKey& key) const { return m_rows.value(key); }
    QToolButton* sortButton() const { return m_sort; }
    QLabel* title() const { return m_title; }
    QWidget* divider() const { return m_divider; }
    ScrollsWhenFull* scroller() const { return m_scroll; }
    HoldsOpenSessions& holds() const { return *m_holds; }
    int sorts() const { return m_sorts; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void layoutRows(bool animated);
    void reveal(const SessionKey& key, bool top);
    void followFading();

    SidebarModel m_model;
    OpenSessionsParts m_parts;
    QLabel* m_title = nullptr;
    QToolButton* m_sort = nullptr;
    ScrollsWhenFull* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_divider = nullptr;
    HoldsOpenSessions* m_holds = nullptr;
    QTimer* m_ticks = nullptr;
    QHash<SessionKey, OpenSessionRow*> m_rows;
    QList<SessionKey> m_order;
    std::optional<Date> m_tickDate;
    std::optional<SessionKey> m_front;
    int m_sorts = 0;
    int m_moves = 0;
    bool m_refreshQueued = false;
    bool m_shownOnce = false;
};

} // namespace corvane
