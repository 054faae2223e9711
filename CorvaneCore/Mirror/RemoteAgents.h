#pragma once

#include "CorvaneCore/Machines/RemoteWatchTables.h"

namespace corvane::RemoteAgents {

// The agent's argument words name Codex's service mode; false when its arguments are unknown.
bool isCodexAppServer(const RemoteAgent& agent);

} // namespace corvane::RemoteAgents
