// Shells coming into the model (launched, adopted from tmux) and leaving it (their process ended), tab
// names and terminal views.
#include "CorvaneUI/Shells/SessionShells.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Shells/SessionShells_p.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// Wording for the log line in ended(). The signal's abbreviation comes without its prefix and is
// null for a number that has none, so signal 9 reads "ended by signal 9 (SIGKILL)" and an unnamed
// one shows its number alone.
QString exitText(const ExitStatus& status) {
    switch (status.kind()) {
    case ExitStatus::Kind::exited:
        return QStringLiteral("exited with code %1").arg(*status.code());
    case ExitStatus::Kind::signalled: {
        const char* name = sigabbrev_np(*status.signal());
        return name ? QStringLiteral("ended by signal %1 (SIG%2)")
                          .arg(*status.signal())
                          .arg(QString::fromLatin1(name))
                    : QStringLiteral("ended by signal %1").arg(*status.signal());
    }
    case ExitStatus::Kind::unknown:
        return QStringLiteral("ended for an unknown reason");
    case ExitStatus::Kind::connectionDropped:
        return QStringLiteral("its connection dropped");
    case ExitStatus::Kind::serverEnded:
        return QStringLiteral("ended with tmux, which held it");
    }
    return {};
}

// The underlying cause, when there is one, tells the log more than the message meant for the
// person.
QString failureText(const CorvaneError& failure) {
    return failure.underlyingDescription().value_or(failure.userMessage());
}

} // namespace

QCoro::Task<std::optional<ExecutionID>> SessionShells::open(SessionKey beside, ProviderID provider,
                                                            QString folder) {
    const QUuid token = QUuid::createUuid();
    // The launch is entered before it begins, so that starting() and holds() know of it at once
    // and move() can give it another key. A token of its own keeps two launches for the same
    // session apart.
    shells::changeInPlace(m_launches, [&](LaunchMap& launches) { launches.insert(token, beside); });
    // A new shell always shows.
    if (m_hidden.value().contains(beside))
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) { keys.remove(beside); });
    return launch(token, std::move(beside), provider, std::move(folder));
}

QCoro::Task<std::optional<ExecutionID>> SessionShells::launch(QUuid token, SessionKey key,
                                                              ProviderID provider, QString folder) {
    // The model may go while the task is suspended, so this watch is asked before any member is
    // used again. The copied pointer keeps the process manager alive until the task ends.
    const auto alive = m_lifetime.watch();
    auto processes = m_processes;
    const ExecutionID id;
    std::optional<Execution> started;
    std::optional<CorvaneError> failure;
    try {
        auto launching = processes->launchShell(folder, key, provider, id);
        started = co_await std::move(launching);
    } catch (const CorvaneError& error) {
        failure = error;
    } catch (const std::exception& error) {
        failure = CorvaneError::shellNotStarted(QString::fromUtf8(error.what()));
    }
    std::shared_ptr<ExecutionIO> stream;
    // Without a started shell there is no stream to ask for, and the stream stays null.
    if (started && !alive.isGone()) {
        auto asking = processes->io(id);
        stream = co_await std::move(asking);
    }
    if (alive.isGone()) co_return std::nullopt;

    // From here on nothing suspends. The key may have moved while the shell started.
    const SessionKey recordingKey = m_launches.value().value(token, key);
    // Had move() taken the session from A to B meanwhile, the key read above is B. The entry goes
    // whether or not the shell started, so that the session stops counting as starting.
    if (m_launches.value().contains(token))
        shells::changeInPlace(m_launches, [&](LaunchMap& launches) { launches.remove(token); });

    if (started) {
        if (record(*started, std::move(stream), recordingKey)) {
            // The manager was given the key from before the wait. A shell launched for A and
            // recorded under B is filed again, which tells the manager of B.
            if (recordingKey != key) refile(id);
            if (m_countUsage) {
                // Counted only once the shell is recorded; a shell on another computer counts
                // twice, as a shell and as remote use.
                m_countUsage(UsageWeek::Event::used(UsageWeek::Feature::shells));
                if (shells::isRemote(started->host))
                    m_countUsage(UsageWeek::Event::used(UsageWeek::Feature::remote));
            }
            co_return id;
        }
        // The process did start, but its end was reported before it could be recorded.
        failure = CorvaneError::shellNotStarted(QString(endedAtOnce));
    }
    if (failure) {
        // A later successful launch does not clear this; it stays until the next failure or
        // setLaunchFailure().
        m_launchFailure.setValue(failure);
        qCCritical(Log::ui(), "a shell did not start: %s", qPrintable(failureText(*failure)));
    }
    if (!hasShells(recordingKey) && m_onEmptied) m_onEmptied(recordingKey);
    co_return std::nullopt;
}

// Lists the shell under the key, puts it in front and asks for its view. Answers false, with
// nothing listed, when the shell has already ended.
bool SessionShells::record(const Execution& execution, std::shared_ptr<ExecutionIO> stream,
                           const SessionKey& key) {
    if (const auto machine = execution.host.machine(); machine && shells::isRemote(execution.host))
        if (!m_remoteShellNames.value().contains(*machine)) learnShellName(*machine);
    // ended() found no owner for this shell and left its id here. Taking the id out uses up that
    // early end, and the manager can then forget the shell.
    if (m_endsBeforeRecorded.remove(execution.id)) {
        discardLater(execution.id);
        return false;
    }
    if (stream)
        m_io.insert(execution.id, stream);
    else
        m_io.remove(execution.id);
    // Appended, so the newest stands last, where frontShell() falls back to it. It is listed
    // before it comes to the front, so that whoever hears of the new front finds its shell.
    shells::changeInPlace(m_shells, [&](ShellMap& all) { all[key].append(Shell{execution}); });
    bringToFront(execution.id, key);
    if (stream) m_terminals.view(execution.id, stream, shellShade(key), true);
    return true;
}

// Nobody waits for the answer: the task runs on after its handle is dropped, and the name arrives
// through the property.
void SessionShells::learnShellName(const MachineID& machine) {
    auto asking = askShellName(machine);
    Q_UNUSED(asking);
}

QCoro::Task<void> SessionShells::askShellName(MachineID machine) {
    const auto alive = m_lifetime.watch();
    auto processes = m_processes;
    auto reading = processes->shellProgram(machine);
    const std::optional<QString> program = co_await std::move(reading);
    // With no answer the placeholder name stays, and the next shell recorded for that computer
    // asks again.
    if (!program || alive.isGone()) co_return;
    const QString name = QFileInfo(*program).fileName();
    // Two shells recorded close together may both ask; the second, equal answer then notifies
    // nobody. A path of /usr/bin/zsh gives zsh, and one ending in a slash gives an empty name,
    // which is not kept.
    if (name.isEmpty() || m_remoteShellNames.value().value(machine) == name) co_return;
    shells::changeInPlace(m_remoteShellNames, [&](NameMap& names) { names.insert(machine, name); });
}

QString SessionShells::shellName(const SessionKey& session) const {
    if (const auto machine = session.machine())
        return m_remoteShellNames.value().value(*machine, QString(unlearntShellName));
    return m_shellName;
}

CorvaneTerminalView* SessionShells::terminalView(const ExecutionID& shell) {
    const auto stream = m_io.value(shell);
    const auto session = owner(shell);
    if (!stream || !session) return nullptr;
    return m_terminals.view(shell, stream, shellShade(*session), true);
}

QCoro::Task<void> SessionShells::adopt(QList<HostedSurvey::Adoption> adoptions) {
    const auto alive = m_lifetime.watch();
    auto processes = m_processes;
    // Recording brings each shell to the front, so the last one recorded wins. Shells launched at
    // 10:00 and 9:00 are recorded as 9:00, 10:00, and the later one ends up in front. Equal times
    // keep their given order.
    std::stable_sort(adoptions.begin(), adoptions.end(), [](const auto& a, const auto& b) {
        return a.execution.launchedAt < b.execution.launchedAt;
    });
    for (const auto& adoption : adoptions) {
        const ExecutionID id = adoption.execution.id;
        if (!adoption.session) {
            qCInfo(Log::ui(), "a shell with no session to be beside was found in tmux; hanging it up");
            // Marked before the hang-up, so that ended() discards this shell instead of keeping
            // its end for a record() that will not come.
            m_abandoned.insert(id);
            auto stopping = processes->hangUp(id);
            co_await std::move(stopping);
        } else {
            auto asking = processes->io(id);
            auto stream = co_await std::move(asking);
            if (alive.isGone()) co_return;
            record(adoption.execution, std::move(stream), *adoption.session);
        }
        if (alive.isGone()) co_return;
    }
}

void SessionShells::ended(const Execution& execution) {
    const ExecutionID& id = execution.id;
    // A filing still waiting its turn holds its own pointer; it will find no owner and move
    // nothing.
    m_filings.remove(id);
    const auto session = owner(id);
    if (!session) {
        if (m_abandoned.remove(id))
            discardLater(id);
        else
            m_endsBeforeRecorded.insert(id);
        return;
    }
    const SessionKey key = *session;
    shells::changeInPlace(m_shells, [&](ShellMap& all) {
        auto& list = all[key];
        list.erase(
            std::remove_if(list.begin(), list.end(), [&](const Shell& shell) { return shell.id() == id; }),
            list.end());
    });
    // Taken out before the next front is chosen below, which would otherwise be able to pick the
    // ended shell.
    m_useOrder[key].removeAll(id);
    m_terminals.discard(id);
    m_io.remove(id);
    discardLater(id);

    const auto remaining = shells(key);
    if (!remaining.isEmpty()) {
        // Only the end of the front shell changes the front. With C in front and the use order C,
        // A, B, the end of C brings A forward.
        if (m_front.value().value(key) == id && m_front.value().contains(key)) {
            const auto& order = m_useOrder.value(key);
            const ExecutionID next = order.isEmpty() ? remaining.last().id() : order.first();
            shells::changeInPlace(m_front, [&](FrontMap& fronts) { fronts.insert(key, next); });
        }
    } else {
        emptied(key);
    }

    if (execution.exit && execution.exit->isUnexpected())
        qCInfo(Log::ui(), "a shell beside %s ended: %s", qPrintable(key.rawValue()),
               qPrintable(exitText(*execution.exit)));
}

// Clears each trace of the session before the callback runs, so the callback sees it empty. A
// hidden mark left behind would also hide the session's next adopted shell.
void SessionShells::emptied(const SessionKey& session) {
    shells::changeInPlace(m_shells, [&](ShellMap& all) { all.remove(session); });
    if (m_front.value().contains(session))
        shells::changeInPlace(m_front, [&](FrontMap& fronts) { fronts.remove(session); });
    m_useOrder.remove(session);
    if (m_hidden.value().contains(session))
        shells::changeInPlace(m_hidden, [&](QSet<SessionKey>& keys) { keys.remove(session); });
    if (m_onEmptied) m_onEmptied(session);
}

// The lambda captures nothing: captures would die with it at the end of the statement, while
// parameters are kept by the running task. As it uses nothing of the model, it needs no lifetime
// check.
void SessionShells::discardLater(const ExecutionID& shell) {
    auto discarding = [](std::shared_ptr<ShellProcesses> processes, ExecutionID id) -> QCoro::Task<void> {
        auto forgetting = processes->discard(id);
        co_await std::move(forgetting);
    }(m_processes, shell);
    Q_UNUSED(discarding);
}

} // namespace corvane
