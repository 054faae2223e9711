#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Projects/UserProject.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class UserProjects;

// Which of the person's projects a new session's folder joins, in one place for the new-session sheet, the
// window's action that starts a session in a project, and the phone console. Made on the spot; holds only
// the application's project list. Main thread, except `readCommonGitDirectory`.
class NewSessionJoining {
public:
    // One offered project.
    struct Choice {
        // As it was when the choices were made.
        UserProject project;
        // A folder rule of the project covers the folder; false when it is offered only because the sheet was
        // opened from it.
        bool byRule = false;

        bool operator==(const Choice&) const = default;
    };

    explicit NewSessionJoining(const UserProjects& projects)
        : m_projects(projects) {}

    // The project the sheet was opened from (while it exists and is active) first, then every active project
    // whose rules cover the folder, each once.
    QList<Choice> choices(const std::optional<UserProjectID>& fromProject,
                          const std::optional<ProjectKey>& folder,
                          const std::optional<QString>& commonGitDirectory) const;

    // Records the new session's memberships: the ticked projects in order, a millisecond apart from `at`,
    // then the projects it is kept out of, at `at`. Each write is awaited before the next; a failed one is
    // dropped and the rest are still made. `store` must outlive the call.
    static QCoro::Task<> join(SessionKey session, QList<UserProjectID> projects, QList<UserProjectID> keptOut,
                              Date at, SessionStore& store);

    // The folder a new session of the project starts in: its last folder when that is one of its rules'
    // folders on a computer `shows` accepts, else the first such folder; none without one.
    static std::optional<ProjectKey>
    startFolder(const UserProject& project,
                const std::function<bool(const std::optional<MachineID>&)>& shows);

    using GitDirectoryReader = std::function<std::optional<QString>(const QString& folder)>;
    // The common git folder the index knows for the folder, else, on this computer only, what `read` finds.
    static std::optional<QString> commonGitDirectory(const ProjectKey& folder,
                                                     const std::optional<ProjectRef>& known,
                                                     const GitDirectoryReader& read = readCommonGitDirectory);
    // The common git folder of the repository holding a local folder, read from its ".git" entries (a
    // linked worktree's or submodule's ".git" file is followed); none outside a repository. Blocking: call it
    // on a worker.
    static std::optional<QString> readCommonGitDirectory(const QString& folder);

private:
    const UserProjects& m_projects;
};

} // namespace corvane
