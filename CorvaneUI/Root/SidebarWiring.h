#pragma once

#include "CorvaneUI/Sidebar/RenameSessionSheet.h"
#include "CorvaneUI/Sidebar/SidebarModel.h"

namespace corvane {

class AppModel;

// The sidebar's share of a window model, for the views that draw it; they live no longer than the model.
SidebarModel sidebarModel(AppModel& app);
// The rename sheet's writes, which do nothing once the model is gone.
RenameSessionSheet::Renaming sessionRenaming(AppModel& app);

} // namespace corvane
