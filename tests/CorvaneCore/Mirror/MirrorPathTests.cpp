/*
 * Checks the path rules the mirror rests on, from text to verdict. Remote paths are split into
 * components, normalised and compared by component, then turned into the name of a local copy made
 * of a folder digest and a file name. The layout tests take the same kind of paths and ask which
 * root's pattern claims a file and which folders are worth walking. The paths are literals, so no
 * remote computer is needed.
 */
#include "CorvaneCore/Mirror/MirrorLayout.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorTable.h"

#include <gtest/gtest.h>

namespace corvane {
namespace mirrorpathtests {

// The aggregate is ordered provider, path, patterns; the helper puts the provider last so that it
// can be left out.
MirrorState::Root root(const QString& path, QList<MirrorState::Pattern> patterns,
                       const QString& provider = "claude") {
    return {provider, path, std::move(patterns)};
}

// Depth counts the components below the pattern's folder, the file name included: 2 takes
// projects/p/s.jsonl but neither projects/s.jsonl nor projects/p/q/s.jsonl.
const MirrorState::Pattern projects{"projects", 2, "*.jsonl", "appendOnly"};

TEST(MirrorPathTests, normalizedFormIsRecognisedWithoutFalseYes) {
    // Names such as "..." and "..b" are ordinary, since just "." and ".." as whole components are
    // special. The accented path gets a no although nothing in it needs dropping: the check may
    // refuse a normal path, but must not accept one that is not.
    const QList<std::pair<QString, bool>> cases{
        {"/", true},          {"/a/.../b", true}, {"/a/.b", true},   {"", false},        {"a/b", false},
        {"/a//b", false},     {"/a/", false},     {"/a/./b", false}, {"/a/../b", false}, {"/..", false},
        {"/a/\u00e9", false}, {"//a", false},     {"/a/..b", true},  {"/.", false},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(MirrorPath::isNormalized(path), expected) << path.toStdString();
}

TEST(MirrorPathTests, componentsDropEmptyDotsAndClimbsThatCannotLeaveTheTop) {
    // Traced for the first case: a is kept, "." skipped, b pushed and taken back by "..", c kept,
    // the empty part skipped, d kept. A ".." with nothing to take back is dropped. The last case
    // gives its length because the text holds a NUL.
    const QList<std::pair<QString, QStringList>> cases{
        {"/a/./b/../c//d/", {"a", "c", "d"}},
        {"/a//b/./../c", {"a", "c"}},
        {"/../a", {"a"}},
        {"..", {}},
        {"", {}},
        {"/", {}},
        {"/a/", {"a"}},
        {"rel/x", {"rel", "x"}},
        {QString::fromUtf8("/a\0b", 4), {QString::fromUtf8("a\0b", 3)}},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(MirrorPath::components(path), expected) << path.toStdString();
    EXPECT_EQ(MirrorPath::normalized("/a//b/./../c"), "/a/c");
    EXPECT_EQ(MirrorPath::normalized(""), "/");
}

TEST(MirrorPathTests, relativeAnswersComponentsBelowAFolderOrNone) {
    // An empty list means the folder itself and nullopt means outside it, so callers must tell the
    // two apart. "/rx/a" shares the text "/r" but not the component.
    EXPECT_EQ(MirrorPath::relative("/r/a/b", "/r"), (QStringList{"a", "b"}));
    EXPECT_EQ(MirrorPath::relative("/r", "/r"), QStringList{});
    EXPECT_EQ(MirrorPath::relative("/rx/a", "/r"), std::nullopt);
    EXPECT_EQ(MirrorPath::relative("/r", "/r/a"), std::nullopt);
}

TEST(MirrorPathTests, copyNamesShareTheirFolderDigestAndIgnoreSpelling) {
    EXPECT_EQ(MirrorPath::copyName("/h/r/projects/p/s.jsonl"), "f73e4f427cfcae61/s.jsonl");
    EXPECT_EQ(MirrorPath::copyName("/top"), "8a5edab282632443/top");
    // The root has no last component, so its copy name ends at the slash; its digest equals that
    // of "/top", whose folder is also "/".
    EXPECT_EQ(MirrorPath::copyName("/"), "8a5edab282632443/");
    EXPECT_EQ(MirrorPath::copyName("/h/r/projects/p/t.jsonl").left(16), "f73e4f427cfcae61");
    EXPECT_NE(MirrorPath::copyName("/a/x").left(16), MirrorPath::copyName("/b/x").left(16));
    EXPECT_EQ(MirrorPath::copyName("/h//r/./projects/p/s.jsonl"),
              MirrorPath::copyName("/h/r/projects/p/s.jsonl"));
}

TEST(MirrorPathTests, hostileListedPathsLandUnderTheMirrorFolder) {
    MirrorTable table("/m/mirror", MirrorState::fresh("aaaaaaaaaaaa"));
    for (const QString path : {"/../../etc/passwd", "/root/../x", "//x", "/a/../../..", "../../y", "/./.."}) {
        // Normalising comes before naming: "/root/../x" becomes "/x" and "/a/../../.." becomes
        // "/", so no ".." is left to climb with.
        const QString copy = table.copyPath(MirrorPath::normalized(path));
        EXPECT_TRUE(copy.startsWith("/m/mirror/")) << copy.toStdString();
        const QString below = copy.mid(QString("/m/mirror/").size());
        // One slash means a digest folder and a name directly in it.
        EXPECT_EQ(below.count(u'/'), 1) << copy.toStdString();
        EXPECT_FALSE(below.section(u'/', 1) == ".." || below.section(u'/', 1) == ".") << copy.toStdString();
    }
}

TEST(MirrorLayoutTests, matchesByDepthFolderAndNameInRootOrder) {
    // Both roots cover /h/r/projects, so the order of the list decides which one answers.
    const MirrorLayout layout(
        {root("/h/r", {projects}), root("/h", {{"r/projects", 2, "*", "whole"}}, "codex")});
    struct Case {
        QString path;
        std::optional<QString> rootPath;
    };
    const QList<Case> cases{
        {"/h/r/projects/p/s.jsonl", "/h/r"},
        {"/h/r/projects/s.jsonl", std::nullopt},
        {"/h/r/projects/p/q/s.jsonl", std::nullopt},
        {"/h/r/projects/p/.s.jsonl", "/h/r"},
        // The first root's pattern does not take it; the second root's "*" does.
        {"/h/r/projects/p/s.json", "/h"},
        {"/h/r", std::nullopt},
        {"/elsewhere/projects/p/s.jsonl", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto match = layout.match(c.path);
        ASSERT_EQ(match.has_value(), c.rootPath.has_value()) << c.path.toStdString();
        if (match) {
            EXPECT_EQ(match->root.path, *c.rootPath) << c.path.toStdString();
        }
    }
    // With a depth of 0 a pattern takes no file, not even one directly in its folder.
    EXPECT_EQ(MirrorLayout({root("/h", {{"x", 0, "*", "whole"}})}).match("/h/x/a"), std::nullopt);
}

TEST(MirrorLayoutTests, mayContainOnlyFoldersOnTheWayToPatternFiles) {
    const MirrorLayout layout({root("/h/r", {projects})});
    // Folder p holds files at depth 2, so it is walked; anything in q would be at depth 3. "/h"
    // lies above the root and is not on the way.
    const QList<std::pair<QString, bool>> cases{{"/h/r", true},
                                                {"/h/r/projects", true},
                                                {"/h/r/projects/p", true},
                                                {"/h/r/projects/p/q", false},
                                                {"/h/r/other", false},
                                                {"/h", false}};
    for (const auto& [folder, expected] : cases)
        EXPECT_EQ(layout.mayContain(folder), expected) << folder.toStdString();
}

} // namespace mirrorpathtests
} // namespace corvane
