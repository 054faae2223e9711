/*
 * Checks how a StoragePattern, made of a folder, a depth, a glob and a kind, decides whether a
 * path belongs to it. The early tests hand it paths already relative to a storage root, so folder,
 * depth and glob can be judged alone. The later ones start from absolute paths: relativePath cuts
 * off the root or answers nothing, and the static pattern() picks the first entry in a list that
 * fits. The last test pins the texts that stand for the kinds.
 */
#include "CorvaneModel/Providers/StoragePattern.h"
#include "support/TestSupport.h"

using namespace corvane;

TEST(StoragePattern, MatchesExactlyTheDepthBelowItsFolder) {
    // The depth counts components below the folder, file name included. With 2,
    // "projects/abc/x.jsonl" has abc and x.jsonl and fits, while "projects/x.jsonl" has one and
    // "projects/a/b/x.jsonl" has three.
    const StoragePattern transcripts(QStringLiteral("projects"), 2, QStringLiteral("*.jsonl"),
                                     StoragePattern::Kind::appendOnly);
    struct Case {
        const char* path;
        bool matches;
    };
    // Leading, doubled and trailing slashes don't count as components, and case matters in both
    // folder and name. A path with ".." is turned down even where resolving it would give
    // "projects/a/x.jsonl", which fits.
    const Case cases[] = {
        {"projects/abc/x.jsonl", true},
        {"/projects//abc/x.jsonl/", true},
        {"projects/abc/.hidden.jsonl", true},
        {"projects/x.jsonl", false},
        {"projects/a/b/x.jsonl", false},
        {"Projects/abc/x.jsonl", false},
        {"projects/abc/x.json", false},
        {"projects/abc/X.JSONL", false},
        {"projects/../projects/a/x.jsonl", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(transcripts.matchesRelativePath(QString::fromUtf8(c.path)), c.matches) << c.path;
}

TEST(StoragePattern, RootFolderMeansDirectlyAtTheRoot) {
    // Each spelling must reduce to no folder at all, so that depth 1 leaves room for nothing but
    // the file name.
    for (const char* folder : {"", ".", "./", "/./"}) {
        const StoragePattern history(QString::fromUtf8(folder), 1, QStringLiteral("history.jsonl"),
                                     StoragePattern::Kind::appendOnly);
        EXPECT_TRUE(history.matchesRelativePath(u"history.jsonl")) << folder;
        EXPECT_FALSE(history.matchesRelativePath(u"sub/history.jsonl")) << folder;
        EXPECT_FALSE(history.matchesRelativePath(u"history.jsonl.bak")) << folder;
    }
}

TEST(StoragePattern, FolderComparisonTreatsCanonicalFormsAsEqual) {
    // The folder holds the accented letter as one code point and the path holds e followed by
    // U+0301, so a plain comparison of code units would tell them apart.
    const StoragePattern pattern(QStringLiteral("caf\u00e9"), 1, QStringLiteral("*"),
                                 StoragePattern::Kind::whole);
    EXPECT_TRUE(pattern.matchesRelativePath(u"cafe\u0301/x"));
}

TEST(StoragePattern, GlobFollowsFnmatchWithoutFlags) {
    struct Case {
        const char* glob;
        const char* name;
        bool matches;
    };
    // A star also takes a leading dot, and a backslash makes the next character literal: the glob
    // \*.txt fits the name *.txt but not a.txt.
    const Case cases[] = {
        {"rollout-*.jsonl", "rollout-2025.jsonl", true},
        {"?.json", "a.json", true},
        {"?.json", "ab.json", false},
        {"[a-c].txt", "b.txt", true},
        {"[!a-c].txt", "b.txt", false},
        {"\\*.txt", "*.txt", true},
        {"\\*.txt", "a.txt", false},
        {"*", ".sessions", true},
    };
    for (const Case& c : cases) {
        const StoragePattern pattern(QString(), 1, QString::fromUtf8(c.glob), StoragePattern::Kind::small);
        EXPECT_EQ(pattern.matchesRelativePath(QString::fromUtf8(c.name)), c.matches)
            << c.glob << " " << c.name;
    }
}

TEST(StoragePattern, RelativePathNormalisesBothPaths) {
    const QString root = QStringLiteral("/home/a/.claude");
    EXPECT_EQ(StoragePattern::relativePath(root, root), std::nullopt);
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a/.claude/"), root), std::nullopt);
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a/.claude/projects/x.jsonl"), root),
              QStringLiteral("projects/x.jsonl"));
    EXPECT_EQ(
        StoragePattern::relativePath(QStringLiteral("/home/a/other/../.claude/./projects/x.jsonl"), root),
        QStringLiteral("projects/x.jsonl"));
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a/.claude/projects/my file.jsonl"),
                                           QStringLiteral("/home/a/.claude/")),
              QStringLiteral("projects/my file.jsonl"));
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a"), root), std::nullopt);
    // The text starts with the root's, but the root must end at a component boundary: .claude2 is
    // a sibling.
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a/.claude2/x"), root), std::nullopt);
    // Dots are resolved before the root is compared, so this is /home/a/x and lies outside.
    EXPECT_EQ(StoragePattern::relativePath(QStringLiteral("/home/a/.claude/../x"), root), std::nullopt);
}

TEST(StoragePattern, FirstMatchingPatternWins) {
    const QString root = QStringLiteral("/r");
    // a.jsonl fits both entries, so the narrow one must come before the catch-all or it would
    // never be picked.
    const QList<StoragePattern> layout{
        StoragePattern(QStringLiteral("sessions"), 1, QStringLiteral("*.jsonl"),
                       StoragePattern::Kind::appendOnly),
        StoragePattern(QStringLiteral("sessions"), 1, QStringLiteral("*"), StoragePattern::Kind::whole),
    };
    EXPECT_EQ(StoragePattern::pattern(layout, QStringLiteral("/r/sessions/a.jsonl"), root), layout[0]);
    EXPECT_EQ(StoragePattern::pattern(layout, QStringLiteral("/r/sessions/a.txt"), root), layout[1]);
    EXPECT_EQ(StoragePattern::pattern(layout, QStringLiteral("/elsewhere/sessions/a.jsonl"), root),
              std::nullopt);
    EXPECT_EQ(StoragePattern::pattern({}, QStringLiteral("/r/sessions/a.jsonl"), root), std::nullopt);
    EXPECT_TRUE(layout[0].matches(QStringLiteral("/r/sessions/a.jsonl"), root));
    EXPECT_FALSE(layout[0].matches(QStringLiteral("/r"), root));
}

TEST(StoragePattern, KindRawTexts) {
    EXPECT_EQ(StoragePattern::allKinds(),
              (QList<StoragePattern::Kind>{StoragePattern::Kind::appendOnly, StoragePattern::Kind::small,
                                           StoragePattern::Kind::whole}));
    for (StoragePattern::Kind kind : StoragePattern::allKinds())
        EXPECT_EQ(fromRaw<StoragePattern::Kind>(toRaw(kind)), kind);
    EXPECT_EQ(toRaw(StoragePattern::Kind::appendOnly), QStringLiteral("appendOnly"));
    // Raw texts are matched with case, and unknown text gives nullopt rather than a default kind.
    EXPECT_EQ(fromRaw<StoragePattern::Kind>(QStringLiteral("Small")), std::nullopt);
}
