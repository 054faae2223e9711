/*
 * Answers what stands beside each session and carries out hiding, selecting and hanging up. The
 * lists in m_shells are the base: owners and single shells are found by searching them, while the
 * front, the use order and the hidden marks are kept beside them under the same session key.
 * Questions about running programs go to the process manager, at once for a shell here and awaited
 * for one elsewhere. The awaiting tasks take copies of the manager and the shells first and use no
 * member after suspending. Closing changes no list; that happens when ended() is told.
 */
#include "CorvaneUI/Shells/SessionShells.h"

#include "CorvaneUI/Shells/SessionShells_p.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QFileInfo>

namespace corvane {

// The manager must not be null, since it is asked for the login shell here. The name is read
// through the member because the parameter has been moved from by then; /bin/bash gives bash.
SessionShells::SessionShells(std::shared_ptr<ShellProcesses> processes, TerminalViewRegistry& terminals,
                             QObject* parent)
    : QObject(parent)
    , m_processes(std::move(processes))
    , m_terminals(terminals)
    , m_shellName(QFileInfo(m_processes->shellProgram()).fileName()) {}

SessionShells::~SessionShells() = default;

// A set, so two launches for one session show as one key.
QSet<SessionKey> SessionShells::starting() const {
    QSet<SessionKey> keys;
    for (const auto& key : m_launches.value())
        keys.insert(key);
    return keys;
}

QList<SessionShells::Shell> SessionShells::shells(const SessionKey& session) const {
    return m_shells.value().value(session);
}

// An empty list counts as no shells: ended() leaves one for a moment, and observers may ask before
// emptied() removes it.
bool SessionShells::hasShells(const SessionKey& session) const {
    const auto& all = m_shells.value();
    const auto it = all.constFind(session);
    return it != all.cend() && !it->isEmpty();
}

// Launches are compared by their present key, so one that move() has re-keyed counts for the new
// session only.
bool SessionShells::holds(const SessionKey& session) const {
    if (hasShells(session)) return true;
    for (const auto& key : m_launches.value())
        if (key == session) return true;
    return false;
}

// A session whose first shell is still launching already shows, unless it is hidden.
bool SessionShells::isShowing(const SessionKey& session) const {
    return holds(session) && !m_hidden.value().contains(session);
}

// None for a shell that is not recorded yet or has ended; ended() and runFiling() rely on this.
std::optional<SessionKey> SessionShells::owner(const ExecutionID& shell) const {
    const auto& all = m_shells.value();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        for (const auto& listed : *it)
            if (listed.id() == shell) return it.key();
    return std::nullopt;
}

std::optional<SessionShells::Shell> SessionShells::shell(const ExecutionID& shell) const {
    for (const auto& list : m_shells.value())
        for (const auto& listed : list)
            if (listed.id() == shell) return listed;
    return std::nullopt;
}

std::optional<QString> SessionShells::workingDirectory(const ExecutionID& id) const {
    const auto found = shell(id);
    if (!found) return std::nullopt;
    if (auto current = m_processes->workingDirectory(found->execution)) return current;
    return found->folder();
}

std::optional<SessionShells::Shell> SessionShells::frontShell(const SessionKey& session) const {
    const auto list = shells(session);
    if (list.isEmpty()) return std::nullopt;
    const auto& fronts = m_front.value();
    // The front may briefly name a shell that has just left the list, as ended() changes the list
    // first; the last shell then stands in.
    if (const auto it = fronts.constFind(session); it != fronts.cend())
        for (const auto& listed : list)
            if (listed.id() == *it) return listed;
    return list.last();
}

CorvaneTerminalView* SessionShells::existingView(const ExecutionID& shell) const {
    return m_terminals.existingView(shell);
}

std::optional<QString> SessionShells::busyProgram(const ExecutionID& id) const {
    const auto found = shell(id);
    if (!found) return std::nullopt;
    return m_processes->foregroundProgram(found->execution);
}

QList<QString> SessionShells::busyPrograms(const SessionKey& session) const {
    QList<QString> programs;
    for (const auto& listed : shells(session))
        if (auto program = m_processes->foregroundProgram(listed.execution)) programs.append(*program);
    return programs;
}

// Launches in flight are not counted.
int SessionShells::liveCount() const {
    int count = 0;
    for (const auto& list : m_shells.value())
        count += static_cast<int>(list.size());
    return count;
}

QStringList SessionShells::busyProgramsEndingWithTheApp() const {
    QStringList programs;
    for (const auto& list : m_shells.value())
        for (const auto& listed : list) {
            const auto& host = listed.execution.host;
            if (!host.is<ExecutionHost::InProcess>() && !host.is<ExecutionHost::RemoteDirect>()) continue;
            // The local check: a shell on another computer names nothing here.
            if (auto program = m_processes->foregroundProgram(listed.execution)) programs.append(*program);
        }
    return programs;
}

void SessionShells::setHidden(bool hide, const SessionKey& session) {
    const bool isHidden = m_hidden.value().contains(session);
    if (hide) {
        // Only a session with recorded shells can be hidden; a launch under way is not enough.
        // Hiding twice notifies once.
        if (!hasShells(session) || isHidden) return;
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) { keys.insert(session); });
    } else if (isHidden) {
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) { keys.remove(session); });
    }
}

void SessionShells::select(const ExecutionID& shell) {
    if (const auto session = owner(shell)) bringToFront(shell, *session);
}

void SessionShells::bringToFront(const ExecutionID& shell, const SessionKey& session) {
    const auto& fronts = m_front.value();
    // Selecting the shell already in front notifies nobody, yet still passes through the use order
    // below.
    if (const auto it = fronts.constFind(session); it == fronts.cend() || *it != shell)
        shells::changeInPlace(m_front, [&](FrontMap& fronts) { fronts.insert(session, shell); });
    auto& order = m_useOrder[session];
    // Removing before prepending keeps each shell in the order once: A, B, C becomes C, A, B when
    // C is selected.
    order.removeAll(shell);
    order.prepend(shell);
}

QCoro::Task<void> SessionShells::close(ExecutionID shell) {
    auto processes = m_processes;
    auto stopping = processes->hangUp(shell);
    co_await std::move(stopping);
}

QCoro::Task<void> SessionShells::closeAll(SessionKey session) {
    auto processes = m_processes;
    // A copy, because shells that end during the waits leave m_shells while this loop is still
    // running.
    const auto list = shells(session);
    for (const auto& listed : list) {
        auto stopping = processes->hangUp(listed.id());
        co_await std::move(stopping);
    }
}

QCoro::Task<std::optional<QString>> SessionShells::busyProgramAsking(ExecutionID id) {
    auto processes = m_processes;
    const auto found = shell(id);
    if (!found) co_return std::nullopt;
    // A shell on this computer is answered without suspending.
    if (!shells::isRemote(found->execution.host)) co_return processes->foregroundProgram(found->execution);
    auto asking = processes->remoteForegroundProgram(found->execution);
    std::optional<QString> program = co_await std::move(asking);
    co_return program;
}

QCoro::Task<QStringList> SessionShells::busyProgramsAsking(SessionKey session) {
    auto processes = m_processes;
    const auto list = shells(session);
    QStringList programs;
    for (const auto& listed : list) {
        std::optional<QString> program;
        if (shells::isRemote(listed.execution.host)) {
            auto asking = processes->remoteForegroundProgram(listed.execution);
            program = co_await std::move(asking);
        } else {
            program = processes->foregroundProgram(listed.execution);
        }
        // Shells with nothing in the foreground are left out, so three shells of which one runs
        // vim give a list of one.
        if (program) programs.append(*program);
    }
    co_return programs;
}

// Equality compares the execution alone, so hashing it alone keeps equal shells on equal hashes.
size_t qHash(const SessionShells::Shell& shell, size_t seed) noexcept {
    return qHash(shell.execution, seed);
}

} // namespace corvane
