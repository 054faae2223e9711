/*
 * Keeps a foldable list of project blocks in step with the window model. The constructor builds
 * the fixed widgets once and connects the models' change signals, and each of those signals only
 * queues a refresh. The refresh reads the fold state, reuses the blocks whose project it meets
 * again, makes the others, and hands the finished order to placeInOrder in one go. Clicks on the
 * header and on the archived row write to the model alone, and the widgets follow through the
 * signals.
 */
#include "CorvaneUI/Sidebar/ProjectsSection.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Showing.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/ScrollsWhenFull.h"
#include "CorvaneUI/Sidebar/ArchivedProjectsRow.h"
#include "CorvaneUI/Sidebar/FavoritesBecameProjectsNote.h"
#include "CorvaneUI/Sidebar/WidgetOrder.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QScopeGuard>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The header's right click shows the section's own menu.
class HeaderMenu : public QObject {
public:
    HeaderMenu(ProjectsSection& section, QObject* parent)
        : QObject(parent)
        , m_section(section) {}

protected:
    // Returning true ends a context menu event here, so the button never handles it; other events
    // take the base class's answer, which lets them through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu) return QObject::eventFilter(watched, event);
        // Filled afresh for each right click. exec blocks until the menu closes, so the chosen
        // action has run before the menu leaves the stack.
        QMenu menu;
        m_section.fillHeaderMenu(menu);
        menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    }

private:
    ProjectsSection& m_section;
};

} // namespace

// Names what a click will do, not the present state: an expanded section offers to hide.
QString ProjectsSection::headerHelp(bool expanded) {
    return expanded ? QStringLiteral("Hide your projects") : QStringLiteral("Show your projects");
}

ProjectsSection::ProjectsSection(SidebarModel model, ProjectsParts parts, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(model))
    , m_parts(std::move(parts)) {
    setObjectName(QStringLiteral("projectsSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("projectsHeader"));
    m_header->setAutoRaise(true);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 8px 10px 4px 8px; }"));
    // Scaled from the button's own font, so it follows the platform's size: 10 pt gives 8.5 pt.
    QFont caption = m_header->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::DemiBold);
    m_header->setFont(caption);
    m_header->setForegroundRole(QPalette::PlaceholderText);
    m_header->setText(QStringLiteral("Projects"));
    m_header->setAccessibleName(QStringLiteral("Projects"));
    m_header->installEventFilter(new HeaderMenu(*this, m_header));
    // Flips the model's flag and touches no widget; the chevron and the body change in the refresh
    // that the flag's signal queues.
    connect(m_header, &QToolButton::clicked, this,
            [this] { m_model.projects.setProjectsExpanded(!m_model.projects.isProjectsExpanded()); });
    layout->addWidget(m_header);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    // Turns null when the project list is destroyed, so a dismissal after that does nothing.
    QPointer<UserProjects> held(&m_model.userProjects);
    // Made once and kept: refresh shows or hides it and sets its count.
    m_favorites = new FavoritesBecameProjectsNote(
        1,
        [held] {
            if (held) held->dismissFavoritesNote();
        },
        m_body);
    body->addWidget(m_favorites);
    m_column = new QWidget;
    m_rows = new QVBoxLayout(m_column);
    m_rows->setContentsMargins(6, 0, 6, 6);
    m_rows->setSpacing(1);
    m_scroll = new ScrollsWhenFull(m_column, m_body);
    m_scroll->setFrameShape(QFrame::NoFrame);
    body->addWidget(m_scroll);
    layout->addWidget(m_body);
    // Room beyond what the rows need stays below them.
    layout->addStretch(1);

    // One loop can connect all four because these signals have the same type, which the braced
    // list needs.
    for (auto signal :
         {&WindowProjects::isProjectsExpandedChanged, &WindowProjects::isArchivedProjectsOpenChanged,
          &WindowProjects::expandedProjectsChanged, &WindowProjects::openProjectEarlierChanged})
        connect(&m_model.projects, signal, this, [this] { scheduleRefresh(); });
    connect(&m_model.list, &ListPresentation::settledTiersChanged, this, [this] { scheduleRefresh(); });
    connect(&m_model.userProjects, &UserProjects::allChanged, this, [this] { scheduleRefresh(); });
    connect(&m_model.userProjects, &UserProjects::fromFavoritesChanged, this, [this] { scheduleRefresh(); });
    // The sections are the members the window's filter lets through.
    connect(&m_model.projectMembers, &SessionBrowserModel::rowsChanged, this, [this] { scheduleRefresh(); });
    connect(&m_model.browser, &SessionBrowserModel::filterChanged, this, [this] { scheduleRefresh(); });
    // Called directly, not queued, so the section is already filled when the constructor returns.
    refresh();
}

ProjectsSection::~ProjectsSection() = default;

void ProjectsSection::fillHeaderMenu(QMenu& menu) {
    QAction* make = menu.addAction(QStringLiteral("New Project…"));
    connect(make, &QAction::triggered, this, [this] { m_model.projects.showNewProject({}); });
}

// Searches what the last refresh placed, active and archived alike. Gives null for a project
// without a block, which is each project while the section is folded.
ProjectBlock* ProjectsSection::block(const UserProjectID& project) const {
    for (ProjectBlock* block : m_blocks)
        if (block->row()->project().id == project) return block;
    return nullptr;
}

// Gathers a burst of signals into one refresh: the first sets the flag, the others return until
// refresh clears it. The queue also lets the code that emitted the signal finish before the
// refresh removes widgets it may be running in.
void ProjectsSection::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

// Taking the block out of kept is what saves it, since refresh deletes whatever is left there.
// Active and archived sections draw on the same map, so a project that moves between them keeps
// its block. A project listed twice would get a second, new block.
ProjectBlock* ProjectsSection::placeBlock(const WindowProjects::ProjectSection& section,
                                          QHash<UserProjectID, ProjectBlock*>& kept) {
    ProjectBlock* block = kept.take(section.project.id);
    if (block)
        block->update(section);
    else
        block = new ProjectBlock(m_model, section, m_parts, m_column);
    // m_blocks holds projects only, while m_placed also carries the archived row's holder at its
    // place in the column.
    m_blocks.append(block);
    m_placed.append(block);
    return block;
}

// Sets the old widgets aside, then claims them back one by one. With blocks A, B and C and
// sections A, C and D, it updates A and C, makes D, and leaves B in kept to be deleted.
void ProjectsSection::refresh() {
    // Cleared first, so a change signalled while this runs queues another refresh instead of being
    // swallowed.
    m_refreshQueued = false;
    const bool expanded = m_model.projects.isProjectsExpanded();
    m_header->setIcon(
        SymbolIcons::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                          palette().color(QPalette::PlaceholderText), 10));
    m_header->setToolTip(PlainText::toolTip(headerHelp(expanded)));
    m_header->setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));

    QHash<UserProjectID, ProjectBlock*> kept;
    for (ProjectBlock* block : std::as_const(m_blocks))
        kept.insert(block->row()->project().id, block);
    m_blocks.clear();
    m_placed.clear();
    // The member is cleared before anything is decided, so unless the holder is claimed again
    // below, the guard removes it.
    QWidget* const wasArchived = std::exchange(m_archivedHolder, nullptr);
    m_archivedRow = nullptr;
    // The blocks and rows that stay keep their places: only what changed is laid out again.
    const auto placeAll = qScopeGuard([&] {
        // Hidden at once because deleteLater leaves the block alive until control is back in the
        // event loop, and it would stay visible until then.
        for (ProjectBlock* block : std::as_const(kept)) {
            block->hide();
            block->deleteLater();
        }
        if (wasArchived && wasArchived != m_archivedHolder) {
            // Later: the click that asked for this refresh may still be running in it.
            wasArchived->hide();
            wasArchived->deleteLater();
        }
        placeInOrder(*m_rows, 0, m_placed);
        // The scroll area sizes the column to its width; the sidebar asks its height again.
        if (expanded) m_scroll->updateGeometry();
    });
    setShown(*m_body, expanded);
    // Folded, no sections are read. The guard still runs, finds all the blocks unclaimed and
    // empties the column.
    if (!expanded) return;

    const std::optional<qint64> favorites = m_model.userProjects.fromFavorites();
    // The presence of a value decides, not its size: a count of 0 would still show the note.
    setShown(*m_favorites, favorites.has_value());
    if (favorites) m_favorites->setCount(*favorites);
    for (const WindowProjects::ProjectSection& section : m_model.projects.projectSections())
        placeBlock(section, kept);
    // The archived projects' sections are read only while they show: each read walks every member row.
    if (!m_model.userProjects.archived().isEmpty()) {
        const bool open = m_model.projects.isArchivedProjectsOpen();
        // The row's click carries the state it was made in.
        if (wasArchived && m_archivedOpen == open) {
            // Taken over as it is; being equal to wasArchived, it is passed over by the guard.
            m_archivedHolder = wasArchived;
            m_archivedRow = m_archivedHolder->findChild<ArchivedProjectsRow*>();
        } else {
            QPointer<WindowProjects> held(&m_model.projects);
            // The lambda keeps the state by value: a row made closed asks for open on each click,
            // so two quick clicks before the refresh don't undo each other.
            m_archivedRow = new ArchivedProjectsRow(open, [held, open] {
                if (held) held->setArchivedProjectsOpen(!open);
            });
            // Padded 9 at the leading edge and 4 above and below.
            m_archivedHolder = new QWidget(m_column);
            auto* inset = new QVBoxLayout(m_archivedHolder);
            inset->setContentsMargins(9, 4, 0, 4);
            // The row has to sit under its holder, where the next refresh looks for it with
            // findChild.
            m_archivedRow->setParent(m_archivedHolder);
            inset->addWidget(m_archivedRow);
            m_archivedOpen = open;
        }
        m_placed.append(m_archivedHolder);
        // Appended after the holder, so the archived blocks stand below their row.
        if (open)
            for (const WindowProjects::ProjectSection& section : m_model.projects.archivedProjectSections())
                placeBlock(section, kept);
    }
}

} // namespace corvane
