#pragma once

#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

namespace corvane {

class GitCommands;

// Which project a folder of this computer belongs to: the git working tree that holds it, or the folder
// itself. Git is asked once per folder; answers that may change soon (a missing folder, a git that did
// not answer) are asked again next time. Never fails. Main thread only; the resolutions themselves run
// side by side, and requests for a folder whose resolution is under way share it.
class ProjectResolver final {
public:
    struct Resolved {
        ProjectRef project;
        // Kept for the rest of the run.
        bool isDurable = false;

        bool operator==(const Resolved&) const = default;
    };

    // `commands` null: no git is known, and every folder is its own project.
    ProjectResolver(std::shared_ptr<CommandRunning> git, std::shared_ptr<FileSystemReading> fileSystem,
                    std::shared_ptr<const GitCommands> commands);
    ~ProjectResolver();
    ProjectResolver(const ProjectResolver&) = delete;
    ProjectResolver& operator=(const ProjectResolver&) = delete;

    // What a folder holds, as a resolution looks first: absent when the look failed.
    using Look = std::optional<std::optional<FileMetadata>>;

    // `looked`: what the folder held a moment ago, for a resolution that would look itself.
    QCoro::Task<ProjectRef> project(QString folder, Look looked = std::nullopt);
    // Looks at every folder that a resolution would look at, in one trip to a worker, by path key.
    QCoro::Task<QHash<QString, Look>> look(QStringList folders);
    // Forgets the folder's answer; a resolution under way still answers its callers.
    void invalidate(const QString& folder);

    // One resolution, using nothing of a resolver.
    static QCoro::Task<Resolved> resolve(QString folder, std::shared_ptr<CommandRunning> git,
                                         std::shared_ptr<const GitCommands> commands,
                                         std::shared_ptr<FileSystemReading> fileSystem,
                                         Look looked = std::nullopt);

private:
    struct Flight;
    static QCoro::Task<> fly(std::shared_ptr<Flight> flight, QString folder,
                             std::shared_ptr<CommandRunning> git, std::shared_ptr<const GitCommands> commands,
                             std::shared_ptr<FileSystemReading> fileSystem, Look looked);

    std::shared_ptr<CommandRunning> m_git;
    std::shared_ptr<FileSystemReading> m_fileSystem;
    std::shared_ptr<const GitCommands> m_commands;
    QHash<QString, std::shared_ptr<Flight>> m_resolved;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
