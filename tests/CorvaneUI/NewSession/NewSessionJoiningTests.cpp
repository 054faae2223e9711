/*
 * Checks how a new session's folder decides which projects are offered, how the choice is recorded
 * and where a project's session starts. NewSessionJoining::choices puts the opening project first
 * and adds those whose rules cover the folder or its common git folder; join then writes the
 * ticked and the kept-out projects to the store. commonGitDirectory takes that git folder from
 * what is known of the project or from a reader, and readCommonGitDirectory is tried on
 * repositories made by git and on ".git" files written by hand. The choices come from
 * UserProjects, which has to be loaded after the projects are saved.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/NewSession/NewSessionJoining.h"

#include <QDir>
#include <QFile>
#include <QProcess>

using namespace corvane;
using namespace corvane::test;

namespace {

ProjectFolderRule rule(const QString& folder, std::optional<QString> commonGitDirectory = std::nullopt,
                       std::optional<MachineID> machine = std::nullopt) {
    return ProjectFolderRule{.folder = ProjectKey(std::move(machine), folder),
                             .commonGitDirectory = std::move(commonGitDirectory),
                             .includedAt = ProjectFolderRule::includesExisting};
}

// All projects get the same creation time, so the order in which they are offered can't come from
// their age.
UserProject project(const QString& id, const QString& name, QList<ProjectFolderRule> folders,
                    bool archived = false) {
    UserProject made;
    made.id = UserProjectID{id};
    made.name = name;
    made.createdAt = storeNow;
    made.folders = std::move(folders);
    if (archived) made.archivedAt = storeNow;
    return made;
}

// The real store, recording every membership write; it can fail the first.
class MembershipStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    QCoro::Task<> setMembership(bool member, QList<SessionKey> keys, UserProjectID project,
                                Date since) override {
        // Written as text so that order, direction and time can be compared in one list. The time
        // is the distance from storeNow: 0.001 s later gives "+1ms". Rounding absorbs the error of
        // subtracting two large floating-point seconds. Only the first key is noted, which
        // suffices for joining one session.
        writes.append(
            QStringLiteral("%1 %2 %3 +%4ms")
                .arg(member ? "in" : "out", project.rawValue, keys.first().rawValue())
                .arg(qRound((since.secondsSinceReference() - storeNow.secondsSinceReference()) * 1000)));
        // The call was recorded just above, so a size of 1 means the first one. It throws before
        // the real store is reached, so that write leaves no row. This function is not a
        // coroutine, so the error leaves the call itself and not a task awaited later.
        if (failFirst && writes.size() == 1)
            throw CorvaneError::databaseUnavailable(QStringLiteral("locked"));
        return SQLiteSessionStore::setMembership(member, std::move(keys), std::move(project), since);
    }
    QStringList writes;
    bool failFirst = false;
};

class Joining : public StoreTest {
protected:
    void SetUp() override {
        // Has to come first, as it sets up the store that the projects are saved to.
        StoreTest::SetUp();
        // Saved in an order that is not by name: AB comes before A. A result in saving order would
        // therefore fail the tests.
        for (const UserProject& made :
             {project("p-ab", "AB", {rule("/a/b")}), project("p-old", "Old", {rule("/a")}, true),
              project("p-repo", "Repo", {rule("/repo", "/repo/.git")}), project("p-none", "Loose", {}),
              project("p-a", "A", {rule("/a")})})
            runTask(store->saveUserProject(made));
        projects = std::make_unique<UserProjects>(*store);
        runTask(projects->load());
    }

    // Gives the ids in the order offered. "(opened)" marks a project that is there only because
    // the sheet was opened from it, with no rule covering the folder.
    QStringList offered(std::optional<QString> from, std::optional<QString> folder,
                        std::optional<QString> commonGitDirectory = std::nullopt) {
        QStringList result;
        const auto choices = NewSessionJoining(*projects).choices(
            from ? std::optional(UserProjectID{*from}) : std::nullopt,
            folder ? std::optional(ProjectKey::local(*folder)) : std::nullopt, commonGitDirectory);
        for (const NewSessionJoining::Choice& choice : choices)
            result.append(choice.project.id.rawValue + (choice.byRule ? "" : "(opened)"));
        return result;
    }

    std::unique_ptr<UserProjects> projects;
};

} // namespace

TEST_F(Joining, OffersTheOpeningProjectFirstThenEveryProjectWhoseRulesCoverTheFolder) {
    struct Case {
        std::optional<QString> from;
        std::optional<QString> folder;
        std::optional<QString> commonGitDirectory;
        QStringList expected;
    };
    // The archived "p-old" also has a rule for /a, so its absence from each expected list shows
    // that rules don't bring it in either. "/a/b/c" lies under both /a and /a/b, but "/a/bc" only
    // under /a, since a rule covers whole path parts.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {}},
        {"p-none", std::nullopt, std::nullopt, {"p-none(opened)"}},
        // An archived or unknown opening project adds nothing; rules still count.
        {"p-old", "/a/x", std::nullopt, {"p-a"}},
        {"p-gone", "/a/x", std::nullopt, {"p-a"}},
        // Covered by a rule as well: once, first, by rule.
        {"p-a", "/a/b/c", std::nullopt, {"p-a", "p-ab"}},
        {"p-ab", "/a/b/c", std::nullopt, {"p-ab", "p-a"}},
        // In the order of the person's list (by name).
        {std::nullopt, "/a/b", std::nullopt, {"p-a", "p-ab"}},
        {std::nullopt, "/a/bc", std::nullopt, {"p-a"}},
        {std::nullopt, "/elsewhere", std::nullopt, {}},
        // A linked worktree elsewhere joins through its common git folder.
        {std::nullopt, "/worktrees/feature", "/repo/.git", {"p-repo"}},
        {std::nullopt, "/worktrees/feature", "/other/.git", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offered(c.from, c.folder, c.commonGitDirectory), c.expected)
            << c.from.value_or("-").toStdString() << " " << c.folder.value_or("-").toStdString();
}

TEST_F(Joining, RecordsTickedProjectsAMillisecondApartThenKeptOutOnesAndGoesOnAfterAFailure) {
    // A second store over the same database, so the rows it writes can be counted through the
    // fixture.
    MembershipStore recording(store->database(), clock);
    recording.failFirst = true;
    const SessionKey session = key("claude:new");
    runTask(NewSessionJoining::join(session,
                                    {UserProjectID{"p-ab"}, UserProjectID{"p-a"}, UserProjectID{"p-none"}},
                                    {UserProjectID{"p-repo"}}, storeNow, recording));
    // Each ticked project is one millisecond later than the one before, while the kept-out one
    // starts again at +0. All four are attempted although the first threw.
    EXPECT_EQ(recording.writes, (QStringList{"in p-ab claude:new +0ms", "in p-a claude:new +1ms",
                                             "in p-none claude:new +2ms", "out p-repo claude:new +0ms"}));
    // Two and not three, because the failed write for "p-ab" never reached the database.
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_members WHERE member = 1"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM user_project_members WHERE member = 0"), 1);

    recording.writes.clear();
    // With nothing ticked and nothing kept out the store must not be called at all.
    runTask(NewSessionJoining::join(session, {}, {}, storeNow, recording));
    EXPECT_TRUE(recording.writes.isEmpty());
}

TEST(NewSessionJoiningStart, PrefersTheLastFolderOnAShownComputer) {
    const MachineID shown = MachineID::fromIdentity("shown@example");
    const MachineID hidden = MachineID::fromIdentity("hidden@example");
    // No machine means this computer, which always counts as shown.
    const auto onlyShown = [&](const std::optional<MachineID>& machine) {
        return !machine || *machine == shown;
    };
    auto withLast = [](UserProject made, std::optional<ProjectKey> last) {
        made.lastFolder = std::move(last);
        return made;
    };
    // The hidden computer's folder comes first on purpose, so that simply taking the first rule
    // would give the wrong answer.
    const QList<ProjectFolderRule> rules{rule("/h", std::nullopt, hidden), rule("/one"),
                                         rule("/two", std::nullopt, shown)};
    struct Case {
        UserProject project;
        std::optional<QString> expected;
    };
    // Without a last folder the first rule on a shown computer wins: /h is skipped and /one taken.
    // The last folder /two beats /one although its rule comes later. "/gone" is on this computer
    // but in none of the rules, so it is passed over as well.
    const Case cases[] = {
        {project("p", "P", {}), std::nullopt},
        {project("p", "P", {rule("/h", std::nullopt, hidden)}), std::nullopt},
        {project("p", "P", rules), "/one"},
        {withLast(project("p", "P", rules), ProjectKey(shown, "/two")), ProjectKey(shown, "/two").rawValue()},
        // A last folder on a hidden computer is passed over.
        {withLast(project("p", "P", rules), ProjectKey(hidden, "/h")), "/one"},
        {withLast(project("p", "P", rules), ProjectKey::local("/gone")), "/one"},
    };
    for (const Case& c : cases) {
        const std::optional<ProjectKey> start = NewSessionJoining::startFolder(c.project, onlyShown);
        EXPECT_EQ(start ? std::optional(start->rawValue()) : std::nullopt, c.expected);
    }
}

TEST(NewSessionJoiningGit, TakesTheIndexsCommonGitFolderAndReadsOnlyLocalFolders) {
    // Counting the calls is what proves that the disk is left alone in the first two cases.
    int reads = 0;
    const auto reader = [&](const QString& folder) -> std::optional<QString> {
        ++reads;
        return folder + "/.git";
    };
    const ProjectRef known{.path = "/w", .commonGitDirectory = "/repo/.git/"};
    // The known git folder is used without reading, and its trailing slash is dropped, so that it
    // can equal the one in a rule.
    EXPECT_EQ(NewSessionJoining::commonGitDirectory(ProjectKey::local("/w"), known, reader), "/repo/.git");
    // The folder is on another computer, where the reader can't look: reading "/w" here would
    // answer for an unrelated local folder. With no git folder known the answer stays empty.
    EXPECT_EQ(NewSessionJoining::commonGitDirectory(ProjectKey(MachineID::fromIdentity("r@h"), "/w"),
                                                    ProjectRef{.path = "/w"}, reader),
              std::nullopt);
    EXPECT_EQ(reads, 0);
    // Local and with nothing known: the only case here that calls the reader.
    EXPECT_EQ(NewSessionJoining::commonGitDirectory(ProjectKey::local("/w"), std::nullopt, reader),
              "/w/.git");
    EXPECT_EQ(reads, 1);
}

namespace {

class GitLayouts : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so git is never started
    // without a valid folder.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    void git(const QString& in, QStringList arguments) {
        QProcess process;
        process.setWorkingDirectory(in);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // Passed on the command line so the result does not hang on the computer's git settings. A
        // commit needs a name and an address, and git may refuse to clone a submodule from a local
        // path unless the file protocol is allowed.
        process.start("git", QStringList{"-c", "user.name=t", "-c", "user.email=t@e", "-c",
                                         "protocol.file.allow=always", "-c", "init.defaultBranch=main"} +
                                 arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        // The channels are merged, so the failure text includes what git wrote to its error
        // output. An assertion here ends only this helper, not the test that called it.
        ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    }
    QString path(const QString& relative) const { return root.filePath(relative); }
    void write(const QString& relative, const QByteArray& text) {
        // Creates the folders above the file first, as opening a file does not make them.
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file closes when the function returns, so the text is written out before git or the
        // code under test reads it.
        file.write(text);
    }
    // A repository with one commit.
    void repository(const QString& relative) {
        ASSERT_TRUE(QDir().mkpath(path(relative)));
        git(path(relative), {"init", "-q"});
        write(relative + "/file", "x");
        git(path(relative), {"add", "file"});
        // The commit is needed because both the worktree and the submodule below check out an
        // existing one.
        git(path(relative), {"commit", "-qm", "first"});
    }

    // Each test gets its own folder, which is removed with everything in it when the test ends.
    QTemporaryDir root;
};

} // namespace

TEST_F(GitLayouts, FindsTheCommonGitFolderOfRealRepositories) {
    repository("repo");
    // Neither folder has a ".git" of its own, so the search has to climb two levels to reach the
    // repository.
    ASSERT_TRUE(QDir().mkpath(path("repo/deep/er")));
    git(path("repo"), {"worktree", "add", "-q", path("wt"), "-b", "feature"});
    repository("lib");
    git(path("repo"), {"submodule", "add", "-q", path("lib"), "sub"});
    // Git may write the worktree's path with symbolic links resolved, and the temporary folder can
    // lie behind one. Both sides are therefore made canonical before they are compared.
    const QString common = QDir(path("repo/.git")).canonicalPath();

    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("repo/deep/er")), path("repo/.git"));
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("repo/deep/er/")), path("repo/.git"));
    // Checked first because the next line dereferences the result.
    ASSERT_TRUE(NewSessionJoining::readCommonGitDirectory(path("wt")));
    EXPECT_EQ(QDir(*NewSessionJoining::readCommonGitDirectory(path("wt"))).canonicalPath(), common);
    // A submodule's ".git" file points into the parent's modules, with no commondir there.
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("repo/sub")), path("repo/.git/modules/sub"));
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("nothing")), std::nullopt);
    // A relative path is refused instead of being resolved against the current folder of the
    // process.
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory("relative/path"), std::nullopt);
}

TEST_F(GitLayouts, ReadsDotGitFilesByTheirFirstLineOnly) {
    repository("outer");
    // A worktree-like layout written by hand: blank lines first, a relative commondir.
    write("outer/.git/worktrees/wt/commondir", "../..\n");
    // The empty line and the one with only a carriage return are skipped, and the spaces and the
    // tab around the path are trimmed. "../.." is then taken from outer/.git/worktrees/wt, which
    // leads to outer/.git.
    write("outer/linked/.git", "\n\r\ngitdir: \t" + path("outer/.git/worktrees/wt").toUtf8() + " \n");
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("outer/linked")), path("outer/.git"));
    // Any other first line answers none, even inside a repository.
    write("outer/odd/.git", "\nsomething else\ngitdir: /x\n");
    // The search must stop at this unreadable ".git" and not climb on to outer/.git, which would
    // be found one level up.
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("outer/odd")), std::nullopt);
    write("outer/upper/.git", "GITDIR: /x\n");
    // The keyword has to be in lower case. "in" does not exist, so the search climbs from it to
    // the file in "upper" and ends there.
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("outer/upper/in")), std::nullopt);
    // Without a commondir the git folder itself, standardised.
    write("outer/plain/.git", "gitdir: ../gitdirs/./plain\n");
    ASSERT_TRUE(QDir().mkpath(path("outer/gitdirs/plain")));
    // A relative gitdir counts from the folder that holds the file: "../gitdirs/./plain" from
    // outer/plain becomes outer/gitdirs/plain, with the dots removed.
    EXPECT_EQ(NewSessionJoining::readCommonGitDirectory(path("outer/plain")), path("outer/gitdirs/plain"));
}
