#pragma once

#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneUI/Sidebar/TabDropTarget.h"

#include <QColor>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QMenu;
class QMimeData;

namespace corvane {

struct SidebarModel;

// One project's row in the Projects section: a click folds or unfolds the project, its tooltip names the
// folders that feed it, its menu is the project's menu, and sessions dropped on it join it. The drop-target
// flag is its only own state.
class ProjectRow : public QWidget {
    Q_OBJECT

public:
    // Fills the menu of a project's row.
    using Menu = std::function<void(QMenu& menu, const UserProject& project)>;

    static constexpr double archivedOpacity = 0.6;

    // The tooltip: the folders that feed the project, or that sessions join by hand.
    static QString help(const UserProject& project, const QLocale& locale = QLocale());
    static QString accessibleLabel(const UserProject& project);

    ProjectRow(const SidebarModel& model, UserProject project, Menu menu, QWidget* parent = nullptr);

    const UserProject& project() const { return m_project; }
    void setProject(UserProject project);
    bool isExpanded() const;
    bool isDropTarget() const { return m_tabDrop.isLit(); }
    QLabel* nameLabel() const { return m_name; }
    // Adds the sessions a drag carries; false, changing nothing, when it carries no session.
    bool drop(const QMimeData& data);
    // Builds the row's menu as a right click shows it.
    void fillMenu(QMenu& menu) const;
    // Follows the model's folding now.
    void refresh();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply();

    const SidebarModel& m_model;
    UserProject m_project;
    Menu m_menu;
    QLabel* m_chevron = nullptr;
    // Which way the chevron points, and in what colour.
    std::optional<std::pair<bool, QRgb>> m_chevronShows;
    QLabel* m_symbol = nullptr;
    QLabel* m_name = nullptr;
    TabDropTarget m_tabDrop{this};
};

} // namespace corvane
