#pragma once

#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Usage/UsageWeek.h"

#include <QBindable>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class CorvaneTerminalView;
class ExecutionIO;
class ShellProcesses;
class TerminalViewRegistry;

// The one model of the login shells that the person opens beside agent sessions, here or on the computer that
// runs the session: which shells stand beside which session, the one in front and the order they were used
// in, hidden sessions, launches under way and why the last one failed. It launches, records, adopts (after a
// restart) and ends shells, names their tabs and gives their terminal views, in the session theme's shell
// shade.
//
// Main thread only; lives as long as the program. Its tasks touch nothing of it once it has gone.
class SessionShells final : public QObject {
    Q_OBJECT

public:
    // One shell beside a session; equal when the executions are equal in every field.
    struct Shell {
        Execution execution;

        const ExecutionID& id() const { return execution.id; }
        // The folder it was launched in (the live one is `workingDirectory`).
        const QString& folder() const { return execution.workingDirectory; }
        bool operator==(const Shell&) const = default;
    };
    using ShellMap = QHash<SessionKey, QList<Shell>>;
    using FrontMap = QHash<SessionKey, ExecutionID>;
    using NameMap = QHash<MachineID, QString>;

    static constexpr QLatin1StringView unlearntShellName{"Terminal"};
    static constexpr QLatin1StringView endedAtOnce{"The shell ended as soon as it started."};

    SessionShells(std::shared_ptr<ShellProcesses> processes, TerminalViewRegistry& terminals,
                  QObject* parent = nullptr);
    ~SessionShells() override;

    // --- Observed state (each notifies on a real change; an entry set or removed in place notifies each
    // time) ---

    ShellMap shells() const { return m_shells.value(); }
    QBindable<ShellMap> bindableShells() { return &m_shells; }
    FrontMap front() const { return m_front.value(); }
    QBindable<FrontMap> bindableFront() { return &m_front; }
    QSet<SessionKey> hidden() const { return m_hidden.value(); }
    QBindable<QSet<SessionKey>> bindableHidden() { return &m_hidden; }
    // The sessions with a shell launch in flight.
    QSet<SessionKey> starting() const;
    std::optional<CorvaneError> launchFailure() const { return m_launchFailure.value(); }
    void setLaunchFailure(const std::optional<CorvaneError>& failure) { m_launchFailure.setValue(failure); }
    QBindable<std::optional<CorvaneError>> bindableLaunchFailure() { return &m_launchFailure; }
    NameMap remoteShellNames() const { return m_remoteShellNames.value(); }

    // --- Callbacks (one slot each; the latest installation wins) ---

    // The theme of the session a shell stands beside; without it the registry's default theme.
    void setTheme(std::function<TerminalTheme(const SessionKey&)> theme) { m_theme = std::move(theme); }
    // The last shell beside the session has gone.
    void setOnEmptied(std::function<void(const SessionKey&)> onEmptied) {
        m_onEmptied = std::move(onEmptied);
    }
    // Counts the usage of opened shells.
    void setCountUsage(std::function<void(const UsageWeek::Event&)> count) {
        m_countUsage = std::move(count);
    }

    // --- Reading ---

    QList<Shell> shells(const SessionKey& session) const;
    bool hasShells(const SessionKey& session) const;
    // Has shells, or a shell launch for it is in flight.
    bool holds(const SessionKey& session) const;
    bool isShowing(const SessionKey& session) const;
    std::optional<SessionKey> owner(const ExecutionID& shell) const;
    std::optional<Shell> shell(const ExecutionID& shell) const;
    // The shell's current folder, else the one it was launched in.
    std::optional<QString> workingDirectory(const ExecutionID& shell) const;
    // The shell in front, else the last one.
    std::optional<Shell> frontShell(const SessionKey& session) const;
    // The session's most recently brought to the front first.
    QList<ExecutionID> useOrder(const SessionKey& session) const { return m_useOrder.value(session); }
    CorvaneTerminalView* existingView(const ExecutionID& shell) const;
    // The program in the foreground of a shell on this computer; none at its prompt and for other computers.
    std::optional<QString> busyProgram(const ExecutionID& shell) const;
    QList<QString> busyPrograms(const SessionKey& session) const;
    int liveCount() const;
    // The busy programs of the shells that end with the program (those run directly, not in tmux).
    QStringList busyProgramsEndingWithTheApp() const;
    // The tab name of the session's shells: the login shell's file name, "Terminal" while another computer's
    // is not known.
    QString shellName(const SessionKey& session) const;
    const QString& localShellName() const { return m_shellName; }
    // The shell's view in its session theme's shell shade; none without a stream or an owner.
    CorvaneTerminalView* terminalView(const ExecutionID& shell);

    // --- Acting ---

    void setHidden(bool hidden, const SessionKey& session);
    void select(const ExecutionID& shell);
    // Asks for a hang-up; the shell stays listed until its end is reported.
    QCoro::Task<void> close(ExecutionID shell);
    // Hangs up each of the session's shells as listed when called, one after another.
    QCoro::Task<void> closeAll(SessionKey session);
    // Like `busyProgram`, asking the other computer for a remote shell.
    QCoro::Task<std::optional<QString>> busyProgramAsking(ExecutionID shell);
    // The session's shells as listed when called, asked one at a time, in list order.
    QCoro::Task<QStringList> busyProgramsAsking(SessionKey session);
    // Everything held under `from` now stands under `to`; each moved shell is re-filed.
    void move(const SessionKey& from, const SessionKey& to);
    // Repaints every shell in its session theme's shell shade.
    void applyThemes();

    // --- Launching, adopting and ending ---

    // Starts a login shell in `folder` beside the session; the task answers the recorded shell, or none.
    QCoro::Task<std::optional<ExecutionID>> open(SessionKey beside, ProviderID provider, QString folder);
    // Records shells found in tmux, oldest launch first; hangs up those that name no session.
    QCoro::Task<void> adopt(QList<HostedSurvey::Adoption> adoptions);
    // A shell's process ended.
    void ended(const Execution& execution);

Q_SIGNALS:
    void shellsChanged();
    void frontChanged();
    void hiddenChanged();
    void launchesChanged();
    void launchFailureChanged();
    void remoteShellNamesChanged();

private:
    struct Filing;
    using LaunchMap = QHash<QUuid, SessionKey>;
    using Failure = std::optional<CorvaneError>;

    QCoro::Task<std::optional<ExecutionID>> launch(QUuid token, SessionKey key, ProviderID provider,
                                                   QString folder);
    bool record(const Execution& execution, std::shared_ptr<ExecutionIO> stream, const SessionKey& key);
    void learnShellName(const MachineID& machine);
    QCoro::Task<void> askShellName(MachineID machine);
    void bringToFront(const ExecutionID& shell, const SessionKey& session);
    void refile(const ExecutionID& shell);
    QCoro::Task<void> runFiling(ExecutionID shell, std::shared_ptr<Filing> previous,
                                std::shared_ptr<Filing> filing);
    void discardLater(const ExecutionID& shell);
    TerminalTheme shellShade(const SessionKey& session) const;
    void emptied(const SessionKey& session);

    std::shared_ptr<ShellProcesses> m_processes;
    TerminalViewRegistry& m_terminals;
    QString m_shellName;

    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, ShellMap, m_shells, &SessionShells::shellsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, FrontMap, m_front, &SessionShells::frontChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, QSet<SessionKey>, m_hidden, &SessionShells::hiddenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, LaunchMap, m_launches, &SessionShells::launchesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, Failure, m_launchFailure, &SessionShells::launchFailureChanged)
    Q_OBJECT_BINDABLE_PROPERTY(SessionShells, NameMap, m_remoteShellNames,
                               &SessionShells::remoteShellNamesChanged)

    std::function<TerminalTheme(const SessionKey&)> m_theme;
    std::function<void(const SessionKey&)> m_onEmptied;
    std::function<void(const UsageWeek::Event&)> m_countUsage;
    QHash<ExecutionID, std::shared_ptr<ExecutionIO>> m_io;
    QHash<SessionKey, QList<ExecutionID>> m_useOrder;
    QSet<ExecutionID> m_endsBeforeRecorded;
    QSet<ExecutionID> m_abandoned;
    QHash<ExecutionID, std::shared_ptr<Filing>> m_filings;
    LifetimeGuard m_lifetime;
};

size_t qHash(const SessionShells::Shell& shell, size_t seed = 0) noexcept;

} // namespace corvane
