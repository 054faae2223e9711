#pragma once

#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include <QString>

namespace corvane {

// What callbacks from other threads hold: the object's address, cleared when it goes. Read only on
// the object's own thread.
struct TmuxHeldSessions::Anchor {
    TmuxHeldSessions* self = nullptr;
};

// The program's own server as watched: its process, whether it still runs, and the watch that tells its end.
struct TmuxHeldSessions::ServerWatch {
    qint32 pid = 0;
    // Read while it ran: what tells its end's record, and its unreaped status, from any later process's.
    std::optional<quint64> startTicks;
    std::function<bool()> runs;
    std::unique_ptr<ProcessExitWatch, DeleteLaterDeleter> watch;
};

namespace hosted {

// Runs `work` on the main thread against the object behind `anchor`, unless it has gone by then.
void postTo(std::weak_ptr<TmuxHeldSessions::Anchor> anchor, std::function<void(TmuxHeldSessions&)> work);

// How a process ended, as the log says it: "exited(code: 3)", "signalled(signal: 10)", "unknown",
// "connectionDropped".
QString statusText(const ExitStatus& status);

} // namespace hosted

} // namespace corvane
