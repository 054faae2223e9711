// Live sessions: Claude Code's register of running sessions, kept only where the process an entry
// names is proven to be the one that runs now.

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "CorvaneProviders/Claude/ClaudeSessionRegistry.h"

namespace corvane {

const QString& ClaudeCodeProvider::notAnsweringReason() {
    static const QString reason =
        QStringLiteral("The computer has not answered recently, so what runs there is not known");
    return reason;
}

const QString& ClaudeCodeProvider::unknownDomainReason() {
    static const QString reason = QStringLiteral("The computer has not said yet which processes are its own");
    return reason;
}

QCoro::Task<LiveSessionSurvey> ClaudeCodeProvider::liveSessions() const {
    const ProcessInspecting& inspector = *m_context.processInspector;
    const ClaudeSessionRegistry registry{root() + QStringLiteral("/sessions"), m_context.fileSystem};

    if (m_context.processDomain.isThisMac()) {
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
        co_return ClaudeSessionRegistry::liveAmong(reading, startTimes, startTicks);
    }

    if (!inspector.isAnswering()) co_return LiveSessionSurvey::unavailable(notAnsweringReason());
    const std::optional<QString>& expected = m_context.processDomain.expected();
    if (!expected) co_return LiveSessionSurvey::unavailable(unknownDomainReason());
    LiveSessionSurvey survey = ClaudeSessionRegistry::liveExpecting(registry.read(), *expected, inspector);
    // A snapshot that went stale while the register was read proves nothing.
    if (!inspector.isAnswering()) co_return LiveSessionSurvey::unavailable(notAnsweringReason());
    co_return survey;
}

} // namespace corvane
