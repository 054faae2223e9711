/*
 * Checks the tabs and header above the editor: the text, tooltip and spoken name a tab gets for
 * its file or diff, its menu, close slot and drops, and how the strip scrolls. Several tests try a
 * static rule on plain values first and then the same behaviour on real widgets over the fixture's
 * files. Tabs are worked out from the files by rebuildNow, which the fixture's tab() calls before
 * handing one out. What a tab does goes back to the files or to window callbacks, whose calls the
 * fixture records.
 */
#include "../Files/FilesFixture.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileBelonging.h"
#include "CorvaneUI/FileViews/EditorHeader.h"
#include "CorvaneUI/FileViews/EditorTab.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/IsolatedText.h"

#include <QAccessible>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using Slot = EditorTab::CloseSlot;

// Edits the document behind the buffer, at its start, so the buffer turns unsaved through the same
// change signals as with typing.
void typeIn(EditorBuffer& buffer, const QString& text) {
    QTextCursor(buffer.textStorage()).insertText(text);
}

// The header over the fixture's files, its tabs worked out at once.
struct HeaderFixture : FilesFixture {
    // A test may pass its own theme or owners, but the three tab callbacks set here replace any it
    // passes.
    explicit HeaderFixture(EditorHeader::Window window = {}) {
        window.tabs.diffHelp = [](const DiffTab& diff, const std::optional<QString>&) {
            return QStringLiteral("diff of ") + diff.target().path;
        };
        window.tabs.revealInPanel = [this] { ++revealedInPanel; };
        window.tabs.mention = [this](const QList<QUrl>& urls) {
            mentioned.append(urls);
            return true;
        };
        header = std::make_unique<EditorHeader>(*files, std::move(window));
    }
    // Rebuilding first makes the tab reflect the latest change. A tab that is still open keeps its
    // widget through a rebuild, so tests may hold the reference across later calls; index has to
    // be within the open tabs.
    EditorTab& tab(int index) {
        header->rebuildNow();
        return *header->tabs().at(index);
    }
    // Lists a fresh menu's items in order, with "-" for a separator. Disabled items are added to
    // the caller's list without clearing it, so a list used twice has to be emptied in between.
    QStringList menu(EditorTab& tab, QStringList* disabled = nullptr) {
        // Made without a parent, so the pointer here is what deletes it.
        std::unique_ptr<QMenu> made(tab.makeMenu(nullptr));
        QStringList items;
        for (QAction* action : made->actions()) {
            items.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (disabled && !action->isEnabled()) disabled->append(action->text());
        }
        return items;
    }
    // Triggers the item without showing the menu. A name that is not there, or an item that is
    // disabled, does nothing, so callers check the effect.
    void choose(EditorTab& tab, const QString& item) {
        std::unique_ptr<QMenu> made(tab.makeMenu(nullptr));
        for (QAction* action : made->actions())
            if (action->text() == item) action->trigger();
    }

    std::unique_ptr<EditorHeader> header;
    int revealedInPanel = 0;
    QList<QUrl> mentioned;
};

TEST(EditorTab, CloseButtonOrDotByHoverFrontAndUnsaved) {
    // The rows are hovering, front, unsaved. Hovering wins over unsaved, so the tab can still be
    // closed with the mouse; unsaved wins over front; a tab with none of the three shows nothing.
    const struct {
        bool hovering, front, dirty;
        Slot slot;
    } cases[] = {
        {false, false, false, Slot::nothing}, {true, false, false, Slot::button},
        {false, true, false, Slot::button},   {false, true, true, Slot::dot},
        {false, false, true, Slot::dot},      {true, false, true, Slot::button},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EditorTab::closeSlot(c.hovering, c.front, c.dirty), c.slot)
            << c.hovering << c.front << c.dirty;

    // The widget follows its buffer: typing turns the front tab's button into the dot.
    HeaderFixture fixture;
    fixture.put("a.txt");
    fixture.put("b.txt");
    fixture.followHere();
    const auto a = fixture.openHere("a.txt");
    fixture.openHere("b.txt");
    EditorTab& back = fixture.tab(0);
    EditorTab& front = fixture.tab(1);
    // The header is never shown in this test, so isVisible would be false throughout; isVisibleTo
    // asks only about the button within its tab.
    EXPECT_TRUE(front.closeButton()->isVisibleTo(&front));
    EXPECT_FALSE(back.closeButton()->isVisibleTo(&back));
    back.setHovering(true);
    EXPECT_TRUE(back.closeButton()->isVisibleTo(&back));
    back.setHovering(false);
    // The text goes into a.txt, the tab behind, whose slot was empty, and not into the tab in
    // front.
    typeIn(*a.buffer(), "x");
    // The unsaved state reaches the look through the event loop without a rebuild being asked for,
    // hence the wait.
    ASSERT_TRUE(runUntil([&] { return fixture.header->tab(a.id)->look().isDirty; }));
    EXPECT_EQ(back.shownSlot(), Slot::dot);
    EXPECT_FALSE(back.closeButton()->isVisibleTo(&back));
    EXPECT_TRUE(back.look().help.endsWith(EditorHeader::unsavedLine()));
    EXPECT_TRUE(back.look().accessibleName.endsWith(", unsaved changes"));

    // The shortcut acts on the tab in front, so only that tab's tooltip names it.
    EXPECT_EQ(front.closeButton()->toolTip(), "Close this file (Ctrl+W in the editor)");
    EXPECT_EQ(back.closeButton()->toolTip(), "Close this file");
    // This closes b.txt, so the reference to the front tab must not be used from here on.
    front.closeButton()->click();
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});

    // To assistive technology the front tab is the selected one, and each offers Close by name.
    fixture.put("c.txt");
    const auto c = fixture.openHere("c.txt");
    EditorTab& third = *fixture.header->tab(c.id);
    fixture.header->rebuildNow();
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(&third);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->role(), QAccessible::PageTab);
    EXPECT_TRUE(spoken->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&back)->state().selected);
    ASSERT_TRUE(spoken->actionInterface());
    // The action is looked up by name, as assistive technology would do, and closes c.txt, leaving
    // the first tab alone.
    spoken->actionInterface()->doAction(EditorTab::closeActionName());
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});
}

TEST(EditorTab, SharedNamesShowTheirFoldersAndTheTopShowsDotSlash) {
    // Names are compared without regard to case and returned in lower case. A diff's title counts
    // with its suffix, so notes.txt and its staged diff do not share a name.
    EXPECT_EQ(EditorHeader::sharedNames({"README.md", "readme.md", "notes.txt", "notes.txt — Staged"}),
              QSet<QString>{"readme.md"});
    EXPECT_TRUE(EditorHeader::sharedNames({"a.txt — Staged", "a.txt — Unstaged", "a.txt"}).isEmpty());

    HeaderFixture fixture;
    fixture.put("README.md");
    fixture.put("src/readme.md");
    fixture.put("tests/deep/readme.md");
    fixture.put("src/main.cpp");
    fixture.followHere();
    fixture.openHere("README.md");
    fixture.openHere("src/readme.md");
    fixture.openHere("tests/deep/readme.md");
    fixture.openHere("src/main.cpp");
    QList<std::optional<QString>> notes;
    for (int i = 0; i < 4; ++i)
        notes.append(fixture.tab(i).look().note);
    // The first three names fold to readme.md, so each shows its folder, and the one in the root
    // shows "./" so that it is not left blank beside the others. main.cpp is alone with its name
    // and gets no note.
    EXPECT_EQ(notes, (QList<std::optional<QString>>{"./", "src/", "tests/deep/", std::nullopt}));
    EXPECT_EQ(fixture.tab(1).look().accessibleName, isolated("readme.md") + ", in " + isolated("src/"));

    // A long folder note is cut at its limit; the name at its own.
    const EditorTab::Look look{
        .name = QString(300, u'n'), .noteKind = EditorTab::Look::Note::place, .note = QString(300, u'f')};
    const auto parts = EditorTab::layOut(look, fixture.tab(0).font());
    EXPECT_EQ(parts.name.width(), EditorTab::nameLimit);
    EXPECT_EQ(parts.note->width(), EditorTab::noteLimit);
    // Nothing in this look says the file is elsewhere, and the arrow depends on that.
    EXPECT_FALSE(parts.arrow);
}

TEST(EditorTab, AnotherProjectsFileShowsTheArrowTheProjectAndItsFolder) {
    // A second fixture supplies the folders, because the owners callback needs their paths before
    // the header's fixture exists. The callback captures by reference, so both locals are declared
    // first and outlive the header.
    FilesFixture paths;
    const QString tools = paths.real("tools");
    HeaderFixture fixture(EditorHeader::Window{
        .theme = {},
        .owners =
            [&] {
                // No machine has a home folder or a name here, so the labels below come from the
                // open folder alone.
                const auto none = [](const MachineID&) { return std::optional<QString>(); };
                const FileLocation root{std::nullopt, tools};
                // The project in front is app, while tools is merely open: a file under tools
                // belongs to a known project, but not to the front one.
                return FileOwners{.front = FileLocation{std::nullopt, paths.real("app")},
                                  .folders = {OpenFolder{root, FileBelonging::resolved(root), "tools", {}}},
                                  .machineHome = none,
                                  .machineName = none,
                                  .localHome = "/nowhere"};
            },
        .tabs = {},
    });
    // The folder has to exist before the files are told to follow it.
    QDir().mkpath(paths.real("app"));
    paths.put("tools/lib/x.md");
    fixture.files->followRoot(QUrl::fromLocalFile(paths.real("app")));
    fixture.files->open(QUrl::fromLocalFile(paths.real("tools/lib/x.md")), std::nullopt, false);
    fixture.settled(fixture.files->editor()->id);
    const EditorTab& tab = fixture.tab(0);
    EXPECT_TRUE(tab.look().elsewhere);
    EXPECT_EQ(tab.look().note, "tools");
    // The path tools/lib/x.md is split in two: the open folder's name becomes the note, and what
    // lies between it and the file follows after a dot. The spoken name joins them again as "tools
    // · lib/".
    EXPECT_EQ(tab.look().folder, "· lib/");
    EXPECT_TRUE(tab.parts().arrow);
    EXPECT_EQ(tab.look().accessibleName,
              isolated("x.md") + ", from " + isolated("tools · lib/") + ", not in the project in front");
    EXPECT_TRUE(tab.look().help.contains("This file is in tools, not in the project in front."));
}

TEST(EditorTab, ADiffTabOfAnUntrackedFile) {
    HeaderFixture fixture;
    fixture.put("a.txt");
    fixture.followHere();
    fixture.openHere("a.txt");
    fixture.files->openDiff(
        GitDiffTarget{FileLocation{std::nullopt, fixture.base}, "a.txt", GitDiffSide::untracked}, false);
    EditorTab& diff = fixture.tab(1);
    // An untracked file has no staged side, so its diff is titled like any unstaged one.
    EXPECT_EQ(diff.look().title, "a.txt — Unstaged");
    EXPECT_EQ(diff.look().note, "— Unstaged");
    // Its title differs from the file's, so neither shows a folder.
    EXPECT_EQ(fixture.tab(0).look().note, std::nullopt);
    EXPECT_EQ(diff.look().help, "diff of a.txt");
    EXPECT_EQ(diff.closeButton()->toolTip(), "Close this diff (Ctrl+W in the editor)");
    // Set to show that a diff's menu leaves out the mention even when there is a session to
    // mention in.
    fixture.files->mentionTarget = [] { return std::optional(WorkspaceFiles::MentionTarget{}); };
    EXPECT_EQ(fixture.menu(diff), (QStringList{"Close Tab", "Close Other Tabs", "-", "Open File",
                                               "Reveal in File Panel", "Reveal in the File Manager"}));
    fixture.choose(diff, "Open File");
    // The file is already open in the first tab, so that tab comes to the front and no second one
    // is made.
    EXPECT_EQ(fixture.files->editor()->id, fixture.tab(0).inputs().editor.id);
    // Dragged as the diff tab's own URL.
    std::unique_ptr<QMimeData> data(diff.dragData());
    // The URL carries the tab's id along with the file's address, so it differs from the plain URL
    // of the same file.
    EXPECT_EQ(data->urls(), QList<QUrl>{DiffTab::dragURL(fixture.url("a.txt"), diff.inputs().editor.id)});
}

TEST(EditorTab, MenuItemsAndTheirEnabling) {
    HeaderFixture fixture;
    fixture.put("a.txt");
    fixture.put("b.txt");
    fixture.followHere();
    fixture.openHere("a.txt");
    QStringList disabled;
    // No mention target is set yet, so that item is absent, not greyed out. With one tab open
    // there is nothing else to close, which disables the second item.
    EXPECT_EQ(fixture.menu(fixture.tab(0), &disabled),
              (QStringList{"Close Tab", "Close Other Tabs", "-", "Reveal in File Panel",
                           "Reveal in the File Manager"}));
    EXPECT_EQ(disabled, QStringList{"Close Other Tabs"});

    fixture.openHere("b.txt");
    fixture.files->mentionTarget = [] { return std::optional(WorkspaceFiles::MentionTarget{}); };
    disabled.clear();
    EXPECT_EQ(fixture.menu(fixture.tab(0), &disabled).last(), "Mention in Session");
    EXPECT_TRUE(disabled.isEmpty());
    fixture.choose(fixture.tab(0), "Mention in Session");
    EXPECT_EQ(fixture.mentioned, QList<QUrl>{fixture.url("a.txt")});
    fixture.choose(fixture.tab(0), "Reveal in File Panel");
    EXPECT_EQ(fixture.revealedInPanel, 1);
    // b.txt was in front until now: revealing a file in the panel also selects its tab.
    EXPECT_EQ(fixture.files->editor()->url, fixture.url("a.txt"));
    fixture.choose(fixture.tab(0), "Reveal in the File Manager");
    EXPECT_EQ(fixture.revealedOutside, QList<QUrl>{fixture.url("a.txt")});
    fixture.choose(fixture.tab(0), "Close Other Tabs");
    EXPECT_EQ(fixture.titles(), QStringList{"a.txt"});

    // A file of another computer copies its path, and is not on the panel's file system here.
    fixture.remote->put("/srv/notes.txt", "x\n");
    fixture.files->open(FileLocation{fixture.machine(), "/srv/notes.txt"}, std::nullopt, false);
    fixture.settled(fixture.files->editor()->id);
    EditorTab& remote = fixture.tab(1);
    disabled.clear();
    // The mention target is still set, yet the remote file gets no mention item, and copying its
    // path takes the place of the file manager.
    EXPECT_EQ(fixture.menu(remote, &disabled),
              (QStringList{"Close Tab", "Close Other Tabs", "-", "Reveal in File Panel", "Copy Path"}));
    EXPECT_EQ(disabled, QStringList{"Reveal in File Panel"});
    fixture.choose(remote, "Copy Path");
    EXPECT_EQ(fixture.copied, QStringList{"/srv/notes.txt"});
    // The fixture's machine has no name of its own to show, so the general words stand in, in the
    // look as well as in the tooltip.
    EXPECT_EQ(remote.look().machineName, "its computer");
    EXPECT_TRUE(remote.look().help.startsWith("its computer: /srv/notes.txt"));
}

TEST(EditorTab, ADropGoesToTheFilesOnThatTab) {
    HeaderFixture fixture;
    for (const char* name : {"a.txt", "t.txt", "b.txt", "x.txt", "y.txt"})
        fixture.put(name);
    fixture.followHere();
    fixture.openHere("a.txt");
    fixture.openHere("t.txt");
    fixture.openHere("b.txt");
    // The middle of three tabs, so that a drop landing at either end of the strip would show up as
    // a wrong order.
    EditorTab& target = fixture.tab(1);

    QMimeData data;
    data.setUrls({fixture.url("x.txt"), fixture.url("y.txt")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Sent straight to the tab: the enter event has to come first, since it marks the tab as the
    // target, and the drop clears the mark again.
    QCoreApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(target.isDropTarget());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(target.isDropTarget());
    // Dropped files open through the event loop, so the order is checked only once all five tabs
    // exist.
    EXPECT_TRUE(runUntil([&] { return fixture.titles().size() == 5; }));
    // The dropped files go in before the tab they landed on and keep the order they had in the
    // drag.
    EXPECT_EQ(fixture.titles(), (QStringList{"a.txt", "x.txt", "y.txt", "t.txt", "b.txt"}));

    // Text alone is no drop for a tab.
    QMimeData text;
    text.setText("/srv/x");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so only the tab itself could turn it into an accepted one.
    refused.setAccepted(false);
    QCoreApplication::sendEvent(&fixture.tab(0), &refused);
    EXPECT_FALSE(refused.isAccepted());
}

TEST(EditorTab, NamesFromOutsideAreShownAsText) {
    HeaderFixture fixture;
    // One name with markup, an entity, a control character and a direction mark, each of which has
    // to come through as plain text.
    const QString name = QString::fromUtf8("<b>x&amp;\x01\xE2\x80\xAEgnp.txt");
    fixture.put(name);
    fixture.followHere();
    fixture.openHere(name);
    const EditorTab& tab = fixture.tab(0);
    EXPECT_EQ(tab.look().name, name);
    // The look keeps the name as it is; only the form drawn on one line turns the control
    // character into a space. The direction mark remains in both.
    EXPECT_EQ(EditorTab::oneLine(tab.look().name), QString::fromUtf8("<b>x&amp; \xE2\x80\xAEgnp.txt"));
    // Qt may take a tooltip for rich text, so the name is escaped: its own &amp; comes out as
    // &amp;amp; and reads as it was written.
    EXPECT_TRUE(tab.toolTip().contains("&lt;b&gt;x&amp;amp;"));
    EXPECT_FALSE(tab.toolTip().contains("<b>x"));
    // The direction mark stays inside its name.
    EXPECT_TRUE(tab.accessibleName().startsWith(isolated(name)));
    EXPECT_EQ(tab.closeButton()->accessibleName(), "Close " + isolated(name));
}

TEST(EditorHeader, TheStripScrollsTheSelectedTabIntoView) {
    const struct {
        int left, right, offset, viewport, expected;
    } cases[] = {
        {10, 50, 0, 100, 0},     // already shown
        {150, 200, 0, 100, 100}, // off the trailing edge: just enough
        {20, 60, 40, 100, 20},   // cut at the leading edge
        {0, 300, 50, 100, 0},    // wider than the view: its start
    };
    // In the second row the right edge at 200 less the view's 100 gives 100. In the last row the
    // same sum would give 200 and hide the tab's beginning, so the left edge decides.
    for (const auto& c : cases)
        EXPECT_EQ(EditorHeader::revealedOffset(c.left, c.right, c.offset, c.viewport), c.expected) << c.left;

    HeaderFixture fixture;
    fixture.followHere();
    for (int i = 0; i < 12; ++i) {
        const QString name = QStringLiteral("file-with-a-long-name-%1.txt").arg(i);
        fixture.put(name);
        fixture.openHere(name);
    }
    // Opening the files left the last one in front, so the first is selected before the header is
    // shown; the strip then starts at its left end and has a way to scroll.
    fixture.files->selectTab(fixture.files->tabs().first().id, false);
    fixture.header->resize(400, EditorHeader::headerHeight);
    fixture.header->show();
    fixture.header->rebuildNow();
    QScrollArea* strip = fixture.header->strip();
    ASSERT_LT(strip->width(), 400);
    // The bar stays hidden even though the tabs overflow, but its value is still the strip's
    // offset, which the checks below read.
    EXPECT_FALSE(strip->horizontalScrollBar()->isVisible());
    // The buttons keep their place at the trailing edge.
    EXPECT_GT(fixture.header->placementButton()->x(), 350);

    const auto last = fixture.files->tabs().last();
    fixture.files->selectTab(last.id, false);
    // A tab's geometry is in the coordinates of the scrolled content, so it is compared with the
    // offset. QRect's right edge is the last pixel inside, hence the strict comparison.
    const auto shown = [&] {
        const QRect box = fixture.header->tab(last.id)->geometry();
        const int offset = strip->horizontalScrollBar()->value();
        return box.left() >= offset && box.right() < offset + strip->viewport()->width();
    };
    ASSERT_TRUE(runUntil(shown));
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
}

TEST(EditorHeader, PreviewButtonAndPlacementButton) {
    // A fixed theme gives the icon's colour a known accent to be compared with.
    HeaderFixture fixture(EditorHeader::Window{.theme = [] { return TerminalTheme::dracula(); }});
    fixture.put("a.md", "# A\n");
    fixture.put("b.txt");
    fixture.followHere();
    fixture.openHere("b.txt");
    fixture.header->rebuildNow();
    // The header is not shown in this test, so isHidden is asked: it tells whether the button
    // itself was hidden, whatever its parent's state.
    EXPECT_TRUE(fixture.header->previewButton()->isHidden());

    fixture.openHere("a.md");
    fixture.header->rebuildNow();
    QToolButton* preview = fixture.header->previewButton();
    EXPECT_FALSE(preview->isHidden());
    EXPECT_EQ(preview->toolTip(), "Show the Markdown rendered (Ctrl+Shift+M)");
    EXPECT_EQ(preview->accessibleName(), "Show Markdown preview");
    preview->click();
    // The click changes the files at once, and the rebuild brings the button's words along. They
    // name what the next click will do, not what is shown now.
    fixture.header->rebuildNow();
    EXPECT_TRUE(fixture.files->showsPreview());
    EXPECT_EQ(preview->toolTip(), "Show the Markdown source (Ctrl+Shift+M)");
    EXPECT_EQ(preview->accessibleName(), "Show Markdown source");
    // Drawn in the theme's accent made legible on the bar.
    const QColor accent =
        EditorHeader::previewColor(TerminalTheme::dracula().accent(), Appearance::isDark(preview->palette()));
    // The loops take their bounds from the image, since a high-density pixmap can be larger than
    // 16 by 16.
    const QImage drawn = preview->icon().pixmap(16, 16).toImage();
    bool found = false;
    for (int y = 0; y < drawn.height() && !found; ++y)
        for (int x = 0; x < drawn.width() && !found; ++x)
            found = drawn.pixelColor(x, y).alpha() == 255 && drawn.pixelColor(x, y).rgb() == accent.rgb();
    EXPECT_TRUE(found);

    QToolButton* placement = fixture.header->placementButton();
    EXPECT_EQ(fixture.files->placement(), WorkspaceFiles::Placement::below);
    // Like the preview button, this one names the move it would make: beside while the editor is
    // below, and below once it is beside.
    EXPECT_EQ(placement->toolTip(), "Move the editor beside the terminal");
    placement->click();
    EXPECT_EQ(fixture.files->placement(), WorkspaceFiles::Placement::beside);
    fixture.header->rebuildNow();
    EXPECT_EQ(placement->toolTip(), "Move the editor below the terminal");
    EXPECT_EQ(placement->accessibleName(), "Move editor below terminal");

    EXPECT_EQ(fixture.header->stretch()->toolTip(),
              "Ctrl+Shift+E moves the keyboard between the editor and the terminal; Esc goes back to the "
              "terminal.");
    fixture.files->showGoToLine();
    fixture.header->rebuildNow();
    // The go-to-line field lies over the header while it is open, so the empty stretch drops its
    // keyboard hint.
    EXPECT_TRUE(fixture.header->stretch()->toolTip().isEmpty());
}

} // namespace
} // namespace corvane::test
