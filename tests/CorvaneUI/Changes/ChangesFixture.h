#pragma once

// A window for the changes model: its git following, files and computers as plain values the test sets,
// every call the model makes recorded, real git over a temporary repository, a virtual clock.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"
#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace corvane::test {

using namespace std::chrono_literals;

// Lets posted work run for a moment, where nothing must happen.
inline void settleLoop() {
    // The condition is never true, so the loop runs for the full 50 milliseconds.
    runUntil([] { return false; }, std::chrono::milliseconds(50));
}

// Runs git as the git service reads status: never taking the index lock a write of the model may need.
inline QByteArray git(const QString& folder, const QStringList& arguments, bool mustSucceed = true) {
    return runGit(folder, arguments, mustSucceed, {}, false);
}

inline QStringList gitLines(const QString& folder, const QStringList& arguments) {
    // Empty parts are dropped, so the newline at the end adds no entry and the size of the list is
    // the number of non-blank lines.
    return QString::fromUtf8(git(folder, arguments)).split(u'\n', Qt::SkipEmptyParts);
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives the same empty array as an empty file, so a test that
    // must tell them apart has to check that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The paths in the index that differ from HEAD.
inline QStringList stagedPaths(const QString& repo) {
    QStringList paths = gitLines(repo, {"diff", "--cached", "--name-only"});
    // Sorted so that a test can compare with a fixed list.
    paths.sort();
    return paths;
}

// A repository on "main" with one commit of "a.txt".
inline void makeRepository(const QString& folder, bool withCommit = true) {
    QDir().mkpath(folder);
    // The branch is named here because git's default depends on version and configuration, and
    // tests expect "main" in the texts.
    git(folder, {"init", "-q", "-b", "main"});
    // The identity goes into the repository's own configuration, so later commits made directly by
    // a test need no global one.
    git(folder, {"config", "user.name", "Tester"});
    git(folder, {"config", "user.email", "tester@example.invalid"});
    // Without the commit, "main" exists in name only, which readStatus() reports as an unborn
    // head.
    if (!withCommit) return;
    writeFile(folder + "/a.txt", "a\n");
    git(folder, {"add", "a.txt"});
    git(folder, {"commit", "-q", "-m", "first"});
}

// The status the git service would publish for the repository now.
inline GitStatus readStatus(const QString& repo, qint64 generation = 1) {
    const GitPorcelain read = GitPorcelain::parse(git(repo, GitCommands::statusArguments()), false);
    // Git may answer with a path relative to the folder, as it does with ".git" for the common
    // directory. With the repository at "/tmp/r" that becomes "/tmp/r/.git".
    const auto absolute = [&](const QString& path) {
        return QFileInfo(path).isAbsolute() ? QDir::cleanPath(path) : QDir::cleanPath(repo + "/" + path);
    };
    const QString root = QString::fromUtf8(git(repo, {"rev-parse", "--show-toplevel"})).trimmed();
    // A branch with a commit is a normal head, and a branch without one is unborn. With no branch
    // the head is detached and shown by the first seven characters of its commit.
    GitHead head = read.branch ? (read.commit ? GitHead::branch(*read.branch) : GitHead::unborn(*read.branch))
                               : GitHead::detached(read.commit.value_or(QString()).left(7));
    const GitChangeCounts& counts = read.counts;
    // The status is clean only if all four counts add up to 0; a single untracked file makes it
    // dirty. The generation is whatever the caller passes and is not derived from the repository.
    GitStatus status{
        .repositoryName = QFileInfo(root).fileName(),
        .worktreeRoot = root,
        .gitDirectory = absolute(QString::fromUtf8(git(repo, {"rev-parse", "--absolute-git-dir"})).trimmed()),
        .commonGitDirectory =
            absolute(QString::fromUtf8(git(repo, {"rev-parse", "--git-common-dir"})).trimmed()),
        .head = head,
        .generation = generation,
        .changes = counts.staged + counts.unstaged + counts.untracked + counts.conflicted == 0
                       ? ChangeState::clean()
                       : ChangeState::dirty(counts),
        .changeList = read.changeList,
        .headCommit = read.commit};
    return status;
}

class NullWatcher final : public FileSystemWatching {
public:
    // The sequence ends at once without a change, so nothing on disk can trigger a reading behind
    // the test's back.
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
};

// A service that only observes.
class ObservingOnly : public GitObserving {
public:
    // The channel never receives an observation from here; tests set the window's observation
    // themselves.
    Channel<GitObservation> observe(const QString&, std::function<bool()>) override {
        return Channel<GitObservation>();
    }
    void nudge(const QString&) override {}
    void windowBecameKey(const QString&) override {}
};

// A writer whose answers the test chooses; a held call waits until the test releases it.
class FakeWriter final : public ObservingOnly, public GitWriting {
public:
    // One recorded request. For a commit, the paths hold the message as their single entry, and
    // the list of changes and the head are not kept.
    struct Call {
        QString verb;
        QStringList paths;
        QString folder;
    };

    QCoro::Task<GitWriteOutcome> stage(QStringList paths, QString folder) override {
        return answer("stage", std::move(paths), std::move(folder));
    }
    QCoro::Task<GitWriteOutcome> unstage(QStringList paths, QString folder) override {
        return answer("unstage", std::move(paths), std::move(folder));
    }
    QCoro::Task<GitWriteOutcome> discard(QStringList paths, QString folder) override {
        return answer("discard", std::move(paths), std::move(folder));
    }
    QCoro::Task<GitCommitOutcome> commit(QString message, QList<GitChange>, std::optional<GitListedHead>,
                                         QString folder) override {
        // Recorded before any waiting, so a test can inspect the call while its answer is still
        // held.
        calls.append({"commit", {message}, folder});
        const auto alive = token;
        if (holds) {
            // Sleeps on the virtual clock, so no real time passes and the call stays held until
            // release() moves the clock on by the same second.
            auto waiting = gate.sleep(1s);
            co_await std::move(waiting);
        }
        // A copy: co_return of a member would move it out, leaving the next call a moved-from outcome.
        GitCommitOutcome outcome = commitOutcome;
        co_return outcome;
    }
    QCoro::Task<> stopCommit(QString folder) override {
        // Only recorded. A held commit goes on waiting after a stop, until the test releases it.
        calls.append({"stopCommit", {}, folder});
        co_return;
    }
    QCoro::Task<GitDiffOutcome> diff(QString, GitDiffSide, QString) override {
        co_return GitDiffOutcome::noChanges();
    }

    // Lets every held call answer.
    void release() { gate.advance(1s); }

    QList<Call> calls;
    // Looked at when a call starts. Setting it to false later does not free a call that already
    // waits; release() does that.
    bool holds = false;
    // Read after the wait, so a test may still choose the outcome while the call is held.
    GitWriteOutcome writeOutcome = GitWriteOutcome::done();
    GitCommitOutcome commitOutcome = GitCommitOutcome::committed("abc1234");
    VirtualClock gate;
    std::shared_ptr<char> token = std::make_shared<char>();

private:
    // The shared path of stage, unstage and discard. The arguments are taken by value so that they
    // live in the coroutine's frame across the wait.
    QCoro::Task<GitWriteOutcome> answer(QString verb, QStringList paths, QString folder) {
        calls.append({verb, paths, folder});
        if (holds) {
            auto waiting = gate.sleep(1s);
            co_await std::move(waiting);
        }
        GitWriteOutcome outcome = writeOutcome;
        co_return outcome;
    }
};

// The window around one changes model.
class ChangesWindow {
public:
    // The protected roots and the way to reach other computers go into the file services here and
    // cannot be changed afterwards; the remaining fields may be set at any later time.
    explicit ChangesWindow(QStringList protectedRoots = {}, FileSystems::Remote remote = {})
        : services(FileSystems(LocalProjectFileSystem({.protectedRoots = protectedRoots}), std::move(remote)),
                   nullptr) {
        panelVisible = true;
    }

    // The callbacks capture this window and read its fields when called, so a test can change a
    // field after the model was made. The window must stay where it is for as long as the model
    // lives.
    ChangesModel::Window window() {
        ChangesModel::Window made;
        made.gitObservation = [this] { return observation; };
        made.gitKeptReading = [this] { return kept; };
        made.gitFolder = [this] { return folder; };
        made.gitMachine = [this] { return machine; };
        made.gitService = [this] { return service; };
        made.nudgeGit = [this] { ++nudges; };
        made.machineBadge = [this](const std::optional<MachineID>& of) -> std::optional<MachineBadge> {
            // A badge needs both a computer and a name, so files on this computer have none even
            // when a test has set the name.
            if (!of || !badgeName) return std::nullopt;
            return MachineBadge{.machine = *of, .name = *badgeName, .tooltip = badgeTooltip};
        };
        // The one state is given for whichever computer is asked about.
        made.machineState = [this](const MachineID&) { return machineState; };
        made.openSessions = [this] { return sessions; };
        made.activityOf = [this](const SessionSummary& session) -> std::optional<ReportedActivity> {
            // A session with no entry gets a default activity, not nullopt.
            return activities.value(session.key());
        };
        made.isSeen = [this] { return seen; };
        made.clock = &clock;
        made.services = &services;
        made.resolvedPaths = &resolved;
        made.rootLocation = [this] { return root.value(); };
        made.isPanelVisible = [this] { return panelVisible.value(); };
        made.setPanelVisible = [this](bool visible) { panelVisible = visible; };
        made.open = [this](const FileLocation& location, bool focus) { opened.append({location, focus}); };
        made.openDiff = [this](const GitDiffTarget& target, bool focus) { diffs.append({target, focus}); };
        made.revealFolder = [this](const FileLocation& location) { revealed.append(location); };
        // Every location is recorded, but only local ones are deleted from disk; those on another
        // computer leave just the record. Nothing suspends here, so the files are already gone
        // when a waiting test sees the new entry.
        made.remove = [this](QList<FileLocation> locations) -> QCoro::Task<> {
            removed += locations;
            for (const FileLocation& location : locations)
                if (location.isLocal())
                    QFileInfo(location.path).isDir() ? (void)QDir(location.path).removeRecursively()
                                                     : (void)QFile::remove(location.path);
            co_return;
        };
        made.copyToPasteboard = [this](const QString& text) { copied.append(text); };
        made.onCopiedPath = [this](const std::optional<MachineID>& of) { copiedFrom.append(of); };
        made.onFocusTerminal = [this] { ++terminalFocus; };
        return made;
    }

    // The model, made once.
    ChangesModel& model() {
        // Made at the first call, which is also when the message store is handed over. A test that
        // shares a store must set it before calling model(), follow() or anything else that calls
        // them.
        if (!made) made = std::make_unique<ChangesModel>(messages, window());
        return *made;
    }

    // The window follows `path` on this computer, read now from git.
    void follow(const QString& path, qint64 generation = 1) {
        folder = path;
        // A snapshot: files changed after this line stay unknown to the model until the next
        // follow(). A test can pass an earlier generation again to publish different contents
        // under it.
        observation = GitObservation::repository(readStatus(path, generation));
        model().gitChanged();
    }
    // The window follows "/p/repo" with one modified file, its git served by `git`.
    void followOneModifiedFile(std::shared_ptr<GitObserving> git);
    // Waits until the worktree's protection is known.
    bool protectionKnown() {
        // Runs the event loop while waiting and returns false if the time runs out, so callers
        // check the result before they discard or commit.
        return runUntil([&] { return model().currentProtection().has_value(); });
    }

    // The model holds pointers to the clock, the resolved paths and the services, so they come
    // before it.
    VirtualClock clock;
    ResolvedPaths resolved;
    FileServices services;
    std::shared_ptr<CommitMessages> messages = std::make_shared<CommitMessages>();
    std::optional<GitObservation> observation;
    std::optional<GitKeptReading> kept;
    std::optional<QString> folder;
    std::optional<MachineID> machine;
    std::shared_ptr<GitObserving> service;
    std::optional<QString> badgeName;
    QString badgeTooltip;
    std::optional<MachineState> machineState;
    QList<SessionSummary> sessions;
    QHash<SessionKey, ReportedActivity> activities;
    bool seen = true;
    QProperty<bool> panelVisible;
    QProperty<std::optional<FileLocation>> root;
    int nudges = 0;
    int terminalFocus = 0;
    QList<std::pair<FileLocation, bool>> opened;
    QList<std::pair<GitDiffTarget, bool>> diffs;
    QList<FileLocation> revealed;
    QList<FileLocation> removed;
    QStringList copied;
    QList<std::optional<MachineID>> copiedFrom;
    // Last, so that it is destroyed first, while the fields its callbacks and pointers use still
    // exist.
    std::unique_ptr<ChangesModel> made;
};

// This computer's git service over real git, writing only.
inline std::unique_ptr<GitService> localGit(const QString& home, CommandRunning& runner,
                                            FileSystemWatching& watcher, WallClock& clock) {
    // The system and global configuration are shut out and the identity is fixed, so the settings
    // of the computer running the tests cannot change a result.
    GitCommands::Environment environment{
        {"PATH", "/usr/bin:/bin"},        {"HOME", home},
        {"GIT_CONFIG_NOSYSTEM", "1"},     {"GIT_CONFIG_GLOBAL", "/dev/null"},
        {"GIT_AUTHOR_NAME", "Tester"},    {"GIT_AUTHOR_EMAIL", "tester@example.invalid"},
        {"GIT_COMMITTER_NAME", "Tester"}, {"GIT_COMMITTER_EMAIL", "tester@example.invalid"}};
    // The service keeps the addresses of the runner, the watcher and the clock, so the caller must
    // keep all three alive longer than the service.
    return std::make_unique<GitService>(
        GitService::Setup{.runner = &runner,
                          .watcher = &watcher,
                          .clock = &clock,
                          .commands = GitCommands(QString("/usr/bin/git"), environment, {}),
                          .homeDirectory = home,
                          .markerFolder = [home] { return std::optional(home); }});
}

// A side left empty has no change there: change("s", added) is staged only.
inline GitChange change(QString path, std::optional<GitChange::Mark> staged,
                        std::optional<GitChange::Mark> unstaged = {}) {
    return GitChange{.path = std::move(path), .staged = staged, .unstaged = unstaged};
}
// A status of "/p/repo" on "main".
inline GitStatus statusWith(std::optional<GitChangeList> list,
                            ChangeState changes = ChangeState::checking()) {
    // The root ends in "/" while the windows follow "/p/repo", so tests that use this status also
    // depend on both spellings meaning one worktree. Left alone, the state is still checking, even
    // when a list is given.
    return GitStatus{.repositoryName = "repo",
                     .worktreeRoot = "/p/repo/",
                     .gitDirectory = "/p/repo/.git",
                     .commonGitDirectory = "/p/repo/.git",
                     .head = GitHead::branch("main"),
                     .changes = changes,
                     .changeList = std::move(list)};
}

// Defined down here because it needs change() and statusWith(), which are declared after the
// class. The modified mark is on the staged side.
inline void ChangesWindow::followOneModifiedFile(std::shared_ptr<GitObserving> git) {
    folder = "/p/repo";
    service = std::move(git);
    observation = GitObservation::repository(
        statusWith(GitChangeList{{change("s.c", GitChange::Mark::modified)}, true}, ChangeState::dirty({})));
    model().gitChanged();
}

// Neither side gets a mark, since an untracked file is known to neither the index nor HEAD.
inline GitChange untracked(QString path) {
    return GitChange{.path = std::move(path), .isUntracked = true};
}

} // namespace corvane::test
