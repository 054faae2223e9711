// Stopping an agent process on another computer once its identity is proven there.
#include "CorvaneCore/Launching/LaunchGuard.h"

#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Launching/ExternalStopScript.h"
#include "CorvaneModel/Foundation/Log.h"

#include <cmath>

namespace corvane {

namespace {

constexpr std::chrono::milliseconds hangUpTimeout{20000};
constexpr std::chrono::milliseconds lookTimeout{10000};
constexpr qint64 stopOutputLimit = 4096;
// The pause between looks. The deadline is tested only before a pause, so the last look can end
// after it, by as much as this pause and the look's own run.
constexpr std::chrono::milliseconds lookEvery{300};

// Both sides must offer the same kind of evidence: if only the inspector or only the caller has
// ticks, there is no proof. Start times are compared only when neither has them.
std::optional<ExternalStopScript::Proof> stopProof(const ProcessInspecting& inspector, qint32 pid, Date startedAt,
                                                   std::optional<quint64> startTicks) {
    if (const auto known = inspector.startTicks(pid)) {
        if (startTicks && *startTicks == *known) return ExternalStopScript::StartTicks{*known};
        return std::nullopt;
    }
    if (startTicks) return std::nullopt;
    const auto started = inspector.startTime(pid);
    // The two readings may differ by up to 2 seconds: 1.5 passes, 2.5 does not.
    if (!started || std::abs(started->secondsSinceReference() - startedAt.secondsSinceReference()) > 2.0)
        return std::nullopt;
    // Uses the inspector's own reading, not `startedAt`, because the script compares the text
    // exactly and a tolerated difference of one second would make it answer "another".
    return ExternalStopScript::StartText{ExternalStopScript::startText(*started)};
}

// The script's answer, or none when the run failed (with the words in `failure`).
QCoro::Task<std::optional<ExternalStopScript::Answer>> runStopScript(std::shared_ptr<RemoteRunning> remote,
                                                                     RemoteScript script,
                                                                     std::chrono::milliseconds timeout,
                                                                     QString* failure) {
    // A failed run becomes an empty result instead of an exception, so one failed look does not
    // end the waiting in `stop`. `failure` points into the caller's frame and must stay valid
    // until this task ends.
    try {
        auto running = remote->run(script, timeout, stopOutputLimit);
        const auto result = co_await std::move(running);
        co_return ExternalStopScript::answer(result.output);
    } catch (const std::exception& error) {
        if (failure) *failure = LaunchGuard::reason(error);
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<bool> LaunchGuard::stop(ProcessRef process, Date startedAt, std::optional<quint64> startTicks) const {
    // Copied before the first suspension: the guard may go while the stop waits.
    const auto clock = m_clock;
    const auto grace = m_stopGrace;
    const auto name = process.description();

    if (process.isLocal()) {
        qCInfo(Log::remote).noquote() << "the launch guard stops only another machine's processes;" << name
                                      << "is this computer's";
        co_return false;
    }
    // The machine can be dereferenced because local processes have already been turned away.
    const auto ports = m_registry->ports(*process.machine());
    if (!ports || !ports->link || !ports->link->remote) {
        qCInfo(Log::remote).noquote() << "declined to stop" << name + QStringLiteral(": its machine is not here");
        co_return false;
    }
    const auto link = *ports->link;
    const auto inspector = ports->processInspector;
    // The inspector should see the computer as it is now before the pid is judged. If the refresh
    // fails, nothing is signalled, since the proof would rest on an older picture.
    if (link.refresh) {
        std::optional<QString> failure;
        try {
            auto refreshing = link.refresh();
            co_await std::move(refreshing);
        } catch (const std::exception& error) {
            failure = reason(error);
        }
        if (failure) {
            qCInfo(Log::remote).noquote() << "declined to stop" << name + u':' << Log::privateText(*failure);
            co_return false;
        }
    }
    // Comes before the service check and the proof, as both depend on what the inspector reads.
    if (!inspector->isAnswering()) co_return false;
    const qint32 pid = process.number();
    if (CodexService::isService(pid, *inspector)) {
        qCCritical(Log::remote).noquote() << "refused to stop" << name + QStringLiteral(": it is Codex's background service");
        co_return false;
    }
    const auto proof = stopProof(*inspector, pid, startedAt, startTicks);
    if (!proof) {
        qCInfo(Log::remote).noquote() << "declined to stop" << name + QStringLiteral(": it is not the process that was seen");
        co_return false;
    }

    QString failure;
    // The proof was made from the local inspector's view, so the script checks it again on the
    // machine itself, where the pid may have passed to another process since.
    auto hangingUp = runStopScript(link.remote, ExternalStopScript::script(pid, *proof, QStringLiteral("/proc"), true),
                                   hangUpTimeout, &failure);
    const auto first = co_await std::move(hangingUp);
    if (!first) {
        qCInfo(Log::remote).noquote() << "could not stop" << name + u':' << Log::privateText(failure);
        co_return false;
    }
    using Answer = ExternalStopScript::Answer;
    // Already gone before any signal counts as stopped. "another" does not at this point: no
    // signal was sent, so it falls to the refusal below.
    if (*first == Answer::gone) co_return true;
    if (*first != Answer::sent) {
        qCInfo(Log::remote).noquote() << "did not stop" << name + u':' << ExternalStopScript::toRaw(*first);
        co_return false;
    }
    qCInfo(Log::remote).noquote() << "hung up" << name << "on its machine";

    // Measured on the monotonic clock, so setting the system time neither shortens nor stretches
    // the wait.
    const auto deadline = clock->monotonicNow() + grace;
    while (clock->monotonicNow() < deadline) {
        auto pausing = clock->sleep(lookEvery);
        co_await std::move(pausing); // a pause cut short still looks at once
        auto looking = runStopScript(link.remote, ExternalStopScript::script(pid, *proof, QStringLiteral("/proc"), false),
                                     lookTimeout, nullptr);
        const auto looked = co_await std::move(looking);
        // After the hang-up, "another" also means success: the proven process has ended and its
        // pid was reused. A failed or unreadable look proves nothing, so the loop goes on.
        if (looked && (*looked == Answer::gone || *looked == Answer::another)) co_return true;
    }
    // The hang-up was sent, but the process was not seen to end within the grace period.
    co_return false;
}

} // namespace corvane
