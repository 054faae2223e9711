/*
 * Checks how one folder is listed: which names are left out, how the rest are ordered, how links
 * are described and how a failure is reported. The name test isTransient runs on plain strings,
 * and the listing tests then show its effect on real files in a temporary folder. Hidden names
 * depend on the flag passed to entries, whereas transient names and a few fixed ones stay out
 * either way.
 */
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"

#include "ProjectFilesTestSupport.h"

#include <QLocale>

using namespace corvane;

namespace {

QStringList namesOf(const QList<FileEntry>& entries) {
    QStringList names;
    for (const FileEntry& entry : entries)
        names.append(entry.name);
    return names;
}

class ProjectDirectoryListing : public ::testing::Test {};

} // namespace

TEST(ProjectDirectory, TransientNames) {
    // Thirty-two characters, letters with one 9 among them, so the accepted run is shown to mix
    // digits and letters.
    const QString staging =
        QStringLiteral(".corvane-save-") + QString(32, u'a').replace(3, 1, u'9') + ".part";
    // In "a.tmp.b.tmp.deadbeef" it is the last ".tmp." that counts; reading from the first would
    // leave "b.tmp.deadbeef", which is not a hex run.
    for (const QString& transient :
         {staging, QStringLiteral("notes.md.tmp.0123abcd"), QStringLiteral("x.tmp.12345.0123456789ab"),
          QStringLiteral("a.tmp.b.tmp.deadbeef")})
        EXPECT_TRUE(ProjectDirectory::isTransient(transient)) << qPrintable(transient);
    // Each name misses the pattern by one detail, so that a person's own file is not dropped from
    // the listing by a looser match.
    for (const QString& ordinary : {
             QStringLiteral(".corvane-save-") + QString(32, u'A') + ".part", // upper-case digits
             QStringLiteral(".corvane-save-") + QString(31, u'a') + ".part",
             QStringLiteral(".tmp.0123abcd"),            // the only .tmp. begins the name
             QStringLiteral("x.tmp.12a45.0123456789ab"), // a letter in the digit run
             QStringLiteral("x.tmp."),                   // nothing after it
             QStringLiteral("x.tmp.0123ABCD"),
             QStringLiteral("x.tmp.0123abcd.txt"),
             QStringLiteral("x.tmp..0123456789ab"),
         })
        EXPECT_FALSE(ProjectDirectory::isTransient(ordinary)) << qPrintable(ordinary);
}

TEST_F(ProjectDirectoryListing, FoldersFirstThenNamesInTheLocalesOrder) {
    test::TemporaryFolder folder;
    for (const char* name : {"10.txt", "9.txt", "b.txt", "A.txt"})
        folder.make(name, "x");
    folder.make("Zeta/");
    folder.make("real/");
    folder.link("link-to-folder", folder.path("real"));
    folder.link("broken", folder.path("gone"));

    // The order must hold under every locale tried: folders first, with a link to a folder among
    // them, numbers by value so 9 comes before 10, and letters without regard to case so "A" comes
    // before "b".
    for (const QLocale& locale : test::orderLocales()) {
        SCOPED_TRACE(locale.name().toStdString());
        const test::DefaultLocale under(locale);
        EXPECT_EQ(namesOf(ProjectDirectory::entries(folder.root(), false)),
                  QStringList({"link-to-folder", "real", "Zeta", "9.txt", "10.txt", "A.txt", "b.txt", "broken"}));
    }
    const QList<FileEntry> entries = ProjectDirectory::entries(folder.root(), false);
    // Fields not named in these initializers keep their defaults, so the comparison also checks
    // that nothing else was set.
    EXPECT_EQ(entries[0], (FileEntry{.url = folder.path("link-to-folder"),
                                     .name = "link-to-folder",
                                     .isDirectory = true,
                                     .isSymbolicLink = true}));
    EXPECT_EQ(entries.last(),
              (FileEntry{.url = folder.path("broken"), .name = "broken", .isSymbolicLink = true}))
        << "a link whose target cannot be read is no folder";
}

TEST_F(ProjectDirectoryListing, HiddenAlwaysHiddenAndTransientNames) {
    test::TemporaryFolder folder;
    folder.make(".git/");
    folder.make(".DS_Store", "x");
    folder.make(".env", "x");
    folder.make("notes.md.tmp.0123abcd", "x");
    folder.make(QStringLiteral(".corvane-save-") + QString(32, u'f') + ".part", "x");
    folder.make("visible", "x");

    EXPECT_EQ(namesOf(ProjectDirectory::entries(folder.root(), false)), QStringList({"visible"}));
    // Asking for hidden names brings back .env but not .git, .DS_Store or the two transient files.
    const QList<FileEntry> shown = ProjectDirectory::entries(folder.root() + "/", true);
    EXPECT_EQ(namesOf(shown), QStringList({".env", "visible"}));
    EXPECT_TRUE(shown[0].isHidden);
    EXPECT_EQ(shown[0].url, folder.path(".env")) << "the folder's trailing slash is not doubled";
}

TEST(ProjectDirectory, AFolderThatCannotBeReadFailsWithTheSystemsError) {
    test::TemporaryFolder folder;
    folder.make("file", "x");
    for (const char* unreadable : {"missing", "file"}) {
        try {
            ProjectDirectory::entries(folder.path(unreadable), true);
            ADD_FAILURE() << unreadable << " was listed";
        } catch (const SystemError& error) {
            // A missing path and a path to a regular file must be told apart by their codes. The
            // QByteArray makes this a comparison of text; two char pointers would compare
            // addresses.
            EXPECT_EQ(error.code(), QByteArray(unreadable) == "missing" ? ENOENT : ENOTDIR);
        }
    }
}
