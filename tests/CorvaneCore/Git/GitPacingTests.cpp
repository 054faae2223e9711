/*
 * Pins the timing rules for repeated git checks and the path rules for choosing folders. The
 * timing tests pass in fixed durations and instants, so they never wait and read no clock. Some
 * path tests work on text alone, while others build real folders and links in a temporary
 * directory. Expected delays come from a default GitTiming, so a changed default there shows up as
 * failures here.
 */
#include "CorvaneCore/Git/GitPacing.h"
#include "CorvaneCore/Git/GitWorktreePaths.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using gitpacing::ChangesPace;

// Rows that set two causes fix the precedence: a counted time-out beats a write and a machine
// failure, a machine failure beats a moved HEAD, and a moved HEAD or a write beats the estimate.
// An estimate of 9s would give 36s and is held to 30s; 10ms would give 40ms and is raised to 1s.
TEST(GitPacing, GapFollowsTheFirstRowThatApplies) {
    const GitTiming timing;
    struct Case {
        const char* name;
        ChangesPace pace;
        std::chrono::nanoseconds gap;
    };
    const Case cases[] = {
        {"no estimate yet", {}, 1s},
        {"a cheap check still waits the minimum", {.estimate = 10ms}, 1s},
        {"four times the estimate", {.estimate = 2s}, 8s},
        {"a slow check is capped", {.estimate = 9s}, 30s},
        {"HEAD moved", {.headMoved = true, .estimate = 9s}, 1s},
        {"the program wrote", {.wrote = true, .estimate = 9s}, 1s},
        {"time-outs counted", {.consecutiveTimeouts = 1, .wrote = true}, 30s},
        {"one machine failure", {.machineFailures = 1, .headMoved = true}, 5s},
        {"two machine failures", {.machineFailures = 2}, 10s},
        {"three machine failures", {.machineFailures = 3}, 20s},
        {"many machine failures", {.machineFailures = 40}, 30s},
        {"time-outs before machine failures", {.consecutiveTimeouts = 2, .machineFailures = 1}, 30s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gitpacing::changesGap(c.pace, timing), c.gap) << c.name;
}

// The first failure waits 5s and each further one doubles it, so the fifth would reach 80s and is
// held at 60s. The row of 1000 covers overflow: doubling that often without stopping at the cap
// would not fit an integer.
TEST(GitPacing, BackOffDoublesFromFiveSecondsToTheMinute) {
    const GitTiming timing;
    const std::pair<int, std::chrono::nanoseconds> cases[] = {{0, 0s},  {1, 5s},  {2, 10s},  {3, 20s},
                                                              {4, 40s}, {5, 60s}, {12, 60s}, {1000, 60s}};
    for (const auto& [failures, delay] : cases)
        EXPECT_EQ(gitpacing::backOff(failures, timing.headRetry, timing.headRetryCap), delay) << failures;
}

TEST(GitPacing, EstimateIsARunningMean) {
    // The first sample is taken as it is. Later ones are averaged with equal weight, so 4s and
    // then 2s give 3s.
    EXPECT_EQ(gitpacing::nextEstimate(std::nullopt, 4s), 4s);
    EXPECT_EQ(gitpacing::nextEstimate(4s, 2s), 3s);
    // After a time-out the estimate is the deadline; a following success of 2 s gives 6 s (a 24 s gap).
    EXPECT_EQ(gitpacing::nextEstimate(10s, 2s), 6s);
    EXPECT_EQ(gitpacing::changesGap({.estimate = 6s}, GitTiming()), 24s);
}

TEST(GitPacing, HeadRunsAfterTheQuietPeriodButWithinTheCap) {
    const GitTiming timing;
    const MonotonicInstant start{};
    // The check is due at the earlier of the second instant plus 100ms and the first plus 500ms.
    // With 0 and 450ms that is the smaller of 550ms and 500ms, so a steady run of events cannot
    // put it off without end.
    EXPECT_EQ(gitpacing::headDue(start, start, timing), start + 100ms);
    EXPECT_EQ(gitpacing::headDue(start, start + 450ms, timing), start + 500ms);
    // Dated a full cap back: due at once.
    EXPECT_EQ(gitpacing::headDue(start - 500ms, start, timing), start);
}

TEST(GitWorktreePaths, PathRules) {
    const QString home = "/nonexistent-home/me";
    // The last row is a textual prefix of the home but no parent of it, so a match must end at a
    // path separator.
    const std::pair<QString, bool> above[] = {{"/nonexistent-home", true},     {"/", true},
                                              {"/nonexistent-home/me", true},  {"/nonexistent-home/me/", true},
                                              {"/nonexistent-home/me/src", false}, {"/nonexistent-home/m", false}};
    for (const auto& [folder, expected] : above)
        EXPECT_EQ(gitpaths::isHomeOrAbove(folder, home), expected) << folder.toStdString();

    // Folders inside another listed one and duplicates drop out, and the rest keep their input
    // order. "/ab" merely begins like "/a", so both stay.
    EXPECT_EQ(gitpaths::outermost({"/a", "/a/b", "/c", "/a"}), QStringList({"/a", "/c"}));
    EXPECT_EQ(gitpaths::outermost({"/a/b", "/", "/c"}), QStringList({"/"}));
    EXPECT_EQ(gitpaths::outermost({"/ab", "/a"}), QStringList({"/ab", "/a"}));

    EXPECT_EQ(gitpaths::topLevelName("/r/src/a.c", "/r"), "src");
    EXPECT_EQ(gitpaths::topLevelName("/r/.git/HEAD", "/r"), std::nullopt);
    EXPECT_EQ(gitpaths::topLevelName("/rx/a", "/r"), std::nullopt);
    EXPECT_EQ(gitpaths::topLevelName("/r", "/r"), std::nullopt);
    // A root of "/" already ends in the separator; adding another one before comparing would match
    // nothing.
    EXPECT_EQ(gitpaths::topLevelName("/etc/x", "/"), "etc");
}

TEST(GitWorktreePaths, HomeReachedThroughALinkIsResolved) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/real/me"));
    ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/link"));
    // The temporary directory may itself be reached through a link, so the expected path is made
    // canonical before it is compared.
    const QString real = QFileInfo(dir.path() + "/real/me").canonicalFilePath();
    EXPECT_TRUE(gitpaths::isHomeOrAbove(real, dir.path() + "/link/me"));
    EXPECT_FALSE(gitpaths::isHomeOrAbove(real + "/src", dir.path() + "/link/me"));
}

TEST(GitWorktreePaths, TopLevelFoldersSkipFilesAndLinks) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir().mkpath(root + "/src");
    QDir().mkpath(root + "/.hidden");
    QFile(root + "/file.txt").open(QIODevice::WriteOnly);
    // The link leads to a folder, so a test that follows links would list it as one.
    QFile::link(root + "/src", root + "/linked");
    QStringList names = gitpaths::topLevelFolders(root);
    names.sort();
    EXPECT_EQ(names, QStringList({".hidden", "src"}));
    EXPECT_TRUE(gitpaths::topLevelFolders(root + "/missing").isEmpty());
    EXPECT_TRUE(gitpaths::isLocalVolume(root));
    EXPECT_TRUE(gitpaths::isLocalVolume(root + "/missing"));
}

TEST(GitWorktreePaths, LinkedWorktreesSkipRelativeAndVanishedEntries) {
    QTemporaryDir dir;
    const QString common = dir.path() + "/repo/.git";
    const QString inside = dir.path() + "/repo/wt";
    QDir().mkpath(inside);
    // An entry's gitdir file holds the path of the worktree's own .git, ended by a newline; both
    // have to come off to get the folder.
    const auto entry = [&](const QString& name, const QByteArray& gitdir) {
        QDir().mkpath(common + "/worktrees/" + name);
        QFile file(common + "/worktrees/" + name + "/gitdir");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(gitdir);
    };
    entry("good", (inside + "/.git\n").toUtf8());
    entry("relative", "../wt/.git\n");
    entry("vanished", (dir.path() + "/gone/.git\n").toUtf8());
    // This entry has no gitdir file at all, and it must not stop the good one from being found.
    QDir().mkpath(common + "/worktrees/unreadable");
    EXPECT_EQ(gitpaths::linkedWorktrees(common), QStringList({QFileInfo(inside).canonicalFilePath()}));
    EXPECT_TRUE(gitpaths::linkedWorktrees(dir.path() + "/none").isEmpty());
}

} // namespace
} // namespace corvane
