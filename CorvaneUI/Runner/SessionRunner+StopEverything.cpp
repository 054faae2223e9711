// The question asked before everything is stopped and the program quits.
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

StopEverythingPrompt SessionRunner::stopEverythingPrompt(std::optional<ConsoleFacts> console) const {
    int ownTmuxViews = 0;
    for (const Running& entry : liveSessions()) {
        const ExecutionHost& host = entry.execution.host;
        // Sessions of the person's own tmux are only shown here, and keep running.
        if (host.is<ExecutionHost::ForeignTmux>() || host.is<ExecutionHost::RemoteForeignTmux>())
            ++ownTmuxViews;
    }
    return StopEverythingPrompt::make(quitSessions(), m_shells ? m_shells->liveCount() : 0,
                                      console && console->isRunning, console && console->comesBack,
                                      ownTmuxViews);
}

} // namespace corvane
