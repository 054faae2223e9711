// The check before a commit, over real repositories: the quick way (HEAD and the index against it) must
// let through exactly the commits the whole status lets through, and the stamps of a list (the index and
// HEAD read without git) only commits the status lets through.
#include "CorvaneCore/Git/GitCommitCheck.h"
#include "CorvaneCore/Git/GitIndexStamp.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"

#include "GitTestSupport.h"
#include "support/Coroutines.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using gitcommitcheck::Quick;
using gitcommitcheck::Verdict;
using test::runGit;
using test::writeFile;

// All three helpers below pass this same cap of 16777216 bytes, so the answers the test compares
// are read under equal limits.
constexpr qint64 checkOutputLimit = 16 * 1024 * 1024;

// A shell line in the repository, for names QString cannot hold and for what git's own commands do not.
void shell(const QString& repo, const QByteArray& line) {
    // An ASSERT leaves only this function: after a failure here the caller's set-up runs on, with
    // the test already marked as failed.
    QProcess process;
    process.setWorkingDirectory(repo);
    // The line passes through UTF-8 decoding, so a byte that is not UTF-8 cannot stand in it
    // directly. The shell has to make such a byte itself, as printf does from an octal escape in
    // hostileNames.
    process.start("/bin/sh", {"-c", QString::fromUtf8(line)});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << line.toStdString() << ": " << process.readAllStandardError().toStdString();
}

// Holds one temporary directory for all cases and runs the same git commands against whatever
// m_repo names at the time. The test points m_repo at a new path for each case, so the helpers
// must be called after that assignment.
class CommitCheckBothWays : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temporary.isValid());
        m_repo = m_temporary.path() + "/repo";
    }
    // git keeps a submodule's objects read-only, and a name that is not UTF-8 cannot be removed through
    // QString.
    void TearDown() override {
        // The word after the script becomes $0 and the path $1, so the shell never parses the path
        // as script text. Write permission has to come back first, because rm cannot unlink
        // entries of a directory it may not write to.
        QProcess::execute("/bin/sh", {"-c", "chmod -R u+w \"$1\" && rm -rf -- \"$1\"", "sh", m_temporary.path()});
    }

    // The reference answer: the whole status, run and parsed now. A cut output is reported to the
    // parser instead of being passed off as complete. EXPECT is used because ASSERT cannot stand
    // in a function that returns a value.
    GitPorcelain status() {
        const auto command = m_commands.command(GitCommands::statusArguments(), m_repo, 10s, checkOutputLimit);
        const CommandResult result = test::runTask(m_runner.run(*command));
        EXPECT_EQ(result.exitCode, 0) << result.errorText().toStdString();
        return GitPorcelain::parse(result.standardOutput, result.isTruncated);
    }
    // On failure this marks the test as failed and hands back an empty location, so the caller
    // still has a value to go on with.
    GitWorktreeLocation location() {
        const auto command =
            m_commands.command(GitCommands::resolveArguments(), m_repo, 10s, checkOutputLimit);
        const auto found = GitCommands::location(test::runTask(m_runner.run(*command)));
        EXPECT_TRUE(found);
        return found.value_or(GitWorktreeLocation{});
    }
    // Asks the quick way about the entries the list showed as staged. An empty `under` means that
    // no listed head is given to compare with.
    Quick quick(const QSet<StagedEntry>& expected, const std::optional<GitListedHead>& under) {
        // Capturing this reference gives the lambda the runner alone and not the whole fixture.
        // The runner is a member, so it outlives the task, which is run to its end here.
        SystemCommandRunner& runner = m_runner;
        return test::runTask(gitcommitcheck::quick(
            m_commands, [&runner](Command command) { return runner.run(std::move(command)); }, 10s,
            checkOutputLimit, expected, under, m_repo));
    }

    QTemporaryDir m_temporary;
    QString m_repo;
    SystemCommandRunner m_runner{500ms};
    // With the system configuration off and the global one read from /dev/null, settings of
    // whoever runs the tests cannot change what git prints. The repository's own configuration
    // still applies, and the submodule case depends on that.
    GitCommands m_commands{QString("/usr/bin/git"),
                           {{"PATH", "/usr/bin:/bin"},
                            {"HOME", QDir::tempPath()},
                            {"GIT_CONFIG_NOSYSTEM", "1"},
                            {"GIT_CONFIG_GLOBAL", "/dev/null"},
                            {"GIT_AUTHOR_NAME", "Tester"},
                            {"GIT_AUTHOR_EMAIL", "tester@example.invalid"},
                            {"GIT_COMMITTER_NAME", "Tester"},
                            {"GIT_COMMITTER_EMAIL", "tester@example.invalid"}},
                           {}};
};

// Each case: a repository as the person saw it listed, then what happened before Commit (nothing, for
// most), and the verdict the whole status gives with the listed head passed.
struct CheckCase {
    const char* name;
    // Gets a path where nothing exists yet and must leave a repository there, since its location
    // and status are read straight afterwards.
    std::function<void(const QString&)> listed;
    // Left empty when nothing happens in between. The test checks for that before calling, because
    // calling an empty std::function throws.
    std::function<void(const QString&)> meanwhile;
    // Compared only in the pass that gives the listed head. Without a head, the status answer
    // itself is the measure for the quick way.
    Verdict verdict;
    // The quick way reads this HEAD as the status does; false for a HEAD it leaves to the status.
    bool quickDecides = true;
};

// Leaves the same content on disk and in the index. A case that needs the two to differ writes the
// file again afterwards.
void stageEdit(const QString& repo, const char* path, const QByteArray& content) {
    writeFile(repo + "/" + path, content);
    runGit(repo, {"add", "--", path});
}

// "main" with a commit of a.txt and b.txt, then a conflicted merge of "other" and a staged new file.
void conflicted(const QString& repo) {
    test::makeRepository(repo);
    stageEdit(repo, "b.txt", "b\n");
    runGit(repo, {"commit", "-q", "-m", "b"});
    runGit(repo, {"checkout", "-q", "-b", "other"});
    // Both branches now change a.txt, which gives a content conflict. b.txt is removed here and
    // edited on main, which gives a conflict between a removal and an edit.
    stageEdit(repo, "a.txt", "theirs\n");
    runGit(repo, {"rm", "-q", "b.txt"});
    runGit(repo, {"commit", "-q", "-m", "theirs"});
    runGit(repo, {"checkout", "-q", "main"});
    stageEdit(repo, "a.txt", "ours\n");
    stageEdit(repo, "b.txt", "ours\n");
    runGit(repo, {"commit", "-q", "-m", "ours"});
    // The merge is meant to stop on its conflicts and exit with an error, hence the extra false on
    // this call alone.
    runGit(repo, {"merge", "-q", "other"}, false);
    // Staged only after the merge, since git refuses to start a merge while the index differs from
    // HEAD.
    stageEdit(repo, "new.txt", "new\n");
}

// A submodule whose recorded commit moved in the index, with other work inside it, under a
// configuration that tells diffs to ignore submodules.
void submodule(const QString& repo) {
    const QString inner = repo + "-inner";
    test::makeRepository(inner);
    test::makeRepository(repo);
    // Recent git refuses to clone a submodule from a local path unless the file protocol is
    // allowed, so it is allowed for this one command.
    runGit(repo, {"-c", "protocol.file.allow=always", "submodule", "-q", "add", inner, "sub"});
    runGit(repo, {"commit", "-q", "-m", "sub"});
    stageEdit(repo + "/sub", "a.txt", "moved\n");
    runGit(repo + "/sub", {"commit", "-q", "-m", "moved"});
    // Never added inside the submodule, so it makes the submodule dirty without being part of the
    // commit staged on the next line.
    writeFile(repo + "/sub/loose.txt", "dirty\n");
    runGit(repo, {"add", "sub"});
    // This edits .gitmodules on disk and does not stage it. Together with the next setting it
    // makes ordinary diffs skip submodules. The staged move of "sub" must still be seen, or the
    // quick way would disagree with the status.
    runGit(repo, {"config", "-f", ".gitmodules", "submodule.sub.ignore", "all"});
    runGit(repo, {"config", "diff.ignoreSubmodules", "all"});
}

void hostileNames(const QString& repo) {
    test::makeRepository(repo);
    // The single quotes keep $(touch pwned) as a plain file name; were a name ever run by a shell,
    // a file called pwned would appear, and the test looks for it. The "./" lets the redirection
    // take a leading dash, and adding "." stages the names without spelling them out. The last
    // command stages the removal of a.txt and leaves the file on disk.
    shell(repo, "for n in 'with space' \"it's\" 'say \"hi\"' '-leading' '$(touch pwned)' \"$(printf 'new\\nline')\" "
                "\"$(printf 'latin\\351')\" 'caf\xc3\xa9'; do printf '%s\\n' \"$n\" > \"./$n\"; done; "
                "git add -A -- . && git rm -q --cached -- a.txt");
}

const CheckCase checkCases[] = {
    {"nothing staged: an edit on disk and an untracked file",
     [](const QString& r) {
         // Neither change reaches the index, so the staged set is empty, and an empty set that
         // stays empty must count as unchanged.
         test::makeRepository(r);
         writeFile(r + "/a.txt", "edited\n");
         writeFile(r + "/untracked.txt", "u\n");
     },
     {}, Verdict::commits},
    {"staged only: an edit, an addition, a removal, a mode and a type change",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "b.txt", "b\n");
         stageEdit(r, "c.txt", "c\n");
         runGit(r, {"commit", "-q", "-m", "more"});
         stageEdit(r, "a.txt", "edited\n");
         stageEdit(r, "new.txt", "new\n");
         runGit(r, {"rm", "-q", "b.txt"});
         runGit(r, {"update-index", "--chmod=+x", "c.txt"});
         shell(r, "ln -s a.txt link && git add link && git commit -q -m link && rm link && "
                  "printf 'plain\\n' > link && git add link");
     },
     {}, Verdict::commits},
    {"unmerged paths beside a staged file", conflicted, {}, Verdict::commits},
    {"a submodule's new commit staged, its own files changed", submodule, {}, Verdict::commits},
    {"a rename, read as a removal and an addition",
     [](const QString& r) {
         test::makeRepository(r);
         runGit(r, {"mv", "a.txt", "renamed.txt"});
     },
     {}, Verdict::commits},
    {"intent to add beside a staged edit",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
         writeFile(r + "/later.txt", "later\n");
         // This puts the path in the index without its content, and git leaves such an entry out
         // of a commit, so it must not count as staged.
         runGit(r, {"add", "-N", "later.txt"});
     },
     {}, Verdict::commits},
    {"a staged edit undone on disk",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
         // The disk matches HEAD again while the index keeps the edit. Comparing the disk with
         // HEAD would find nothing to commit.
         writeFile(r + "/a.txt", "a\n");
     },
     {}, Verdict::commits},
    {"hostile names, one not UTF-8", hostileNames, {}, Verdict::commits},
    {"a branch with no commit yet",
     [](const QString& r) {
         test::makeRepository(r, false);
         stageEdit(r, "first.txt", "first\n");
     },
     {}, Verdict::commits},
    {"a detached HEAD",
     [](const QString& r) {
         test::makeRepository(r);
         runGit(r, {"checkout", "-q", "--detach"});
         stageEdit(r, "a.txt", "edited\n");
     },
     {}, Verdict::commits},
    {"HEAD naming a tag, which the status names its own way",
     [](const QString& r) {
         test::makeRepository(r);
         runGit(r, {"tag", "t"});
         // HEAD now names a ref outside refs/heads. The quick way may decline here, so the last
         // field is false and only a yes from it is held against the status.
         runGit(r, {"symbolic-ref", "HEAD", "refs/tags/t"});
         stageEdit(r, "a.txt", "edited\n");
     },
     {}, Verdict::commits, false},
    // What changed between the list and Commit.
    {"another file staged since",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { stageEdit(r, "other.txt", "other\n"); }, Verdict::stagedChanged},
    {"the same file staged again with other content",
     [](const QString& r) {
         // The path and the kind of change stay the same in this case, and only the staged content
         // differs. A comparison of paths alone would let it through.
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { stageEdit(r, "a.txt", "edited again\n"); }, Verdict::stagedChanged},
    {"the staged file unstaged since",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { runGit(r, {"reset", "-q", "--", "a.txt"}); }, Verdict::stagedChanged},
    {"a file staged where nothing was",
     [](const QString& r) { test::makeRepository(r); },
     [](const QString& r) { stageEdit(r, "a.txt", "edited\n"); }, Verdict::stagedChanged},
    {"a commit made in a terminal since, of another file",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "b.txt", "b\n");
         runGit(r, {"commit", "-q", "-m", "b"});
         // Gives the later commit of b.txt something to record. That commit names its path and so
         // leaves a.txt staged as it was, which means that only the moved HEAD gives the change
         // away.
         writeFile(r + "/b.txt", "b on disk\n");
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { runGit(r, {"commit", "-q", "-m", "terminal", "--", "b.txt"}); }, Verdict::headMoved},
    {"a commit made in a terminal since, of the staged file",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) {
         // This commit takes the listed edit and the next line stages another, so both HEAD and
         // the staged entries differ from the list. The moved head is the verdict expected.
         runGit(r, {"commit", "-q", "-m", "terminal"});
         stageEdit(r, "a.txt", "third\n");
     },
     Verdict::headMoved},
    {"another branch checked out at the same commit",
     [](const QString& r) {
         // The commit id is the same before and after; only the branch name differs, so the name
         // has to be part of the listed head.
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { runGit(r, {"checkout", "-q", "-b", "elsewhere"}); }, Verdict::headMoved},
    {"the first commit made in a terminal since",
     [](const QString& r) {
         test::makeRepository(r, false);
         stageEdit(r, "first.txt", "first\n");
     },
     [](const QString& r) { runGit(r, {"commit", "-q", "-m", "first"}); }, Verdict::headMoved},
    {"HEAD pointed at another branch of the same commit, the index untouched",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
         // The branch is made before the listing, so that afterwards only HEAD itself is
         // rewritten, and a stamp of the index alone would notice nothing.
         runGit(r, {"branch", "elsewhere"});
     },
     [](const QString& r) { runGit(r, {"symbolic-ref", "HEAD", "refs/heads/elsewhere"}); }, Verdict::headMoved},
    {"the branch moved back in a terminal, the index untouched",
     [](const QString& r) {
         // Here HEAD goes on naming main and the index stays as it is. What moves is the commit
         // main points to, so the branch has to be followed to its commit.
         test::makeRepository(r);
         stageEdit(r, "b.txt", "b\n");
         runGit(r, {"commit", "-q", "-m", "b"});
     },
     [](const QString& r) { runGit(r, {"reset", "-q", "--soft", "HEAD~1"}); }, Verdict::headMoved},
    {"a packed branch moved and packed again",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "b.txt", "b\n");
         runGit(r, {"commit", "-q", "-m", "b"});
         // Packing moves main from its own file into packed-refs. The later steps move the branch
         // and pack it again, so its own file is absent at both readings and only packed-refs
         // shows the move.
         runGit(r, {"pack-refs", "--all"});
     },
     [](const QString& r) {
         runGit(r, {"update-ref", "refs/heads/main", "HEAD~1"});
         runGit(r, {"pack-refs", "--all"});
     },
     Verdict::headMoved},
    {"a commit made since in a linked worktree",
     [](const QString& r) {
         test::makeRepository(r + "-main");
         // A linked worktree has its own HEAD and index, while its branch is stored with the main
         // repository. The commit must be noticed across that split.
         runGit(r + "-main", {"worktree", "add", "-q", "-b", "side", r});
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) { runGit(r, {"commit", "-q", "-m", "side"}); }, Verdict::headMoved},
    {"files changed on disk and an intent to add since",
     [](const QString& r) {
         test::makeRepository(r);
         stageEdit(r, "a.txt", "edited\n");
     },
     [](const QString& r) {
         writeFile(r + "/a.txt", "on disk\n");
         writeFile(r + "/later.txt", "later\n");
         // Rewrites the index although nothing more is staged. Both git checks must still say
         // commits, while the stamps may decline.
         runGit(r, {"add", "-N", "later.txt"});
     },
     Verdict::commits},
};

// For each case, takes a listing, lets the change happen, then puts the same question to the
// status, the quick way and the stamps. The quick way must agree in both directions where
// quickDecides is set; the stamps may decline after a change but must never approve what the
// status rejects.
TEST_F(CommitCheckBothWays, LetThroughTheSameCommits) {
    int index = 0;
    for (const CheckCase& c : checkCases) {
        SCOPED_TRACE(c.name);
        m_repo = m_temporary.path() + "/repo" + QString::number(index++);
        c.listed(m_repo);
        const GitWorktreeLocation where = location();
        const std::optional<GitIndexStamp> before = GitIndexStamp::read(where);
        const GitPorcelain seen = status();
        // Stamps are read on both sides of the status. Only if they are equal is it known that the
        // listing describes the stamped index and HEAD; otherwise the stamp part is skipped below.
        const std::optional<GitIndexStamp> after = GitIndexStamp::read(where);
        if (!c.meanwhile && c.quickDecides) {
            EXPECT_TRUE(before && before == after) << "a plain layout is stamped, and a status leaves it";
        }
        if (c.meanwhile) c.meanwhile(m_repo);
        const std::optional<GitIndexStamp> stampNow = GitIndexStamp::read(where);
        const QSet<StagedEntry> expected = gitcommitcheck::stagedOf(seen.changeList.changes);
        const GitPorcelain now = status();
        // The stamps must accept the same rows in any order, so they are tried again back to
        // front.
        const QList<GitChange> reversed(seen.changeList.changes.crbegin(), seen.changeList.changes.crend());
        for (const std::optional<GitListedHead>& under : {std::optional(seen.listedHead()),
                                                          std::optional<GitListedHead>()}) {
            const Verdict byStatus = gitcommitcheck::ofStatus(now, expected, under);
            if (under) {
                EXPECT_EQ(byStatus, c.verdict);
            }
            const Quick quickly = quick(expected, under);
            // An error is not an answer. Left unchecked, it would read as "does not commit" and
            // pass for agreement wherever the status refuses too.
            ASSERT_NE(quickly.kind, Quick::Kind::threw);
            const bool quickCommits = quickly.kind == Quick::Kind::commits;
            if (c.quickDecides || quickCommits) {
                EXPECT_EQ(quickCommits, byStatus == Verdict::commits) << "with a head: " << under.has_value();
            }
            if (quickCommits) {
                EXPECT_EQ(quickly.headCommit, now.commit);
            }

            // The list's stamps, with the panel's rows in the list's order and in another.
            if (!before || before != after || !stampNow) continue;
            const GitStagedSeen listed{*after, seen.changeList, seen.listedHead()};
            for (const QList<GitChange>& expecting : {seen.changeList.changes, reversed}) {
                // Yields the commit HEAD is at when the stamps settle the matter, and nothing when
                // git has to be asked.
                const auto unchanged = listed.stillStages(*stampNow, expecting, under);
                if (unchanged) {
                    EXPECT_EQ(byStatus, Verdict::commits) << "with a head: " << under.has_value();
                    EXPECT_EQ(*unchanged, now.commit);
                } else {
                    EXPECT_TRUE(c.meanwhile) << "nothing changed, yet the stamps sent it to git";
                }
            }
        }
        // No name reached a shell.
        EXPECT_FALSE(QFile::exists(m_repo + "/pwned"));
    }
}

} // namespace
} // namespace corvane
