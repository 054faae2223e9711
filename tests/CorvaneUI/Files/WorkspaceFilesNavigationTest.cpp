/*
 * Checks where links, line requests and folder reveals lead. Depending on the link and on which
 * computer's folder the panel shows, a target opens in a tab, goes to an outside application, has
 * its path copied, or is refused. The fixture records what would leave the window, such as opened
 * URLs, copied paths and beeps, so the tests compare those lists and counts. Requests to the view
 * carry a serial or are counted, which tells a repeated request from one already handled. Preview
 * links may need a lookup, so their effects can arrive after the call returns.
 */
#include "FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Destination = FileLink::Destination;
using Kind = WorkspaceFiles::EditorContent::Kind;

TEST(WorkspaceFilesDestinations, LinksOfThisComputer) {
    FilesFixture fixture;
    const QString file = fixture.put("a.txt");
    auto& files = *fixture.files;

    // No root: the default application.
    EXPECT_TRUE(files.goTo(Destination::editor(file, TextLocation(2)), std::nullopt));
    EXPECT_EQ(fixture.openedOutside, QList<QUrl>{QUrl::fromLocalFile(file)});

    fixture.followHere();
    // The same link as before, but with a root followed it becomes a tab and its line is
    // requested.
    EXPECT_TRUE(files.goTo(Destination::editor(file, TextLocation(2)), std::nullopt));
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});
    EXPECT_EQ(files.lineRequest()->location, TextLocation(2));
    fixture.settled(files.editor()->id);
    // Checked once the file has settled, when there is an editor to take the keyboard.
    EXPECT_TRUE(files.wantsEditorFocus());

    EXPECT_TRUE(files.goTo(Destination::defaultApp(QUrl::fromLocalFile("/x/b.pdf")), std::nullopt));
    EXPECT_TRUE(files.goTo(Destination::revealInFinder("/x/c"), std::nullopt));
    EXPECT_EQ(fixture.revealedOutside, QList<QUrl>{QUrl::fromLocalFile("/x/c")});
    EXPECT_TRUE(files.goTo(Destination::copyPath("/x/d"), std::nullopt));
    EXPECT_EQ(fixture.copied, QStringList{"/x/d"});
    EXPECT_EQ(fixture.copiedOn, (QList<std::optional<MachineID>>{std::nullopt}));
    // False tells the caller that nothing was done with the link.
    EXPECT_FALSE(files.goTo(Destination::nothingThere(), std::nullopt));
    EXPECT_FALSE(files.goTo(Destination::unhandled(), std::nullopt));
    // The two are a.txt, opened before there was a root, and b.pdf. The editor link in between and
    // the revealed folder added nothing.
    EXPECT_EQ(fixture.openedOutside.size(), 2);
}

TEST(WorkspaceFilesDestinations, LinksOfAnotherComputer) {
    FilesFixture fixture;
    fixture.remote->put("/srv/a.txt", "a\n");
    auto& files = *fixture.files;
    const MachineID m = fixture.machine();

    // The panel shows this computer: the path is copied and the window told where it is.
    fixture.followHere();
    // None of these can be opened or revealed from here, yet goTo returns true because copying the
    // path counts as handling it. The trailing slash of the first is dropped in the copy.
    for (const auto& destination :
         {Destination::editor("/srv/a.txt/", std::nullopt),
          Destination::defaultApp(QUrl::fromLocalFile("/srv/b.pdf")), Destination::revealInFinder("/srv/c")})
        EXPECT_TRUE(files.goTo(destination, m));
    EXPECT_EQ(fixture.copied, (QStringList{"/srv/a.txt", "/srv/b.pdf", "/srv/c"}));
    EXPECT_EQ(fixture.copiedOn, (QList<std::optional<MachineID>>{m, m, m}));
    EXPECT_TRUE(fixture.files->tabs().isEmpty());

    // With that computer's folder in the panel, the link opens as a tab instead of being copied.
    fixture.followThere("/srv");
    EXPECT_TRUE(files.goTo(Destination::editor("/srv/a.txt", TextLocation(1)), m));
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});
    EXPECT_EQ(files.editor()->location, (FileLocation{m, "/srv/a.txt"}));
    EXPECT_EQ(fixture.settled(files.editor()->id).content.kind(), Kind::text);

    files.goTo(Destination::revealInPanel("/srv/sub"), m);
    EXPECT_TRUE(files.isPanelVisible());
    EXPECT_EQ(files.folderRevealRequest(), 1);
}

TEST(WorkspaceFilesDestinations, RevealingTheRootAndAFolderBesideIt) {
    FilesFixture fixture;
    fixture.followHere("p");
    auto& files = *fixture.files;
    // The trailing slash must not keep the root from being recognised; the URL to reveal comes out
    // without it.
    files.revealFolder(FileLocation{std::nullopt, fixture.real("p") + "/"});
    EXPECT_TRUE(files.isPanelVisible());
    EXPECT_EQ(files.folderToReveal(), QUrl::fromLocalFile(fixture.real("p")));
    EXPECT_EQ(files.folderRevealRequest(), 1);
    EXPECT_TRUE(files.wantsPanelFocus());
    // p2 starts with the same letters as p but lies beside it, so comparing paths as plain
    // prefixes would be wrong. The request count stays at 1 and the path is copied instead.
    files.revealFolder(FileLocation{std::nullopt, fixture.real("p2")});
    EXPECT_EQ(files.folderRevealRequest(), 1);
    EXPECT_EQ(fixture.copied, QStringList{fixture.real("p2")});
}

TEST(WorkspaceFilesGoToLine, RequestsCarrySerialsAndTheKeyboardGoesBack) {
    FilesFixture fixture;
    fixture.put("a.txt", "1\n2\n3\n");
    fixture.followHere();
    auto& files = *fixture.files;

    // Cancelling while nothing is shown must not move the keyboard anywhere.
    files.cancelGoToLine();
    EXPECT_FALSE(files.wantsEditorFocus());
    EXPECT_EQ(fixture.terminalFocus, 0);

    fixture.openHere("a.txt");
    files.showGoToLine();
    EXPECT_TRUE(files.isGoToLineVisible());
    files.showGoToLine();
    EXPECT_EQ(files.goToLineFocusRequest(), 1);
    // Opened while the terminal had the keyboard, so Escape gives it back.
    files.cancelGoToLine();
    EXPECT_FALSE(files.isGoToLineVisible());
    EXPECT_EQ(fixture.terminalFocus, 1);

    files.showGoToLine();
    files.goToLine(TextLocation(3));
    // Asking for the same line again makes a request of its own, which is why the location alone
    // cannot identify it.
    files.goToLine(TextLocation(3));
    EXPECT_FALSE(files.isGoToLineVisible());
    ASSERT_TRUE(files.lineRequest());
    const int serial = files.lineRequest()->serial;
    // A late report about an earlier request must not clear the current one; only the matching
    // serial does.
    files.lineShown(serial - 1);
    EXPECT_TRUE(files.lineRequest());
    files.lineShown(serial);
    EXPECT_FALSE(files.lineRequest());

    files.performFind(WorkspaceFiles::FindAction::nextMatch);
    EXPECT_EQ(files.findRequest(), (WorkspaceFiles::FindRequest{WorkspaceFiles::FindAction::nextMatch, 1}));
}

TEST(WorkspaceFilesPreviewLinks, LinksInAFileOfThisComputer) {
    FilesFixture fixture;
    fixture.put("README.md", "# Usage\n");
    fixture.put("notes.md", "# Setup\n");
    fixture.followHere();
    auto& files = *fixture.files;
    const QUrl readme = fixture.url("README.md");

    // The scheme is recognised whatever its case, and the link goes to the outside application.
    EXPECT_EQ(files.openPreviewLink("HTTPS://example.com/x", readme), std::nullopt);
    EXPECT_EQ(fixture.openedOutside, QList<QUrl>{QUrl("HTTPS://example.com/x")});
    // White space around the link is ignored. It points at the file already shown, so the heading
    // to scroll to is returned and no tab is opened.
    EXPECT_EQ(files.openPreviewLink("  ./README.md#usage\n", readme), QStringLiteral("usage"));
    // The same file without a fragment leaves nothing to scroll to.
    EXPECT_EQ(files.openPreviewLink("README.md", readme), std::nullopt);

    // Links that cannot be followed: a bare query, a file on another host, an unsupported scheme,
    // control characters, and an overlong name.
    const struct {
        QString link;
    } beeping[] = {{"?query"},
                   {"file://far-away.example/etc/hosts"},
                   {"gopher://x/y"},
                   {QString(5, QChar(1))},
                   {QString(100000, QChar(u'x'))}};
    for (const auto& each : beeping) {
        const int before = fixture.beeps;
        EXPECT_EQ(files.openPreviewLink(each.link, readme), std::nullopt) << each.link.toStdString();
        // The beep may come after the call has returned, so it is waited for. The count is taken
        // anew for each link.
        ASSERT_TRUE(runUntil([&] { return fixture.beeps == before + 1; })) << each.link.toStdString();
    }

    // Another file opens unscrolled.
    EXPECT_EQ(files.openPreviewLink("notes.md#setup", readme), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return fixture.titles().contains("notes.md"); }));
    EXPECT_FALSE(files.lineRequest());
}

TEST(WorkspaceFilesPreviewLinks, LinksInAFileOfAnotherComputer) {
    FilesFixture fixture;
    fixture.remote->put("/srv/README.md", "# Usage\n");
    fixture.remote->put("/srv/notes.md", "# Setup\n");
    fixture.remote->put("/srv/other.md", "# Other\n");
    fixture.followThere("/srv");
    auto& files = *fixture.files;
    files.open(FileLocation{fixture.machine(), "/srv/README.md"}, std::nullopt, false);
    const auto readme = fixture.settled(files.editor()->id).buffer();
    ASSERT_TRUE(readme);

    // The buffer is passed instead of a URL, so the link is resolved on the computer the buffer
    // belongs to.
    EXPECT_EQ(files.openPreviewLink("./README.md#usage", *readme), QStringLiteral("usage"));
    EXPECT_EQ(files.openPreviewLink("#top", *readme), QStringLiteral("top"));
    // The host of a file URL is not looked at there.
    EXPECT_EQ(files.openPreviewLink("file://elsewhere/srv/README.md#usage", *readme),
              QStringLiteral("usage"));
    EXPECT_EQ(files.openPreviewLink("notes.md#setup", *readme), std::nullopt);
    ASSERT_TRUE(runUntil([&] { return fixture.titles().contains("notes.md"); }));
    EXPECT_EQ(fixture.beeps, 0);

    // Of two quick clicks only the second is followed.
    *fixture.slowLookups = true;
    files.openPreviewLink("other.md", *readme);
    files.openPreviewLink("README.md", *readme);
    // The one beep expected below belongs to this link; other.md exists but was overtaken by the
    // clicks after it.
    files.openPreviewLink("missing.md", *readme);
    ASSERT_TRUE(runUntil([&] { return fixture.beeps == 1; }));
    // Gives the overtaken lookup time to finish, in case it would still open a tab.
    letWorkRun();
    EXPECT_FALSE(fixture.titles().contains("other.md"));
}

TEST(WorkspaceFilesPreviewLinks, SplittingALink) {
    // The first case drops the query and decodes %20 to a space, giving the path "docs/a b.md" and
    // the fragment "part". An invalid escape such as %ZZ leaves the path as written. A web address
    // has no file path, so it yields no value at all.
    const struct {
        QString link;
        std::optional<WorkspaceFiles::LinkPath> split;
    } cases[] = {
        {"docs/a%20b.md?x=1#part", WorkspaceFiles::LinkPath{"docs/a b.md", "part"}},
        {"#only", WorkspaceFiles::LinkPath{"", "only"}},
        {"bad%ZZ.md", WorkspaceFiles::LinkPath{"bad%ZZ.md", std::nullopt}},
        {"file:///srv/x.md#y", WorkspaceFiles::LinkPath{"/srv/x.md", "y"}},
        {"https://example.com/x", std::nullopt},
    };
    for (const auto& each : cases)
        EXPECT_EQ(WorkspaceFiles::previewLinkPath(each.link), each.split) << each.link.toStdString();
}

} // namespace
} // namespace corvane::test
