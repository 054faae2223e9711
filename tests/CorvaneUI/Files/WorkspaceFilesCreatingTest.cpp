#include "FilesFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

using namespace test;
using CreationAlert = WorkspaceFiles::Alert;

QString failure(const WorkspaceFiles& files) {
    if (!files.alert()) return QStringLiteral("<none>");
    if (const auto* failed = files.alert()->as<CreationAlert::Failed>())
        return failed->error.underlying().value_or("");
    if (const auto* there = files.alert()->as<CreationAlert::FailedOnMachine>())
        return there->error.underlying().value_or("") + u'|' + there->recovery.value_or("");
    return QStringLiteral("<other>");
}

TEST(WorkspaceFilesCreating, TypedFileNamesAreCheckedAndMade) {
    FilesFixture fixture;
    fixture.followHere();
    const FileLocation here{std::nullopt, fixture.base};
    struct Case {
        QString typed;
        QString refusal;
        QString made;
    };
    const QList<Case> cases{
        {"   ", "that name cannot be used", {}},
        {"/x", "that name cannot be used", {}},
        {"a/../b", "that name cannot be used", {}},
        {" notes/today.md \n", {}, "notes/today.md"},
        {"./dot.txt", {}, "dot.txt"},
        {QString(300, u'n'), "file name too long", {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.typed.toStdString());
        fixture.files->setAlert(std::nullopt);
        runTask(fixture.files->createFile(each.typed, here));
        if (each.made.isEmpty()) {
            EXPECT_TRUE(failure(*fixture.files).contains(each.refusal, Qt::CaseInsensitive))
                << failure(*fixture.files).toStdString();
        } else {
            EXPECT_FALSE(fixture.files->alert());
            EXPECT_TRUE(QFileInfo(fixture.real(each.made)).isFile());
            ASSERT_TRUE(fixture.files->editor());
            EXPECT_EQ(fixture.files->editor()->fileKey.path, fixture.real(each.made));
        }
    }
    runTask(fixture.files->createFile("  ", here));
    EXPECT_TRUE(fixture.files->alert()->as<CreationAlert::Failed>()->error.url()->endsWith("/untitled"));
}

TEST(WorkspaceFilesCreating, AFolderLinkedIntoAnAgentsDataIsRefusedFirst) {
    TemporaryHome home;
    QTemporaryDir folder;
    const QString base = QDir(folder.path()).canonicalPath();
    QDir().mkpath(base + "/agent");
    ASSERT_EQ(
        ::symlink((base + "/agent").toLocal8Bit().constData(), (base + "/link").toLocal8Bit().constData()),
        0);
    FileServices services(FileSystems(LocalProjectFileSystem({.protectedRoots = {base + "/agent"}})),
                          nullptr);
    WorkspaceFiles files(services);
    files.followRoot(QUrl::fromLocalFile(base));
    runTask(files.createFile("x.txt", {std::nullopt, base + "/link"}));
    EXPECT_EQ(failure(files),
              QStringLiteral("it would be inside an agent\u2019s own data, which Corvane never changes"));
    EXPECT_FALSE(QFileInfo::exists(base + "/agent/x.txt"));
}

TEST(WorkspaceFilesCreating, ATakenNameOnAnotherComputer) {
    FilesFixture fixture;
    fixture.remote->put("/srv/p/notes.md", "x\n");
    fixture.followThere("/srv/p");
    runTask(fixture.files->createFile("notes.md", {fixture.machine(), "/srv/p"}));
    EXPECT_EQ(failure(*fixture.files),
              QStringLiteral("There is already a file called notes.md there.|Choose another name."));
}

TEST(WorkspaceFilesCreating, ARootChangedMeanwhileOpensNothing) {
    FilesFixture fixture;
    fixture.followHere();
    auto creating = fixture.files->createFile("new.txt", {std::nullopt, fixture.base});
    fixture.followHere("elsewhere");
    runTask(std::move(creating));
    EXPECT_TRUE(QFileInfo(fixture.real("new.txt")).isFile());
    EXPECT_TRUE(fixture.files->tabs().isEmpty());
    EXPECT_EQ(fixture.files->revealRequest(), 0);
}

TEST(WorkspaceFilesCreating, FoldersTakePlainPartsAndAreRevealed) {
    FilesFixture fixture;
    fixture.followHere();
    const FileLocation here{std::nullopt, fixture.base};
    for (const QString& refused : {QString("a/./b"), QString(".."), QString("/x"), QString(" ")}) {
        fixture.files->setAlert(std::nullopt);
        runTask(fixture.files->createFolder(refused, here));
        EXPECT_EQ(failure(*fixture.files), QStringLiteral("that name cannot be used"))
            << refused.toStdString();
    }
    ASSERT_FALSE(fixture.files->isPanelVisible());
    runTask(fixture.files->createFolder(" a/b/c ", here));
    EXPECT_TRUE(QFileInfo(fixture.real("a/b/c")).isDir());
    EXPECT_TRUE(fixture.files->isPanelVisible());
    EXPECT_EQ(fixture.files->folderToReveal(), QUrl::fromLocalFile(fixture.real("a/b/c") + "/"));
    EXPECT_EQ(fixture.files->folderRevealRequest(), 1);

    runTask(fixture.files->createFolder("a", here));
    EXPECT_EQ(failure(*fixture.files), QStringLiteral("there is already an item called \u201ca\u201d there"));
}

TEST(WorkspaceFilesCreating, TheNewItemsPlace) {
    FilesFixture fixture;
    fixture.files->askForNewFile(std::nullopt);
    EXPECT_FALSE(fixture.files->alert());
    fixture.followHere();
    fixture.files->askForNewFile(std::nullopt);
    ASSERT_TRUE(fixture.files->alert());
    EXPECT_EQ(fixture.files->alert()->as<CreationAlert::NewFile>()->folder,
              (FileLocation{std::nullopt, fixture.base}));
    fixture.files->askForNewFolder(fixture.url("sub"));
    EXPECT_EQ(fixture.files->alert()->as<CreationAlert::NewFolder>()->folder.path, fixture.real("sub"));
}

} // namespace
} // namespace corvane
