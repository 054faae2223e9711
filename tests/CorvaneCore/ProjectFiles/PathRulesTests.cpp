/*
 * Checks the path rules: pure text edits in FilePathText, link resolution in FilePaths, and the
 * automount lookups that decide which paths must not be touched. The text tests run on literal
 * strings, while the resolving tests build real folders and links in a temporary folder. The two
 * resolvers differ on purpose: FilePaths answers with a path even when its end does not exist, and
 * Automounts answers nullopt when it cannot reach the end. Where a result is optional, an empty
 * string and nullopt mean different things.
 */
#include "CorvaneCore/ProjectFiles/Automounts.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include "ProjectFilesTestSupport.h"

#include <QDir>

using namespace corvane;

namespace {

// One row of a text table. The input doubles as the failure message, so a failing row can be told
// from its neighbours.
struct TextCase {
    const char* input;
    const char* expected;
};

} // namespace

TEST(FilePathText, TrimsJoinsAndSplitsAsTheTablesSay) {
    for (const TextCase& c : std::initializer_list<TextCase>{
             {"/a/b///", "/a/b"}, {"/", "/"}, {"", ""}, {"///", "/"}, {"a//", "a"}})
        EXPECT_EQ(FilePathText::trimmed(c.input), c.expected) << c.input;
    // Trailing slashes go first, then the last component with the one slash before it. So "a//b"
    // gives "a/", the inner double slash losing just one, and "/a/b/" gives "/a". A bare name has
    // "." as its parent, and the root is its own parent.
    for (const TextCase& c : std::initializer_list<TextCase>{
             {"/a", "/"}, {"a", "."}, {"/", "/"}, {"//a", "/"}, {"a//b", "a/"}, {"/a/b/", "/a"}})
        EXPECT_EQ(FilePathText::parent(c.input), c.expected) << c.input;
    for (const TextCase& c :
         std::initializer_list<TextCase>{{"/", ""}, {"a/b/", "b"}, {"name", "name"}, {"/a/b", "b"}})
        EXPECT_EQ(FilePathText::name(c.input), c.expected) << c.input;

    EXPECT_EQ(FilePathText::joined("/", "x"), "/x");
    // An empty folder text acts as the root, so joining never yields a bare relative name here.
    EXPECT_EQ(FilePathText::joined("", "x"), "/x");
    EXPECT_EQ(FilePathText::joined("/a//", "x/"), "/a/x/") << "the second text is not trimmed";
}

TEST(FilePathText, RelativePathsAreExactAndCaseSensitive) {
    struct Case {
        const char* path;
        const char* base;
        std::optional<QString> expected;
    };
    // A path equal to its base gives an empty string, which is a match, while nullopt means not
    // under the base. "/ab" shares the text "/a" but not the component, so it must not match.
    for (const Case& c : std::initializer_list<Case>{
             {"/a/b", "/a/", QStringLiteral("b")},
             {"/a", "/a/", QString()},
             {"/a", "/", QStringLiteral("a")},
             {"/A/b", "/a", std::nullopt},
             {"/ab", "/a", std::nullopt},
             {"/a/b/c/", "/a", QStringLiteral("b/c")},
         })
        EXPECT_EQ(FilePathText::relative(c.path, c.base), c.expected) << c.path << " to " << c.base;
}

TEST(FilePathText, PlainNamesAndQuotedNames) {
    for (const char* plain : {".env", "with space", "…", "a.b"})
        EXPECT_TRUE(FilePathText::isPlainName(QString::fromUtf8(plain))) << plain;
    // The dot names and the slash would lead to another folder, and a NUL would end the name early
    // in a system call.
    for (const QString& notPlain : {QString(), QStringLiteral("."), QStringLiteral(".."),
                                    QStringLiteral("a/b"), QStringLiteral("a") + QChar(0)})
        EXPECT_FALSE(FilePathText::isPlainName(notPlain)) << qPrintable(notPlain);

    // Quote and backslash get a backslash, newline, tab and NUL get short escapes, and the control
    // character 0x1b is written as its hex code in braces.
    EXPECT_EQ(FilePathText::quoted(QStringLiteral("a\"b\\c\nd\te") + QChar(0) + QChar(0x1b)),
              QStringLiteral("\"a\\\"b\\\\c\\nd\\te\\0\\u{1b}\""));
}

TEST(FilePaths, HomeOrAboveIgnoresTrailingSlashesButNotCase) {
    const QString home = QStringLiteral("/home/ann/");
    for (const char* above : {"/", "/home", "/home/", "/home/ann", "/home/ann//"})
        EXPECT_TRUE(FilePaths::isHomeOrAbove(above, home)) << above;
    // "/home/an" is a prefix of the home path as text but not a folder above it, so the comparison
    // has to end at a component boundary.
    for (const char* notAbove : {"/home/an", "/home/ann/x", "/Home", "/HOME/ann"})
        EXPECT_FALSE(FilePaths::isHomeOrAbove(notAbove, home)) << notAbove;
}

TEST(FilePaths, ResolvesPathsThatDoNotExistYet) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.link("via", real);
    // The target is not created, so these links can be followed by reading them but not by asking
    // for a canonical path.
    folder.link("dangling", folder.path("real/target-to-be"));
    folder.link("relative", "real/nowhere");

    EXPECT_EQ(FilePaths::resolved(folder.path("via")), real);
    EXPECT_EQ(FilePaths::resolved(folder.path("via/new.txt")), real + "/new.txt");
    // Dots are worked out even across the missing "x": "." drops out, "x/.." cancels, the trailing
    // slash goes, and "new.txt" is left under the link's target.
    EXPECT_EQ(FilePaths::resolved(folder.path("via/./x/../new.txt/")), real + "/new.txt");
    EXPECT_EQ(FilePaths::resolved(folder.path("via/missing/deeper")), real + "/missing/deeper");
    EXPECT_EQ(FilePaths::resolved(folder.path("dangling")), real + "/target-to-be");
    EXPECT_EQ(FilePaths::resolved(folder.path("relative")), real + "/nowhere");
    EXPECT_EQ(FilePaths::resolved("relative/path"), "relative/path");
}

TEST(FilePaths, AChainOfMoreThanThirtyTwoLinksEndsAtTheThirtySecondDestination) {
    test::TemporaryFolder folder;
    // Makes l1 to l2 up to l40 to l41, with l41 itself left missing. From l1, following 32 links
    // stops at l33; from l35, six links reach l41, well inside the limit.
    for (int i = 1; i <= 40; ++i)
        folder.link(QStringLiteral("l%1").arg(i), QStringLiteral("l%1").arg(i + 1));
    EXPECT_EQ(FilePaths::resolved(folder.path("l1")), folder.path("l33"));
    EXPECT_EQ(FilePaths::resolved(folder.path("l35")), folder.path("l41"))
        << "a short chain ends where it points";
}

TEST(FilePaths, CanonicalAsFarAsItExists) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.link("via", real);
    // A link that passes through another link to a missing name. Resolving "hop/c" has to follow
    // "hop", then "via" inside its target, and keep both "gone" and "c".
    folder.link("hop", folder.path("via/gone"));
    EXPECT_EQ(FilePaths::canonicalAsFarAsItExists(folder.path("via/a/b")), real + "/a/b");
    EXPECT_EQ(FilePaths::canonicalAsFarAsItExists(folder.path("hop/c")), real + "/gone/c")
        << "a link in the missing part is followed";
    EXPECT_EQ(FilePaths::canonicalAsFarAsItExists("nowhere/at/all"), "nowhere/at/all");
    EXPECT_EQ(FilePaths::canonicalAsFarAsItExists("/"), "/");
}

TEST(Automounts, PointsComeFromTheMasterMapsAndTheMountTable) {
    // Two lines yield points, /misc and /data, whether the fields are parted by tabs or spaces and
    // whether or not the line is indented. The comment, the blank line, the "/-" direct map and
    // the "+" include name no folder of their own.
    const QString master = QStringLiteral("# a comment\n"
                                          "/misc\t/etc/auto.misc --timeout=60\n"
                                          "/-  /etc/auto.direct\n"
                                          "+auto.master\n"
                                          "\n"
                                          "   /data   auto.data\n");
    const QString dropIn = QStringLiteral("/srv/maps auto.maps\n");
    // The mount point is the fifth field and the file system type follows the lone dash. Rows 40
    // and 41 are autofs and count; the ext4 rows do not, so /home stays out. The \040 in row 40
    // has to be turned back into a space.
    const QString mountInfo =
        QStringLiteral("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                       "40 22 0:35 / /mnt/with\\040space rw,relatime shared:20 - autofs systemd-1 rw,fd=29\n"
                       "41 22 0:36 / /proc/sys/fs/binfmt_misc rw master:2 - autofs systemd-1 rw\n"
                       "42 22 0:37 / /home rw - ext4 /dev/sda2 rw\n");
    EXPECT_EQ(
        Automounts::pointsFrom({master, dropIn}, mountInfo),
        QStringList({"/data", "/misc", "/mnt/with space", "/net", "/proc/sys/fs/binfmt_misc", "/srv/maps"}));
    EXPECT_EQ(Automounts::pointsFrom({}, {}), QStringList({"/net"})) << "/home is an ordinary folder here";
    // This form takes no texts from the test, so the one point asserted is /net, which is expected
    // even of empty input.
    EXPECT_TRUE(Automounts::points().contains("/net"));
}

TEST(Automounts, ResolvesWithoutTouchingAnAutomountPoint) {
    test::TemporaryFolder folder;
    const QString real = folder.make("real/");
    folder.make("real/sub/");
    folder.link("via", real);
    folder.link("rel", "real/sub");
    folder.link("loop-a", "loop-b");
    folder.link("loop-b", "loop-a");
    // The point does not exist, so touching it would fail the same way: the link to it shows the
    // walk stops at its name.
    const QString point = folder.path("automounted");
    folder.link("to-point", point + "/share");
    const QStringList points{point};

    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    // Links are followed before "..": "rel" leads to real/sub, its parent is real, and "sub" is
    // found there. Dropping "rel/.." as text would look for a "sub" beside the link, which does
    // not exist. Relative paths, loops, missing names and anything that leads to an automount
    // point give nullopt.
    for (const Case& c : std::initializer_list<Case>{
             {folder.path("via/sub"), real + "/sub"},
             {folder.path("rel/../sub"), real + "/sub"},
             {folder.path("via//./sub/"), real + "/sub"},
             {QStringLiteral("/"), QStringLiteral("/")},
             {QStringLiteral("/.."), QStringLiteral("/")},
             {QStringLiteral("relative"), std::nullopt},
             {point + "/x", std::nullopt},
             {folder.path("to-point"), std::nullopt},
             {folder.path("loop-a"), std::nullopt},
             {folder.path("missing"), std::nullopt},
         })
        EXPECT_EQ(Automounts::resolved(c.path, points), c.expected) << qPrintable(c.path);
    EXPECT_TRUE(Automounts::isAutomounted(point, points));
    // Points match by whole components, so a sibling that merely begins with the same text is not
    // automounted.
    EXPECT_FALSE(Automounts::isAutomounted(point + "-other", points));
    EXPECT_EQ(Automounts::resolved("/net/somewhere"), std::nullopt);
}
