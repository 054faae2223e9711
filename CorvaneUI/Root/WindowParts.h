#pragma once

#include "CorvaneUI/Root/RootView.h"

namespace corvane {

class AppModel;

// The views a window's root view places, each made over that window's model: the workspace with its strip,
// status bar, shells, preview, find and welcome; the switcher panel; the sheets; the notices' sources.
// `openSettings` is the one way these views open the settings window; `openClaudeApp` opens it on the Claude
// App tab, for the phone console's notice (none: `openSettings`).
RootParts standardRootParts(AppModel& app, std::function<void()> openSettings = {},
                            std::function<void()> openClaudeApp = {});

} // namespace corvane
