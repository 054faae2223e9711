#include "CorvaneUI/FileViews/FilePanel.h"
#include "FilesFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Alert = WorkspaceFiles::Alert;

// Compared as a whole text, so a change of wording in the controller has to be made here as well.
// The curly quotes and apostrophe are part of it.
const QString notPlainName =
    QStringLiteral("a name can\u2019t be empty, hold \u201c/\u201d, or be \u201c.\u201d or \u201c..\u201d");

QString renameFailure(const WorkspaceFiles& files) {
    if (!files.alert()) return QStringLiteral("<none>");
    if (const auto* failed = files.alert()->as<Alert::Failed>())
        return failed->error.underlying().value_or("");
    if (const auto* there = files.alert()->as<Alert::FailedOnMachine>())
        return QStringLiteral("on machine: ") + there->error.underlying().value_or("");
    return QStringLiteral("<other>");
}

// A file that can't be opened gives "<unread>", so a missing file is never mistaken for an empty
// one.
QByteArray readBack(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unread>");
}

bool entryExists(const FilesFixture& fixture, const QString& name) {
    return QFileInfo::exists(fixture.real(name));
}

// A refused name leaves its entry where it was and is reported as a local failure, even for a
// remote entry: the expected text for "x/y" has no "on machine: " prefix.
TEST(WorkspaceFilesRenaming, TheTypedNameIsCheckedBeforeTheFileSystem) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.followHere();
    fixture.remote->put("/srv/p/r.txt", "r\n");
    struct Case {
        FileLocation entry;
        QString typed;
        bool answer;
        QString alert;
    };
    const FileLocation here{std::nullopt, fixture.real("a.txt")};
    const FileLocation there{fixture.machine(), "/srv/p/r.txt"};
    // Outer white space is trimmed first. "  a.txt \n" becomes "a.txt", the entry's own name,
    // which succeeds without an alert, while "   " becomes empty and is refused. 300 letters
    // exceed the usual limit of 255 for one name and get the system's wording instead of the
    // plain-name text.
    const QList<Case> cases{
        {here, "  a.txt \n", true, "<none>"},
        {here, ".", false, notPlainName},
        {here, "..", false, notPlainName},
        {here, "   ", false, notPlainName},
        {here, "a/b", false, notPlainName},
        {here, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false, notPlainName},
        {here, QString(300, u'n'), false, "File name too long"},
        // Refused on this computer's terms wherever the entry is.
        {there, "x/y", false, notPlainName},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.typed.toStdString());
        // Without this, the alert of the case before could be read as this one's.
        fixture.files->setAlert(std::nullopt);
        EXPECT_EQ(runTask(fixture.files->rename(each.entry, each.typed)), each.answer);
        EXPECT_EQ(renameFailure(*fixture.files), each.alert);
        EXPECT_TRUE(entryExists(fixture, "a.txt"));
    }
    EXPECT_TRUE(fixture.remote->contents("/srv/p/r.txt"));
    // Comparing the full list also catches an entry created under some other name. Hidden entries
    // would not show up, as QDir::Hidden isn't asked for.
    EXPECT_EQ(QDir(fixture.base).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"a.txt"});
}

// Tabs under a renamed folder keep their id, order and buffer; only their location changes.
TEST(WorkspaceFilesRenaming, AFolderRenamedTakesItsOpenFilesAlong) {
    FilesFixture fixture;
    fixture.put("dir/a.txt");
    fixture.put("dir/b.txt");
    fixture.followHere();
    const auto a = fixture.openHere("dir/a.txt");
    // Makes the buffer dirty, so the rename has to carry unsaved text along instead of reading the
    // file again.
    QTextCursor(a.buffer()->textStorage()).insertText("mine ");
    const auto b = fixture.openHere("dir/b.txt");

    EXPECT_TRUE(runTask(fixture.files->rename({std::nullopt, fixture.real("dir")}, " renamed ")));
    EXPECT_FALSE(fixture.files->alert());
    EXPECT_FALSE(entryExists(fixture, "dir"));
    EXPECT_TRUE(entryExists(fixture, "renamed/a.txt"));
    const auto tabs = fixture.files->tabs();
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0].id, a.id);
    EXPECT_EQ(tabs[0].location.path, fixture.real("renamed/a.txt"));
    EXPECT_EQ(tabs[0].buffer(), a.buffer());
    EXPECT_TRUE(tabs[0].buffer()->isDirty());
    EXPECT_EQ(tabs[1].id, b.id);
    EXPECT_EQ(tabs[1].url, fixture.url("renamed/b.txt"));
}

// b.txt exists on disk and is open as well. The open tab is the reason given, and neither file's
// content changes.
TEST(WorkspaceFilesRenaming, AFileOpenAtTheDestinationBlocksTheMove) {
    FilesFixture fixture;
    fixture.put("a.txt", "a\n");
    fixture.put("b.txt", "b\n");
    fixture.put("dir/a.txt", "inner\n");
    fixture.followHere();
    fixture.openHere("b.txt");
    fixture.openHere("dir/a.txt");

    EXPECT_FALSE(runTask(fixture.files->rename({std::nullopt, fixture.real("a.txt")}, "b.txt")));
    EXPECT_EQ(renameFailure(*fixture.files),
              QStringLiteral("\u201cb.txt\u201d is still open in the editor there; close it first"));
    // The error points at the entry that was to move, not at the one in its way.
    EXPECT_EQ(fixture.files->alert()->as<Alert::Failed>()->error.url(), fixture.url("a.txt").toString());
    EXPECT_EQ(readBack(fixture.real("a.txt")), "a\n");
    EXPECT_EQ(readBack(fixture.real("b.txt")), "b\n");

    // A file open under the entry moves with it and is in nobody's way.
    fixture.files->setAlert(std::nullopt);
    EXPECT_TRUE(runTask(fixture.files->rename({std::nullopt, fixture.real("dir")}, "moved")));
    EXPECT_EQ(renameFailure(*fixture.files), "<none>");
}

// Entries move in the order given. one.txt arrives, two.txt meets target/two.txt and stops the
// run, and three.txt is never reached. Nothing is rolled back, so the message has to say what had
// already moved.
TEST(WorkspaceFilesRenaming, AMoveStopsAtItsFirstFailureAndKeepsWhatMoved) {
    FilesFixture fixture;
    for (const char* name : {"one.txt", "two.txt", "three.txt", "target/two.txt"})
        fixture.put(name, name);
    fixture.followHere();
    const FileLocation target{std::nullopt, fixture.real("target")};

    runTask(fixture.files->move({{std::nullopt, fixture.real("one.txt")},
                                 {std::nullopt, fixture.real("two.txt")},
                                 {std::nullopt, fixture.real("three.txt")}},
                                target));
    EXPECT_TRUE(entryExists(fixture, "target/one.txt"));
    EXPECT_EQ(readBack(fixture.real("target/two.txt")), "target/two.txt");
    EXPECT_TRUE(entryExists(fixture, "two.txt"));
    EXPECT_TRUE(entryExists(fixture, "three.txt"));
    ASSERT_TRUE(fixture.files->alert());
    const auto* failed = fixture.files->alert()->as<Alert::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error.kind(), CorvaneError::Kind::fileNotMoved);
    EXPECT_EQ(renameFailure(*fixture.files),
              QStringLiteral("there is already an item called \u201ctwo.txt\u201d "
                             "there. \u201cone.txt\u201d was moved before it"));
}

TEST(WorkspaceFilesRenaming, WhatNeedNotMoveIsPassedOver) {
    FilesFixture fixture;
    fixture.put("dir/x.txt");
    fixture.put("target/here.txt");
    fixture.remote->put("/srv/far.txt", "far\n");
    fixture.followHere();
    const FileLocation target{std::nullopt, fixture.real("target")};

    // A folder and a file in it move as the folder; what is already there and another computer's entry
    // are left alone without a word.
    runTask(fixture.files->move({{std::nullopt, fixture.real("dir/x.txt")},
                                 {std::nullopt, fixture.real("dir")},
                                 {std::nullopt, fixture.real("target/here.txt")},
                                 {fixture.machine(), "/srv/far.txt"}},
                                {std::nullopt, fixture.real("target/")}));
    EXPECT_EQ(renameFailure(*fixture.files), "<none>");
    EXPECT_TRUE(entryExists(fixture, "target/dir/x.txt"));
    // x.txt is listed ahead of its folder, so it would land here if it were moved on its own
    // first.
    EXPECT_FALSE(entryExists(fixture, "target/x.txt"));
    EXPECT_TRUE(entryExists(fixture, "target/here.txt"));
    EXPECT_TRUE(fixture.remote->contents("/srv/far.txt"));
}

// Three paths are refused: the protected folder, a file inside it, and the parent, whose rename
// would carry the protected data along.
TEST(WorkspaceFilesRenaming, ProtectedDataIsNeverMoved) {
    TemporaryHome home;
    QTemporaryDir folder;
    // Temporary folders can lie behind a symbolic link, as on macOS. The resolved path keeps the
    // protected root and the tested paths in one form.
    const QString base = QDir(folder.path()).canonicalPath();
    const QString agent = base + "/agent";
    writeFile(agent + "/data.json", "{}\n");
    // Protected roots are given when the file system is built, so this test makes its own services
    // in place of the fixture's.
    FileServices services(FileSystems(LocalProjectFileSystem({.protectedRoots = {agent}})), nullptr);
    WorkspaceFiles files(services);
    for (const QString& path : {agent, agent + "/data.json", base}) {
        SCOPED_TRACE(path.toStdString());
        files.setAlert(std::nullopt);
        EXPECT_FALSE(runTask(files.rename({std::nullopt, path}, "other")));
        EXPECT_TRUE(
            renameFailure(files).startsWith(QStringLiteral("it is, or holds, data Corvane never changes")))
            << renameFailure(files).toStdString();
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

// The typed name is acceptable here, so the refusal comes from the remote side and arrives as
// FailedOnMachine, with no recovery text.
TEST(WorkspaceFilesRenaming, AnotherComputersRefusalIsShownAsItsOwn) {
    FilesFixture fixture;
    fixture.remote->put("/srv/p/r.txt", "r\n");
    EXPECT_FALSE(runTask(fixture.files->rename({fixture.machine(), "/srv/p/r.txt"}, "s.txt")));
    ASSERT_TRUE(fixture.files->alert());
    const auto* there = fixture.files->alert()->as<Alert::FailedOnMachine>();
    ASSERT_TRUE(there);
    EXPECT_EQ(there->error.kind(), CorvaneError::Kind::fileNotRenamed);
    EXPECT_FALSE(there->recovery);
    EXPECT_TRUE(fixture.remote->contents("/srv/p/r.txt"));
}

TEST(WorkspaceFilesRenaming, ThePanelRenamesAndMovesThroughTheController) {
    FilesFixture fixture;
    fixture.put("a.txt");
    fixture.put("target/keep.txt");
    fixture.followHere();
    const auto panel = FilePanel::filesOf(*fixture.files);
    ASSERT_TRUE(panel.rename && panel.move);
    EXPECT_TRUE(runTask(panel.rename({std::nullopt, fixture.real("a.txt")}, "b.txt")));
    runTask(panel.move({{std::nullopt, fixture.real("b.txt")}}, {std::nullopt, fixture.real("target")}));
    EXPECT_TRUE(entryExists(fixture, "target/b.txt"));
    EXPECT_EQ(renameFailure(*fixture.files), "<none>");

    // The panel's callbacks outlive the controller. From here on they must answer false and leave
    // the disk alone instead of reaching for an object that is gone.
    fixture.files.reset();
    EXPECT_FALSE(runTask(panel.rename({std::nullopt, fixture.real("target/b.txt")}, "c.txt")));
    EXPECT_TRUE(entryExists(fixture, "target/b.txt"));
}

TEST(WorkspaceFilesRenaming, OutermostURLs) {
    const auto urls = [](const QStringList& paths) {
        QList<QUrl> made;
        for (const QString& path : paths)
            made.append(QUrl::fromLocalFile(path));
        return made;
    };
    struct Case {
        QStringList given;
        QStringList kept;
    };
    // A path equal to or below another is dropped, and the rest keep their order and spelling.
    // "/a/b/" and "/a/b" are the same place, so the first form stays. "/a/bc" is not inside
    // "/a/b", since whole path components count, and "/A/x" is not inside "/a", since case counts.
    // "/a/./b/../c" resolves to "/a/c", which is inside "/a".
    const QList<Case> cases{
        {{"/a/b/", "/a/b"}, {"/a/b/"}},         {{"/a/b/c", "/a/b", "/d"}, {"/a/b", "/d"}},
        {{"/a/bc", "/a/b"}, {"/a/bc", "/a/b"}}, {{"/A/x", "/a"}, {"/A/x", "/a"}},
        {{"/a/./b/../c", "/a"}, {"/a"}},        {{}, {}},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.given.join(u' ').toStdString());
        EXPECT_EQ(WorkspaceFiles::outermost(urls(each.given)), urls(each.kept));
    }
}

TEST(WorkspaceFilesRenaming, AControllerGoneWhileAMoveWaitsTouchesNothing) {
    FilesFixture fixture;
    *fixture.slowLookups = true;
    fixture.remote->put("/srv/one.txt", "1\n");
    // Neither task is waited for, so both are still pending when the controller goes away.
    auto renaming = fixture.files->rename({fixture.machine(), "/srv/one.txt"}, "two.txt");
    auto moving = fixture.files->move({{fixture.machine(), "/srv/one.txt"}}, {fixture.machine(), "/srv/in"});
    fixture.files.reset();
    // Gives the pending work its chance to run; only after that does an untouched remote file
    // prove anything.
    letWorkRun();
    EXPECT_TRUE(fixture.remote->contents("/srv/one.txt"));
}

} // namespace
} // namespace corvane::test
