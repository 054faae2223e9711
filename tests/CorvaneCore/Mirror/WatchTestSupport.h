#pragma once

// A runner that keeps every script it is given and runs it for real under dash in a local runtime folder,
// unless a test answers it itself (to order a run's end against other calls, or to give answers no shell
// gives). Beside it, the lists' files read back.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Processes/RemoteRunning.h"
#include "../Machines/MachinesTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace corvane::test {

class WatchScriptRunner final : public RemoteRunning {
public:
    using Answer = std::function<QCoro::Task<RemoteRunResult>(const RemoteScript&)>;

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds,
                                     qint64 outputLimit) override {
        scripts.append(script);
        if (answer) co_return co_await answer(script);
        co_return runLocally(script, outputLimit);
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript&) override {
        throw std::logic_error("the lists open no channel");
        co_return std::shared_ptr<RemoteChannel>();
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return {}; }

    static RemoteRunResult runLocally(const RemoteScript& script, qint64 outputLimit) {
        const QString home = QDir::tempPath();
        const auto ran = runScript({QStandardPaths::findExecutable("dash")}, script, home, scriptEnvironment(home));
        RemoteRunResult result;
        result.exitStatus = ran.exitCode;
        result.output = ran.output.left(outputLimit);
        result.isTruncated = ran.output.size() > outputLimit;
        return result;
    }

    // From now on each run waits until the test finishes it with `finish`.
    void holdRuns() {
        answer = [this](const RemoteScript&) -> QCoro::Task<RemoteRunResult> {
            auto results = std::make_shared<Channel<RemoteRunResult>>();
            held.append(results->sender());
            auto result = co_await results->next();
            co_return result.value_or(RemoteRunResult{.exitStatus = 255});
        };
    }
    // Ends held run `index` with the result, or with what its script does under dash.
    void finish(qsizetype index, std::optional<RemoteRunResult> result = std::nullopt) {
        held[index].send(result ? *result : runLocally(scripts[index], 4096));
    }

    QList<RemoteScript> scripts;
    Answer answer;
    QList<ChannelSender<RemoteRunResult>> held;
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace corvane::test
