/*
 * Checks which file changes matter to the indexer, which quiet folders are left out of the watch,
 * and how a root reached through a link is matched. Each test scripts adapters with roots, a
 * storage layout and quiet folders, hands them to IndexedFiles and queries the result. The first
 * two tests pass false for resolving, so their paths are plain text and need not exist on disk.
 * The link test makes real folders, because resolving reads the file system.
 */
#include "CorvaneCore/Indexer/IndexedFiles.h"
#include "IndexerFakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

std::shared_ptr<const SessionProvider> layoutAdapter(ProviderID id, QStringList roots,
                                                     QList<StoragePattern> layout, QStringList quiet = {}) {
    auto script = std::make_shared<AdapterScript>();
    script->roots = std::move(roots);
    script->layout = std::move(layout);
    script->quiet = std::move(quiet);
    return std::make_shared<ScriptedAdapter>(id, script);
}

// The depth counts the file itself: projects/x/y.jsonl lies two levels below projects and fits,
// while projects/x/y/z.jsonl lies three below and does not.
const StoragePattern claudeTranscripts(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"),
                                       StoragePattern::Kind::appendOnly);

TEST(IndexedFiles, ChangesMatterWhereATranscriptCanBe) {
    const IndexedFiles files(
        {layoutAdapter(
             ProviderID::claudeCode, {QStringLiteral("/data/claude")},
             {claudeTranscripts, StoragePattern(QStringLiteral("."), 1, QStringLiteral("history.jsonl"),
                                                StoragePattern::Kind::whole)}),
         // No append-only pattern: everything below its root matters.
         layoutAdapter(ProviderID::codex, {QStringLiteral("/data/codex/")}, {})},
        false);
    struct Case {
        const char* path;
        FileChangeFlags flags;
        bool matters;
    };
    // Folders on the way to a possible transcript matter as well as the files. Dots and doubled
    // slashes are resolved before matching, so projects/x/../../other/y.jsonl counts as
    // other/y.jsonl and is dropped. The pattern for history.jsonl is not append-only, so a change
    // there does not matter. A rescan or root-changed flag overrides the path.
    const Case cases[] = {
        {"/data/claude/projects/x/y.jsonl", {}, true},
        {"/data/claude/projects/x/y.txt", {}, false},
        {"/data/claude/projects/x", {}, true},
        {"/data/claude/projects", {}, true},
        {"/data/claude/projects/x/y/z.jsonl", {}, false},
        {"/data/claude/other/y.jsonl", {}, false},
        {"/data/claude/history.jsonl", {}, false},
        {"/data/claude", {}, true},
        {"/data/claude/./projects/x/../x//y.jsonl", {}, true},
        {"/data/claude/projects/x/../../other/y.jsonl", {}, false},
        {"/data/claude/other/y.jsonl", FileChangeFlags::mustRescan, true},
        {"/data/claude/other/y.jsonl", FileChangeFlags::rootChanged, true},
        {"/data/codex/sessions/2025/rollout.jsonl", {}, true},
        {"/elsewhere/a.jsonl", {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(files.matters({QString::fromUtf8(c.path), Date(0), c.flags}), c.matters) << c.path;

    EXPECT_TRUE(IndexedFiles({}, false).matters({QStringLiteral("/anything"), Date(0), {}}));
}

TEST(IndexedFiles, QuietFoldersOutsideEveryPatternAreLeftOutUpToEight) {
    QStringList quiet{QStringLiteral("projects")};
    for (int i = 0; i < 10; ++i)
        quiet.append(QStringLiteral("cache%1").arg(i));
    const IndexedFiles files(
        {layoutAdapter(ProviderID::claudeCode, {QStringLiteral("/data/claude")}, {claudeTranscripts}, quiet)},
        false);
    // Eleven names go in. The transcript pattern reaches projects, so it is skipped, and the ten
    // caches are cut to the first eight in the order given.
    ASSERT_EQ(files.exclusions().size(), 8);
    EXPECT_EQ(files.exclusions().first(), QStringLiteral("/data/claude/cache0")) << "projects is reached";
    EXPECT_EQ(files.exclusions().last(), QStringLiteral("/data/claude/cache7"));
}

TEST(IndexedFiles, ALinkedRootMatchesAsWrittenAndAsResolved) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("real/claude"))));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("real/claude")), link));
    const auto adapter =
        layoutAdapter(ProviderID::claudeCode, {link}, {claudeTranscripts}, {QStringLiteral("telemetry")});
    // The expected path goes through realPath too, because the temporary folder's own path may
    // contain links.
    const QString real = *IndexedFiles::realPath(dir.filePath(QStringLiteral("real/claude")));

    const IndexedFiles resolving({adapter}, true);
    ASSERT_EQ(resolving.trees().size(), 1);
    EXPECT_EQ(resolving.trees().first().roots.size(), 2);
    // Both spellings of the root are matched, but the exclusion is given once, in its resolved
    // form.
    EXPECT_EQ(resolving.exclusions(), QStringList{real + QStringLiteral("/telemetry")});
    for (const QString& root : {link, real}) {
        EXPECT_TRUE(resolving.matters({root + QStringLiteral("/projects/p/s.jsonl"), Date(0), {}}));
        EXPECT_FALSE(resolving.matters({root + QStringLiteral("/telemetry/t.jsonl"), Date(0), {}}));
    }
    // Another computer's paths are never resolved here.
    EXPECT_EQ(IndexedFiles({adapter}, false).trees().first().roots.size(), 1);
    EXPECT_FALSE(IndexedFiles::realPath(dir.filePath(QStringLiteral("missing"))));
}

} // namespace
