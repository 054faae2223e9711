#pragma once

#include "CorvaneUI/Menus/CommandItem.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Window/MenuState.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QUndoStack>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppModel;
class SessionSummary;

// The menu bar of one window as data: File, Edit, View, Window, Session and Help, their titles, keys and
// enabled states read from one `MenuState` snapshot, their actions from the window model as it is when an
// item is chosen. Main thread.
class CorvaneCommands {
public:
    // The registry's window operations; an absent one leaves its items disabled.
    struct WindowOperations {
        std::function<void(const SessionSummary&, AppModel& from)> openInNewWindow;
        std::function<void(const QList<SessionSummary>&, AppModel& from)> openInGrid;
        std::function<void(AppModel& from)> arrangeWindows;
        std::function<void(const AppModel& from)> closeOtherWindows;

        // The registry's own operations; without a registry only a new window onto a session.
        static WindowOperations of(WindowRegistry* registry, WindowRegistry::OpenWindow open);
    };

    // What the file panel and its editor do for the menus.
    enum class FileCommand {
        newFile,
        newFolder,
        openFile,
        save,
        revertToSaved,
        closeFile,
        mention,
        togglePanel,
        toggleHiddenFiles,
        togglePlacement,
        togglePreview,
        switchEditorAndTerminal,
        revealInPanel,
        goToLine,
    };
    enum class ChangesCommand { toggleShown, commit };
    // The find actions, numbered as the text finder numbers them.
    enum class FindAction {
        showFindInterface = 1,
        nextMatch = 2,
        previousMatch = 3,
        setSearchString = 7,
        showReplaceInterface = 12,
    };

    // What Edit › Undo and Redo act on while an editor holds the keyboard: its buffer's history (none where
    // the editor shows no text) and whether that text may be edited.
    struct UndoTarget {
        QPointer<QUndoStack> stack;
        bool editable = false;
    };

    // What the menus reach besides the window model. An absent function leaves its items disabled: the
    // neighbours that are not built yet are absent.
    struct Parts {
        std::function<void()> quit;
        std::function<void()> stopEverythingAndQuit;
        std::function<void()> openSettings;
        // Opens the settings window with the Themes tab in front.
        std::function<void()> editThemes;
        std::function<void()> checkForUpdates;
        // Shows the welcome sheet in the window.
        std::function<void(const MenuParts&)> showWelcome;
        std::function<void(const MenuParts&, FileCommand)> files;
        std::function<void(const MenuParts&, ChangesCommand)> changes;
        std::function<void(const MenuParts&, FindAction)> find;
        // None: the window's own history.
        std::function<std::optional<UndoTarget>(const MenuParts&)> undoTarget;
        WindowOperations windows;
    };

    static const QString closeWindowHelp;

    explicit CorvaneCommands(Parts parts = {});

    // The model the menus act on; none (the empty snapshot's window) until the window has one.
    void setModel(AppModel* model);
    AppModel* model() const;
    // The model's menu snapshot; the empty one without a model.
    const MenuState& menuState() const;
    // Calls `changed` whenever the model's snapshot is replaced, while `receiver` lives; none without a
    // model.
    QMetaObject::Connection watchMenuState(QObject* receiver, std::function<void()> changed) const;
    // The window the menus belong to: Close Window and Minimize act on it.
    void setWindow(QWidget* window);
    void setWindowOperations(WindowOperations operations);

    // The whole bar, in order.
    QList<CommandMenu> menus(const MenuState& state) const;
    CommandMenu fileMenu(const MenuState& state) const;
    CommandMenu editMenu(const MenuState& state) const;
    CommandMenu viewMenu(const MenuState& state) const;
    CommandMenu windowMenu(const MenuState& state) const;
    CommandMenu sessionMenu(const MenuState& state) const;
    CommandMenu helpMenu(const MenuState& state) const;

private:
    struct Live {
        // The model's parts, while the model lives.
        std::optional<MenuParts> model;
        QPointer<QObject> modelAlive;
        QPointer<QWidget> window;
        Parts parts;
    };
    // Runs `act` on the model as it is when chosen; nothing without one.
    std::function<void()> onModel(std::function<void(const MenuParts&)> act) const;
    bool hasModel() const;
    // The model's parts; none without a model.
    const MenuParts* modelParts() const;

    std::shared_ptr<Live> m_live;
};

} // namespace corvane
