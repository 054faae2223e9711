/*
 * Answers requests about machines already known: connecting, editing a record, testing an
 * executable or a folder there, and handing out file and git services. Each request finds the
 * machine's entry, copies what it needs and only then waits, because the entry may change or go
 * meanwhile. Questions to the other computer go as scripts through its connection's runner, and a
 * failure becomes an "unknown" answer, whereas cancellation is passed on. The three plain readers
 * at the end serve the git callbacks in RemoteGitServices.
 */
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteMachines/RemoteGitServices.h"
#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/Machines/ToolProbe.h"
#include "CorvaneCore/Store/MachineStore.h"

#include <QFile>
#include <QStringDecoder>

namespace corvane {

namespace {

constexpr auto operationsFolderTimeout = std::chrono::seconds(10);
constexpr auto operationsExecutableTimeout = std::chrono::seconds(30);
constexpr qint64 operationsOutputLimit = 65536;

// Strips line breaks at both ends and leaves spaces and tabs alone, since they may belong to a
// folder's name: "yes\t/srv/a \r\n" becomes "yes\t/srv/a ".
QString operationsTrimmedLineBreaks(QString text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (start < end && isBreak(text[start])) ++start;
    while (end > start && isBreak(text[end - 1])) --end;
    return text.mid(start, end - start);
}

} // namespace

// Reads the ssh configuration on a worker, so that a slow disk does not hold up the service's
// thread. An empty path, an unreadable file or text that is not UTF-8 all give an empty list, not
// an error.
QCoro::Task<QStringList> RemoteMachines::sshConfigHosts() {
    const QString path = m_configuration.sshConfig;
    auto reading = runOnWorker([path]() -> std::optional<QString> {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = file.readAll();
        // readAll() returns what it got before a failure, so without this a half-read file would
        // pass as a whole one.
        if (file.error() != QFileDevice::NoError) return std::nullopt;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // The conversion happens in this assignment to a QString, so hasError() means something
        // only after it.
        QString text = decoder(bytes);
        if (decoder.hasError()) return std::nullopt;
        return text;
    });
    const std::optional<QString> text = co_await m_lifetime(std::move(reading));
    if (!text) co_return QStringList{};
    co_return SSHConfigHosts::hosts(*text);
}

QCoro::Task<void> RemoteMachines::connect(MachineID machine) {
    if (Entry* found = find(machine)) found->connection->connect();
    co_return;
}

QCoro::Task<void> RemoteMachines::disconnect(MachineID machine) {
    Entry* found = find(machine);
    if (!found) co_return;
    // Held here so that the connection outlasts the wait even if the entry is removed meanwhile.
    const std::shared_ptr<MachineConnection> connection = found->connection;
    auto stopping = connection->disconnect();
    co_await m_lifetime(std::move(stopping));
}

// Applies one change to a machine's record: the store first, then the entry, then the connection.
// An unknown machine or an unusable destination throws before anything is saved.
QCoro::Task<void> RemoteMachines::update(MachineID machine, MachineChange change) {
    const Entry* found = find(machine);
    if (!found) throw MachineServiceError::unknownMachine(machine);
    if (const auto* destination = std::get_if<MachineChange::Destination>(&change.value))
        if (!SSHTransport::isUsableDestination(destination->destination))
            throw MachineServiceError::unusableDestination(destination->destination);
    // Changes a single field of the record it is given, so the same change can be laid over a
    // newer base.
    const auto applied = [&change](Machine record) {
        if (const auto* name = std::get_if<MachineChange::Name>(&change.value)) {
            record.name = name->name;
        } else if (const auto* icon = std::get_if<MachineChange::Icon>(&change.value)) {
            record.icon = icon->icon;
        } else if (const auto* destination = std::get_if<MachineChange::Destination>(&change.value)) {
            record.destination = destination->destination;
        } else if (const auto* autoConnect = std::get_if<MachineChange::AutoConnect>(&change.value)) {
            record.autoConnect = autoConnect->autoConnect;
        } else if (const auto* executable = std::get_if<MachineChange::Executable>(&change.value)) {
            // A missing path, or one of spaces alone, takes the provider's own path out of the
            // record again.
            const QString path = executable->path.value_or(QString()).trimmed();
            if (path.isEmpty())
                record.executables.remove(executable->provider);
            else
                record.executables.insert(executable->provider, path);
        }
        return record;
    };
    Machine base = found->machine;
    Machine record = applied(base);
    // Repeats until the entry is still what the saved record was built from. Say this call renames
    // the machine while another changes its icon: after the save the entry has the new icon and
    // differs from base, so the rename is applied to that entry and saved once more, and both
    // edits are kept.
    for (;;) {
        auto saving = m_store->saveMachine(record);
        co_await m_lifetime(std::move(saving));
        Entry* again = find(machine);
        if (!again) break;
        if (again->machine != base) {
            // Another edit landed while this one was saved: this one goes on top of it, not over it.
            base = again->machine;
            record = applied(base);
            continue;
        }
        // No wait lies between the comparison and this assignment, so no other edit can slip in
        // between.
        again->machine = record;
        const std::shared_ptr<MachineConnection> connection = again->connection;
        auto updating = connection->update(record);
        co_await m_lifetime(std::move(updating));
        break;
    }
    publish();
}

// Asks a connected machine whether a path holds a usable executable for the provider. NotThere is
// kept for a complete answer that lacks the file; failing to ask, or an answer cut short, is
// Unknown, so a broken link is not taken for a missing program.
QCoro::Task<RemoteExecutableCheck> RemoteMachines::checkExecutable(QString path, ProviderID provider,
                                                                  MachineID machine) {
    using Check = RemoteExecutableCheck;
    const Entry* found = find(machine);
    if (!found) co_return Check{Check::Unknown{QStringLiteral("no such computer")}};
    const QString name = found->machine.name;
    if (found->state.kind != MachineState::Kind::connected || !found->session)
        co_return Check{Check::Unknown{name + QStringLiteral(" is not connected")}};
    // A copy, because found may no longer be valid after the waits below.
    const RemoteConnectReport report = found->session->report;
    const std::shared_ptr<MachineConnection> connection = found->connection;

    const QString key = MachineConnectReading::probeKey(provider);
    const auto searchPath = report.environment.constFind(QStringLiteral("PATH"));
    // The probe holds one path under the provider's key. It uses the PATH from the session's
    // report when there is one, and the runtime folder only when the report is ready.
    const ToolProbe probe({{key, path}}, report.stat,
                          searchPath == report.environment.cend() ? std::nullopt
                                                                  : std::optional<QString>(*searchPath),
                          report.isReady() ? report.runtimeFolder : std::nullopt, versionDeadlineSeconds);

    // After the try, either this holds a value or failure holds the exception.
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto admitting = connection->runner();
        const std::shared_ptr<SSHCommandRunner> runner = co_await m_lifetime(std::move(admitting));
        auto running = runner->run(probe.script, operationsExecutableTimeout, operationsOutputLimit, nullptr);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!result) co_return Check{Check::Unknown{failureText(failure)}};
    const auto answers = probe.answers(result->output, result->exitStatus);
    if (!answers) co_return Check{Check::Unknown{name + QStringLiteral("'s answer stopped part way")}};
    const auto answer = answers->constFind(key);
    if (answer == answers->cend() || !answer->metadata) co_return Check{Check::NotThere{}};
    co_return Check{Check::Found{RemoteTool{answer->path, answer->version, true, false}}};
}

// Builds a shell script that prints one line: "yes", a tab and the folder's path, or "no", or
// "unknown", a tab and the reason. folderAnswer() reads exactly these forms, so the two must
// change together.
RemoteScript RemoteMachines::folderScript(const QString& path) {
    // The single quotes keep the shell from expanding the path, so a leading "~" is replaced by
    // hand: "~/src" becomes "$HOME/src", while "~other/src" stays as written. When the path is no
    // folder, the error text of ls tells missing from unknown; LC_ALL=C keeps that text in the
    // English that the pattern expects. A plain file makes ls print no error and so gives "no".
    // Tabs and line breaks in a reason become spaces, which keeps the answer on one line.
    QStringList lines{
        QStringLiteral("vq_p=") + RemoteQuoting::singleQuoted(path),
        QStringLiteral(R"vq(case $vq_p in "~") vq_p=$HOME ;; "~/"*) vq_p=$HOME/${vq_p#"~/"} ;; esac)vq"),
        QStringLiteral(R"vq(if [ -d "$vq_p" ]; then)vq"),
        QStringLiteral(R"vq(  if cd -- "$vq_p" 2>/dev/null; then printf 'yes\t%s\n' "$(pwd)"; else printf 'unknown\tit cannot be entered\n'; fi)vq"),
        QStringLiteral("else"),
        QStringLiteral(R"vq(  vq_e=$(LC_ALL=C ls -d -- "$vq_p" 2>&1 >/dev/null))vq"),
        QStringLiteral("  case $vq_e in"),
        QStringLiteral(R"vq(    '') printf 'no\n' ;;)vq"),
        QStringLiteral(R"vq(    *'No such file or directory'*) printf 'no\n' ;;)vq"),
        QStringLiteral(R"vq(    *) printf 'unknown\t%s\n' "$(printf '%s' "$vq_e" | tr '\t\n' '  ')" ;;)vq"),
        QStringLiteral("  esac"),
        QStringLiteral("fi"),
    };
    return RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), lines.join(u'\n') + u'\n'};
}

// The numbers 4 and 8 are the lengths of "yes\t" and "unknown\t": "yes\t/srv/app\n" gives exists
// with "/srv/app". Output in another form, such as an empty one, becomes unknown.
RemoteFolderAnswer RemoteMachines::folderAnswer(const QByteArray& output, const QString& name) {
    const QString text = operationsTrimmedLineBreaks(QString::fromUtf8(output));
    if (text == QStringLiteral("no")) return RemoteFolderAnswer::missing();
    if (text.startsWith(QStringLiteral("yes\t"))) return RemoteFolderAnswer::exists(text.mid(4));
    if (text.startsWith(QStringLiteral("unknown\t"))) return RemoteFolderAnswer::unknown(text.mid(8));
    return RemoteFolderAnswer::unknown(name + QStringLiteral(" answered something Corvane can't read"));
}

// Tells whether a folder exists on the machine. The printed line alone decides; the script's exit
// status is not looked at.
QCoro::Task<RemoteFolderAnswer> RemoteMachines::folder(QString path, MachineID machine) {
    const Entry* found = find(machine);
    if (!found) co_return RemoteFolderAnswer::unknown(QStringLiteral("no such computer"));
    const QString name = found->machine.name;
    if (found->state.kind != MachineState::Kind::connected)
        co_return RemoteFolderAnswer::unknown(name + QStringLiteral(" is not connected"));
    const std::shared_ptr<MachineConnection> connection = found->connection;
    const RemoteScript script = folderScript(path);
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto admitting = connection->runner();
        const std::shared_ptr<SSHCommandRunner> runner = co_await m_lifetime(std::move(admitting));
        auto running = runner->run(script, operationsFolderTimeout, operationsOutputLimit, nullptr);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!result) co_return RemoteFolderAnswer::unknown(failureText(failure));
    co_return folderAnswer(result->output, name);
}

// Answers null for a machine that is unknown, being removed or off, or whose files are missing or
// not connected. Callers must test for null, as the git record's writes callback does through its
// cast.
QCoro::Task<std::shared_ptr<ProjectFileSystem>> RemoteMachines::files(MachineID machine) {
    const Entry* found = find(machine);
    if (!found || m_removing.contains(machine) || found->state.kind == MachineState::Kind::off || !found->files
        || !found->files->isConnected())
        co_return std::shared_ptr<ProjectFileSystem>();
    co_return std::shared_ptr<ProjectFileSystem>(found->files);
}

// Gives the machine's git service, or null when it is off, being removed or has no known git path.
// One service is kept per machine and reused while the path is the same; when the path changes a
// new one takes its place, and holders of the old one keep it through their pointer.
QCoro::Task<std::shared_ptr<GitService>> RemoteMachines::git(MachineID machine) {
    const Entry* found = find(machine);
    if (!found || m_removing.contains(machine) || !found->facts || !found->facts->gitPath
        || found->state.kind == MachineState::Kind::off)
        co_return std::shared_ptr<GitService>();
    const QString gitPath = *found->facts->gitPath;
    if (const auto known = m_gitServices.constFind(machine); known != m_gitServices.cend() && known->first == gitPath)
        co_return known->second;

    // The service keeps its runner and clock by reference: the holder keeps them alive with it.
    struct Held {
        std::shared_ptr<CommandRunning> runner;
        std::shared_ptr<WallClock> clock;
        // Declared last and so destroyed first, while the runner and the clock it refers to still
        // exist.
        std::optional<GitService> service;
    };
    auto held = std::make_shared<Held>();
    held->runner = RemoteGitServices::runner(found->connection, RemoteChannelKind::file);
    held->clock = m_clock;
    held->service.emplace(
        RemoteGitServices::machine(machine, found->mirror ? found->mirror->gitWatcher() : nullptr, *this,
                                   found->connection),
        *held->runner, *held->clock, GitCommands::forMachine(gitPath), GitService::Timing::standard());
    // Points at the service but shares ownership of the whole holder, so the runner and clock live
    // as long as the last copy.
    std::shared_ptr<GitService> service(held, &*held->service);
    m_gitServices.insert(machine, {gitPath, service});
    co_return service;
}

std::optional<QString> RemoteMachines::displayName(const MachineID& machine) const {
    const Entry* found = entry(machine);
    if (!found) return std::nullopt;
    return found->machine.name;
}

// Nothing without a session whose report is ready, so a folder from an unfinished setup is not
// handed out.
std::optional<QString> RemoteMachines::runtimeFolder(const MachineID& machine) const {
    const Entry* found = entry(machine);
    if (!found || !found->session || !found->session->report.isReady()) return std::nullopt;
    return found->session->report.runtimeFolder;
}

// An unknown machine counts as not unreachable.
bool RemoteMachines::isUnreachable(const MachineID& machine) const {
    const Entry* found = entry(machine);
    return found && found->state.kind == MachineState::Kind::unreachable;
}

} // namespace corvane
