#pragma once

#include "CorvaneUI/Window/WindowRegistry.h"

#include <QString>

#include <functional>

namespace corvane {

// What the context menus of sessions, folder groups and projects reach besides the window model.
struct MenuReach {
    // Opens the window of an identity or brings it forward; "Open in New Window" and "Open in Grid" need it.
    WindowRegistry::OpenWindow openWindow;
    // Opens the settings window from the theme submenus; their last item is disabled without it.
    std::function<void()> editThemes;
    // Shows a folder of this computer in the file manager; the desktop's file manager when empty.
    std::function<void(const QString& folder)> revealFolder;
};

} // namespace corvane
