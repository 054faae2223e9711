#include "CorvaneUI/Sidebar/SessionListView.h"

#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/RowClickCatcher.h"
#include "CorvaneUI/SessionRows/SessionRowView.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"
#include "CorvaneUI/Sidebar/CopyingLines.h"
#include "CorvaneUI/Sidebar/EarlierNote.h"
#include "CorvaneUI/Sidebar/ListBars.h"
#include "CorvaneUI/Sidebar/OpenSessionsSection.h"
#include "CorvaneUI/Sidebar/ProjectNoticeBar.h"
#include "CorvaneUI/Sidebar/SessionListDelegate.h"
#include "CorvaneUI/Sidebar/UnsettledMachineList.h"
#include "CorvaneUI/Window/MenuState.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Return on the list enters its one selected row; otherwise the key goes on to other handlers.
class EnterOpensSelection : public QObject {
public:
    EnterOpensSelection(Tabs& tabs, QObject* parent)
        : QObject(parent)
        , m_tabs(tabs) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_tabs.enterSelection())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Tabs& m_tabs;
};

// A list that lays its lines out before it paints them: Qt's list lays out on a timer of its own, and a
// paint that came first drew a frame without the new lines.
class SessionLines : public QListView {
public:
    using QListView::QListView;

protected:
    void paintEvent(QPaintEvent* event) override {
        executeDelayedItemsLayout();
        QListView::paintEvent(event);
    }
};

QString pathText(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// -- the view --

SessionListView::SessionListView(SidebarModel model, Hooks hooks, QWidget* parent)
    : SessionListView(std::move(model), std::move(hooks), OpenSessionsParts{}, parent) {}

SessionListView::SessionListView(SidebarModel model, Hooks hooks, OpenSessionsParts openSessions,
                                 QWidget* parent)
    : QWidget(parent)
    , m_window(std::move(model))
    , m_hooks(std::move(hooks))
    , m_menuReach{.openWindow = openSessions.openWindow, .editThemes = openSessions.editThemes} {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_openSessions = new OpenSessionsSection(m_window, std::move(openSessions), this);
    layout->addWidget(m_openSessions);
    m_openDivider = divider(this);
    layout->addWidget(m_openDivider);
    if (m_hooks.projectsSection) m_projects = m_hooks.projectsSection(this);
    if (m_projects) {
        layout->addWidget(m_projects);
        m_projectsDivider = divider(this);
        layout->addWidget(m_projectsDivider);
    }

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("listHeader"));
    header->setMinimumHeight(22);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 6, 10, 2);
    headerRow->setSpacing(6);
    m_fold = new QToolButton(header);
    m_fold->setObjectName(QStringLiteral("listFold"));
    m_fold->setAutoRaise(true);
    m_fold->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_fold->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QFont caption = m_fold->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    m_fold->setFont(caption);
    m_fold->setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    connect(m_fold, &QToolButton::clicked, this, [this] { toggleListFold(); });
    headerRow->addWidget(m_fold, 1);
    m_filters = new FilterBar(header);
    m_filters->onFilter = [this](const SessionFilter& filter) { m_window.setFilter(filter); };
    headerRow->addWidget(m_filters);
    layout->addWidget(header);
    // Other computers' copies and unsettled states exist only with a machines model.
    if (m_window.machines) layout->addWidget(new CopyingLines(m_window.list, this));

    m_failure = new ListFailureBanner(this);
    layout->addWidget(m_failure);
    m_failureDivider = divider(this);
    layout->addWidget(m_failureDivider);

    m_earlierNote = new EarlierNote(this);
    m_earlierNote->onDismiss = [this] {
        m_window.list.dismissEarlierNotice();
        scheduleRefresh();
    };
    layout->addWidget(m_earlierNote);

    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setMinimumHeight(200);
    m_empty->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(m_empty);
    if (m_window.machines) layout->addWidget(new UnsettledMachineList(m_window.list, this));

    m_list = new SessionLines(this);
    m_list->setObjectName(QStringLiteral("sessionList"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(false);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setFrameShape(QFrame::NoFrame);
    m_model = new SessionListModel(this);
    m_list->setModel(m_model);
    m_delegate = new SessionListDelegate(m_window, this);
    m_list->setItemDelegate(m_delegate);
    m_list->setMouseTracking(true);
    m_model->setHelp([this](const SessionListItem& line) -> QString {
        if (line.kind == SessionListItem::Kind::session && line.session)
            return m_window.list.rowHelp(*line.session);
        if (line.kind == SessionListItem::Kind::groupHeader && line.group) return groupHelp(*line.group);
        return {};
    });
    m_list->installEventFilter(new EnterOpensSelection(m_window.tabs, m_list));
    layout->addWidget(m_list, 1);
    m_collapsedSpace = new QWidget(this);
    m_collapsedSpace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_collapsedSpace, 1);

    m_projectNoticeDivider = divider(this);
    layout->addWidget(m_projectNoticeDivider);
    m_projectNotice = new ProjectNoticeBar(this);
    // Each reads the notice again at the click: it may have gone meanwhile.
    m_projectNotice->onShow = [this] {
        if (const std::optional<ProjectNotice> notice = m_window.projects.projectNotice())
            m_window.projects.showProjectChange(*notice);
    };
    m_projectNotice->onUndo = [this] {
        if (const std::optional<ProjectNotice> notice = m_window.projects.projectNotice())
            m_window.projects.undoProjectChange(*notice, &m_window.undoStack);
    };
    layout->addWidget(m_projectNotice);

    m_undoDivider = divider(this);
    layout->addWidget(m_undoDivider);
    m_undo = new UndoArchiveBar(this);
    m_undo->onUndo = [this] {
        // Reads the change again at the click: it may have gone meanwhile.
        m_window.edits.undoGroupArchive(&m_window.undoStack);
    };
    layout->addWidget(m_undo);
    // The plan usage card, last, only when the window has a watch.
    if (m_window.planUsage) layout->addWidget(new PlanUsageCard(*m_window.planUsage, m_window.clock, this));

    auto* clicks = new RowClickCatcher(this);
    clicks->onClick = [this](QPoint at) {
        clickRow(m_list->indexAt(at).row(), QGuiApplication::keyboardModifiers());
    };
    clicks->onDoubleClick = [this](QPoint at) { doubleClickRow(m_list->indexAt(at).row()); };
    m_list->viewport()->installEventFilter(clicks);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        QMenu menu(this);
        fillContextMenu(menu, m_list->indexAt(at).row());
        if (!menu.isEmpty()) menu.exec(m_list->viewport()->mapToGlobal(at));
    });

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { selectionFromList(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { selectionToList(); });
    connect(&m_window.tabs, &TabsView::listSelectionChanged, this, [this] { selectionToList(); });
    connect(&m_window.tabs, &TabsView::revealTargetChanged, this, [this] {
        const std::optional<SessionKey> target = m_window.tabs.revealTarget();
        if (!target) return;
        const int row = m_model->row(*target);
        if (row >= 0) m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    });

    for (auto signal : {&ListPresentation::settledTiersChanged, &ListPresentation::earlierNavigationChanged,
                        &ListPresentation::openEarlierChanged, &ListPresentation::earlierProjectsOpenChanged,
                        &ListPresentation::groupFoldsChanged, &ListPresentation::sessionListFoldChanged,
                        &ListPresentation::openedByNavigationChanged, &ListPresentation::pageChanged,
                        &ListPresentation::welcomeOpenedGroupsChanged})
        connect(&m_window.list, signal, this, [this] { scheduleRefresh(); });
    connect(&m_window.browser, &SessionBrowserModel::groupsChanged, this, [this] { scheduleRefresh(); });
    // The lines follow the new filter's rows when they come; until then only the filter bar changes.
    connect(&m_window.browser, &SessionBrowserModel::filterChanged, this,
            [this] { scheduleRefresh(Redo::column); });
    connect(&m_window.browser, &SessionBrowserModel::failureChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.browser, &SessionBrowserModel::answered, this, [this] { scheduleRefresh(); });
    connect(&m_window.archivedProbe, &SessionBrowserModel::rowsChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.record, &WindowRecord::hasRestoredChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.edits, &SessionEdits::reversibleGroupArchiveChanged, this,
            [this] { scheduleRefresh(); });
    connect(&m_window.projects, &WindowProjects::projectNoticeChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.layout, &WindowLayout::sidebarVisibleChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.openSessions, &OpenSessions::sessionsChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.userProjects, &UserProjects::allChanged, this, [this] { scheduleRefresh(); });
    connect(&m_window.indexStatus, &IndexStatus::hasSettledChanged, this, [this] { scheduleRefresh(); });
    // Computers' badges are read as rows are drawn, so their changes only repaint; the lines stay.
    connect(&m_window.list, &ListPresentation::machinesChanged, this, [this] {
        scheduleRefresh(Redo::column);
        m_list->viewport()->update();
    });
    // So is what the runner knows of each session: whether it runs, here or outside the program, and what
    // it reports.
    if (SessionRunner* runner = m_window.runner ? m_window.runner() : nullptr)
        for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                            &SessionRunner::unreadTurnsChanged, &SessionRunner::runningElsewhereChanged,
                            &SessionRunner::unansweredInstancesChanged})
            connect(runner, signal, m_list->viewport(), [this] { m_list->viewport()->update(); });
    if (AppSettings* settings = m_window.settings)
        connect(settings, &AppSettings::foldsEarlierSessionsChanged, this, [this] { scheduleRefresh(); });

    m_arrows = new ArrowKeyMonitor(this);
    refresh();
}

SessionListView::~SessionListView() = default;

bool SessionListView::narrows(const SessionFilter& filter) {
    const QSet<ProviderID> every(allProviderIDs.begin(), allProviderIDs.end());
    // No agent named means every agent.
    const bool someAgents = !filter.providers.isEmpty() && filter.providers != every;
    return someAgents || filter.project || filter.machine || filter.pinnedOnly;
}

QString SessionListView::menuKey(const QString& title) {
    const CorvaneCommands commands;
    for (const CommandMenu& menu : commands.menus(MenuState{}))
        if (const CommandItem* item = findItem(menu.items, title); item && !item->key().isEmpty())
            return item->key().toString(QKeySequence::NativeText);
    return {};
}

SessionListView::EmptyList SessionListView::emptyList(const SessionFilter& filter, bool indexHasSettled,
                                                      qsizetype movedAway, const QLocale& locale) {
    if (!indexHasSettled)
        return {
            QStringLiteral("Reading your sessions…"), QStringLiteral("hourglass"),
            QStringLiteral("Claude Code and Codex sessions on this computer appear here as they are found.")};
    // The keys are the menus' own, so the words follow any change of them.
    const auto with = [](const QString& title, const QString& otherwise) {
        const QString key = menuKey(title);
        return key.isEmpty() ? otherwise : key;
    };
    const QString search = with(QStringLiteral("Session Switcher"), QStringLiteral("the Session Switcher"));
    if (narrows(filter))
        return {QStringLiteral("No sessions"), QStringLiteral("tray"),
                QStringLiteral("Change the filters, or search everything with ") + search + u'.'};
    if (movedAway > 0)
        return {QStringLiteral("No sessions listed"), QStringLiteral("folder"),
                (movedAway == 1
                     ? QStringLiteral("1 session was found whose folder has moved, so it is not listed. ")
                     : QStringLiteral("%1 sessions were found whose folders have moved, so they are not "
                                      "listed. ")
                           .arg(locale.toString(qint64(movedAway)))) +
                    QStringLiteral("A session is listed again once its folder is back where it was, or once "
                                   "you locate its new folder.")};
    return {QStringLiteral("No sessions yet"), QStringLiteral("tray"),
            QStringLiteral("Start one with ") +
                with(QStringLiteral("New Session…"), QStringLiteral("New Session…")) +
                QStringLiteral(". Claude Code and Codex sessions on this computer appear here too.")};
}

QString SessionListView::groupTitle(const ProjectGroup& group) {
    if (!group.project) return QStringLiteral("No folder");
    if (group.worktreeOf) return pathText(group.project->path).section(u'/', -1);
    return group.project->displayName();
}

QString SessionListView::groupHelp(const ProjectGroup& group) const {
    if (!group.project) return QStringLiteral("Sessions whose folder could not be resolved");
    const QString path = pathText(group.project->path);
    if (const std::optional<MachineBadge> badge = m_window.list.machineBadge(group.project->machine))
        return isolated(badge->name) + QStringLiteral(": ") + isolated(path);
    return isolated(path);
}

void SessionListView::scheduleRefresh(Redo redo) {
    m_linesQueued = m_linesQueued || redo == Redo::lines;
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refreshNow(m_linesQueued); }, Qt::QueuedConnection);
}

QString SessionListView::foldTitle(bool foldsEarlier) {
    return foldsEarlier ? QStringLiteral("Recent Folders") : QStringLiteral("All Folders");
}

QString SessionListView::foldHelp(bool expanded) {
    return expanded
               ? QStringLiteral("Hide the list of every Claude Code and Codex session on this computer")
               : QStringLiteral("Show every Claude Code and Codex session on this computer, by the folder it "
                                "started in");
}

void SessionListView::toggleListFold() {
    const bool expanded = m_hooks.isListExpanded ? m_hooks.isListExpanded() : true;
    if (m_hooks.setListFold) m_hooks.setListFold(!expanded, !m_window.openSessions.sessions().isEmpty());
    refresh();
}

void SessionListView::refreshColumn() {
    const bool sidebar = m_window.layout.sidebarVisible();
    const bool anyOpen = !m_window.openSessions.sessions().isEmpty();
    m_openSessions->setVisible(sidebar && anyOpen);
    m_openDivider->setVisible(sidebar && anyOpen);
    if (m_projects) {
        const bool anyProject = !m_window.userProjects.all().isEmpty();
        m_projects->setVisible(sidebar && anyProject);
        m_projectsDivider->setVisible(sidebar && anyProject);
    }

    const bool expanded = m_hooks.isListExpanded ? m_hooks.isListExpanded() : true;
    const bool folding = m_window.list.foldsEarlier();
    // Unfolding and switching folding on settle at once; the first drawing, folding and switching off do not.
    if (folding && ((m_wasExpanded && !*m_wasExpanded && expanded) || (m_wasFolding && !*m_wasFolding)))
        m_window.list.settleTiers(std::chrono::milliseconds(0));
    m_wasExpanded = expanded;
    m_wasFolding = folding;

    m_fold->setText(foldTitle(folding));
    m_fold->setIcon(
        SymbolIcons::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                          palette().color(QPalette::PlaceholderText), 10));
    m_fold->setToolTip(PlainText::toolTip(foldHelp(expanded)));
    m_fold->setAccessibleName(foldTitle(folding));
    m_fold->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_filters->setInputs(m_window.browser.filter(), m_window.list.filterableMachines(),
                         m_window.list.showsArchivedToggle());
    if (!expanded) m_filters->hide();

    const std::optional<CorvaneError> failure = m_window.browser.failure();
    m_failure->setVisible(failure.has_value());
    m_failureDivider->setVisible(failure.has_value());
    if (failure) m_failure->setError(*failure);

    const std::optional<ProjectNotice> notice = m_window.projects.projectNotice();
    m_projectNotice->setVisible(notice.has_value());
    m_projectNoticeDivider->setVisible(notice.has_value());
    if (notice) m_projectNotice->setInputs(notice->text, notice->show.has_value());

    const std::optional<SessionEdits::GroupArchive> change = m_window.edits.reversibleGroupArchive();
    m_undo->setVisible(change.has_value());
    m_undoDivider->setVisible(change.has_value());
    if (change) m_undo->setInputs(change->message(), true);
    m_earlierNote->setVisible(expanded && m_window.list.showsEarlierNotice());
}

void SessionListView::refresh() {
    refreshNow(true);
}

void SessionListView::refreshNow(bool lines) {
    m_refreshQueued = false;
    m_linesQueued = false;
    refreshColumn();
    const bool expanded = m_hooks.isListExpanded ? m_hooks.isListExpanded() : true;
    const bool hasGroups = m_window.list.hasGroups();
    m_list->setVisible(expanded && hasGroups);
    // An empty list narrowed to an unsettled computer says why that computer shows nothing yet.
    const std::optional<MachineID> unsettled =
        hasGroups ? std::nullopt : UnsettledMachineList::machine(m_window.list);
    if (auto* view = findChild<UnsettledMachineList*>(QString(), Qt::FindDirectChildrenOnly))
        view->setMachine(expanded ? unsettled : std::nullopt);
    m_empty->setVisible(expanded && !hasGroups && !unsettled);
    // An empty list keeps its header at the top: the space below it is left empty.
    m_collapsedSpace->setVisible(!expanded || !hasGroups);
    if (!hasGroups) {
        const SessionFilter filter = m_window.browser.filter();
        const bool settled = m_window.indexStatus.hasSettled();
        // Sessions whose folders moved are left out of the listing; counted once per filter while it is
        // empty. A list not yet answered is not known to be empty: counting then would read every session
        // beside the list's own first read.
        if (settled && m_window.browser.hasAnswered() && !narrows(filter) && m_countedFor != filter &&
            !m_countingMovedAway) {
            auto counting = countMovedAway(filter);
            Q_UNUSED(counting);
        }
        const EmptyList words = emptyList(filter, settled, m_countedFor == filter ? m_movedAway : 0);
        m_empty->setText(words.title + u'\n' + words.description);
    } else {
        m_countedFor.reset();
    }
    if (!lines) return;
    // Each drawing makes every folder's fold anew; a click writes through it at once.
    m_folds.clear();
    const auto isCollapsed = [this](const ProjectGroup& group) {
        auto found = m_folds.find(group.id);
        if (found == m_folds.end()) {
            const bool collapsed = m_hooks.isCollapsed && m_hooks.isCollapsed(group);
            found = m_folds.insert(group.id, FoldBinding::expansion(collapsed, [this, group](bool expanded) {
                                       m_window.list.setExpanded(expanded, group);
                                   }));
        }
        return !found->get();
    };
    // Lines taken out drop from the list's selection, not from the person's: it is put back afterwards.
    m_applyingSelection = true;
    const SessionListModel::Change change = m_model->setItems(SessionListItem::build(
        m_window.list.listLayout(),
        [this](const ProjectKey& key) { return m_window.list.isEarlierOpen(key); },
        m_window.list.isEarlierProjectsOpen(), isCollapsed));
    m_applyingSelection = false;
    if (change == SessionListModel::Change::insertedOrRemoved) selectionToList();
}

void SessionListView::fillContextMenu(QMenu& menu, int row) {
    const SessionListItem* line = m_model->item(row);
    if (!line) return;
    if (line->kind == SessionListItem::Kind::session && line->session)
        m_window.sessionActions(menu, *line->session, {.honoursSelection = true}, m_menuReach);
    else if (line->kind == SessionListItem::Kind::groupHeader && line->group)
        m_window.groupActions(menu, *line->group, m_menuReach);
}

void SessionListView::clickRow(int row, Qt::KeyboardModifiers modifiers) {
    const SessionListItem* line = m_model->item(row);
    if (!line) return;
    switch (line->kind) {
    case SessionListItem::Kind::session:
        m_window.list.noteOpen(*line->session, ListPresentation::EarlierOpenPlace::list);
        m_window.tabs.revealByClick(*line->session);
        return;
    case SessionListItem::Kind::earlier:
        if (modifiers & Qt::AltModifier)
            m_window.list.setEveryEarlierOpen(!line->isOpen);
        else
            m_window.list.setEarlierOpen(!line->isOpen, line->group->id);
        return;
    case SessionListItem::Kind::earlierProjects:
        m_window.list.setEarlierProjectsOpen(!line->isOpen);
        return;
    case SessionListItem::Kind::groupHeader:
        if (const auto fold = m_folds.find(line->group->id); fold != m_folds.end()) {
            fold->set(!fold->get());
            scheduleRefresh();
        }
        return;
    }
}

QCoro::Task<void> SessionListView::countMovedAway(SessionFilter filter) {
    const auto alive = m_lifetime.watch();
    m_countingMovedAway = true;
    SessionFilter everything = filter;
    everything.includeUnlisted = true;
    qsizetype moved = 0;
    try {
        auto reading = m_window.store.sessions(everything);
        const QList<SessionSummary> rows = co_await std::move(reading);
        if (alive.isGone()) co_return;
        // What the listing would show but for the folder: prompted, not automated, not yet located.
        for (const SessionSummary& row : rows)
            if (row.availability() == SessionAvailability::folderMissing &&
                row.origin() != SessionOrigin::automated && row.firstQuery())
                ++moved;
    } catch (const std::exception& error) {
        if (alive.isGone()) co_return;
        qCWarning(Log::ui(), "the sessions left out of the list could not be counted: %s", error.what());
    }
    m_countingMovedAway = false;
    m_movedAway = moved;
    m_countedFor = filter;
    scheduleRefresh(Redo::column);
}

void SessionListView::doubleClickRow(int row) {
    const SessionListItem* line = m_model->item(row);
    if (!line) return;
    if (line->session) return m_window.tabs.openAndResume(*line->session);
    // Headers and Earlier rows have no double click: each press folds or unfolds, however quick the next.
    clickRow(row, QGuiApplication::keyboardModifiers());
}

void SessionListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_arrows->setWindow(window());
    m_arrows->install([this](QKeyEvent& key, QWidget* receiver) {
        return CrossGroupArrows::handle(
            key, receiver,
            {.isListExpanded = m_hooks.isListExpanded,
             .isSwitcherVisible = [this] { return m_window.newSessions.switcherVisible(); },
             .step = m_hooks.stepAcrossGroups});
    });
}

void SessionListView::selectionFromList() {
    if (m_applyingSelection) return;
    QSet<SessionKey> keys;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        if (const SessionListItem* line = m_model->item(index.row()); line && line->session)
            keys.insert(line->session->key());
    if (keys == m_window.tabs.listSelection()) return;
    m_window.tabs.setListSelection(keys);
    m_window.tabs.selectionChanged();
}

void SessionListView::selectionToList() {
    const QSet<SessionKey> keys = m_window.tabs.listSelection();
    QItemSelection selection;
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (const SessionListItem* line = m_model->item(row);
            line->session && keys.contains(line->session->key()))
            selection.select(m_model->index(row), m_model->index(row));
    m_applyingSelection = true;
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_applyingSelection = false;
}

} // namespace corvane
