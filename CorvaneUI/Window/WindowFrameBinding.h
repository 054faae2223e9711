#pragma once

#include "CorvaneUI/Visibility/WindowID.h"

#include <functional>

namespace corvane {

class WindowFrameKeeper;
class WindowLayout;
class WindowRegistry;

// Binds a window's frame keeper to its model's layout, as the window's root view does: the frame to restore,
// the placement and the frame to arrange reach the keeper whenever they change; the keeper's answers and
// frame reports reach the model, and the window it is in reaches the registry's handles. Lasts as long as the
// keeper.
void bindFrameKeeper(WindowFrameKeeper& keeper, WindowLayout& layout, const WindowID& identity,
                     WindowRegistry* registry, std::function<void()> onBecameKey = {},
                     std::function<void(bool visible)> onVisibilityChange = {});

} // namespace corvane
