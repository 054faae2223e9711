/*
 * Draws one project as a foldable row and turns clicks, right clicks and dropped tabs into calls
 * on the shared sidebar model. The fold is not stored here: a click toggles it in the model, and
 * apply reads it back when setProject brings a changed project or refresh is called. Name,
 * chevron, tooltip and opacity are set in apply, which the constructor runs last. Drag events pass
 * through m_tabDrop, whose lit state decides whether paintEvent draws a highlight.
 */
#include "CorvaneUI/Sidebar/ProjectRow.h"

#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

namespace corvane {

// A single rule for a folder named app that includes worktrees reads "Sessions started in app and
// its worktrees join it." after the project's name.
QString ProjectRow::help(const UserProject& project, const QLocale& locale) {
    if (project.folders.isEmpty())
        return isolated(project.name) + QStringLiteral(". Sessions are added by hand.");
    QStringList names;
    for (const ProjectFolderRule& rule : project.folders)
        names.append(isolated(WindowProjects::folderName(rule.folder)) +
                     (rule.includesWorktrees() ? QStringLiteral(" and its worktrees") : QString()));
    return isolated(project.name) + QStringLiteral(". Sessions started in ") + joinedList(names, locale) +
           QStringLiteral(" join it.");
}

QString ProjectRow::accessibleLabel(const UserProject& project) {
    return project.name + QStringLiteral(", project") +
           (project.isArchived() ? QStringLiteral(", archived") : QString());
}

ProjectRow::ProjectRow(const SidebarModel& model, UserProject project, Menu menu, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_project(std::move(project))
    , m_menu(std::move(menu)) {
    setObjectName(QStringLiteral("projectRow"));
    setAcceptDrops(true);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(7, 4, 7, 4);
    row->setSpacing(7);
    m_chevron = new QLabel(this);
    m_chevron->setFixedWidth(8);
    row->addWidget(m_chevron);
    m_symbol = new QLabel(this);
    m_symbol->setPixmap(
        SymbolIcons::icon(QStringLiteral("rectangle.stack"), palette().color(QPalette::PlaceholderText), 12)
            .pixmap(12, 12));
    row->addWidget(m_symbol);
    m_name = new QLabel(this);
    m_name->setTextFormat(Qt::PlainText);
    // The label's own text width is ignored, so a long name cannot widen the row; the layout sets
    // the width and the text is elided to fit.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setMinimumWidth(20);
    row->addWidget(m_name, 1);
    // apply casts graphicsEffect() to this type without a check, so the effect must be in place
    // before the first apply and must not be replaced by another kind.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    apply();
}

void ProjectRow::setProject(UserProject project) {
    // An equal project returns before apply, so a change of the fold alone needs refresh.
    if (project == m_project) return;
    m_project = std::move(project);
    apply();
}

bool ProjectRow::isExpanded() const {
    return m_model.projects.expandedProjects().contains(m_project.id);
}

void ProjectRow::refresh() {
    apply();
}

void ProjectRow::apply() {
    const bool expanded = isExpanded();
    const QColor tint = palette().color(QPalette::PlaceholderText);
    // A pixmap set again lays out every row of the section again, even when it is the same.
    if (const std::pair<bool, QRgb> shows{expanded, tint.rgba()}; m_chevronShows != shows) {
        m_chevron->setPixmap(
            SymbolIcons::icon(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), tint,
                              8)
                .pixmap(8, 8));
        // Remembered so that the next apply can skip the pixmap. The optional starts empty, which
        // differs from any pair, so the first call sets it.
        m_chevronShows = shows;
    }
    // Elided from the full name, not from the label's text, so a wider row can show more again. A
    // label narrower than 40 is treated as 40, for example at a width of 25.
    m_name->setText(
        m_name->fontMetrics().elidedText(m_project.name, Qt::ElideMiddle, std::max(m_name->width(), 40)));
    setToolTip(PlainText::toolTip(help(m_project)));
    setAccessibleName(accessibleLabel(m_project));
    setAccessibleDescription(expanded ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())
        ->setOpacity(m_project.isArchived() ? archivedOpacity : 1.0);
}

bool ProjectRow::drop(const QMimeData& data) {
    QList<SessionSummary> sessions;
    // A drag carries one tab; a key that names no session is skipped.
    if (const std::optional<DraggedTab> tab = DraggedTab::from(data))
        if (const std::optional<SessionKey> key = SessionKey::fromRaw(tab->key))
            sessions.append(m_model.sessionsForDrop(*key));
    // The list is empty when the data holds no tab, the key does not parse or the model returns no
    // sessions.
    if (sessions.isEmpty()) return false;
    m_model.projects.setMembership(true, sessions, m_project.id, &m_model.undoStack);
    return true;
}

void ProjectRow::fillMenu(QMenu& menu) const {
    if (m_menu) m_menu(menu, m_project);
}

void ProjectRow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A press that slides off the row before the release does not toggle it.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    m_model.projects.toggleExpansion(m_project.id);
}

void ProjectRow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillMenu(menu);
    // Without a menu callback fillMenu adds nothing, and an empty menu is not opened.
    if (!menu.isEmpty()) menu.exec(event->globalPos());
}

void ProjectRow::dragEnterEvent(QDragEnterEvent* event) {
    m_tabDrop.enter(event);
}

void ProjectRow::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    m_tabDrop.leave();
}

void ProjectRow::dropEvent(QDropEvent* event) {
    m_tabDrop.drop(event, [this](const QMimeData& data) { return drop(data); });
}

void ProjectRow::paintEvent(QPaintEvent*) {
    if (!m_tabDrop.isLit()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.18f);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 5, 5);
}

void ProjectRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_name->setText(
        m_name->fontMetrics().elidedText(m_project.name, Qt::ElideMiddle, std::max(m_name->width(), 40)));
}

} // namespace corvane
