#pragma once

#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QString>

#include <functional>

namespace corvane {

class AppModel;

// What a window's root view reads and drives of its model: the views' shares, and the model's own lifecycle
// and title. Filled once by the window's assembly; a late call checks `menus.lifetime` first.
struct RootModel {
    WindowID windowID;
    SidebarModel sidebar;
    WorkspaceModel workspace;
    MenuParts menus;
    // Starts the lists, the machines and the restore; stops everything the window runs.
    std::function<void()> start;
    std::function<void()> stop;
    // The front session's name, then its project's.
    std::function<QString()> windowTitle;
    // Gives Ctrl+Shift+W to the close item that the keyboard's holder wants.
    std::function<void()> placeCloseShortcut;
};

// The root view's share of a window model; the view lives no longer than the model.
RootModel rootModel(AppModel& app);

// Starts the model's lists, machines and restore, as the start-up view does before it makes the root view.
void startWindowModel(AppModel& app);

} // namespace corvane
