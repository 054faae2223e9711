// Shells on another computer: which shell runs there and with what environment, moving one to another
// session, and what runs in its foreground.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

// Takes SHELL from the computer's environment only as an absolute path: `/bin/zsh` is kept, while
// `zsh`, a bare `/` or no value gives `/bin/sh`.
QString RemoteProcesses::loginShell(const RemoteHostLink& link) {
    const QString shell = link.environment.value(QStringLiteral("SHELL"));
    if (shell.startsWith(u'/') && shell.size() > 1) return shell;
    return QStringLiteral("/bin/sh");
}

// Starts `/bin/sh` with a script that cleans the environment and then becomes the login shell.
// `beside` must name a computer, as its machine is read without a test.
QCoro::Task<Execution> RemoteProcesses::launchShell(QString folder, SessionKey beside, ProviderID provider,
                                                         ExecutionID execution) {
    const MachineID machine = *beside.machine();
    const auto record = m_machines.find(machine);
    const std::optional<RemoteHostLink> link = record != m_machines.end() ? record->link : std::optional<RemoteHostLink>();
    // The login shell starts with only the variables a shell keeps there, not the launch environment.
    const QString env = link && link->tools.env ? *link->tools.env : QStringLiteral("/usr/bin/env");
    const QString sed = link && link->tools.sed ? *link->tools.sed : QStringLiteral("/usr/bin/sed");
    // After `-c` and the script, the next word becomes `$0` and the rest `$@`. With zsh the script
    // thus ends as `exec /bin/zsh -l`.
    LaunchSpec spec{.executable = QStringLiteral("/bin/sh"),
                    .arguments = {QStringLiteral("-c"), minimalEnvironment(env, sed, QStringLiteral("/etc/environment")),
                                  link ? loginShell(*link) : QStringLiteral("/bin/sh"), QStringLiteral("-l")},
                    .workingDirectory = folder};
    try {
        // `beside` is moved away in this call, which is why its machine was copied out at the top.
        auto remote = launchRemote(std::move(spec), provider, execution, std::move(beside), machine, ExecutionRole::shell);
        co_return co_await m_lifetime(std::move(remote));
    } catch (const CorvaneError& error) {
        // Only a failed launch is reworded for a shell, with its underlying text or an empty one.
        // Other kinds reach the caller unchanged.
        if (error.kind() != CorvaneError::Kind::launchFailed) throw;
        throw CorvaneError::shellNotStarted(error.underlying().value_or(QString()));
    }
}

// Falls back on the last link, so the shell can still be named while the computer is disconnected.
// There is no answer for an unknown computer or one that has had no link.
QCoro::Task<std::optional<QString>> RemoteProcesses::shellProgram(MachineID machine) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end()) co_return std::nullopt;
    const std::optional<RemoteHostLink>& link = record->link ? record->link : record->lastLink;
    if (!link) co_return std::nullopt;
    co_return loginShell(*link);
}

// These are patterns of a shell `case`, joined with `|` and not quoted: `LC_*` covers `LC_ALL` and
// `LC_TIME`. PATH is missing on purpose, as the script works it out anew.
const QStringList& RemoteProcesses::minimalEnvironmentNames() {
    static const QStringList names{
        QStringLiteral("HOME"),         QStringLiteral("USER"),
        QStringLiteral("LOGNAME"),      QStringLiteral("SHELL"),
        QStringLiteral("LANG"),         QStringLiteral("LC_*"),
        QStringLiteral("TERM"),         QStringLiteral("COLORTERM"),
        QStringLiteral("TERM_PROGRAM"), QStringLiteral("TERM_PROGRAM_VERSION"),
        QStringLiteral("CORVANE"),      QStringLiteral("XDG_RUNTIME_DIR"),
    };
    return names;
}

// Builds the script in three steps: find a PATH, unset the variables that aren't on the list, then
// exec the shell given as `$0`. PATH comes from the defaults file, else from `getconf`, else it is
// `/usr/bin:/bin`.
QString RemoteProcesses::minimalEnvironment(const QString& env, const QString& sed, const QString& defaults) {
    using RemoteQuoting::singleQuoted;
    // Letters are listed, not ranged: a range's meaning follows the locale.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    // Emptied first, so that a variable of this name in the inherited environment can't pass for a
    // PATH that was found.
    text += QStringLiteral("vq_path=\n");
    text += QStringLiteral("if [ -r ") + singleQuoted(defaults) + QStringLiteral(" ]; then\n");
    // `read` fails on a last line without a newline but still fills the variable; the second test
    // lets that line be used. `IFS=` and `-r` keep blanks and backslashes as they are.
    text += QStringLiteral("  while IFS= read -r vq_l || [ -n \"$vq_l\" ]; do\n");
    // A later PATH line replaces an earlier one. The line must begin with `PATH=`, so `export
    // PATH=/bin` is passed over.
    text += QStringLiteral("    case $vq_l in PATH=*) vq_path=${vq_l#PATH=} ;; esac\n");
    text += QStringLiteral("  done < ") + singleQuoted(defaults) + u'\n';
    text += QStringLiteral("fi\n");
    text += QStringLiteral("case $vq_path in\n");
    // Takes off one matching pair of double quotes: `"/usr/bin:/bin"` becomes `/usr/bin:/bin`.
    // With an opening quote alone the value stays as it is and fails the test for a leading slash.
    text += QStringLiteral("  \\\"*\\\") vq_path=${vq_path#\\\"}; vq_path=${vq_path%\\\"} ;;\n");
    text += QStringLiteral("  \\'*\\') vq_path=${vq_path#\\'}; vq_path=${vq_path%\\'} ;;\n");
    text += QStringLiteral("esac\n");
    text += QStringLiteral("case $vq_path in /*) ;; *) vq_path= ;; esac\n");
    // One character outside this set drops the whole value: `/usr/bin:$HOME/bin` falls because of
    // the `$`, which would not be expanded here. The hyphen stands last in the brackets so that it
    // means itself.
    text += QStringLiteral("case $vq_path in *[!") + letters + QStringLiteral("_./:+@%,-]*) vq_path= ;; esac\n");
    // Runs while the inherited PATH is still in force, since the shell needs it to find `getconf`.
    text += QStringLiteral("[ -n \"$vq_path\" ] || vq_path=$(getconf PATH 2>/dev/null)\n");
    text += QStringLiteral("case $vq_path in /*) ;; *) vq_path=/usr/bin:/bin ;; esac\n");
    // `sed` prints just the names, `EDITOR` for `EDITOR=vi`. They hold only letters, digits and
    // underscores, so the unquoted list splits into one word per name. It is complete before the
    // first turn, so unsetting PATH in the loop doesn't hinder `env` or `sed`.
    text += QStringLiteral("for vq_v in $(") + singleQuoted(env) + QStringLiteral(" | ") + singleQuoted(sed) +
            QStringLiteral(" -n 's/^\\([A-Za-z_][A-Za-z0-9_]*\\)=.*/\\1/p'); do\n");
    text += QStringLiteral("  case $vq_v in\n  ") + minimalEnvironmentNames().join(u'|') +
            QStringLiteral(") ;;\n  *) unset \"$vq_v\" 2>/dev/null || : ;;\n  esac\ndone\n");
    // Has to follow the loop, which unsets PATH like other names that aren't on the list.
    text += QStringLiteral("PATH=$vq_path; export PATH\n");
    text += QStringLiteral("unset vq_path vq_l vq_v\n");
    // `exec` keeps the pid, so the process that was started as `/bin/sh` is the login shell from
    // here on.
    text += QStringLiteral("exec \"$0\" \"$@\"\n");
    return text;
}

// Notes the move first and then tries to write it to the tmux session there. Whatever keeps it
// from being written leaves it noted for `writePendingMoves`.
QCoro::Task<void> RemoteProcesses::moveShell(QString session, SessionKey key, MachineID machine) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end()) co_return;
    const QString unqualified = key.unqualified().rawValue();
    // Keyed by tmux session, so a second move of the same session replaces the first.
    record->pendingMoves.insert(session, unqualified);
    const auto server = remoteServer(machine);
    if (!server) co_return;
    auto setting =
        server->setMetadata(QStringLiteral("CORVANE_SESSION_KEY"), SessionMetadata::encoded(unqualified), session);
    const Result<void> set = co_await m_lifetime(std::move(setting));
    if (!set) co_return;
    // Another move may have come during the wait. If `a` was being written and the note now says
    // `b`, it stays, because `b` is still to be written. `contains` tells a missing note from an
    // empty one.
    if (const auto again = m_machines.find(machine);
        again != m_machines.end() && again->pendingMoves.value(session) == unqualified &&
        again->pendingMoves.contains(session))
        again->pendingMoves.remove(session);
}

// Writes the noted moves one by one over the given connection. A move that fails stays noted and
// doesn't hold up the others.
QCoro::Task<void> RemoteProcesses::writePendingMoves(MachineID machine, qint64 connection) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || record->pendingMoves.isEmpty()) co_return;
    const auto server = remoteServer(machine);
    if (!server) co_return;
    // A QMap is already in ascending order of session name.
    const QMap<QString, QString> moves = record->pendingMoves;
    // Walks a copy, since `moveShell` may change the notes while a command is awaited.
    for (auto move = moves.cbegin(); move != moves.cend(); ++move) {
        const auto again = m_machines.find(machine);
        // Once the computer has disconnected or connected anew, the rest is left to a call with
        // the new number.
        if (again == m_machines.end() || again->connection != connection) co_return;
        CommandResult result;
        try {
            // The `=` makes tmux match the name exactly; without it `work` could also find a
            // session called `workbench`.
            auto running = server->run({QStringLiteral("set-environment"), QStringLiteral("-t"), u'=' + move.key(),
                                        QStringLiteral("CORVANE_SESSION_KEY"), SessionMetadata::encoded(move.value())},
                                       true);
            result = co_await m_lifetime(std::move(running));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            continue;
        }
        if (result.exitCode != 0) continue;
        if (const auto now = m_machines.find(machine); now != m_machines.end()) {
            const auto pending = now->pendingMoves.constFind(move.key());
            // As in `moveShell`, the note goes only if it still holds the value that was just
            // written.
            if (pending != now->pendingMoves.cend() && *pending == move.value()) now->pendingMoves.remove(move.key());
        }
    }
}

// Answers for a live shell on a connected computer. A failed run gives no value, just as a missing
// link does, so the caller can't tell the two apart.
QCoro::Task<std::optional<QString>> RemoteProcesses::remoteForegroundProgram(Execution execution) {
    if (!execution.isLive() || execution.role != ExecutionRole::shell || !execution.pid ||
        !execution.pid->machine())
        co_return std::nullopt;
    const auto record = m_machines.find(*execution.pid->machine());
    if (record == m_machines.end() || !record->link) co_return std::nullopt;
    // A share of its own, because `machineDisconnected` may drop the link while the run is
    // awaited.
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    try {
        auto running =
            runner->run(RemoteHostingScripts::foreground(execution.pid->number(), record->link->system), 5s, 4096);
        const RemoteRunResult result = co_await m_lifetime(std::move(running));
        co_return RemoteHostingScripts::foregroundAnswer(result.output);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

} // namespace corvane
