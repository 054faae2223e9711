#pragma once

#include "CorvaneUI/Workspace/WorkspaceModel.h"

namespace corvane {

class AppModel;

// The workspace's share of a window model, for the views that draw it; they live no longer than the model.
WorkspaceModel workspaceModel(AppModel& app);

} // namespace corvane
