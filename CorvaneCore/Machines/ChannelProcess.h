#pragma once

#include "CorvaneCore/Machines/RemoteError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace corvane {

class OutputBuffer;

// The one local ssh process of a long-lived channel: started in a process group of its own with its
// three streams on pipes, watched on a serial queue of its own. What the script prints after its start
// mark goes to `buffer`; what came before stays out. Its end is reported once: `onEnd` (true when the
// computer refused the channel) on the queue, then `endError` and the buffer's end.
class ChannelProcess : public std::enable_shared_from_this<ChannelProcess> {
public:
    using OnUnreachable = std::function<QCoro::Task<void>(QString)>;
    using OnEnd = std::function<void(bool refused)>;

    // `arguments` begin with the program's path; `environment` is complete ("NAME=value"). Throws
    // `SystemError` ("pipe" or "spawn") when the process cannot be started.
    static std::shared_ptr<ChannelProcess> start(const QStringList& arguments, const QStringList& environment,
                                                 QByteArray input, const QString& startMark,
                                                 std::shared_ptr<OutputBuffer> buffer,
                                                 std::shared_ptr<std::optional<RemoteError>> endError,
                                                 OnUnreachable onUnreachable, OnEnd onEnd);
    ~ChannelProcess();
    ChannelProcess(const ChannelProcess&) = delete;
    ChannelProcess& operator=(const ChannelProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Any thread: SIGTERM to the group and the process, SIGKILL two seconds later if it still runs. Once.
    void close();
    // Closes and returns once the process has been reaped and the stream has ended.
    QCoro::Task<void> closeAndWait();
    bool isFinished() const;

    struct State;

private:
    ChannelProcess();
    std::unique_ptr<State> m_state;
    pid_t m_pid = -1;
};

} // namespace corvane
