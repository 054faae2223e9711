#pragma once

#include "CorvaneUI/Sidebar/SidebarModel.h"

namespace corvane {

class AppModel;

// The sidebar's share of a window model, for the views that draw it; they live no longer than the model.
SidebarModel sidebarModel(AppModel& app);

} // namespace corvane
