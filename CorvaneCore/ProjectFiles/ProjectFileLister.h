#pragma once

#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QCoro/QCoroTask>
#include <QHashFunctions>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Lists every file of a project folder on this computer for the open-file finder: git's tracked and
// untracked-but-not-ignored files inside a repository, else a walk of the folder that prunes build and
// dependency folders and stops at `walkLimit` files. The home folder and the folders above it are never
// walked. Holds no state between calls.
class ProjectFileLister {
public:
    struct Listing {
        // Relative to the listed folder, "/"-separated, in the order produced.
        QStringList paths;
        // False when the list was cut short or refused.
        bool isComplete = true;
        // A sentence for the finder; present exactly when the list was cut or refused.
        std::optional<QString> notice;

        bool operator==(const Listing&) const = default;
    };

    // Builds a git command (git's own arguments, the folder it runs in, its time-out and output limit);
    // none when there is no git. The core wiring passes GitCommands::command.
    using GitCommandBuilder =
        std::function<std::optional<Command>(const QStringList& arguments, const QString& folder,
                                             std::chrono::nanoseconds timeout, qint64 outputLimit)>;

    // The most files a walk lists.
    static constexpr int walkLimit = 20000;

    // `home` (empty: the process's) is the folder that is never walked, nor anything above it.
    ProjectFileLister(std::shared_ptr<CommandRunning> runner, GitCommandBuilder git, QString home = {});

    // Never fails: every failure ends in one of the listings. The walk runs on a worker thread. The
    // lister may go while the task runs.
    QCoro::Task<Listing> files(QString folder, bool showingHidden) const;

    // The git arguments that list a repository's files.
    static const QStringList& gitArguments();
    // Walks the folder without following links, skipping hidden entries unless `showingHidden` and never
    // entering `skippedFolders`; stops once it has `limit` files. Blocking.
    static Listing walk(const QString& folder, bool showingHidden, int limit);
    // One of the path's "/"-separated components begins with ".".
    static bool isHiddenPath(QStringView path);
    // The folder names (exact last components) that a walk never descends into.
    static const QSet<QString>& skippedFolders();

private:
    std::shared_ptr<CommandRunning> m_runner;
    GitCommandBuilder m_git;
    QString m_home;
};

size_t qHash(const ProjectFileLister::Listing& listing, size_t seed = 0) noexcept;

} // namespace corvane
