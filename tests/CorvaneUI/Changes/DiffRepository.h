#pragma once

// A real repository with a committed a.txt, and this computer's git behind a writer that a test can hold or
// answer for, for the diff tab's views.

#include "../Files/CountedGit.h"
#include "ChangesFixture.h"
#include "CorvaneCore/Git/GitWriting.h"
#include "CorvaneUI/Editors/FileServices.h"

namespace corvane::test {

class DiffRepository {
public:
    DiffRepository()
        : repo(QDir(home.path()).canonicalPath() + QStringLiteral("/repo"))
        , service(localGit(home.path(), runner, watcher, SystemWallClock::shared()))
        , held(std::make_shared<CountedGit>(*service)) {
        QDir().mkpath(repo);
        git(repo, {"init", "-q", "-b", "main"});
        writeFile(repo + "/a.txt", "a\n");
        git(repo, {"add", "a.txt"});
        git(repo, {"commit", "-q", "-m", "first"});
    }

    FileServices::GitWritingLookup lookup() {
        std::shared_ptr<CountedGit> writer = held;
        return [writer](std::optional<MachineID>) -> QCoro::Task<std::shared_ptr<GitWriting>> {
            co_return writer;
        };
    }

    QTemporaryDir home;
    QString repo;
    SystemCommandRunner runner{std::chrono::milliseconds(2000)};
    NullWatcher watcher;
    std::unique_ptr<GitService> service;
    std::shared_ptr<CountedGit> held;
};

} // namespace corvane::test
