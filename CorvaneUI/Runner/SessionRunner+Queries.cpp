// The small questions the lists, tabs, menus and the phone console ask about listed sessions and held
// entries. None of them waits or changes anything but `note`.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Runner/SessionRunner_p.h"
#include "CorvaneUI/Terminal/SafeText.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <algorithm>

namespace corvane {

// --- The running index ---

const SessionRunner::RunningIndex& SessionRunner::index() const {
    // Built on the first question and then kept. Whatever changes m_running has to empty
    // m_runningIndex, or the lookups go on answering from the old entries.
    if (!m_runningIndex) m_runningIndex.emplace(m_running.value());
    return *m_runningIndex;
}

// The index, built from these entries, holds every live one under its key.
std::optional<SessionKey> SessionRunner::runningKey(const SessionSummary& summary, const QHash<SessionKey, Running>&,
                                                    const RunningIndex& index) {
    return index.running(summary);
}

// Finds a live entry under the summary's own key only. runningKey leaves the match to the index,
// which can answer with a different key, such as a provisional one.
std::optional<SessionKey> SessionRunner::writerKey(const SessionSummary& summary, const QHash<SessionKey, Running>&,
                                                   const RunningIndex& index) {
    return index.liveByKey(summary.key());
}

std::optional<SessionKey> SessionRunner::runningKey(const SessionSummary& summary) const {
    return runningKey(summary, m_running.value(), index());
}

std::optional<SessionKey> SessionRunner::writerKey(const SessionSummary& summary) const {
    return writerKey(summary, m_running.value(), index());
}

// Goes from the strongest match to the weakest: a live entry, then one under the summary's own key
// whether live or ended, then the index's ended entries. A session that ended under its own key
// but runs again under another is thus answered with the live one.
std::optional<SessionKey> SessionRunner::heldKey(const SessionSummary& summary) const {
    if (auto live = runningKey(summary)) return live;
    if (m_running.value().contains(summary.key())) return summary.key();
    return index().ended.answer(summary);
}

// Goes by runningKey, not writerKey, so the entry may be held under another key than the
// summary's.
std::optional<SessionRunner::Running> SessionRunner::liveWriter(const SessionSummary& summary) const {
    const auto key = runningKey(summary);
    if (!key) return std::nullopt;
    return running(*key);
}

// Unlike liveWriter this can give an ended entry, so callers that need a running one must check
// isLive.
std::optional<SessionRunner::Running> SessionRunner::heldEntry(const SessionSummary& summary) const {
    const auto key = heldKey(summary);
    if (!key) return std::nullopt;
    return running(*key);
}

// --- By key ---

std::optional<SessionRunner::Running> SessionRunner::running(const SessionKey& key) const {
    const auto& entries = m_running.value();
    const auto found = entries.constFind(key);
    if (found == entries.cend()) return std::nullopt;
    // A copy: later changes to m_running do not show in it, and editing it changes nothing. Edits
    // go through changeEntry.
    return *found;
}

bool SessionRunner::isLive(const SessionKey& key) const {
    const auto& entries = m_running.value();
    const auto found = entries.constFind(key);
    return found != entries.cend() && found->isLive();
}

// Liveness is not asked, so an ended entry whose view is still there counts.
bool SessionRunner::hasTerminal(const SessionKey& key) const {
    const auto entry = running(key);
    return entry && m_terminals->existingView(entry->id()) != nullptr;
}

// False means the key is not held, its entry has ended, or the paste itself answered false. The
// text passes through safeTerminalText before it reaches the terminal.
bool SessionRunner::type(const QString& text, const SessionKey& key) {
    const auto entry = running(key);
    if (!entry || !entry->isLive()) return false;
    return m_terminals->paste(safeTerminalText(text), entry->id());
}

std::optional<QString> SessionRunner::attachCommand(const SessionKey& key) const {
    const auto entry = running(key);
    if (!entry || !entry->isLive()) return std::nullopt;
    const ExecutionHost& host = entry->execution.host;
    // These hosts give the command themselves. For other hosts it comes from
    // m_remoteAttachCommands, and the answer is nullopt until one is kept there for this
    // execution.
    if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::ForeignTmux>() || host.is<ExecutionHost::InProcess>())
        return host.attachCommand();
    const auto kept = m_remoteAttachCommands.constFind(entry->id());
    if (kept == m_remoteAttachCommands.cend()) return std::nullopt;
    return *kept;
}

// Decides by the conversations the entry is writing, not by its key alone. With none, a
// provisional key means a new session and another key means itself. With one, that conversation is
// the target even if the key differs. With two, say A and B, key A gives A, while key C or a
// provisional key gives nullopt, since nothing tells which one is meant.
std::optional<SessionRunner::RestartTarget> SessionRunner::restartTarget(const SessionKey& key) const {
    const auto entry = running(key);
    if (!entry) return std::nullopt;
    const ProviderInstance instance{key.machine(), entry->execution.provider};
    // A set, so a conversation listed twice still counts as one. Those of another instance or
    // without an identifier are passed over.
    QSet<QString> identifiers;
    for (const LiveConversation& conversation : entry->writing)
        if (conversation.instance == instance && conversation.sessionID)
            identifiers.insert(conversation.sessionID->rawValue);
    if (identifiers.isEmpty()) {
        if (key.isProvisional()) return RestartTarget{RestartTarget::NewSession{}};
        return RestartTarget{RestartTarget::Conversation{key}};
    }
    if (identifiers.size() == 1) {
        // The identifier carries no machine, so the key's machine is put back on.
        const SessionKey session =
            SessionKey::session(entry->execution.provider, ProviderSessionID(*identifiers.cbegin())).qualifiedBy(key.machine());
        return RestartTarget{RestartTarget::Conversation{session}};
    }
    if (!key.isProvisional() && identifiers.contains(key.identifier())) return RestartTarget{RestartTarget::Conversation{key}};
    return std::nullopt;
}

// An execution in m_foundOnServer counts even when no live entry has it. The entries are keyed by
// session, so finding one by its execution takes a scan.
bool SessionRunner::mayStillRun(const ExecutionID& id) const {
    if (m_foundOnServer.contains(id)) return true;
    const auto& entries = m_running.value();
    return std::any_of(entries.cbegin(), entries.cend(),
                       [&](const Running& entry) { return entry.id() == id && entry.isLive(); });
}

// --- On an entry ---

bool SessionRunner::isRemoteView(const Running& entry) const {
    return entry.execution.host.is<ExecutionHost::RemoteForeignTmux>();
}

// What is needed depends on the host. RemoteDirect can be stopped without asking about the
// connection, a RemoteForeignTmux view needs both the connection and a proof held for its
// execution, and the rest need the connection alone.
bool SessionRunner::canStop(const Running& entry) const {
    if (!entry.isLive()) return false;
    const ExecutionHost& host = entry.execution.host;
    if (host.is<ExecutionHost::RemoteDirect>()) return true;
    if (host.is<ExecutionHost::RemoteForeignTmux>()) {
        if (!isMachineConnected(entry.session.machine())) return false;
        return m_viewProofs.contains(entry.id());
    }
    return isMachineConnected(entry.session.machine());
}

// Liveness is asked as well, so an identifier still in m_hangingUp after its entry ended does not
// count.
bool SessionRunner::isHangingUp(const Running& entry) const {
    return entry.isLive() && m_hangingUp.contains(entry.id());
}

// An entry without a machine is never unknown. For one with a machine, being connected is not
// enough: its instance must not be among the unanswered ones either.
bool SessionRunner::isStateUnknown(const Running& entry) const {
    if (!entry.isLive() || !entry.session.machine()) return false;
    if (!isMachineConnected(entry.session.machine())) return true;
    return m_unansweredInstances.value().contains(entry.instance());
}

// The opposite of isStateUnknown for a live entry. The two part on ended ones: isStateUnknown is
// false for them, while this still goes by the machine and the instance.
bool SessionRunner::isReachable(const Running& entry) const {
    if (!entry.session.machine()) return true;
    if (!isMachineConnected(entry.session.machine())) return false;
    return !m_unansweredInstances.value().contains(entry.instance());
}

// --- On a listed session ---

std::optional<Date> SessionRunner::answeredAt(const SessionSummary& summary) const {
    const auto& answered = m_answeredAt.value();
    // With no times stored, the search for the entry is spared.
    if (answered.isEmpty()) return std::nullopt;
    // heldEntry and not liveWriter, so a session that has ended can still show its time.
    const auto entry = heldEntry(summary);
    if (!entry) return std::nullopt;
    const auto found = answered.constFind(entry->id());
    if (found == answered.cend()) return std::nullopt;
    return *found;
}

bool SessionRunner::isTurnUnderWay(const SessionSummary& summary) const {
    if (m_turnsUnderWay.isEmpty()) return false;
    const auto writer = liveWriter(summary);
    return writer && m_turnsUnderWay.contains(writer->id());
}

// Empty both when no live entry matches and when the matching one has no activity.
std::optional<ReportedActivity> SessionRunner::activity(const SessionSummary& summary) const {
    const auto writer = liveWriter(summary);
    if (!writer) return std::nullopt;
    return writer->activity;
}

bool SessionRunner::hasUnreadTurn(const SessionSummary& summary) const {
    const auto& unread = m_unreadTurns.value();
    if (unread.isEmpty()) return false;
    const auto key = runningKey(summary);
    if (!key) return false;
    // The entry is looked at in place, where liveWriter would copy it to read one identifier.
    const auto& entries = m_running.value();
    const auto writer = entries.constFind(*key);
    return writer != entries.cend() && unread.contains(writer->id());
}

// A live entry held here settles the question: even if m_runningElsewhere contains the session,
// the answer is false. isRunningStateUnknown follows the same rule.
bool SessionRunner::isRunningElsewhere(const SessionSummary& summary) const {
    if (runningKey(summary)) return false;
    return m_runningElsewhere.value().contains(summary);
}

bool SessionRunner::isRunningStateUnknown(const SessionSummary& summary) const {
    if (runningKey(summary)) return false;
    return m_runningElsewhere.value().isUnknown(summary);
}

bool SessionRunner::isOwnStateUnknown(const SessionSummary& summary) const {
    if (const auto writer = liveWriter(summary)) return isStateUnknown(*writer);
    const auto held = heldEntry(summary);
    if (!held) return false;
    // A dropped connection tells how the link ended, not what became of the agent, so a
    // RemoteDirect entry stays unknown until its machine is connected and its instance is no
    // longer unanswered. Other ended entries are not in doubt.
    if (held->execution.exit && held->execution.exit->kind() == ExitStatus::Kind::connectionDropped &&
        held->execution.host.is<ExecutionHost::RemoteDirect>())
        return !isReachable(*held);
    return false;
}

// Gives the key of the live entry, which may differ from the summary's.
std::optional<SessionKey> SessionRunner::restartableKey(const SessionSummary& summary) const {
    const auto writer = liveWriter(summary);
    if (!writer || !writer->isLive()) return std::nullopt;
    if (!runner::isOwnHost(writer->execution.host)) return std::nullopt;
    if (!canStop(*writer)) return std::nullopt;
    // Not covered by canStop, which says yes to a RemoteDirect entry without looking at the
    // connection.
    if (!isMachineConnected(writer->session.machine())) return std::nullopt;
    return writer->session;
}

// Returns the first obstacle found, in the order connection, transcript, first turn, agent, so a
// disconnected machine hides a deleted transcript. Empty means no obstacle is known, not that a
// resume will succeed.
std::optional<QString> SessionRunner::resumeBlockedReason(const SessionSummary& summary) const {
    const auto machine = summary.machine();
    const QString agent = displayName(summary.provider());
    std::optional<QString> name;
    if (machine) {
        name = machineName(*machine);
        const auto model = machines();
        if (!model) return *name + QStringLiteral(" is not connected");
        if (!model->isConnected(*machine)) return model->notConnectedClause(*name, *machine);
    }
    if (summary.availability() == SessionAvailability::transcriptDeleted)
        return QStringLiteral("Transcript deleted · can't resume");
    if (summary.key().isProvisional())
        return agent + QStringLiteral(" never reached its first turn, so there is nothing to resume");
    const QString notFoundHere = agent + QStringLiteral(" was not found; if it is installed, set where in Settings › Agents");
    const auto& availability = m_availability.value();
    const auto probed = availability.constFind(summary.instance());
    // Not known yet: the probe's answer, when it lands, decides.
    if (probed == availability.cend()) return std::nullopt;
    switch (probed->kind()) {
    case ProviderAvailability::Kind::installed:
        if (!probed->capabilities().contains(ProviderCapabilities::resume))
            return QStringLiteral("The installed ") + agent + QStringLiteral(" cannot resume sessions");
        return std::nullopt;
    case ProviderAvailability::Kind::unusable:
        return probed->reason();
    case ProviderAvailability::Kind::notInstalled:
        // name was filled in above whenever there is a machine, so it has a value here.
        if (machine)
            return MachineWording::agentNotFound(summary.provider(), *name);
        return notFoundHere;
    }
    return std::nullopt;
}

// An empty name is ignored, so it cannot wipe out the one the entry has.
void SessionRunner::note(const QString& name, const SessionKey& key) {
    if (name.isEmpty()) return;
    changeEntry(key, [&](Running& entry) { entry.displayName = name; });
}

void SessionRunner::noteProjects(const SessionSummary& summary) {
    std::optional<SessionKey> key;
    // The summary's own key comes first, even when its entry has ended. Only without one is a live
    // entry under another key looked for.
    if (m_running.value().contains(summary.key()))
        key = summary.key();
    else
        key = runningKey(summary);
    if (!key) return;
    const auto& entries = m_running.value();
    const auto entry = entries.constFind(*key);
    if (entry == entries.cend()) return;
    const QList<UserProjectID>& projects = summary.userProjects();
    // Copied out, so that the change below does not depend on an iterator that changing the hash
    // may invalidate.
    const bool wasConfirmed = entry->userProjectsConfirmed;
    // Most notes change nothing: the entry is copied only for a change.
    const bool confirms = !projects.isEmpty() && !wasConfirmed;
    // An empty list does not clear projects that were never confirmed. For an entry holding A
    // unconfirmed, an empty list changes nothing, A only confirms it, and B confirms and replaces
    // it. Once confirmed, an empty list does clear them.
    const bool moves = entry->userProjects != projects && !(projects.isEmpty() && !wasConfirmed);
    if (!confirms && !moves) return;
    bool repaint = false;
    changeEntry(*key, [&](Running& changed) {
        if (!projects.isEmpty()) changed.userProjectsConfirmed = true;
        // Tested again because the change may have been made only to confirm. The projects then
        // stay as they are and no theme is applied.
        if (changed.userProjects == projects || (projects.isEmpty() && !wasConfirmed)) return;
        changed.userProjects = projects;
        repaint = true;
    });
    if (repaint) applyTheme(*key);
}

// An entry under the summary's own key takes the name, projects, conversation and project. A live
// provisional entry matched to the summary gets only listedName and the user projects, and
// quitSessions prefers that listedName to the entry's own name.
void SessionRunner::note(const SessionSummary& summary) {
    note(summary.displayName(), summary.key());
    if (!m_running.value().contains(summary.key()) && !summary.displayName().isEmpty())
        if (const std::optional<SessionKey> held = runningKey(summary); held && held->isProvisional())
            if (const auto entry = running(*held); entry && entry->listedName != summary.displayName())
                changeEntry(*held, [&](Running& changed) { changed.listedName = summary.displayName(); });
    noteProjects(summary);
    const auto entry = running(summary.key());
    if (!entry) return;
    // A summary without a conversation does not erase the one already noted.
    if (summary.conversationID() && entry->conversationID != summary.conversationID())
        changeEntry(summary.key(), [&](Running& changed) { changed.conversationID = summary.conversationID(); });
    const auto& project = summary.project();
    if (!project) return;
    // A path on another machine has its own canonical form, since this computer's file system
    // cannot resolve it.
    const std::optional<ProjectKey> key = project->machine
        ? ProjectKey::withCanonicalPath(project->machine, ProjectKey::canonicalOnAnotherMachine(project->path))
        : ProjectKey::withCanonicalPath(std::nullopt, ProjectKey::canonical(project->path));
    const std::optional<ProjectKey> parent = project->worktreeParentKey();
    const auto current = running(summary.key());
    // Both are compared, so a summary that brings nothing new neither changes the entry nor
    // applies the theme again.
    if (current->project == key && current->parentProject == parent) return;
    changeEntry(summary.key(), [&](Running& changed) {
        changed.project = key;
        changed.parentProject = parent;
    });
    applyTheme(summary.key());
}

// --- Computers ---

bool SessionRunner::hasAnswered(const MachineID& machine) const {
    return m_answeredMachines.value().contains(machine);
}

// A machine in m_listedMachines counts only while it is also among those that have answered.
bool SessionRunner::hasListed(const MachineID& machine) const {
    return hasAnswered(machine) && m_listedMachines.value().contains(machine);
}

// --- Aggregates ---

QList<SessionRunner::Running> SessionRunner::liveSessions() const {
    QList<Running> live;
    for (const Running& entry : m_running.value())
        if (entry.isLive()) live.append(entry);
    // The hash has no order of its own, so the list is put oldest launch first. Entries with equal
    // launch times keep the order the hash gave them.
    std::stable_sort(live.begin(), live.end(), [](const Running& a, const Running& b) {
        return a.execution.launchedAt < b.execution.launchedAt;
    });
    return live;
}

bool SessionRunner::hasRunningElsewhere() const {
    return !m_runningElsewhere.value().identities.isEmpty();
}

int SessionRunner::blockedCount() const {
    int count = 0;
    // An unreachable entry is left out, since its last known activity may no longer be true.
    for (const Running& entry : m_running.value())
        if (entry.isLive() && entry.activity && entry.activity->isBlocked() && isReachable(entry)) ++count;
    return count;
}

bool SessionRunner::hasSessionWaitingForPerson() const {
    const auto& entries = m_running.value();
    return std::any_of(entries.cbegin(), entries.cend(), [&](const Running& entry) {
        return entry.isLive() && entry.activity && entry.activity->isWaitingForPerson() && isReachable(entry);
    });
}

} // namespace corvane
