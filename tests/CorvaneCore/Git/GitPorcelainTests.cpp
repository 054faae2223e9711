/*
 * Checks how the bytes of git's porcelain v2 status become counts, changes, a head and an
 * upstream. Input comes from recorded fixture files or from records put together by hand, goes
 * through GitPorcelain::parse, and is compared as plain values. The recordings show ordinary git
 * output, while the hand-made records cover cut, malformed and unusual input. No git process runs
 * here, so the expected commit ids and paths belong to the fixtures and have to change together
 * with them.
 */
#include "CorvaneCore/Git/GitPorcelain.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

GitPorcelain fixture(const char* name, bool isTruncated = false) {
    return GitPorcelain::parse(test::readFixture(QStringLiteral("git/") + name), isTruncated);
}

// The pointer leads into the list of the status passed in, so that status must outlive it. It is
// null when the path is not listed, and callers check this before they read through it.
const GitChange* changeAt(const GitPorcelain& status, const QString& path) {
    for (const GitChange& change : status.changeList.changes) {
        if (change.path == path) return &change;
    }
    return nullptr;
}

// NUL-terminated records.
QByteArray records(std::initializer_list<QByteArray> list) {
    // The terminator is added as a char. A literal "\0" would be taken as an empty string and
    // leave the records run together.
    QByteArray bytes;
    for (const QByteArray& record : list)
        bytes += record + '\0';
    return bytes;
}

} // namespace

TEST(GitPorcelain, ReadsEveryKindOfChangeFromGit) {
    const GitPorcelain status = fixture("status-mixed.bin");
    EXPECT_EQ(status.commit, "bd436792bd1b8146d6849fed9dfac60f905d306d");
    EXPECT_EQ(status.branch, "main");
    EXPECT_EQ(status.upstream, (GitUpstream{"origin/main", 2, 1}));
    // One file, staged.txt, has both a staged and an unstaged change and is counted on both sides.
    // The counts therefore add up to 12 while the list holds 11 entries.
    EXPECT_EQ(status.counts, (GitChangeCounts{.staged = 2, .unstaged = 7, .untracked = 3, .conflicted = 0}));
    EXPECT_TRUE(status.changeList.isComplete);
    ASSERT_EQ(status.changeList.changes.size(), 11);

    using M = GitChange::Mark;
    // The whole value is compared, so fields not named here, such as the unstaged mark and the
    // conflict, must have kept their defaults.
    const GitChange added{.path = "added file.txt",
                          .staged = M::added,
                          .indexObject = "3e757656cf36eca53338e520d134963a44f793f8",
                          .indexMode = "100644"};
    EXPECT_EQ(status.changeList.changes.first(), added);
    struct Case {
        QString path;
        std::optional<M> staged;
        std::optional<M> unstaged;
        bool isSubmodule;
        bool isUntracked;
        bool isExactName;
    };
    const Case cases[] = {
        {"deleted.txt", std::nullopt, M::deleted, false, false, true},
        {"name with spaces.txt", std::nullopt, M::modified, false, false, true},
        {"staged.txt", M::modified, M::modified, false, false, true},
        {"sub", std::nullopt, M::modified, true, false, true},
        {"typechange", std::nullopt, M::typeChanged, false, false, true},
        // A path that is not UTF-8 reads as `ls -b` writes it.
        {"caf\\351.txt", std::nullopt, M::modified, false, false, false},
        {"bad-\\377-name.txt", std::nullopt, std::nullopt, false, true, false},
        {"untracked-link", std::nullopt, std::nullopt, false, true, true},
    };
    for (const Case& c : cases) {
        const GitChange* change = changeAt(status, c.path);
        // An assertion rather than an expectation, because the lines below read through the
        // pointer.
        ASSERT_TRUE(change) << c.path.toStdString();
        EXPECT_EQ(change->staged, c.staged) << c.path.toStdString();
        EXPECT_EQ(change->unstaged, c.unstaged) << c.path.toStdString();
        EXPECT_EQ(change->isSubmodule, c.isSubmodule) << c.path.toStdString();
        EXPECT_EQ(change->isUntracked, c.isUntracked) << c.path.toStdString();
        EXPECT_EQ(change->isExactName, c.isExactName) << c.path.toStdString();
        // Untracked files are not in the index, so they have no index mode; tracked ones in this
        // table must have one.
        EXPECT_EQ(change->indexMode.has_value(), !c.isUntracked) << c.path.toStdString();
    }
    // The mode is the one recorded in the index, a regular file, even though the type in the
    // working tree has changed. The loop above has already asserted that this path is listed.
    EXPECT_EQ(changeAt(status, "typechange")->indexMode, "100644");
    EXPECT_EQ(status.listedHead(),
              (GitListedHead{GitHead::branch("main"), QString("bd436792bd1b8146d6849fed9dfac60f905d306d")}));
}

// git's submodule field: "C" for a new commit checked out, "M" and "U" for changes of its own files.
TEST(GitPorcelain, TellsASubmodulesNewCommitFromChangesInsideIt) {
    const QByteArray object = "300c0fa7313c440d51bb1bd806eb38ca6c15cbbe";
    const auto record = [&](const char* field, const char* path) {
        // The modes are the same in each record, "plain" included, so the verdict has to come from
        // the submodule field and not from mode 160000.
        return "1 .M " + QByteArray(field) + " 160000 160000 160000 " + object + ' ' + object + ' ' + path + '\0';
    };
    const GitPorcelain status = GitPorcelain::parse(
        record("S.M.", "files") + record("S..U", "untracked") + record("SC..", "moved") +
            record("SCMU", "both") + record("N...", "plain"),
        false);
    QStringList read;
    // The first digit tells whether the change is a submodule and the second whether it has a new
    // commit. "SCMU" reads as 11: the C sets the second digit even with M and U beside it.
    for (const GitChange& change : status.changeList.changes)
        read.append(change.path + u'=' + QString::number(change.isSubmodule) +
                    QString::number(change.hasNewSubmoduleCommit));
    EXPECT_EQ(read, (QStringList{"files=10", "untracked=10", "moved=11", "both=11", "plain=00"}));
}

TEST(GitPorcelain, ReadsConflictsFromGit) {
    const GitPorcelain status = fixture("status-conflict.bin");
    // The counts left out are zero, so a conflicted file is not counted as staged or unstaged as
    // well.
    EXPECT_EQ(status.counts, (GitChangeCounts{.conflicted = 3}));
    QStringList conflicts;
    for (const GitChange& change : status.changeList.changes) {
        // A conflict leaves the marks and the index fields empty and carries git's two letters
        // instead, such as UD for a file deleted on the other side.
        EXPECT_FALSE(change.staged || change.unstaged || change.indexObject || change.indexMode);
        conflicts.append(change.path + u'=' + change.conflict.value_or("none"));
    }
    EXPECT_EQ(conflicts, (QStringList{"added.txt=AA", "both.txt=UU", "removed.txt=UD"}));
}

TEST(GitPorcelain, HeadsAndAgreementWithTheHeadCheck) {
    const GitPorcelain unborn = fixture("status-unborn.bin");
    // An unborn branch has a name but no commit yet, so the commit stays empty while staged files
    // are still counted.
    EXPECT_EQ(unborn.listedHead(), (GitListedHead{GitHead::unborn("main"), std::nullopt}));
    EXPECT_EQ(unborn.counts.staged, 1);
    const GitPorcelain detached = fixture("status-detached.bin");
    const QString commit = "c9fdc41732fa65bea2828135bb652fd6a78ceff7";
    EXPECT_EQ(detached.listedHead(), (GitListedHead{GitHead::detached("c9fdc41"), commit}));
    const GitPorcelain onMain = fixture("status-mixed.bin");
    const QString mainCommit = "bd436792bd1b8146d6849fed9dfac60f905d306d";

    struct Case {
        const char* name;
        // A reference, so the parsed statuses have to outlive the table.
        const GitPorcelain& status;
        GitHeadAnswer answer;
        bool agrees;
    };
    // On a branch both the name and the commit have to match. A detached head is compared by
    // commit, so the text "zzz" still agrees, and for an unborn branch the answer's commit is
    // ignored. In the two rows that mix a branch with a detached head the commits are equal, so
    // the difference in kind alone makes them disagree.
    const Case cases[] = {
        {"same branch and commit", onMain, {GitHead::branch("main"), mainCommit}, true},
        {"same branch, other commit", onMain, {GitHead::branch("main"), commit}, false},
        {"other branch", onMain, {GitHead::branch("side"), mainCommit}, false},
        {"branch answer, detached status", detached, {GitHead::branch("main"), commit}, false},
        {"detached, text not consulted", detached, {GitHead::detached("zzz"), commit}, true},
        {"detached answer, status on a branch", onMain, {GitHead::detached("bd43679"), mainCommit}, false},
        {"unborn, commit not consulted", unborn, {GitHead::unborn("main"), QString("x")}, true},
        {"unborn answer, born status", onMain, {GitHead::unborn("main"), std::nullopt}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status.agrees(c.answer), c.agrees) << c.name;
}

TEST(GitPorcelain, TruncationLosesOnlyTheCutRecord) {
    const QByteArray whole = test::readFixture("git/status-mixed.bin");
    // The search starts one byte before the final NUL, so it finds the terminator of the record
    // before; the next byte is where the last record begins.
    const qsizetype lastStart = whole.lastIndexOf('\0', whole.size() - 2) + 1;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool isTruncated;
        qsizetype changes;
    };
    // A tail without its NUL is dropped when the output was cut, since even a readable path could
    // be shortened, which leaves 10 of 11. Without a cut the same missing NUL is tolerated. Output
    // cut just after a NUL keeps all 11 records but is still reported as incomplete, because more
    // might have followed.
    const Case cases[] = {
        {"cut inside the last record", whole.left(whole.size() - 3), true, 10},
        {"cut after a NUL", whole, true, 11},
        {"not cut, no final NUL", whole.left(whole.size() - 1), false, 11},
        {"cut right after the last record's first byte", whole.left(lastStart + 1), true, 10},
    };
    for (const Case& c : cases) {
        const GitPorcelain status = GitPorcelain::parse(c.bytes, c.isTruncated);
        EXPECT_EQ(status.changeList.changes.size(), c.changes) << c.name;
        EXPECT_EQ(status.changeList.isComplete, !c.isTruncated) << c.name;
        EXPECT_EQ(status.counts.isComplete, !c.isTruncated) << c.name;
    }
    const GitPorcelain empty = GitPorcelain::parse({}, true);
    // Nothing was read, yet both completeness flags must be false, or an empty cut output would
    // pass for a clean working tree.
    EXPECT_EQ(empty, (GitPorcelain{.counts = {.isComplete = false}, .changeList = {{}, false}}));
}

TEST(GitPorcelain, RecordsGitDoesNotPrintHere) {
    const QByteArray object(40, 'a');
    struct Case {
        const char* name;
        QByteArray bytes;
        GitChangeCounts counts;
        QStringList paths;
        std::optional<GitUpstream> upstream;
    };
    // Counting and listing are separate: a readable XY is enough to count a record, but listing
    // needs a path. So a rename broken off after its mode still counts as staged, while an XY of
    // ".MM" counts for nothing. The source path of a rename is a NUL-terminated piece of its own
    // and has to be consumed with it. In the ahead-behind header a lone "+3" gives neither number,
    // while "+3 -" gives 3 ahead and leaves behind empty.
    const Case cases[] = {
        {"rename: source skipped",
         records({"2 R. N... 100644 100644 100644 " + object + " " + object + " R100 new name", "old name",
                  "? u"}),
         {.staged = 1, .untracked = 1},
         {"new name", "u"},
         std::nullopt},
        {"unreadable rename still skips its source",
         records({"2 R. N... 100644", "old", "? u"}),
         {.staged = 1, .untracked = 1},
         {"u"},
         std::nullopt},
        {"XY of three characters",
         records({"1 .MM N... 100644 100644 100644 " + object + " " + object + " p"}),
         {},
         {},
         std::nullopt},
        {"fields without a path",
         records({"1 .M N... 100644 100644 100644 " + object + " " + object + " ", "? x"}),
         {.unstaged = 1, .untracked = 1},
         {"x"},
         std::nullopt},
        {"untracked of two bytes and of three",
         records({"? ", "? x"}),
         {.untracked = 2},
         {"x"},
         std::nullopt},
        {"ignored entry", records({"! ignored"}), {}, {}, std::nullopt},
        {"ahead-behind of one piece",
         records({"# branch.upstream o/m", "# branch.ab +3"}),
         {},
         {},
         GitUpstream{"o/m", {}, {}}},
        {"ahead-behind without upstream", records({"# branch.ab +3 -2"}), {}, {}, std::nullopt},
        {"later header replaces",
         records({"# branch.upstream a", "# branch.ab +1 -1", "# branch.upstream b", "# branch.ab +3 -"}),
         {},
         {},
         GitUpstream{"b", 3, std::nullopt}},
    };
    for (const Case& c : cases) {
        const GitPorcelain status = GitPorcelain::parse(c.bytes, false);
        EXPECT_EQ(status.counts, c.counts) << c.name;
        QStringList paths;
        for (const GitChange& change : status.changeList.changes)
            paths.append(change.path);
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_EQ(status.upstream, c.upstream) << c.name;
    }
}
