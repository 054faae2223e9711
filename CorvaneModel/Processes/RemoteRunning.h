#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>

namespace corvane {

// Defined with the script runner of the machine connection.
struct RemoteScript;
struct RemoteRunResult;

// The runner of scripts on one other computer over its ssh connection. Implementations are shared
// (`std::shared_ptr<RemoteRunning>`) by everything that reaches that computer.
class RemoteRunning {
public:
    virtual ~RemoteRunning() = default;

    // Runs the framed script on the computer within `timeout`, keeping at most `outputLimit` bytes of
    // output; the result's output is the script's standard output after its start mark. Throws
    // (`RemoteError` among others) when the connection is not usable, the channel is refused, the
    // start mark never comes or the time runs out.
    virtual QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                             qint64 outputLimit) = 0;

protected:
    RemoteRunning() = default;
    RemoteRunning(const RemoteRunning&) = default;
    RemoteRunning& operator=(const RemoteRunning&) = default;
};

} // namespace corvane
