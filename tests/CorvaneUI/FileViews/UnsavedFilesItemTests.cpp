/*
 * Checks how unsaved files, and a file from another project, are put to the user: the wording and
 * state of up to two menu buttons, what their entries open, and a line that leads to the other
 * project's sessions. Menu wording is tested on lists with hand-set counts. One test uses real
 * buffers to follow a menu choice back to the callback, and the last takes one line through no
 * session, one, two and no project.
 */
#include "../Editors/BufferFixture.h"

#include "CorvaneUI/FileViews/FittingRow.h"
#include "CorvaneUI/FileViews/UnsavedFilesItem.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The counts are set directly and need not agree with the groups, so a case can ask for 2 files
// elsewhere without making them. Empty groups are replaced by one group "app" that has no files.
UnsavedList unsavedList(bool hasFront, int here, int elsewhere, QList<UnsavedList::Group> groups = {}) {
    UnsavedList list({}, FileOwners{}, [](const EditorBuffer&) { return false; });
    list.hasFront = hasFront;
    list.hereCount = here;
    list.elsewhereCount = elsewhere;
    list.groups = groups.isEmpty() ? QList<UnsavedList::Group>{{"g", "app", {}}} : groups;
    return list;
}

// Parses the tool tip as HTML and returns its words, so the cases can hold plain sentences
// whatever tags or entities the tip carries.
QString plainToolTip(const QWidget* widget) {
    QTextDocument document;
    document.setHtml(widget->toolTip());
    return document.toPlainText();
}

TEST(UnsavedFilesItem, MenusByCount) {
    // With a project in front, files here go to the first menu and files elsewhere to the second.
    // Without one there is no such split: 1 here and 2 elsewhere become a single menu of 3. An
    // empty first or second means that the menu must not exist, which differs from one that is
    // there but disabled.
    const struct {
        const char* what;
        std::optional<UnsavedList> list;
        // False disables the menus that are shown and changes the advice in their tool tips, as in
        // "without a root".
        bool canOpen;
        std::optional<QString> first;
        QString firstHelp;
        QString firstLabel;
        std::optional<QString> second;
        QString secondHelp;
    } cases[] = {
        {"nothing unsaved", std::nullopt, true, std::nullopt, {}, {}, std::nullopt, {}},
        {"no project in front",
         unsavedList(false, 1, 2),
         true,
         "3 unsaved",
         "3 files have unsaved changes. A session with a folder in front can open them in its editor.",
         "3 unsaved files",
         std::nullopt,
         {}},
        {"here and elsewhere", unsavedList(true, 1, 2), true, "1 unsaved",
         "1 file here has unsaved changes. Click to open it in the editor.", "1 unsaved file here",
         "2 elsewhere",
         "2 files of other projects have unsaved changes. Click to see whose they are and open one in this "
         "editor."},
        {"only elsewhere",
         unsavedList(true, 0, 1),
         true,
         std::nullopt,
         {},
         {},
         "1 unsaved elsewhere",
         "1 file of another project has unsaved changes. Click to see whose it is and open it in this "
         "editor."},
        {"without a root", unsavedList(true, 2, 1), false, "2 unsaved",
         "2 files here have unsaved changes. A session with a folder in front can open them in its editor.",
         "2 unsaved files here", "1 elsewhere",
         "1 file of another project has unsaved changes. A session with a folder in front can open them in "
         "its "
         "editor."},
    };
    for (const auto& c : cases) {
        UnsavedFilesItem item([](EditorBuffer&) {});
        item.setList(c.list, c.canOpen);
        // These two are ASSERT because the checks below dereference the menus.
        ASSERT_EQ(item.firstMenu() != nullptr, c.first.has_value()) << c.what;
        ASSERT_EQ(item.secondMenu() != nullptr, c.second.has_value()) << c.what;
        if (c.first) {
            EXPECT_EQ(item.firstMenu()->text(), *c.first) << c.what;
            EXPECT_EQ(plainToolTip(item.firstMenu()), c.firstHelp) << c.what;
            EXPECT_EQ(item.firstMenu()->accessibleName(), c.firstLabel) << c.what;
            EXPECT_EQ(item.firstMenu()->isEnabled(), c.canOpen);
        }
        if (c.second) {
            EXPECT_EQ(item.secondMenu()->text(), *c.second) << c.what;
            EXPECT_EQ(plainToolTip(item.secondMenu()), c.secondHelp) << c.what;
            EXPECT_EQ(item.secondMenu()->isEnabled(), c.canOpen);
            ASSERT_NE(item.secondMenu()->graphicsEffect(), nullptr);
        }
    }
}

TEST(UnsavedFilesItem, ChoosingAFileOpensItsBuffer) {
    test::BufferFixture files;
    files.write("a.txt", "a");
    files.write("b.txt", "b");
    std::shared_ptr<EditorBuffer> a = files.open("a.txt");
    std::shared_ptr<EditorBuffer> b = files.open("b.txt");
    QList<EditorBuffer*> opened;
    UnsavedFilesItem item([&](EditorBuffer& buffer) { opened.append(&buffer); });
    item.setList(
        unsavedList(true, 1, 1,
                    {{"front", "app", {{a, "a.txt"}}}, {"other", "tools & <b>x</b>", {{b, "lib/b.txt"}}}}),
        true);
    // This menu lists both groups, each as a title followed by its files. Index 0 is "app", 1 its
    // "a.txt", 2 the second title and 3 "lib/b.txt", the entry triggered below.
    QMenu* menu = item.secondMenu()->menu();
    QStringList shown;
    for (QAction* action : menu->actions())
        shown.append(action->text());
    // Qt takes a single ampersand in an action's text as a mnemonic mark, so the one in the
    // project's name has to be doubled. The angle brackets stay as they are.
    EXPECT_EQ(shown, (QStringList{"app", "a.txt", "tools && <b>x</b>", "lib/b.txt"}));
    menu->actions()[3]->trigger();
    EXPECT_EQ(opened, (QList<EditorBuffer*>{b.get()}));
}

TEST(AnotherProjectLine, SessionsAndTheWayToThem) {
    EXPECT_EQ(AnotherProjectLine::sessions({}), "No session is open there.");
    EXPECT_EQ(AnotherProjectLine::sessions({"A"}), "Session: “A”");
    EXPECT_EQ(AnotherProjectLine::sessions({"A", "B"}), "Sessions: “A”, “B”");
    // Two titles are still spelled out; four give way to a count.
    EXPECT_EQ(AnotherProjectLine::sessions({"A", "B", "C", "D"}), "4 sessions are open there.");

    QList<SessionKey> went;
    AnotherProjectLine line([&](const SessionKey& key) { went.append(key); });
    EXPECT_TRUE(line.isHidden());
    const SessionKey a = SessionKey::fromRaw("claude:a").value();
    const SessionKey b = SessionKey::fromRaw("claude:b").value();
    line.setProject(AnotherProjectLine::Project{"tools on studio", {}});
    EXPECT_FALSE(line.isHidden());
    EXPECT_EQ(line.row()->statement(), "This file is in tools on studio, not in the project in front.");
    EXPECT_EQ(line.row()->note(), "No session is open there.");
    // With no session there is nowhere to go, so there is no control either.
    EXPECT_EQ(line.goControl(), nullptr);

    line.setProject(AnotherProjectLine::Project{"tools", {{a, "A"}}});
    ASSERT_NE(line.goControl(), nullptr);
    // One session leaves nothing to choose: the button has no menu and a click goes straight
    // there.
    EXPECT_EQ(line.goControl()->menu(), nullptr);
    EXPECT_TRUE(line.goControl()->toolTip().contains("Show the session open on tools."));
    line.goControl()->click();
    EXPECT_EQ(went, QList<SessionKey>{a});

    line.setProject(AnotherProjectLine::Project{"tools", {{a, "A"}, {b, "B"}}});
    ASSERT_NE(line.goControl()->menu(), nullptr);
    EXPECT_TRUE(line.goControl()->toolTip().contains("Show one of the sessions open on "));
    // Entries keep the order of the sessions, so index 1 is b. The list already holds a from the
    // click above.
    line.goControl()->menu()->actions()[1]->trigger();
    EXPECT_EQ(went, (QList<SessionKey>{a, b}));

    // Narrow, the statement wraps on its own line and the sessions with the control go below.
    const int wide = line.row()->sizeHint().width();
    EXPECT_EQ(line.row()->arrangement(wide), FittingRow::Arrangement::row);
    // The size hint's width is the exact limit: it still fits as a row, and one pixel less wraps.
    EXPECT_EQ(line.row()->arrangement(wide - 1), FittingRow::Arrangement::wrapped);
    EXPECT_EQ(line.row()->arrangement(120), FittingRow::Arrangement::wrapped);

    line.setProject(std::nullopt);
    EXPECT_TRUE(line.isHidden());
}

} // namespace
} // namespace corvane
