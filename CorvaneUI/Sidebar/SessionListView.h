#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneUI/Menus/MenuReach.h"
#include "CorvaneUI/Sidebar/ArrowKeyMonitor.h"
#include "CorvaneUI/Sidebar/CrossGroupArrows.h"
#include "CorvaneUI/Sidebar/ListBars.h"
#include "CorvaneUI/Sidebar/OpenSessionRow.h"
#include "CorvaneUI/Sidebar/SessionListItems.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLocale>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

class QLabel;
class QListView;
class QMenu;
class QToolButton;

namespace corvane {

class EarlierNote;
class ListFailureBanner;
class FilterBar;
class OpenSessionsSection;
class ProjectNoticeBar;
class SessionListDelegate;
class UndoArchiveBar;

// The sidebar's list of every indexed session, grouped by folder with its Earlier rows, over the window
// model's layout. It keeps no data of its own: it redraws from the model whenever what it read changes.
class SessionListView : public QWidget {
    Q_OBJECT

public:
    // What the list asks of members that other parts of the window model provide.
    struct Hooks {
        std::function<bool()> isListExpanded = [] { return true; };
        std::function<bool(const ProjectGroup&)> isCollapsed = [](const ProjectGroup&) { return false; };
        std::function<std::optional<SessionKey>(int)> stepAcrossGroups;
        // The person's fold of the whole list, and whether sessions were open when it was chosen.
        std::function<void(bool expanded, bool withSessionsOpen)> setListFold;
        // The Projects section under the open sessions; none leaves it out.
        std::function<QWidget*(QWidget* parent)> projectsSection;
    };
    // The words of an empty list.
    struct EmptyList {
        QString title;
        QString symbol;
        QString description;
        bool operator==(const EmptyList&) const = default;
    };
    static constexpr int nestedIndent = 14;
    static constexpr int earlierInset = 18;

    SessionListView(SidebarModel model, Hooks hooks, QWidget* parent = nullptr);
    SessionListView(SidebarModel model, Hooks hooks, OpenSessionsParts openSessions,
                    QWidget* parent = nullptr);
    ~SessionListView() override;

    // Whether the filter hides sessions the list would otherwise show.
    static bool narrows(const SessionFilter& filter);
    // `movedAway`: sessions found whose folders have moved, which the listing leaves out until their folder
    // is located, counted in the locale's way.
    static EmptyList emptyList(const SessionFilter& filter, bool indexHasSettled, qsizetype movedAway = 0,
                               const QLocale& locale = QLocale());
    // The key the window's menus give the command with this title, as shown; empty when it has none.
    static QString menuKey(const QString& title);
    // The header's title of a folder group.
    static QString groupTitle(const ProjectGroup& group);
    QString groupHelp(const ProjectGroup& group) const;
    // The header's fold button: its title and help.
    static QString foldTitle(bool foldsEarlier);
    static QString foldHelp(bool expanded);

    QListView* list() const { return m_list; }
    SessionListModel& listModel() const { return *m_model; }
    SessionListDelegate& delegate() const { return *m_delegate; }
    ArrowKeyMonitor& arrowKeys() const { return *m_arrows; }
    // The column's pieces; each is hidden while its condition does not hold.
    OpenSessionsSection* openSessionsSection() const { return m_openSessions; }
    QToolButton* foldButton() const { return m_fold; }
    FilterBar* filterBar() const { return m_filters; }
    ListFailureBanner* failureBanner() const { return m_failure; }
    UndoArchiveBar* undoBar() const { return m_undo; }
    QWidget* projectsSection() const { return m_projects; }
    ProjectNoticeBar* projectNoticeBar() const { return m_projectNotice; }
    EarlierNote* earlierNote() const { return m_earlierNote; }
    QLabel* emptyLabel() const { return m_empty; }
    // Clicks the header's fold button.
    void toggleListFold();
    // Rebuilds the lines from the window model now.
    void refresh();
    // A click on a line: Alt is handed to an Earlier row's toggle; on a folder's header it folds or unfolds
    // the folder.
    void clickRow(int row, Qt::KeyboardModifiers modifiers);
    // A double click opens and resumes a session's row; on a header or an Earlier row it is one more click.
    void doubleClickRow(int row);
    // The context menu of a line: a session's actions (for the selection when the row is one of several
    // selected), or a folder group's header's actions; nothing for the Earlier rows.
    void fillContextMenu(QMenu& menu, int row);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a queued refresh redoes: the bars around the list alone, or the lines too.
    enum class Redo { column, lines };
    void scheduleRefresh(Redo redo = Redo::lines);
    void refreshNow(bool lines);
    void refreshColumn();
    void selectionFromList();
    void selectionToList();
    QCoro::Task<void> countMovedAway(SessionFilter filter);

    SidebarModel m_window;
    Hooks m_hooks;
    MenuReach m_menuReach;
    QListView* m_list = nullptr;
    QLabel* m_empty = nullptr;
    SessionListModel* m_model = nullptr;
    SessionListDelegate* m_delegate = nullptr;
    // Each drawing of the lines makes every folder's fold anew from the model.
    QHash<ProjectKey, FoldBinding> m_folds;
    // Sessions found whose folders have moved, counted while the list is empty.
    qsizetype m_movedAway = 0;
    bool m_countingMovedAway = false;
    std::optional<SessionFilter> m_countedFor;
    ArrowKeyMonitor* m_arrows = nullptr;
    OpenSessionsSection* m_openSessions = nullptr;
    QWidget* m_openDivider = nullptr;
    QToolButton* m_fold = nullptr;
    FilterBar* m_filters = nullptr;
    ListFailureBanner* m_failure = nullptr;
    QWidget* m_failureDivider = nullptr;
    QWidget* m_collapsedSpace = nullptr;
    EarlierNote* m_earlierNote = nullptr;
    UndoArchiveBar* m_undo = nullptr;
    QWidget* m_projects = nullptr;
    QWidget* m_projectsDivider = nullptr;
    ProjectNoticeBar* m_projectNotice = nullptr;
    QWidget* m_projectNoticeDivider = nullptr;
    QWidget* m_undoDivider = nullptr;
    std::optional<bool> m_wasExpanded;
    std::optional<bool> m_wasFolding;
    bool m_refreshQueued = false;
    bool m_linesQueued = false;
    bool m_applyingSelection = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
