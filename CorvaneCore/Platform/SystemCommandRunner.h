#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

class ProcessExecution;

// Runs commands on this computer for an answer. The child leads a session, and so a process group, of its
// own: a deadline or a cancellation ends it and everything it started (SIGTERM, then SIGKILL two seconds
// later), and no terminal the program was started from is its controlling terminal. Standard output and
// standard error are read without blocking, each kept up to the command's output limit; output may be
// paced. A plain value: copies share the same live-execution counter.
class SystemCommandRunner final : public CommandRunning {
public:
    // How many executions are alive; shared between copies of a runner.
    class LiveCount {
    public:
        int count() const;

    private:
        friend class ProcessExecution;
        void add(int delta);
        mutable std::mutex m_lock;
        int m_count = 0;
    };

    // `drainGrace`: how long to wait, after the child exited, for its pipes to reach end of file before
    // the rest is drained and the pipes are closed (a grandchild may hold them open).
    explicit SystemCommandRunner(std::chrono::nanoseconds drainGrace);
    // For tests: a counter of live executions, and a delay before the output is first read.
    SystemCommandRunner(std::chrono::nanoseconds drainGrace, std::shared_ptr<LiveCount> liveExecutions,
                        std::optional<std::chrono::nanoseconds> readerHold);

    // Throws `SystemError`: "spawn" with the errno when the child cannot be started, "run" with
    // "timed out" when the deadline passed.
    QCoro::Task<CommandResult> run(Command command) override;
    // The same; cancelling `token` while the child runs ends its process group, and the run throws
    // "run" with "cancelled". A cancellation after the child exited changes nothing.
    QCoro::Task<CommandResult> run(Command command, CancellationToken token) override;

    std::chrono::nanoseconds drainGrace() const { return m_drainGrace; }
    const std::shared_ptr<LiveCount>& liveExecutions() const { return m_live; }

private:
    std::chrono::nanoseconds m_drainGrace;
    std::shared_ptr<LiveCount> m_live;
    std::optional<std::chrono::nanoseconds> m_readerHold;
};

} // namespace corvane
