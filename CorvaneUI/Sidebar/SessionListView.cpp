#include "CorvaneUI/Sidebar/SessionListView.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Menus/GroupActions.h"
#include "CorvaneUI/Menus/SessionActions.h"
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
#include "CorvaneUI/Sidebar/UnsettledMachineList.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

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
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int headerHeight = 24;
constexpr int earlierHeight = 22;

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
    EnterOpensSelection(AppModel& app, QObject* parent)
        : QObject(parent)
        , m_app(app) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_app.enterSelection())
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    AppModel& m_app;
};

QString pathText(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// -- drawing the lines --

class SessionListView::Delegate : public QStyledItemDelegate {
public:
    Delegate(AppModel& app, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_app(app)
        , m_row(SessionRowView::Inputs{.session = SessionSummary(SessionSummary::Fields{
                                           .key = *SessionKey::fromRaw(QStringLiteral("claude:row"))})}) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* model = static_cast<const SessionListModel*>(index.model());
        const SessionListItem* line = model->item(index.row());
        if (!line) return {};
        switch (line->kind) {
        case SessionListItem::Kind::groupHeader:
            return {option.rect.width(), headerHeight};
        case SessionListItem::Kind::earlier:
        case SessionListItem::Kind::earlierProjects:
            return {option.rect.width(), earlierHeight};
        case SessionListItem::Kind::session:
            break;
        }
        // Building a row's widgets is costly and a layout asks every line's height: a row's height follows
        // only from its shape, so it is measured once per shape and font.
        if (option.font != m_heightsFont) {
            m_heights.clear();
            m_heightsFont = option.font;
        }
        const int shape = SessionListModel::shape(*line);
        if (const auto found = m_heights.constFind(shape); found != m_heights.cend())
            return {option.rect.width(), *found};
        m_row.setInputs(inputs(*line->session));
        const int height = m_row.sizeHint().height();
        m_heights.insert(shape, height);
        return {option.rect.width(), height};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const auto* model = static_cast<const SessionListModel*>(index.model());
        const SessionListItem* line = model->item(index.row());
        if (!line) return;
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const int indent = line->isNested ? nestedIndent : 0;
        const QRect rect = option.rect.adjusted(8 + indent, 0, -8, 0);
        painter->save();
        switch (line->kind) {
        case SessionListItem::Kind::groupHeader:
            paintHeader(painter, rect, *line->group, option.palette);
            break;
        case SessionListItem::Kind::earlier:
            paintEarlier(painter, rect.adjusted(earlierInset - 8, 0, 0, 0), *line, option.palette);
            break;
        case SessionListItem::Kind::earlierProjects:
            paintEarlier(painter, rect, *line, option.palette);
            break;
        case SessionListItem::Kind::session: {
            m_row.setInputs(inputs(*line->session));
            m_row.resize(rect.width(), option.rect.height());
            // Drawn through a pixmap: rendered straight into the viewport's painter, the row lands above its
            // line by the viewport's offset in the window.
            // One pixmap serves every row of a pass: rows share their size.
            const qreal ratio = painter->device()->devicePixelRatioF();
            if (m_drawn.size() != m_row.size() * ratio || m_drawn.devicePixelRatio() != ratio) {
                m_drawn = QPixmap(m_row.size() * ratio);
                m_drawn.setDevicePixelRatio(ratio);
            }
            m_drawn.fill(Qt::transparent);
            m_row.render(&m_drawn, QPoint(), QRegion(), QWidget::DrawChildren);
            painter->drawPixmap(rect.topLeft(), m_drawn);
            break;
        }
        }
        painter->restore();
    }

    SessionRowView::Inputs inputs(const SessionSummary& session) const {
        const AppModel::RowLiveState live = m_app.liveState(session);
        return SessionRowView::Inputs{.session = session,
                                      .status = m_app.browser().status(session.key()),
                                      .isRunning = live.isRunning,
                                      .activity = live.activity,
                                      .hasUnreadTurn = live.hasUnreadTurn,
                                      .isRunningElsewhere = m_app.isRunningElsewhere(session),
                                      .isRunningStateUnknown = live.isRunningStateUnknown,
                                      .isListRow = true,
                                      .machine = m_app.machineBadge(session),
                                      .help = m_app.rowHelp(session)};
    }

private:
    void paintHeader(QPainter* painter, const QRect& rect, const ProjectGroup& group,
                     const QPalette& palette) const {
        QFont font = painter->font();
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Text));
        QString text = SessionListView::groupTitle(group);
        QStringList marks;
        if (group.worktreeOf) marks.append(QStringLiteral("Worktree"));
        if (const std::optional<MachineBadge> badge =
                m_app.machineBadge(group.project ? group.project->machine : std::nullopt))
            marks.append(QStringLiteral("· ") + badge->name);
        if (group.project && group.project->isMissing) marks.append(QStringLiteral("Folder missing"));
        const QString title = painter->fontMetrics().elidedText(text, Qt::ElideMiddle, rect.width() * 2 / 3);
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, title);
        if (marks.isEmpty()) return;
        // Measured in the bold face the title was drawn in, else the marks start inside it.
        const int after = painter->fontMetrics().horizontalAdvance(title + u' ');
        font.setBold(false);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::PlaceholderText));
        painter->drawText(rect.adjusted(after, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, marks.join(u' '));
    }

    void paintEarlier(QPainter* painter, const QRect& rect, const SessionListItem& line,
                      const QPalette& palette) const {
        painter->setPen(palette.color(QPalette::PlaceholderText));
        const QString text =
            (line.isOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
            (line.kind == SessionListItem::Kind::earlier ? QStringLiteral("Earlier")
                                                         : QStringLiteral("Earlier Folders"));
        painter->drawText(rect, Qt::AlignVCenter | Qt::AlignLeft, text);
        if (line.isOpen) return;
        const std::optional<SessionState> mark = m_app.liveMark(line.among);
        if (!mark) return;
        const int x = rect.left() + painter->fontMetrics().horizontalAdvance(text) + 6;
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(SessionWording::indicatorColor(*mark).resolved(palette));
        painter->drawEllipse(QRectF(x, rect.center().y() - 3, 6, 6));
    }

    AppModel& m_app;
    mutable SessionRowView m_row;
    mutable QPixmap m_drawn;
    // A session line's height by the shape of its row, in the font they were measured in.
    mutable QHash<int, int> m_heights;
    mutable QFont m_heightsFont;
};

// -- the view --

SessionListView::SessionListView(AppModel& model, Hooks hooks, QWidget* parent)
    : SessionListView(model, std::move(hooks), OpenSessionsParts{}, parent) {}

SessionListView::SessionListView(AppModel& model, Hooks hooks, OpenSessionsParts openSessions,
                                 QWidget* parent)
    : QWidget(parent)
    , m_app(model)
    , m_hooks(std::move(hooks))
    , m_menuReach{.openWindow = openSessions.openWindow, .editThemes = openSessions.editThemes} {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_openSessions = new OpenSessionsSection(m_app, std::move(openSessions), this);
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
    m_filters->onFilter = [this](const SessionFilter& filter) { m_app.setFilter(filter); };
    headerRow->addWidget(m_filters);
    layout->addWidget(header);
    // Other computers' copies and unsettled states exist only with a machines model.
    if (m_app.machines()) layout->addWidget(new CopyingLines(m_app, this));

    m_failure = new ListFailureBanner(this);
    layout->addWidget(m_failure);
    m_failureDivider = divider(this);
    layout->addWidget(m_failureDivider);

    m_earlierNote = new EarlierNote(this);
    m_earlierNote->onDismiss = [this] {
        m_app.dismissEarlierNotice();
        scheduleRefresh();
    };
    layout->addWidget(m_earlierNote);

    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setTextFormat(Qt::PlainText);
    layout->addWidget(m_empty);
    if (m_app.machines()) layout->addWidget(new UnsettledMachineList(m_app, this));

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("sessionList"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setUniformItemSizes(false);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setFrameShape(QFrame::NoFrame);
    m_model = new SessionListModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new Delegate(m_app, this));
    m_list->installEventFilter(new EnterOpensSelection(m_app, m_list));
    layout->addWidget(m_list, 1);
    m_collapsedSpace = new QWidget(this);
    m_collapsedSpace->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    layout->addWidget(m_collapsedSpace, 1);

    m_projectNoticeDivider = divider(this);
    layout->addWidget(m_projectNoticeDivider);
    m_projectNotice = new ProjectNoticeBar(this);
    // Each reads the notice again at the click: it may have gone meanwhile.
    m_projectNotice->onShow = [this] {
        if (const std::optional<ProjectNotice> notice = m_app.projectNotice())
            m_app.showProjectChange(*notice);
    };
    m_projectNotice->onUndo = [this] {
        if (const std::optional<ProjectNotice> notice = m_app.projectNotice())
            m_app.undoProjectChange(*notice, &m_app.undoStack());
    };
    layout->addWidget(m_projectNotice);

    m_undoDivider = divider(this);
    layout->addWidget(m_undoDivider);
    m_undo = new UndoArchiveBar(this);
    m_undo->onUndo = [this] {
        // Reads the change again at the click: it may have gone meanwhile.
        m_app.undoGroupArchive(&m_app.undoStack());
    };
    layout->addWidget(m_undo);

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
    connect(&m_app, &AppModel::listSelectionChanged, this, [this] { selectionToList(); });
    connect(&m_app, &AppModel::revealTargetChanged, this, [this] {
        const std::optional<SessionKey> target = m_app.revealTarget();
        if (!target) return;
        const int row = m_model->row(*target);
        if (row >= 0) m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtCenter);
    });

    for (auto signal :
         {&AppModel::settledTiersChanged, &AppModel::earlierNavigationChanged, &AppModel::openEarlierChanged,
          &AppModel::earlierProjectsOpenChanged, &AppModel::groupFoldsChanged, &AppModel::sessionListFoldChanged,
          &AppModel::openedByNavigationChanged})
        connect(&m_app, signal, this, [this] { scheduleRefresh(); });
    connect(&m_app.browser(), &SessionBrowserModel::groupsChanged, this, [this] { scheduleRefresh(); });
    // The lines follow the new filter's rows when they come; until then only the filter bar changes.
    connect(&m_app.browser(), &SessionBrowserModel::filterChanged, this,
            [this] { scheduleRefresh(Redo::column); });
    connect(&m_app.browser(), &SessionBrowserModel::failureChanged, this, [this] { scheduleRefresh(); });
    connect(&m_app.archivedProbe(), &SessionBrowserModel::rowsChanged, this, [this] { scheduleRefresh(); });
    for (auto signal : {&AppModel::sidebarVisibleChanged, &AppModel::hasRestoredChanged,
                        &AppModel::reversibleGroupArchiveChanged, &AppModel::projectNoticeChanged})
        connect(&m_app, signal, this, [this] { scheduleRefresh(); });
    connect(&m_app.openSessions(), &OpenSessions::sessionsChanged, this, [this] { scheduleRefresh(); });
    connect(&m_app.userProjects(), &UserProjects::allChanged, this, [this] { scheduleRefresh(); });
    connect(&m_app.indexStatus(), &IndexStatus::hasSettledChanged, this, [this] { scheduleRefresh(); });
    // Computers' badges are read as rows are drawn, so their changes only repaint; the lines stay.
    connect(&m_app, &AppModel::machinesChanged, this, [this] {
        scheduleRefresh(Redo::column);
        m_list->viewport()->update();
    });
    if (AppSettings* settings = m_app.settings())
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

SessionListView::EmptyList SessionListView::emptyList(const SessionFilter& filter, bool indexHasSettled) {
    if (!indexHasSettled)
        return {
            QStringLiteral("Reading your sessions…"), QStringLiteral("hourglass"),
            QStringLiteral("Claude Code and Codex sessions on this computer appear here as they are found.")};
    if (narrows(filter))
        return {QStringLiteral("No sessions"), QStringLiteral("tray"),
                QStringLiteral("Change the filters, or search everything with ") +
                    QKeySequence(Qt::CTRL | Qt::Key_K).toString(QKeySequence::NativeText) + u'.'};
    return {QStringLiteral("No sessions yet"), QStringLiteral("tray"),
            QStringLiteral("Start one with ") +
                QKeySequence(Qt::CTRL | Qt::Key_N).toString(QKeySequence::NativeText) +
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
    if (const std::optional<MachineBadge> badge = m_app.machineBadge(group.project->machine))
        return badge->name + QStringLiteral(": ") + path;
    return path;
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
    if (m_hooks.setListFold) m_hooks.setListFold(!expanded, !m_app.openSessions().sessions().isEmpty());
    refresh();
}

void SessionListView::refreshColumn() {
    const bool sidebar = m_app.sidebarVisible();
    const bool anyOpen = !m_app.openSessions().sessions().isEmpty();
    m_openSessions->setVisible(sidebar && anyOpen);
    m_openDivider->setVisible(sidebar && anyOpen);
    if (m_projects) {
        const bool anyProject = !m_app.userProjects().all().isEmpty();
        m_projects->setVisible(sidebar && anyProject);
        m_projectsDivider->setVisible(sidebar && anyProject);
    }

    const bool expanded = m_hooks.isListExpanded ? m_hooks.isListExpanded() : true;
    const bool folding = m_app.foldsEarlier();
    // Unfolding and switching folding on settle at once; the first drawing, folding and switching off do not.
    if (folding && ((m_wasExpanded && !*m_wasExpanded && expanded) || (m_wasFolding && !*m_wasFolding)))
        m_app.settleTiers(std::chrono::milliseconds(0));
    m_wasExpanded = expanded;
    m_wasFolding = folding;

    m_fold->setText(foldTitle(folding));
    m_fold->setIcon(
        SymbolIcons::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                          palette().color(QPalette::PlaceholderText), 10));
    m_fold->setToolTip(PlainText::toolTip(foldHelp(expanded)));
    m_fold->setAccessibleName(foldTitle(folding));
    m_fold->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    m_filters->setInputs(m_app.filter(), m_app.filterableMachines(), m_app.showsArchivedToggle());
    if (!expanded) m_filters->hide();

    const std::optional<CorvaneError> failure = m_app.browser().failure();
    m_failure->setVisible(failure.has_value());
    m_failureDivider->setVisible(failure.has_value());
    if (failure) m_failure->setError(*failure);

    const std::optional<ProjectNotice> notice = m_app.projectNotice();
    m_projectNotice->setVisible(notice.has_value());
    m_projectNoticeDivider->setVisible(notice.has_value());
    if (notice) m_projectNotice->setInputs(notice->text, notice->show.has_value());

    const std::optional<AppModel::GroupArchive> change = m_app.reversibleGroupArchive();
    m_undo->setVisible(change.has_value());
    m_undoDivider->setVisible(change.has_value());
    if (change) m_undo->setInputs(change->message(), true);
    m_collapsedSpace->setVisible(!expanded);
    m_earlierNote->setVisible(expanded && m_app.showsEarlierNotice());
}

void SessionListView::refresh() {
    refreshNow(true);
}

void SessionListView::refreshNow(bool lines) {
    m_refreshQueued = false;
    m_linesQueued = false;
    refreshColumn();
    const bool expanded = m_hooks.isListExpanded ? m_hooks.isListExpanded() : true;
    const bool hasGroups = !m_app.browser().groups().isEmpty();
    m_list->setVisible(expanded && hasGroups);
    // An empty list narrowed to an unsettled computer says why that computer shows nothing yet.
    const std::optional<MachineID> unsettled =
        hasGroups ? std::nullopt : UnsettledMachineList::machine(m_app);
    if (auto* view = findChild<UnsettledMachineList*>(QString(), Qt::FindDirectChildrenOnly))
        view->setMachine(expanded ? unsettled : std::nullopt);
    m_empty->setVisible(expanded && !hasGroups && !unsettled);
    if (!hasGroups) {
        const EmptyList words = emptyList(m_app.browser().filter(), m_app.indexStatus().hasSettled());
        m_empty->setText(words.title + u'\n' + words.description);
    }
    if (!lines) return;
    // Lines taken out drop from the list's selection, not from the person's: it is put back afterwards.
    m_applyingSelection = true;
    const SessionListModel::Change change = m_model->setItems(SessionListItem::build(
        m_app.listLayout(), [this](const ProjectKey& key) { return m_app.isEarlierOpen(key); },
        m_app.isEarlierProjectsOpen(), m_hooks.isCollapsed));
    m_applyingSelection = false;
    if (change == SessionListModel::Change::insertedOrRemoved) selectionToList();
}

void SessionListView::fillContextMenu(QMenu& menu, int row) {
    const SessionListItem* line = m_model->item(row);
    if (!line) return;
    if (line->kind == SessionListItem::Kind::session && line->session)
        SessionActions::fill(menu, m_app, *line->session, {.honoursSelection = true}, m_menuReach);
    else if (line->kind == SessionListItem::Kind::groupHeader && line->group)
        GroupActions::fill(menu, m_app, *line->group, m_menuReach);
}

void SessionListView::clickRow(int row, Qt::KeyboardModifiers modifiers) {
    const SessionListItem* line = m_model->item(row);
    if (!line) return;
    switch (line->kind) {
    case SessionListItem::Kind::session:
        m_app.noteOpen(*line->session, AppModel::EarlierOpenPlace::list);
        m_app.revealByClick(*line->session);
        return;
    case SessionListItem::Kind::earlier:
        if (modifiers & Qt::AltModifier)
            m_app.setEveryEarlierOpen(!line->isOpen);
        else
            m_app.setEarlierOpen(!line->isOpen, line->group->id);
        return;
    case SessionListItem::Kind::earlierProjects:
        m_app.setEarlierProjectsOpen(!line->isOpen);
        return;
    case SessionListItem::Kind::groupHeader:
        return;
    }
}

void SessionListView::doubleClickRow(int row) {
    const SessionListItem* line = m_model->item(row);
    if (line && line->session) m_app.openAndResume(*line->session);
}

void SessionListView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_arrows->setWindow(window());
    m_arrows->install([this](QKeyEvent& key, QWidget* receiver) {
        return CrossGroupArrows::handle(key, receiver,
                                        {.isListExpanded = m_hooks.isListExpanded,
                                         .isSwitcherVisible = [this] { return m_app.switcherVisible(); },
                                         .step = m_hooks.stepAcrossGroups});
    });
}

void SessionListView::selectionFromList() {
    if (m_applyingSelection) return;
    QSet<SessionKey> keys;
    for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
        if (const SessionListItem* line = m_model->item(index.row()); line && line->session)
            keys.insert(line->session->key());
    if (keys == m_app.listSelection()) return;
    m_app.setListSelection(keys);
    m_app.selectionChanged();
}

void SessionListView::selectionToList() {
    const QSet<SessionKey> keys = m_app.listSelection();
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
