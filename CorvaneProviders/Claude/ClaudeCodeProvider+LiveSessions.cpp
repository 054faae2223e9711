// Live sessions: Claude Code's register of running sessions, kept only where the process an entry
// names is proven to be the one that runs now.

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneProviders/Claude/ClaudeSessionRegistry.h"

namespace corvane {

namespace {

const QString& registerNotAnsweringReason() {
    static const QString reason =
        QStringLiteral("The computer has not answered recently, so what runs there is not known");
    return reason;
}

const QString& registerUnknownDomainReason() {
    static const QString reason = QStringLiteral("The computer has not said yet which processes are its own");
    return reason;
}

LiveSessionSurvey registerSurvey(const ProviderContext& context, const QString& root) {
    const ProcessInspecting& inspector = *context.processInspector;
    const ClaudeSessionRegistry registry{root + QStringLiteral("/sessions"), context.fileSystem};

    if (context.processDomain.isThisMac()) {
        const LiveSessionSurvey reading = registry.read();
        QHash<qint32, Date> startTimes;
        QHash<qint32, quint64> startTicks;
        for (const LiveSessionRecord& record : reading.records) {
            if (const std::optional<Date> started = inspector.startTime(record.pid))
                startTimes.insert(record.pid, *started);
            // An entry that records only clock ticks is proven by the ticks of the running process.
            if (record.processStartTicks) {
                if (const std::optional<quint64> ticks = inspector.startTicks(record.pid))
                    startTicks.insert(record.pid, *ticks);
            }
        }
        return ClaudeSessionRegistry::liveAmong(reading, startTimes, startTicks);
    }

    if (!inspector.isAnswering()) return LiveSessionSurvey::unavailable(registerNotAnsweringReason());
    const std::optional<QString>& expected = context.processDomain.expected();
    if (!expected) return LiveSessionSurvey::unavailable(registerUnknownDomainReason());
    LiveSessionSurvey survey = ClaudeSessionRegistry::liveExpecting(registry.read(), *expected, inspector);
    // A snapshot that went stale while the register was read proves nothing.
    if (!inspector.isAnswering()) return LiveSessionSurvey::unavailable(registerNotAnsweringReason());
    return survey;
}

} // namespace

QCoro::Task<LiveSessionSurvey> ClaudeCodeProvider::liveSessions() const {
    // The worker keeps its own copies of what it needs: the adapter may go while it runs.
    auto work = [context = m_context, root = root()] { return registerSurvey(context, root); };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

} // namespace corvane
