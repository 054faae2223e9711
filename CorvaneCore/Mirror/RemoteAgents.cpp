/*
 * Leaves recognizing a Codex service process to `CodexService`, given the agent's parsed argument
 * words.
 */
#include "CorvaneCore/Mirror/RemoteAgents.h"

#include "CorvaneCore/Processes/CodexService.h"

namespace corvane::RemoteAgents {

bool isCodexAppServer(const RemoteAgent& agent) {
    const auto words = agent.argumentWords();
    return words && CodexService::isService(*words);
}

} // namespace corvane::RemoteAgents
