#pragma once

#include "CorvaneCore/Concurrency/FileDescriptor.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace corvane {

// Tells once that a process has ended. It watches a pidfd where the kernel offers one, else it polls.
// It does not reap: for a child of ours, the owner collects the status (waitpid or wait4 on that pid)
// when told. Lives on the thread that creates it, which must run an event loop; the callback runs
// there.
class ProcessExitWatch final : public QObject {
    Q_OBJECT
public:
    enum class Method { pidfd, polling };

    // `pollInterval` is used only when no pidfd is available, or when `method` asks for polling.
    ProcessExitWatch(pid_t pid, std::function<void()> onExit, QObject* parent = nullptr,
                     Method method = Method::pidfd,
                     std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100));
    ~ProcessExitWatch() override;

    pid_t pid() const { return m_pid; }
    Method method() const { return m_method; }

    // Sends signal `number` (0 only asks) to the watched process through its pidfd, which never reaches a later
    // process that reuses the pid: whether it was sent, or none without a pidfd.
    std::optional<bool> signal(int number) const;

    // Whether the process has ended, without reaping it: a child of ours that is a zombie counts as
    // ended; another process counts as ended once it is gone.
    static bool hasEnded(pid_t pid);
    // A check, callable from any thread and cheap enough to ask at every key, that the process `pid` names now
    // still runs. Unlike `hasEnded`, a process of someone else's that has ended and awaits its parent's reaping
    // counts as ended; a process that is not there at the call reads as ended from the start.
    static std::function<bool()> runningCheck(pid_t pid);

private:
    void fire();

    pid_t m_pid;
    std::function<void()> m_onExit;
    Method m_method;
    FileDescriptor m_pidfd;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_timer = nullptr;
    bool m_fired = false;
};

} // namespace corvane
