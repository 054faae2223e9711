#include "CorvaneCore/Machines/SSHChannel.h"

#include "CorvaneCore/Platform/OutputBuffer.h"

#include <QProcessEnvironment>

#include <limits>

namespace corvane {

SSHChannel::SSHChannel(const SSHTransport& transport, const RemoteScript& script,
                       ChannelProcess::OnUnreachable onUnreachable, ChannelProcess::OnEnd onEnd)
    // Unbounded: a slow consumer never holds the pipes back.
    : m_buffer(std::make_shared<OutputBuffer>(std::numeric_limits<qint64>::max(), 0))
    , m_endError(std::make_shared<std::optional<RemoteError>>()) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (auto it = transport.environment.cbegin(); it != transport.environment.cend(); ++it)
        environment.insert(it.key(), it.value());
    const QStringList arguments =
        QStringList{transport.executable} + transport.channelArguments(RemoteScript::entryCommand, false);
    // No limit there: the channel lives until it is closed, and its input, held open until then, ends it there.
    const RemoteScript::Bounds bounds{.endsWithInput = true};
    m_process = ChannelProcess::start(arguments, environment.toStringList(), script.data(bounds), script.startMark, m_buffer,
                                      m_endError, std::move(onUnreachable), std::move(onEnd));
}

SSHChannel::~SSHChannel() { m_process->close(); }

QCoro::AsyncGenerator<QByteArray> SSHChannel::output() { return stream(m_buffer, m_process, m_endError); }

QCoro::Task<void> SSHChannel::close() { return m_process->closeAndWait(); }

QCoro::AsyncGenerator<QByteArray> SSHChannel::stream(std::shared_ptr<OutputBuffer> buffer,
                                                     std::shared_ptr<ChannelProcess> process,
                                                     std::shared_ptr<std::optional<RemoteError>> endError) {
    // The stream's end, or its consumer dropping it, closes the channel.
    struct CloseOnEnd {
        ChannelProcess* process;
        OutputBuffer* buffer;
        bool ended = false;
        ~CloseOnEnd() {
            if (!ended) buffer->abandon();
            process->close();
        }
    } guard{process.get(), buffer.get()};
    while (std::optional<QByteArray> chunk = co_await buffer->next()) co_yield std::move(*chunk);
    guard.ended = true;
    if (*endError) throw RemoteError(**endError);
}

} // namespace corvane
