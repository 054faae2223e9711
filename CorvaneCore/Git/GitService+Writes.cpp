// The git service's write queue, staging, unstaging, discarding and file diffs.
#include "CorvaneCore/Git/GitService.h"

#include "CorvaneCore/Git/GitDiffParser.h"
#include "CorvaneCore/Git/GitShellScripts.h"
#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

namespace {

constexpr qint64 gitWriteOutputLimit = 16 * 1024 * 1024;
constexpr qint64 gitDiffOutputLimit = 4 * 1024 * 1024;
constexpr int gitDiffLineLimit = 5000;

const QString& gitEmptyPathText() {
    static const QString text = QStringLiteral("A path to ask git about was empty, so nothing was done.");
    return text;
}

} // namespace

template <class T>
QCoro::Task<T> GitService::queued(QString key, std::function<QCoro::Task<T>()> write) {
    // Taking the previous tail and leaving our own happen before the first suspension, so two writes
    // can never take the same previous tail.
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<Channel<bool>> previous = m_writeTails.value(key).done;
    const auto done = std::make_shared<Channel<bool>>();
    const ChannelSender<bool> finished = done->sender();
    const QUuid id = QUuid::createUuid();
    m_writeTails.insert(key, WriteTail{id, done});

    if (previous) {
        auto waiting = previous->next();
        co_await alive(std::move(waiting));
    }
    auto writing = write();
    T result = co_await alive(std::move(writing));
    wrote(key);
    finished.finish();
    if (m_writeTails.value(key).id == id) m_writeTails.remove(key);
    co_return result;
}

QCoro::Task<GitWriteOutcome> GitService::stage(QStringList paths, QString folder) {
    return write(GitCommands::stageArguments(), std::move(paths), std::move(folder));
}

QCoro::Task<GitWriteOutcome> GitService::unstage(QStringList paths, QString folder) {
    return write(GitCommands::unstageArguments(), std::move(paths), std::move(folder));
}

QCoro::Task<GitWriteOutcome> GitService::discard(QStringList paths, QString folder) {
    return write(GitCommands::discardArguments(), std::move(paths), std::move(folder));
}

QCoro::Task<GitWriteOutcome> GitService::write(QStringList verb, QStringList paths, QString folder) {
    if (paths.isEmpty()) co_return GitWriteOutcome::done();
    if (paths.contains(QString())) co_return GitWriteOutcome::failed(gitEmptyPathText());
    auto queuing = queued<GitWriteOutcome>(
        pathKey(folder), [this, verb, paths, folder] { return runWrite(verb, paths, folder); });
    co_return co_await std::move(queuing);
}

QCoro::Task<GitWriteOutcome> GitService::runWrite(QStringList verb, QStringList paths, QString folder) {
    const auto alive = m_lifetime.watch();
    const QStringList prefix = QStringList{QStringLiteral("-C"), pathKey(folder)} + verb + QStringList{"--"};
    const auto deadline = m_timing.writeDeadline;
    for (QStringList batch : GitCommands::batches(paths, prefix)) {
        while (!batch.isEmpty()) {
            const auto command =
                m_commands.pathspecCommand(verb, batch, folder, deadline, gitWriteOutputLimit);
            if (!command) co_return GitWriteOutcome::unavailable(QStringLiteral("Git was not found."));
            auto calling = attempt(*command);
            const Attempt attempted = co_await alive(std::move(calling));
            if (attempted.error) {
                auto classifying = failure(attempted.error, deadline);
                const CallFailure failed = co_await alive(std::move(classifying));
                co_return failed.unavailable ? GitWriteOutcome::unavailable(failed.text)
                                             : GitWriteOutcome::failed(failed.text);
            }
            const CommandResult& result = *attempted.result;
            if (result.exitCode == 0) break;
            const QSet<QString> unmatched = GitCommands::unmatched(result.errorText(), batch);
            if (unmatched.isEmpty()) co_return GitWriteOutcome::failed(GitCommands::words(result));
            batch.removeIf([&](const QString& path) { return unmatched.contains(path); });
        }
    }
    co_return GitWriteOutcome::done();
}

QCoro::Task<GitDiffOutcome> GitService::diff(QString path, GitDiffSide side, QString folder) {
    if (path.isEmpty()) co_return GitDiffOutcome::failed(gitEmptyPathText());
    const auto deadline = m_timing.diffDeadline;
    const auto command = m_commands.diffCommand(side, path, folder, deadline, gitDiffOutputLimit);
    if (!command) co_return GitDiffOutcome::unavailable(QStringLiteral("Git was not found."));
    const auto alive = m_lifetime.watch();
    auto calling = attempt(*command);
    const Attempt attempted = co_await alive(std::move(calling));
    if (attempted.error) {
        auto classifying = failure(attempted.error, deadline);
        const CallFailure failed = co_await alive(std::move(classifying));
        co_return failed.unavailable ? GitDiffOutcome::unavailable(failed.text)
                                     : GitDiffOutcome::failed(failed.text);
    }
    const CommandResult& result = *attempted.result;
    if (result.exitCode == 0)
        co_return GitDiffParser::parse(result.standardOutput, result.isTruncated, gitDiffLineLimit);
    if (result.exitCode == 1 && side == GitDiffSide::untracked) {
        // A no-index diff reports differences with status 1.
        if (!result.standardOutput.isEmpty())
            co_return GitDiffParser::parse(result.standardOutput, result.isTruncated, gitDiffLineLimit);
        auto reading = linkTarget(path, folder);
        const auto target = co_await alive(std::move(reading));
        if (!target) co_return GitDiffOutcome::failed(GitCommands::words(result));
        const LineDiff::Hunk hunk{
            0, 0, 1, 1, {LineDiff::Line{LineDiff::Kind::added, *target, std::nullopt, 1, true}}};
        co_return GitDiffOutcome::diff(GitFileDiff{{QStringLiteral("new file mode 120000")}, {hunk}});
    }
    co_return GitDiffOutcome::failed(GitCommands::words(result));
}

QCoro::Task<std::optional<QString>> GitService::linkTarget(QString path, QString folder) {
    GitCommands::Environment environment = m_commands.environment();
    for (auto it = GitCommands::pathspecEnvironment().begin(); it != GitCommands::pathspecEnvironment().end();
         ++it)
        environment.remove(it.key());
    Command command{.executable = QStringLiteral("/bin/sh"),
                    .arguments = {QStringLiteral("-c"), QString::fromUtf8(gitscripts::linkTarget),
                                  QStringLiteral("sh"), path},
                    .workingDirectory = folder,
                    .environment = std::move(environment),
                    .timeout = m_timing.diffDeadline,
                    .outputLimit = gitWriteOutputLimit,
                    .inheritsEnvironment = m_commands.inheritsEnvironment()};
    const auto alive = m_lifetime.watch();
    CommandResult result;
    try {
        auto calling = call(std::move(command));
        result = co_await alive(std::move(calling));
    } catch (...) {
        if (alive.isGone()) throw;
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;
    QByteArray bytes = result.standardOutput;
    if (bytes.endsWith('\n')) bytes.chop(1);
    co_return QString::fromUtf8(bytes);
}

template QCoro::Task<GitCommitOutcome>
    GitService::queued<GitCommitOutcome>(QString, std::function<QCoro::Task<GitCommitOutcome>()>);

} // namespace corvane
