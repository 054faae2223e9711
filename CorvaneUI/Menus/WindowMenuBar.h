#pragma once

#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Window/MenuState.h"

#include <QMenuBar>
#include <QMetaObject>
#include <QPointer>

#include <memory>

namespace corvane {

class AppModel;

// A window's own menu bar over its own model: built from the model's menu snapshot (the empty snapshot
// while the window has no model) and built again only when a snapshot really differs, or the keyboard
// moves into or out of one of the window's terminals (whose program takes the plain Ctrl keys). Keeps
// Ctrl+Shift+W on the close item the window's state wants, claimed at the start and whenever the window
// becomes active.
class WindowMenuBar final : public QMenuBar {
    Q_OBJECT

public:
    explicit WindowMenuBar(CorvaneCommands::Parts parts, QWidget* window = nullptr);
    ~WindowMenuBar() override;

    // Follows the model's snapshot from now on; none shows the empty snapshot.
    void setModel(AppModel* model);
    AppModel* model() const { return m_commands.model(); }
    void setWindowOperations(CorvaneCommands::WindowOperations operations);

    const CorvaneCommands& commands() const { return m_commands; }
    const MenuState& shown() const { return m_shown; }
    // How many times the menus were built, the first build included.
    int rebuilds() const { return m_rebuilds; }
    // How many snapshots were compared with the one shown.
    int comparisons() const { return m_comparisons; }

    // Builds again when the model's snapshot differs from the one shown.
    void follow();
    // Opens the first menu for the keyboard, as F10 does anywhere in the window.
    void openFromKeyboard();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild(const MenuState& state);
    // The model's snapshot with where the window's keyboard is.
    MenuState wanted() const;
    // The bar's menu that shows now; none while every menu is closed.
    QMenu* openMenu() const;

    CorvaneCommands m_commands;
    QPointer<QWidget> m_window;
    QMetaObject::Connection m_following;
    // Set while a changed snapshot waits for the open menu to close.
    QMetaObject::Connection m_waitingForClose;
    MenuState m_shown;
    int m_rebuilds = 0;
    int m_comparisons = 0;
    std::unique_ptr<QObject> m_closeKeeper;
    QPointer<QObject> m_opener;
};

} // namespace corvane
