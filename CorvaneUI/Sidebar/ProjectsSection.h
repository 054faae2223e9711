#pragma once

#include "CorvaneUI/Sidebar/ProjectBlock.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QWidget>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class ArchivedProjectsRow;
class FavoritesBecameProjectsNote;
class ScrollsWhenFull;

// The sidebar's section of the person's own projects: a header that folds it, the one-time favourites note,
// one block per active project, and the row that unfolds the archived ones below them. It holds nothing of
// its own: it redraws from the window model and the project list whenever what it read changes.
class ProjectsSection : public QWidget {
    Q_OBJECT

public:
    static QString headerHelp(bool expanded);

    ProjectsSection(SidebarModel model, ProjectsParts parts, QWidget* parent = nullptr);
    ~ProjectsSection() override;

    QToolButton* header() const { return m_header; }
    // Builds the header's menu as a right click shows it.
    void fillHeaderMenu(QMenu& menu);
    FavoritesBecameProjectsNote* favoritesNote() const { return m_favorites; }
    ArchivedProjectsRow* archivedRow() const { return m_archivedRow; }
    const QList<ProjectBlock*>& blocks() const { return m_blocks; }
    ProjectBlock* block(const UserProjectID& project) const;
    ScrollsWhenFull* scroller() const { return m_scroll; }
    // Rebuilds from the model now.
    void refresh();

private:
    void scheduleRefresh();
    // The project's block kept from the last reading and brought up to date, or a new one; placed next.
    ProjectBlock* placeBlock(const WindowProjects::ProjectSection& section,
                             QHash<UserProjectID, ProjectBlock*>& kept);

    SidebarModel m_model;
    ProjectsParts m_parts;
    QToolButton* m_header = nullptr;
    QWidget* m_body = nullptr;
    ScrollsWhenFull* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_rows = nullptr;
    FavoritesBecameProjectsNote* m_favorites = nullptr;
    ArchivedProjectsRow* m_archivedRow = nullptr;
    // The archived row's padding, kept while the row's state holds.
    QWidget* m_archivedHolder = nullptr;
    bool m_archivedOpen = false;
    QList<ProjectBlock*> m_blocks;
    // The column's widgets of this reading, in order.
    QList<QWidget*> m_placed;
    bool m_refreshQueued = false;
};

} // namespace corvane
