/*
 * Finds the project of a folder by looking at the folder and then asking git for the working tree
 * around it. `project()` keeps one flight per path key: the first request starts `fly()`, which
 * stores what `resolve()` answers and wakes the waiters, and later requests share that flight.
 * `look()` may run beforehand to fetch the metadata of many folders in one go, to be handed to
 * `project()`. `fly()` and `resolve()` are static and hold all they use, so a resolution can
 * finish after the resolver has gone.
 */
#include "CorvaneCore/Indexer/ProjectResolver.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <chrono>
#include <optional>

namespace corvane {

// One resolution under way or done, shared by every request for its folder.
struct ProjectResolver::Flight {
    // Empty while the resolution is under way; set once, before the waiters wake, and not changed
    // afterwards.
    std::optional<Resolved> answer;
    WaiterList waiters;
};

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds resolveTimeout = 5s;
constexpr qint64 resolveOutputLimit = 16 * 1024 * 1024;

ProjectRef folderAsProject(const QString& folder, bool isMissing = false) {
    return ProjectRef{.path = folder, .isMissing = isMissing};
}

} // namespace

ProjectResolver::ProjectResolver(std::shared_ptr<CommandRunning> git,
                                 std::shared_ptr<FileSystemReading> fileSystem,
                                 std::shared_ptr<const GitCommands> commands)
    : m_git(std::move(git))
    , m_fileSystem(std::move(fileSystem))
    , m_commands(std::move(commands)) {}

ProjectResolver::~ProjectResolver() = default;

QCoro::Task<QHash<QString, ProjectResolver::Look>> ProjectResolver::look(QStringList folders) {
    // A folder whose flight is still under way is left out too, since its entry is in the map from
    // the start.
    QStringList unanswered;
    for (const QString& folder : std::as_const(folders))
        if (!m_resolved.contains(pathKey(folder))) unanswered.append(folder);
    if (unanswered.isEmpty()) co_return QHash<QString, Look>();
    auto looking = runOnWorker([fileSystem = m_fileSystem, unanswered] {
        QHash<QString, Look> looks;
        for (const QString& folder : unanswered) {
            // Two levels of absence: a look that threw leaves the outer optional empty, while a
            // folder that is not there gives a set outer optional with an empty inner one.
            // `resolve()` looks again in the first case and reports a missing folder in the
            // second.
            Look look;
            try {
                look = fileSystem->metadata(folder);
            } catch (const std::exception&) {
            }
            looks.insert(pathKey(folder), look);
        }
        return looks;
    });
    co_return co_await std::move(looking);
}

QCoro::Task<ProjectRef> ProjectResolver::project(QString folder, Look looked) {
    // Taken before any suspension, because the resolver may be destroyed while this coroutine
    // waits.
    const auto alive = m_lifetime.watch();
    const QString key = pathKey(folder);
    std::shared_ptr<Flight> flight = m_resolved.value(key);
    if (!flight) {
        flight = std::make_shared<Flight>();
        // Entered before the resolution starts, so a request for the same key meanwhile joins this
        // flight. `looked` is used only by the request that starts one.
        m_resolved.insert(key, flight);
        fly(flight, folder, m_git, m_commands, m_fileSystem, std::move(looked));
    }
    // The answer may already be there: when `looked` says the folder is missing, `fly()` ends
    // without suspending and its wake has passed, so waiting now would never end.
    if (!flight->answer) {
        auto waiting = flight->waiters.wait();
        co_await waiting;
    }
    // The answer lives in the flight; only forgetting it needs the resolver.
    if (!alive.isGone() && !flight->answer->isDurable && m_resolved.value(key) == flight)
        m_resolved.remove(key);
    // A copy: QCoro moves from a non-const lvalue given to co_return, and other requests read it too.
    co_return ProjectRef(flight->answer->project);
}

// The next request starts a new flight. An older one that ends later does not remove it, because
// `project()` compares the flights before it forgets an answer.
void ProjectResolver::invalidate(const QString& folder) {
    m_resolved.remove(pathKey(folder));
}

QCoro::Task<> ProjectResolver::fly(std::shared_ptr<Flight> flight, QString folder,
                                   std::shared_ptr<CommandRunning> git,
                                   std::shared_ptr<const GitCommands> commands,
                                   std::shared_ptr<FileSystemReading> fileSystem, Look looked) {
    auto resolving =
        resolve(folder, std::move(git), std::move(commands), std::move(fileSystem), std::move(looked));
    // The answer must be in place before the wake: waiters read it without checking again.
    flight->answer = co_await std::move(resolving);
    flight->waiters.wakeAll();
}

QCoro::Task<ProjectResolver::Resolved>
ProjectResolver::resolve(QString folder, std::shared_ptr<CommandRunning> git,
                         std::shared_ptr<const GitCommands> commands,
                         std::shared_ptr<FileSystemReading> fileSystem, Look looked) {
    Look metadata = std::move(looked);
    if (!metadata) {
        try {
            auto looking = runOnWorker([fileSystem, folder] { return fileSystem->metadata(folder); });
            metadata = co_await std::move(looking);
        } catch (const std::exception&) {
            // A failed look goes on as if the folder were there.
        }
    }
    // Not durable, so a folder that comes back is resolved afresh at the next request.
    if (metadata && !*metadata) {
        qCDebug(Log::git, "project folder is gone; its sessions are kept and labelled");
        co_return Resolved{folderAsProject(folder, true), false};
    }
    const std::optional<Command> command =
        commands ? commands->command(GitCommands::resolveArguments(), pathKey(folder), resolveTimeout,
                                     resolveOutputLimit)
                 : std::nullopt;
    if (!command) co_return Resolved{folderAsProject(folder), true};

    std::optional<CommandResult> result;
    try {
        auto running = git->run(*command);
        result = co_await std::move(running);
    } catch (const std::exception&) {
    }
    // No answer from git says nothing about the folder, so this result is not kept, unlike a
    // failing exit code below.
    if (!result) {
        qCInfo(Log::git, "rev-parse did not answer; treating the folder as its own project for now");
        co_return Resolved{folderAsProject(folder), false};
    }
    if (result->exitCode != 0) {
        // The kind only decides what is logged; each case ends in the same durable answer.
        switch (GitCommands::failure(*result).kind()) {
        case GitObservation::Kind::notARepository:
            break;
        case GitObservation::Kind::refused:
            qCInfo(Log::git, "git refused a project folder; treating it as its own project");
            break;
        default:
            qCInfo(Log::git, "git could not read a project folder; treating it as its own project");
            break;
        }
        co_return Resolved{folderAsProject(folder), true};
    }
    const std::optional<GitWorktreeLocation> location = GitCommands::location(*result);
    if (!location) {
        qCCritical(Log::git, "rev-parse answered in a shape this version does not understand");
        co_return Resolved{folderAsProject(folder), true};
    }
    // The path is the root of the tree, not the folder asked for: `/repo/src` and `/repo` have
    // separate flights but yield the same project path.
    co_return Resolved{ProjectRef{.path = location->root,
                                  .repositoryRoot = location->root,
                                  .gitDirectory = location->gitDirectory,
                                  .commonGitDirectory = location->commonGitDirectory},
                       true};
}

} // namespace corvane
