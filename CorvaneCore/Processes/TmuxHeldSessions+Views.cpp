// Views of panes of the person's own tmux.
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

namespace corvane {

// Holds a pane of the person's tmux as a live execution and returns it only with a viewer
// attached. hold() stores the entry and makes the first attach but reports no result, so success
// is read from the entry's terminal.
QCoro::Task<Execution> TmuxHeldSessions::openView(TmuxNavigator::Target target, TmuxNavigator navigator,
                                                qint32 pid, ProviderID provider, QString workingDirectory) {
    const QString address = target.address();
    Execution execution;
    execution.provider = provider;
    execution.workingDirectory = std::move(workingDirectory);
    execution.launchedAt = m_settings.clock->now();
    execution.origin = ExecutionOrigin::external;
    execution.pid = ProcessRef::local(pid);
    execution.host = ExecutionHost::foreignTmux(address);
    execution.role = ExecutionRole::agent;
    execution.isEntryKnown = true;
    const ExecutionID id = execution.id;

    // Made before the next statement moves navigator away; the address was taken from target for
    // the same reason.
    HistoryControl history = HistoryControl::foreign(navigator, address);
    auto holding = hold(execution, HostedKind{HostedKind::Foreign{std::move(navigator), std::move(target)}},
                        QString(), std::nullopt, std::move(history), std::nullopt);
    co_await m_lifetime(std::move(holding));

    // Looked up only after the wait, since the entry can go during it. The stored execution is the
    // one returned, not the local copy.
    const ProcessEntry* found = entry(id);
    if (!found || !found->terminal) {
        // Its exit watch and escalation go with it.
        m_entries.erase(id);
        throw CorvaneError::launchFailed(provider, QStringLiteral("tmux would not show ") + address);
    }
    qCInfo(Log::process, "showing %s from the person's tmux", qUtf8Printable(address));
    m_hub->postStarted(found->execution);
    co_return found->execution;
}

} // namespace corvane
