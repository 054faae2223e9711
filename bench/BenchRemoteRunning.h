#pragma once

// What the benches that run scripts on another computer share: a runner that counts and times its scripts, and
// the connect step that gives the report the remote services start from.

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneModel/Processes/RemoteRunning.h"
#include "bench/BenchAwait.h"
#include "bench/BenchTiming.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::bench {

// Counts the scripts run through it, and times those `timed` picks.
class CountingRunner final : public RemoteRunning {
public:
    explicit CountingRunner(std::shared_ptr<RemoteRunning> real)
        : m_real(std::move(real)) {}
    int runs = 0;
    std::function<bool(const RemoteScript&)> timed = [](const RemoteScript&) { return true; };
    // How long each timed script took there and back, answer included.
    std::vector<double> scripts;
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override {
        ++runs;
        const bool timing = timed(script);
        const auto start = std::chrono::steady_clock::now();
        auto running = m_real->run(script, timeout, outputLimit);
        RemoteRunResult result = co_await std::move(running);
        if (timing) scripts.push_back(since(start));
        co_return result;
    }
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override {
        auto opening = m_real->open(script);
        co_return co_await std::move(opening);
    }
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_real->channelBudget(); }

private:
    std::shared_ptr<RemoteRunning> m_real;
};

// Runs the connect script there as the machines service does and reads its report.
inline RemoteConnectReport connectReport(RemoteRunning& runner, const QString& installID) {
    const ConnectScript script = ConnectScript::make(installID, std::nullopt, false, ConnectScript::Unchecked{}, {},
                                                     QStringLiteral("/nonexistent/sshd_config"));
    const RemoteRunResult connected = await(runner.run(script.script, std::chrono::seconds(60), 8 << 20));
    return script.report(script.script.startMark.toUtf8() + '\n' + connected.output);
}

} // namespace corvane::bench
