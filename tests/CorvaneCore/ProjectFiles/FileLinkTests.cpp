/*
 * Pins down the text rules behind file links, working on strings alone without reading the disk.
 * They cover the steps from a row of terminal cells to a path: finding the word under the pointer,
 * stripping what surrounds it, splitting off line and column, telling URLs from paths, and
 * resolving against a working folder or home. Two further rules judge whether a word looks like a
 * file name and match relative paths against a list of project paths. Most tests are tables whose
 * rows pair an input with its exact result.
 */
#include "CorvaneCore/ProjectFiles/FileLink.h"

#include "ProjectFilesTestSupport.h"
#include "QStringPrinting.h"

using namespace corvane;

namespace {

// Returns an optional so that it can stand beside std::nullopt in the tables. It always holds a
// value, which is why later tests dereference it unchecked.
std::optional<FileLink> linkOf(const char* path, std::optional<TextLocation> location = std::nullopt) {
    return FileLink{.path = QString::fromUtf8(path), .location = location};
}

} // namespace

TEST(TextLocation, ParsesGoToLineTexts) {
    struct Case {
        const char* text;
        std::optional<TextLocation> expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"12", TextLocation(12)},
             {"12:5", TextLocation(12, 5)},
             {" 12 : 5 ", TextLocation(12, 5)},
             {"\t12:\t5", TextLocation(12, 5)},
             {"+7", TextLocation(7)},
             {"0", std::nullopt},
             {"-3", std::nullopt},
             {"12:0", std::nullopt},
             {"12:", std::nullopt},
             {"1:2:3", std::nullopt},
             {"", std::nullopt},
             {"12\n", std::nullopt},
             {"x", std::nullopt},
             {"99999999999999999999", std::nullopt},
         })
        EXPECT_EQ(TextLocation::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
    // The constructor raises low values where parse refuses them, so only parse can report bad
    // input.
    EXPECT_EQ(TextLocation(-4, 0), TextLocation(1, 1)) << "values below 1 are raised to 1";
}

TEST(FileLink, ParsesPathsWithTheirLineAndColumn) {
    struct Case {
        const char* text;
        std::optional<FileLink> expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"src/a.txt:12:5", linkOf("src/a.txt", TextLocation(12, 5))},
             {"  src/a.txt  ", linkOf("src/a.txt")},
             {"a.txt:0", linkOf("a.txt")},
             {"a.txt:3:0", linkOf("a.txt", TextLocation(3))},
             {"x:3:4:5", linkOf("x:3", TextLocation(4, 5))},
             {"\u201Csrc/a.txt\u201D,", linkOf("src/a.txt")},
             {"(a.txt:3)", linkOf("a.txt", TextLocation(3))},
             {"a.txt:99999999999999999999", linkOf("a.txt")},
             {"'main.c:10:2':", linkOf("main.c", TextLocation(10, 2))},
             {"https://example.com/a.txt", std::nullopt},
             {"mailto:someone@example.com", std::nullopt},
             {"([\"'])", std::nullopt},
             {":12", std::nullopt},
             {"", std::nullopt},
         })
        EXPECT_EQ(FileLink::parse(QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(FileLink, StripsWhatSurroundsAPath) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Brackets that belong to the name stay, as in "f(x)"; an unmatched one or a pair around the
    // whole text goes. A final dot is dropped as punctuation, except in "..", where it is part of
    // the path. Nothing may be left over, as for "<".
    for (const Case& c : std::initializer_list<Case>{
             {"..", ".."},
             {"a/..", "a/.."},
             {"f(x)", "f(x)"},
             {"a[0]", "a[0]"},
             {"done.", "done"},
             {"file.txt.", "file.txt"},
             {"(a.txt).", "a.txt"},
             {"<a.txt", "a.txt"},
             {"a.txt)", "a.txt"},
             {"`a.txt`!?", "a.txt"},
             {"{x}", "x"},
             {"<", ""},
             {"\u2018x\u2019", "x"},
         })
        EXPECT_EQ(FileLink::stripped(QString::fromUtf8(c.text)).toString(), QString::fromUtf8(c.expected))
            << c.text;
}

TEST(FileLink, TellsURLsFromPaths) {
    for (const char* url : {"https://x.org", "git+ssh://host/repo", "file:///x", "FILE:x", "mailto:a@b",
                            "Data:,x", "magnet:?xt=1"})
        EXPECT_TRUE(FileLink::isURL(QString::fromUtf8(url))) << url;
    // A colon alone doesn't make a URL: drive letters, ports and line numbers have one too. Even
    // before "://" a scheme must be present and start with a letter.
    for (const char* path :
         {"C:\\x", "c:/x", "host:22", "localhost:8080/x", "src/a.txt:3", "1ab://x", "://x"})
        EXPECT_FALSE(FileLink::isURL(QString::fromUtf8(path))) << path;
}

TEST(FileLink, FindsTheWordUnderThePointer) {
    // One string stands for one terminal cell, so the index passed to word is a column and not a
    // character position.
    const auto cells = [](std::initializer_list<const char*> texts) {
        QStringList list;
        for (const char* text : texts)
            list.append(QString::fromUtf8(text));
        return list;
    };
    // "see 漢.md:3 now", the wide character followed by its empty cell.
    const QStringList wide =
        cells({"s", "e", "e", " ", "漢", "", ".", "m", "d", ":", "3", " ", "n", "o", "w"});
    EXPECT_EQ(FileLink::word(wide, 4), QStringLiteral("漢.md:3"));
    EXPECT_EQ(FileLink::word(wide, 5), QStringLiteral("漢.md:3")) << "the empty cell of a wide character";
    EXPECT_EQ(FileLink::word(wide, 3), std::nullopt) << "a space";
    // The row has 15 cells, so 15 is the first column past its end.
    EXPECT_EQ(FileLink::word(wide, 15), std::nullopt);
    EXPECT_EQ(FileLink::word(wide, -1), std::nullopt);

    // Bars separate words like spaces do: b.h touches one on both sides and comes back without
    // them.
    const QStringList table = cells({"|", " ", "a", ".", "c", " ", "|", "b", ".", "h", "|"});
    EXPECT_EQ(FileLink::word(table, 3), QStringLiteral("a.c"));
    EXPECT_EQ(FileLink::word(table, 8), QStringLiteral("b.h"));
    EXPECT_EQ(FileLink::word(table, 6), std::nullopt);

    // A leading "@@" is left out of the word even when the pointer is on it; alone it gives no
    // word.
    EXPECT_EQ(FileLink::word(cells({"@", "@", "x", "/", "y"}), 0), QStringLiteral("x/y"));
    EXPECT_EQ(FileLink::word(cells({"@", "@"}), 1), std::nullopt);
    EXPECT_EQ(FileLink::word(cells({"", "", "a"}), 1), std::nullopt) << "no character to the left";
    // The box-drawing line separates too. The comma stays because removing punctuation is left to
    // stripped.
    EXPECT_EQ(FileLink::word(cells({"\u2502", "a", ","}), 2), QStringLiteral("a,")) << "punctuation is kept";
}

TEST(FileLink, JudgesWhatLooksLikeAFileName) {
    // Ten letters are the longest extension accepted, as the pair "a.abcdefghij" and
    // "a.abcdefghijk" shows. Names without an extension count when they are known ones in their
    // exact case, start with a dot or contain a slash.
    for (const char* name : {"Makefile", "README", "notes.md", ".gitignore", ".env", "a.b.c.txt", "x/y",
                             "main.c:10", "(notes.md).", "a.abcdefghij"})
        EXPECT_TRUE(FileLink::looksLikeFileName(QString::fromUtf8(name))) << name;
    for (const char* name : {"makefile", "3.14", "2.0", "a.abcdefghijkl", "a.abcdefghijk", "word", ".", "..",
                             ".-x", "https://x.org/a.md", "a.", ""})
        EXPECT_FALSE(FileLink::looksLikeFileName(QString::fromUtf8(name))) << name;
}

TEST(FileLink, ResolvesAgainstTheWorkingFolderAndHome) {
    struct Case {
        const char* path;
        std::optional<QString> base;
        std::optional<QString> expected;
    };
    const QString home = QStringLiteral("/home/ann");
    // The expected values are absolute paths with "." and ".." resolved and no trailing slash.
    // Only "~" alone or before a slash means home; "~bob" is an ordinary name inside the working
    // folder.
    for (const Case& c : std::initializer_list<Case>{
             {"~", std::nullopt, home},
             {"~/a/../b", std::nullopt, QStringLiteral("/home/ann/b")},
             {"~/src/", std::nullopt, QStringLiteral("/home/ann/src")},
             {"/x/./y", std::nullopt, QStringLiteral("/x/y")},
             {"a.txt", std::nullopt, std::nullopt},
             {"a.txt", QStringLiteral("/w"), QStringLiteral("/w/a.txt")},
             {"../a.txt", QStringLiteral("/w/sub/"), QStringLiteral("/w/a.txt")},
             {"~bob/x", QStringLiteral("/w"), QStringLiteral("/w/~bob/x")},
         })
        EXPECT_EQ(linkOf(c.path)->url(c.base, home), c.expected) << c.path;
}

TEST(FileLink, FindsProjectPathsEndingInARelativePath) {
    const QStringList paths{"a/b/c", "b/c", "ab/c", "x/B/c", "b/c/d"};
    // Whole components must match, in the same case: "ab/c" ends in the right letters but not in
    // the folder b. The results keep the order of the list.
    EXPECT_EQ(FileLink::pathsEndingIn(paths, "b/c"), QStringList({"a/b/c", "b/c"}));

    struct Case {
        const char* path;
        std::optional<QString> expected;
    };
    // Leading "./" parts are removed, however many there are. An empty or "." component further
    // on, or a path that leaves the project, gives no suffix.
    for (const Case& c : std::initializer_list<Case>{
             {"./src/a.txt", QStringLiteral("src/a.txt")},
             {"././a", QStringLiteral("a")},
             {"src/a.txt", QStringLiteral("src/a.txt")},
             {"../a", std::nullopt},
             {"/a", std::nullopt},
             {"~/a", std::nullopt},
             {"a/", std::nullopt},
             {"a//b", std::nullopt},
             {"a/./b", std::nullopt},
             {"./", std::nullopt},
         })
        EXPECT_EQ(linkOf(c.path)->projectSuffix(), c.expected) << c.path;
}
