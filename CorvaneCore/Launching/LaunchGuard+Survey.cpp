// The live survey over every registered instance, and the nested agents of one launch.
#include "CorvaneCore/Launching/LaunchGuard.h"

#include "CorvaneCore/Launching/LaunchGuard_p.h"
#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

// Both the call and the await sit inside the try, so a provider that throws before it returns a
// task ends as an unavailable survey, just like one whose task fails. The by-value pointer keeps
// the provider alive in this frame while it waits.
QCoro::Task<LiveSessionSurvey> launchGuardReadRegister(std::shared_ptr<const SessionProvider> provider) {
    try {
        auto reading = provider->liveSessions();
        co_return co_await std::move(reading);
    } catch (const std::exception& error) {
        co_return LiveSessionSurvey::unavailable(QString::fromLocal8Bit(error.what()));
    }
}

// `threadOf` is taken by value because a coroutine lambda reads its captures from the callable
// itself, which must therefore outlive the wait. A failed lookup costs a row only its conversation
// id; the caller goes on with the session id.
QCoro::Task<std::optional<QString>> launchGuardAskThread(LaunchGuard::ThreadOf threadOf, SessionKey key) {
    try {
        auto asking = threadOf(key);
        co_return co_await std::move(asking);
    } catch (const std::exception& error) {
        qCInfo(Log::process) << "the conversation of" << key.rawValue() << "is not known:" << error.what();
        co_return std::nullopt;
    }
}

namespace {

// Between two reports of one execution: one that needs the person first, then a running one, then the
// first seen.
ReportedActivity surveyMoreUrgent(const ReportedActivity& earlier, const ReportedActivity& later) {
    // The earlier report wins a tie. Folding running, then one needing attention, then running
    // again keeps the second report.
    if (earlier.attention) return earlier;
    if (later.attention) return later;
    if (later.state.kind() == SessionState::Kind::running && earlier.state.kind() != SessionState::Kind::running)
        return later;
    return earlier;
}

} // namespace

// Works in two passes. The first awaits the registers one after another and collects their rows;
// the second has no suspension and sorts the rows into the result. They are separate because
// `ranBySessions` must see the claimants of an execution from all readings before a single row can
// be judged.
QCoro::Task<LiveSurvey> LaunchGuard::survey(Owner owner) const {
    // Copied before the first suspension: the guard may go while the survey waits.
    const auto threadOf = m_threadOf;
    const auto entries = m_registry->all();

    LiveSurvey result;
    QList<RegisterRows> readings;
    for (const auto& entry : entries) {
        const auto& instance = entry.instance;
        const auto& inspector = entry.ports.processInspector;
        // A silent computer is not read at all. Listing it as unanswered lets
        // `RunningElsewhere::carrying` keep what was known of it, where a plain absence would look
        // like nothing running.
        if (!instance.isLocal() && !inspector->isAnswering()) {
            result.unanswered.insert(instance);
            continue;
        }
        auto reading = launchGuardReadRegister(entry.provider);
        const auto live = co_await std::move(reading);
        if (!instance.isLocal()) {
            // Unavailable coverage marks the instance but still keeps its reading, so the coverage
            // reaches `registers`. An inspector that fell silent during the await drops the
            // reading altogether, since the service and parent lookups below depend on it.
            if (live.coverage.kind() == LiveSessionSurvey::Coverage::Kind::unavailable)
                result.unanswered.insert(instance);
            if (!inspector->isAnswering()) {
                result.unanswered.insert(instance);
                continue;
            }
        }
        const auto services = codexServices(live, instance, *inspector);
        RegisterRows rows{.instance = instance, .coverage = live.coverage, .inspector = inspector, .rows = {}};
        for (const auto& record : live.records) {
            auto conversation = record.conversationID;
            // The looked-up id goes into the row's `conversation` only. `record` stays as the
            // register gave it, so entries, chosen names and bridges in the second pass rest on
            // ids the register itself stated.
            if (!conversation && record.sessionID && threadOf) {
                auto asking = launchGuardAskThread(threadOf, SessionKey::session(instance, *record.sessionID));
                conversation = co_await std::move(asking);
            }
            std::optional<ExecutionID> execution;
            // A Codex service process gets no execution even if `owner` would name one, so its
            // conversations count as running elsewhere.
            if (!services.contains(record.pid) && owner) execution = owner(ProcessRef(instance.machine, record.pid));
            rows.rows.append(RegisterRows::Row{
                .record = record,
                .conversation = LiveConversation{.instance = instance, .sessionID = record.sessionID,
                                                 .conversationID = conversation},
                .execution = execution,
            });
        }
        readings.append(std::move(rows));
    }

    const auto nested = ranBySessions(readings);
    for (const auto& reading : readings) {
        RegisterReading register_{.coverage = reading.coverage};
        const auto& machine = reading.instance.machine;
        for (const auto& row : reading.rows) {
            const auto& record = row.record;
            // Recorded before the rows are split, so outside and nested rows contribute their
            // entries and names too.
            if (record.conversationID) {
                const RemoteControlEntry entry{.machine = machine, .bridge = *record.conversationID};
                result.entries.insert(entry);
                if ((record.isNameUserChosen || record.isNameSetByHook) && record.name && !record.name->isEmpty())
                    result.chosenNames.insert(entry, *record.name);
            }
            if (!row.execution) {
                result.elsewhere.identities.insert(row.conversation);
                continue;
            }
            // A nested agent's row lands in neither `own` nor `elsewhere`, and its activity does
            // not colour the execution that started it.
            if (nested.contains(ProcessRef(machine, record.pid))) continue;
            const auto& execution = *row.execution;
            result.own[execution].insert(row.conversation);
            if (const auto reported = record.reportedActivity()) {
                const auto earlier = result.activity.constFind(execution);
                result.activity.insert(execution, earlier == result.activity.cend()
                                                      ? *reported
                                                      : surveyMoreUrgent(*earlier, *reported));
            }
            // When several rows of one register share an execution, the last row's word and
            // version stand, while the sets below gather from every such row. An unrecognised
            // status still counts as stated.
            if (record.unrecognizedStatus) register_.unrecognizedStatuses.insert(execution, *record.unrecognizedStatus);
            if (record.cliVersion) register_.versions.insert(execution, *record.cliVersion);
            if (!record.sessionID) register_.unidentified.insert(execution);
            if (!record.status && !record.unrecognizedStatus) register_.unstated.insert(execution);
            if (record.conversationID) result.registerBridges[execution].insert(*record.conversationID);
        }
        result.registers.insert(reading.instance, register_);
    }
    co_return result;
}

// Suppose one execution is claimed by pids 100 and 250, and the parents of 250 run 240, then 100.
// The walk from 250 meets 100, so 250 is nested; the walk from 100 meets no other claimant, so 100
// remains the launch's own agent.
QSet<ProcessRef> LaunchGuard::ranBySessions(const QList<RegisterRows>& readings) {
    QHash<ExecutionID, QSet<qint32>> claimants;
    for (const auto& reading : readings) {
        for (const auto& row : reading.rows) {
            if (row.execution) claimants[*row.execution].insert(row.record.pid);
        }
    }
    // The bound ends the walk even if the parent links form a loop.
    constexpr int longestWalk = 64;
    QSet<ProcessRef> nested;
    for (const auto& reading : readings) {
        for (const auto& row : reading.rows) {
            if (!row.execution) continue;
            auto others = claimants.value(*row.execution);
            // Claimants are a set of pids, so two rows of the same process count once and cannot
            // make each other nested.
            if (others.size() < 2) continue;
            const qint32 pid = row.record.pid;
            others.remove(pid);
            auto step = reading.inspector->parent(pid);
            for (int walked = 0; walked < longestWalk && step && *step > 1; ++walked) {
                if (others.contains(*step)) {
                    nested.insert(ProcessRef(reading.instance.machine, pid));
                    break;
                }
                step = reading.inspector->parent(*step);
            }
        }
    }
    return nested;
}

} // namespace corvane
