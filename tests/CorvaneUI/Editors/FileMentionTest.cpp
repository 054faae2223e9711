/*
 * Checks how file paths are put into words for agents and for people, how errors are worded, and
 * how a computer's file system is found. The mention and abbreviation tests first run coroutines
 * that fill a ResolvedPaths cache, because the functions under test are plain calls that take the
 * cache as an argument. They then compare whole strings, so quoting, separators and the closing
 * space all count. The last test passes its own lookup coroutine to FileSystems and counts how
 * often it is asked.
 */
#include "CorvaneUI/Editors/FileMention.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneUI/Editors/FileSystems.h"
#include "CorvaneUI/Editors/ProjectPaths.h"
#include "CorvaneUI/Machines/UnderlyingText.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"
#include "support/files/FakeProjectFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace corvane {
namespace {

TEST(FileMention, AgentsWritePathsInTheirOwnSyntax) {
    struct Case {
        ProviderID provider;
        QString path;
        QString written;
    };
    // Claude Code paths get a leading @ and Codex paths do not; both are quoted when they hold a
    // space. The last case shows that a no-break space (U+00A0) counts as a space too.
    const Case cases[] = {
        {ProviderID::claudeCode, "src/app.c", "@src/app.c"},
        {ProviderID::claudeCode, "my notes.md", "@\"my notes.md\""},
        {ProviderID::codex, "src/app.c", "src/app.c"},
        {ProviderID::codex, "my notes.md", "\"my notes.md\""},
        {ProviderID::codex, "no\u00a0break.md", "\"no\u00a0break.md\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileMention::written(c.path, c.provider), c.written) << c.path.toStdString();
}

TEST(FileMention, LocalFilesAreMentionedRelativeToTheWorkingFolder) {
    QTemporaryDir folder;
    const QString real = folder.filePath("real");
    QDir().mkpath(real + "/src");
    const QString link = folder.filePath("link");
    ASSERT_TRUE(QFile::link(real, link));
    ResolvedPaths paths(folder.path());
    // Both cache entries are made before any mention is asked for. Only the folders exist on disk;
    // a.md is never created, so resolving has to cope with a missing last component.
    test::runTask(paths.canonicalizing(link));
    test::runTask(paths.resolving(real + "/a.md"));

    EXPECT_EQ(FileMention::text({real + "/a.md"}, ProviderID::claudeCode, real, paths), "@a.md ");
    // The working folder is given through the link and the file through the real folder. The
    // shared prefix shows only once both are resolved, so a comparison of the bare strings would
    // give the full path.
    EXPECT_EQ(FileMention::text({real + "/a.md"}, ProviderID::codex, link, paths), "a.md ");
    // The working folder does not lie inside itself, so it keeps its full path instead of becoming
    // an empty relative one.
    EXPECT_EQ(FileMention::text({real}, ProviderID::codex, real, paths), real + " ");
    EXPECT_EQ(FileMention::text({"/etc/hosts"}, ProviderID::claudeCode, real, paths), "@/etc/hosts ");
    // Each path is quoted on its own, one space separates them, and one closes the text.
    EXPECT_EQ(FileMention::text({real + "/a.md", real + "/src/b c.md"}, ProviderID::codex, real, paths),
              "a.md \"src/b c.md\" ");
}

TEST(FileMention, APathWithAControlCharacterIsNeverMentioned) {
    ResolvedPaths paths("/home/person");
    for (const QString& name : {QStringLiteral("a\tb"), QStringLiteral("a\x1b[2Jb"), QStringLiteral("a\nb"),
                                QStringLiteral("a\u0085b")}) {
        // The bad path is left out whole, not escaped, and leaves no stray space behind: two files
        // go in and only "ok " comes out. The names cover a tab, an escape sequence, a line feed
        // and the C1 control U+0085.
        EXPECT_EQ(FileMention::text({"/w/" + name, "/w/ok"}, ProviderID::codex, "/w", paths), "ok ")
            << name.toStdString();
        EXPECT_EQ(FileMention::mention({"/w/" + name, std::nullopt}, ProviderID::codex, "/w"), std::nullopt);
    }
}

TEST(FileMention, AnotherComputersFileMayLieInsideThroughItsResolvedPath) {
    // The first file lies outside /work by its own path but inside by its resolved one, so it
    // becomes a.c. The second has no resolved path and stays absolute. Trailing slashes on the
    // file and on the working folder make no difference.
    const QList<FileMention::MachineFile> files{{"/link/a.c", "/work/a.c"},
                                                {"/elsewhere/b.c/", std::nullopt}};
    EXPECT_EQ(FileMention::text(files, ProviderID::claudeCode, "/work/"), "@a.c @/elsewhere/b.c ");
}

TEST(ProjectPaths, TheHomeFolderIsAbbreviatedOnlyForWhatLiesInsideIt) {
    QTemporaryDir folder;
    const QString home = folder.filePath("home");
    QDir().mkpath(home);
    const QString link = folder.filePath("alias");
    ASSERT_TRUE(QFile::link(home, link));
    ResolvedPaths paths(home);
    test::runTask(paths.resolving(link + "/notes.md"));

    EXPECT_EQ(ProjectPaths::abbreviatingHome(home + "/notes.md", home, paths), "~/notes.md");
    // The home folder itself is not shortened to a bare "~".
    EXPECT_EQ(ProjectPaths::abbreviatingHome(home, home, paths), home);
    // This relies on the resolving call above: the path starts with the alias, and only its
    // resolved form lies inside the home folder.
    EXPECT_EQ(ProjectPaths::abbreviatingHome(link + "/notes.md", home, paths), "~/notes.md");
    EXPECT_EQ(ProjectPaths::abbreviatingHome("/etc/hosts", home, paths), "/etc/hosts");
}

TEST(UnderlyingText, ErrorsAreWordedToFitASentence) {
    const MachineID machine = *MachineID::fromRaw("0123456789ab");
    struct Case {
        std::exception_ptr error;
        QString text;
    };
    // An error that carries a reason gives just that reason: the unsaved file's URL does not
    // appear in the text. An exception of a foreign type falls back to its what() string.
    const Case cases[] = {
        {std::make_exception_ptr(ProjectFileError::machineNotConnected(machine)),
         "the computer it is on is not connected"},
        {std::make_exception_ptr(ProjectFileError::denied("Permission denied")), "Permission denied"},
        {std::make_exception_ptr(ProjectFileError::protectedPath()),
         "it would be inside an agent\u2019s own data, which Corvane never changes"},
        {std::make_exception_ptr(ProjectFileError::tooManyChannels()),
         "the computer has too many open terminals for its files to be read; close one"},
        {std::make_exception_ptr(CorvaneError::fileNotSaved("file:///a", "the disk is full")),
         "the disk is full"},
        {std::make_exception_ptr(std::runtime_error("something else")), "something else"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(underlyingText(c.error), c.text);
}

TEST(FileSystems, AComputerIsServedByTheLookupOrNotAtAll) {
    const MachineID known = *MachineID::fromRaw("0123456789ab");
    const MachineID unknown = *MachineID::fromRaw("ba9876543210");
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    int asked = 0;
    // The lookup holds the counter by reference and the fake by shared pointer, so the counter has
    // to outlive the systems object.
    const FileSystems systems(
        LocalProjectFileSystem(),
        [fake, &asked](MachineID machine) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
            ++asked;
            if (machine == fake->machine()) co_return fake;
            co_return std::shared_ptr<const ProjectFileSystem>();
        });
    // No machine means this computer, which is answered without asking the lookup; the counter
    // stays at 0.
    EXPECT_EQ(test::runTask(systems.fileSystem(std::nullopt))->machine(), std::nullopt);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(test::runTask(systems.fileSystem(known)), fake);
    EXPECT_EQ(test::runTask(systems.fileSystem(unknown)), nullptr);
    // Without a lookup, another computer yields a null file system rather than an error.
    EXPECT_EQ(test::runTask(FileSystems().fileSystem(known)), nullptr);
}

} // namespace
} // namespace corvane
