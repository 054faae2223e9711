#pragma once

#include "CorvaneCore/Machines/ChannelProcess.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHTransport.h"

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class OutputBuffer;

// A script that keeps running on another computer and streams what it prints.
class RemoteChannel {
public:
    virtual ~RemoteChannel() = default;
    // What the script prints after its start mark, chunk by chunk; it ends when the channel was closed,
    // and throws the channel's `RemoteError` for every other end. One stream per channel.
    virtual QCoro::AsyncGenerator<QByteArray> output() = 0;
    // Ends the channel; returns once it has ended.
    virtual QCoro::Task<void> close() = 0;
};

// One long-lived script channel over the computer's master: without a master it fails at once, never
// opening a connection of its own. Dropping the channel, or its stream, closes it.
class SSHChannel final : public RemoteChannel {
public:
    // Throws `SystemError` when ssh cannot be started.
    SSHChannel(const SSHTransport& transport, const RemoteScript& script, ChannelProcess::OnUnreachable onUnreachable,
               ChannelProcess::OnEnd onEnd);
    ~SSHChannel() override;

    QCoro::AsyncGenerator<QByteArray> output() override;
    QCoro::Task<void> close() override;
    pid_t pid() const { return m_process->pid(); }

private:
    static QCoro::AsyncGenerator<QByteArray> stream(std::shared_ptr<OutputBuffer> buffer,
                                                    std::shared_ptr<ChannelProcess> process,
                                                    std::shared_ptr<std::optional<RemoteError>> endError);

    std::shared_ptr<OutputBuffer> m_buffer;
    std::shared_ptr<std::optional<RemoteError>> m_endError;
    std::shared_ptr<ChannelProcess> m_process;
};

} // namespace corvane
