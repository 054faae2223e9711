/*
 * Drives the tree's context menu, its keys and its rename field, and checks the requests that
 * reach PanelCalls. PanelMenu lays out one folder with hidden files shown; a test fills a menu for
 * a row, finds an action by its title and triggers it. Requests are mostly just recorded, so the
 * files stay as they were unless a test installs a handler or changes the disk itself. The last
 * test swaps the real folder for a fake file system on another machine.
 */
#include "FileTreeTestSupport.h"

#include "CorvaneUI/Terminal/TerminalBeep.h"

#include "support/files/FakeProjectFileSystem.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::PanelOverFolder;

// Separators become "-", so a whole menu, grouping included, compares as one string once joined
// with "|".
QStringList titles(const QMenu& menu) {
    QStringList made;
    for (const QAction* action : menu.actions())
        made.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return made;
}

// Matches the whole title, ellipsis included, and gives null when there is none.
QAction* actionNamed(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

// Counts beeps while it lives.
struct Beeps {
    // setPlayer hands back the player it replaces, which is kept for the destructor.
    Beeps() {
        previous = beep::setPlayer([this] { ++count; });
    }
    // The installed player captures this, so it has to be taken out before the counter goes.
    ~Beeps() { beep::setPlayer(std::move(previous)); }
    int count = 0;
    std::function<void()> previous;
};

class PanelMenu : public PanelOverFolder {
protected:
    // The entries are made before open, so the first reading of the root finds them. The setting
    // the panel asks for and the tree's own flag are separate, hence both showsHidden and
    // open(true); without the latter .env would have no row.
    void SetUp() override {
        PanelOverFolder::SetUp();
        make(QStringLiteral("src/main.cpp"));
        make(QStringLiteral("docs"), true);
        for (const char* name : {"a.txt", "b.txt", "d.txt", "notes.txt", ".env"})
            make(QString::fromLatin1(name));
        calls.showsHidden = true;
        open(true);
    }

    // An empty name stands for a click on no row, passed on as an invalid index.
    QStringList menuOf(const QString& relative) {
        QMenu menu;
        coordinator().fillMenu(menu, relative.isEmpty() ? QModelIndex() : indexOf(relative));
        return titles(menu);
    }
    // Builds a new menu for each choice, so it reflects the state at that moment. A missing title
    // ends only this helper; the calling test goes on with its failure recorded.
    void choose(const QString& relative, const QString& title) {
        QMenu menu;
        coordinator().fillMenu(menu, relative.isEmpty() ? QModelIndex() : indexOf(relative));
        QAction* action = actionNamed(menu, title);
        ASSERT_TRUE(action) << title.toStdString();
        action->trigger();
    }
};

TEST_F(PanelMenu, ItemsFollowTheClickedRow) {
    // The part shared by folder and file rows. A click on no row gets only its last item.
    const QString tail =
        QStringLiteral("-|Reveal in the File Manager|Copy Path|Copy Relative Path|-|Hide Hidden Files");
    struct Case {
        QString row;
        QString items;
    };
    const QList<Case> cases = {
        {QString(), QStringLiteral("New File\u2026|New Folder\u2026|-|Hide Hidden Files")},
        {QStringLiteral("src"),
         QStringLiteral("New File\u2026|New Folder\u2026|-|Rename|Move to Trash|") + tail},
        {QStringLiteral("a.txt"),
         QStringLiteral("Open|Open with Default App|-|Mention in Session|-|New File\u2026|"
                        "New Folder\u2026|-|Rename|Move to Trash|") +
             tail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuOf(c.row).join(u'|'), c.items) << c.row.toStdString();

    // Both new items target the clicked folder, a file's folder, or the root.
    choose(QString(), QStringLiteral("New File\u2026"));
    choose(QStringLiteral("src"), QStringLiteral("New Folder\u2026"));
    choose(QStringLiteral("a.txt"), QStringLiteral("New File\u2026"));
    // The click on no row and a.txt both give the root, and src gives itself, each with a closing
    // slash.
    EXPECT_EQ(calls.newFiles, (QList<std::optional<QString>>{root + u'/', root + u'/'}));
    EXPECT_EQ(calls.newFolders, (QList<std::optional<QString>>{root + QStringLiteral("/src/")}));

    choose(QStringLiteral("a.txt"), QStringLiteral("Copy Path"));
    // main.cpp has no row to click until its folder has been read.
    expand(QStringLiteral("src"));
    choose(QStringLiteral("src/main.cpp"), QStringLiteral("Copy Relative Path"));
    choose(QStringLiteral("src"), QStringLiteral("Copy Path"));
    // Unlike the folders for new items, a copied folder path has no closing slash.
    EXPECT_EQ(calls.copied, (QStringList{root + QStringLiteral("/a.txt"), QStringLiteral("src/main.cpp"),
                                         root + QStringLiteral("/src")}));
    choose(QStringLiteral("a.txt"), QStringLiteral("Open"));
    choose(QStringLiteral("a.txt"), QStringLiteral("Open with Default App"));
    choose(QStringLiteral("a.txt"), QStringLiteral("Reveal in the File Manager"));
    choose(QString(), QStringLiteral("Hide Hidden Files"));
    EXPECT_EQ(calls.opened.size(), 1);
    // The second value is the focus flag: opening from the menu asks for focus.
    EXPECT_TRUE(calls.opened[0].second);
    EXPECT_EQ(calls.openedOutside, QStringList{root + QStringLiteral("/a.txt")});
    EXPECT_EQ(calls.revealed, QStringList{root + QStringLiteral("/a.txt")});
    // The item passes the wanted value, false, and not the current one.
    EXPECT_EQ(calls.hiddenSwitches, QList<bool>{false});
}

TEST_F(PanelMenu, MentionAndRemovalActOnTheSelectionHoldingTheClickedRow) {
    selectRows({QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("src")});
    QMenu menu;
    coordinator().fillMenu(menu, indexOf(QStringLiteral("a.txt")));
    EXPECT_EQ(actionNamed(menu, QStringLiteral("Mention in Session"))->toolTip(),
              QStringLiteral("Type these files into the prompt of the session in front"));
    actionNamed(menu, QStringLiteral("Mention in Session"))->trigger();
    actionNamed(menu, QStringLiteral("Move to Trash"))->trigger();
    // d.txt lies outside the selection of three, so the action takes it alone and ignores the
    // selected rows.
    choose(QStringLiteral("d.txt"), QStringLiteral("Mention in Session"));
    choose(QStringLiteral("d.txt"), QStringLiteral("Move to Trash"));
    const auto local = [&](const char* name) {
        return FileLocation{std::nullopt, root + u'/' + QLatin1String(name)};
    };
    // The folder src was selected too, but only files are mentioned.
    EXPECT_EQ(calls.mentions,
              (QList<QStringList>{{root + QStringLiteral("/a.txt"), root + QStringLiteral("/b.txt")},
                                  {root + QStringLiteral("/d.txt")}}));
    // Removal does include src, and lists the entries in row order with the folder first, though
    // src was selected last.
    EXPECT_EQ(calls.removals,
              (QList<QList<FileLocation>>{{local("src"), local("a.txt"), local("b.txt")}, {local("d.txt")}}));

    calls.canMention = false;
    // Enabled state and tooltip are settled while a menu is filled, so the changed canMention
    // needs a new menu. With one file the tooltip turns singular.
    QMenu again;
    coordinator().fillMenu(again, indexOf(QStringLiteral("d.txt")));
    EXPECT_FALSE(actionNamed(again, QStringLiteral("Mention in Session"))->isEnabled());
    EXPECT_EQ(actionNamed(again, QStringLiteral("Mention in Session"))->toolTip(),
              QStringLiteral("Type this file into the prompt of the session in front"));
}

TEST_F(PanelMenu, ProtectedEntriesAreDisabledAndTheirKeysBeep) {
    calls.protectedPaths = {root + QStringLiteral("/src")};
    QMenu menu;
    coordinator().fillMenu(menu, indexOf(QStringLiteral("src")));
    EXPECT_FALSE(actionNamed(menu, QStringLiteral("Rename"))->isEnabled());
    EXPECT_FALSE(actionNamed(menu, QStringLiteral("Move to Trash"))->isEnabled());
    EXPECT_EQ(actionNamed(menu, QStringLiteral("Move to Trash"))->shortcut(), QKeySequence(Qt::Key_Delete));

    Beeps beeps;
    selectRows({QStringLiteral("src"), QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    // One protected row among three is enough to stop the whole removal: a beep, and nothing asked
    // for the other two.
    QTest::keyClick(&outline(), Qt::Key_Delete);
    EXPECT_EQ(beeps.count, 1);
    QTest::keyClick(&outline(), Qt::Key_F2);
    EXPECT_EQ(beeps.count, 2);
    EXPECT_TRUE(calls.removals.isEmpty());
    EXPECT_FALSE(coordinator().renameField());

    // Only Delete alone removes.
    selectRows({QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    // These keys must do nothing at all, not even beep; the count of 3 further down would be
    // higher otherwise.
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::ShiftModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier)})
        QTest::keyClick(&outline(), Qt::Key_Delete, modifiers);
    QTest::keyClick(&outline(), Qt::Key_Backspace);
    EXPECT_TRUE(calls.removals.isEmpty());
    // Neither row is protected this time, so it is the number of rows that F2 refuses.
    QTest::keyClick(&outline(), Qt::Key_F2);
    EXPECT_EQ(beeps.count, 3);
    QTest::keyClick(&outline(), Qt::Key_Delete);
    ASSERT_EQ(calls.removals.size(), 1);
    // Both entries travel in one request, which is why removals has a single element.
    EXPECT_EQ(calls.removals[0].size(), 2);
}

TEST_F(PanelMenu, RenameSelectsTheStemAndCommitsWhatWasTyped) {
    struct Case {
        QString row;
        QString selected;
    };
    // A file's extension is left out of the selection, so notes.txt selects "notes". A folder is
    // selected whole, and so is .env, whose only dot comes first and leaves no stem.
    for (const Case& c : QList<Case>{{QStringLiteral("notes.txt"), QStringLiteral("notes")},
                                     {QStringLiteral("src"), QStringLiteral("src")},
                                     {QStringLiteral(".env"), QStringLiteral(".env")}}) {
        coordinator().beginRename(node(c.row));
        ASSERT_TRUE(coordinator().renameField());
        EXPECT_EQ(coordinator().renameField()->selectedText(), c.selected) << c.row.toStdString();
        EXPECT_EQ(coordinator().renameField()->accessibleName(), QStringLiteral("Name of ") + c.row);
        // Escape takes the field away at once, so the next round starts with none open.
        QTest::keyClick(coordinator().renameField(), Qt::Key_Escape);
        EXPECT_FALSE(coordinator().renameField());
    }
    // Escape and the unchanged name rename nothing.
    coordinator().beginRename(node(QStringLiteral("notes.txt")));
    QTest::keyClick(coordinator().renameField(), Qt::Key_Return);
    EXPECT_TRUE(calls.renames.isEmpty());

    // Stands in for the real operation: it renames on disk, then tells the tree, which is what
    // lets the selection follow the entry. It also does the trimming, so " x.md " ends up as x.md.
    calls.renaming = [&](const FileLocation& entry, const QString& name) {
        const QString to = root + u'/' + name.trimmed();
        EXPECT_TRUE(QFile::rename(entry.path, to));
        tree->entryMoved(entry.path, to);
        return true;
    };
    coordinator().beginRename(node(QStringLiteral("notes.txt")));
    coordinator().renameField()->setText(QStringLiteral(" x.md "));
    QTest::keyClick(coordinator().renameField(), Qt::Key_Return);
    ASSERT_EQ(calls.renames.size(), 1);
    EXPECT_EQ(calls.renames[0].first, (FileLocation{std::nullopt, root + QStringLiteral("/notes.txt")}));
    // The panel passes on the text as typed, blanks included; cleaning it up is left to the
    // handler.
    EXPECT_EQ(calls.renames[0].second, QStringLiteral(" x.md "));
    // The new row is selected some time after Return, so this waits; the pending selection must be
    // used up by then.
    ASSERT_TRUE(test::runUntil([&] { return selectedNames() == QStringList{"x.md"}; }, 5s));
    EXPECT_FALSE(coordinator().pendingSelection());
}

TEST_F(PanelMenu, RenameFieldsStayWideAndEndWithTheirRow) {
    view->resize(50, 400);
    settle();
    coordinator().beginRename(node(QStringLiteral("a.txt")));
    ASSERT_TRUE(coordinator().renameField());
    // In a panel only 50 wide the field keeps a width of 60 instead of shrinking with its row.
    EXPECT_EQ(coordinator().renameField()->width(), 60);
    EXPECT_EQ(coordinator().renameField()->height(), 22);
    view->resize(320, 400);
    settle();
    const QRect cell = outline().visualRect(indexOf(QStringLiteral("a.txt")));
    // The field starts 17 in from the cell's left and stops 4 short of its right, so a cell 300
    // wide gives 279. It is centred on its height of 22: in a cell 24 high it starts at 12 - 11 =
    // 1 below the top.
    EXPECT_EQ(coordinator().renameField()->geometry(),
              QRect(cell.left() + 17, cell.top() + cell.height() / 2 - 11, cell.width() - 17 - 4, 22));

    // Its row going ends the rename without committing.
    coordinator().renameField()->setText(QStringLiteral("b2.txt"));
    // Removed behind the tree's back, so the row goes only when refresh reads the folder again.
    QFile::remove(root + QStringLiteral("/a.txt"));
    refresh();
    EXPECT_FALSE(coordinator().renameField());
    EXPECT_TRUE(calls.renames.isEmpty());
}

TEST(FileTreeMenu, ARemoteFileOffersDeleteAndCopiesItsPathThere) {
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/r/a.txt"), "a");
    auto tree = test::treeOfFake(fake, clock);
    test::PanelCalls calls;
    calls.protectedPaths = {QStringLiteral("/r")}; // never asked of another computer's rows
    FileTreeCoordinator::Inputs inputs = test::showing(tree);
    FileTreeView view(calls.files(), inputs);
    view.show();
    FileTreeItems& items = view.coordinator().items();
    ASSERT_TRUE(test::runUntil([&] { return items.rowCount() > 0; }, 5s));
    QMenu menu;
    view.coordinator().fillMenu(menu, items.index(0, 0));
    // Compared with a local file, the items that hand the file to this computer's programs are
    // absent, and Delete… takes the place of Move to Trash.
    EXPECT_EQ(
        titles(menu).join(u'|'),
        QStringLiteral("Open|-|Mention in Session|-|New File\u2026|New Folder\u2026|-|Rename|Delete\u2026|-|"
                       "Copy Path|Copy Relative Path|-|Show Hidden Files"));
    // Enabled although the path lies under the protected "/r", because protection covers local
    // paths only.
    EXPECT_TRUE(actionNamed(menu, QStringLiteral("Delete\u2026"))->isEnabled());
    actionNamed(menu, QStringLiteral("Copy Path"))->trigger();
    actionNamed(menu, QStringLiteral("Open"))->trigger();
    EXPECT_EQ(calls.copied, QStringList{"/r/a.txt"});
    ASSERT_EQ(calls.opened.size(), 1);
    // The location carries the fake's machine, which tells this path from the same one on this
    // computer.
    EXPECT_EQ(calls.opened[0].first, (FileLocation{fake->machine(), QStringLiteral("/r/a.txt")}));
}

} // namespace
} // namespace corvane
