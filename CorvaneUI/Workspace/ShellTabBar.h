#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QHBoxLayout;

namespace corvane {

class ShellTab;

// The bar along the top of the shell pane: a tab per shell beside the session, the new-terminal button, and
// the buttons that move and hide the pane. Ctrl+Shift+Alt+PgDown and PgUp step through the tabs anywhere in
// the window while the bar is shown, as Ctrl+Shift+PgDown and PgUp step through the sessions.
class ShellTabBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 26;

    struct PlacementButton {
        QString symbol;
        QString help;
        QString accessibleName;
        bool operator==(const PlacementButton&) const = default;
    };
    // The tabs' titles: the shell's name alone for one shell, numbered from 1 for more.
    static QStringList titles(const QString& name, qsizetype count);
    static PlacementButton placementButton(WindowLayout::Placement placement);
    static QString newShellHelp();
    static QString hideHelp();

    ShellTabBar(const WorkspaceModel& model, QWidget* parent = nullptr);

    // The shells of this owner; none shows an empty bar.
    void setOwner(const std::optional<SessionKey>& owner, const TerminalTheme& theme);
    void refresh();
    QList<ShellTab*> tabs() const { return m_tabs; }
    QAbstractButton* newButton() const { return m_new; }
    QAbstractButton* placementButtonWidget() const { return m_placement; }
    QAbstractButton* hideButton() const { return m_hide; }
    // Brings the next (1) or previous (-1) shell to the front, round the ends, as its tab's click does.
    void step(int by);

private:
    WorkspaceModel m_model;
    std::optional<SessionKey> m_owner;
    TerminalTheme m_theme;
    QHBoxLayout* m_tabRow;
    QList<ShellTab*> m_tabs;
    QAbstractButton* m_new;
    QAbstractButton* m_placement;
    QAbstractButton* m_hide;
};

} // namespace corvane
