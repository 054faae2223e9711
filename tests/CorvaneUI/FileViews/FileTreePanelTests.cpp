/*
 * Checks what FilePanel shows for given inputs and what it asks of its host. A test changes an
 * Inputs value, passes it to apply and reads the panel back; the Panel struct collects the host's
 * calls. The cases go from no root at all, through a root on a computer that is away, to a local
 * folder, and end with the rows for running copies. Trees read their folders asynchronously, so
 * row counts are waited for.
 */
#include "FileTreeTestSupport.h"

#include "CorvaneUI/FileViews/FilePanel.h"

#include "support/files/FakeProjectFileSystem.h"

#include <QMenu>
#include <QProgressBar>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Dereferenced without a test while statics are initialised, so the text has to be one that
// fromRaw accepts.
const MachineID panelStudio = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// Starts from the badge of an unknown machine and sets only the name, which the expected sentences
// and help texts repeat.
MachineBadge studioBadge() {
    MachineBadge badge = MachineBadge::unknown(panelStudio);
    badge.name = QStringLiteral("studio");
    return badge;
}

QStringList optionTitles(FilePanel& panel) {
    QMenu menu;
    panel.fillOptions(menu);
    QStringList titles;
    for (const QAction* action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return titles;
}

// The callbacks capture this, so a Panel must stay where it was built. The panel is the last
// member and so is destroyed first, while the lists its callbacks append to still exist.
struct Panel {
    explicit Panel(const FilePanel::Inputs& inputs = {}) {
        // Requests from the tree land in calls, while those from the panel's own header, menu and
        // copy rows land in the members below, so calls.copied and copied are different lists.
        host.files = calls.files();
        host.askForNewFile = [this] { ++newFiles; };
        host.setShowsHiddenFiles = [this](bool shows) { hidden.append(shows); };
        host.revealExternally = [this](const QString& path) { revealed.append(path); };
        host.copyToPasteboard = [this](const QString& text) { copied.append(text); };
        host.stopCopying = [this](const QUuid& id) { stopped.append(id); };
        panel = std::make_unique<FilePanel>(host, inputs);
    }
    test::PanelCalls calls;
    FilePanel::Host host;
    int newFiles = 0;
    QList<bool> hidden;
    QStringList revealed;
    QStringList copied;
    QList<QUuid> stopped;
    std::unique_ptr<FilePanel> panel;
};

TEST(FilePanel, WithoutARootOnlyTheHiddenFilesItem) {
    Panel p;
    EXPECT_EQ(p.panel->shownTitle(), QStringLiteral("Files"));
    EXPECT_FALSE(p.panel->showsMachineIcon());
    EXPECT_FALSE(p.panel->canCreateFile());
    EXPECT_EQ(p.panel->shownHelp(), QString());
    EXPECT_EQ(optionTitles(*p.panel), QStringList{"Show Hidden Files"});
    EXPECT_FALSE(p.panel->shownSentence());
    EXPECT_FALSE(p.panel->showsTree());
    // Without a root the press is swallowed and the host hears nothing.
    p.panel->pressNewFile();
    EXPECT_EQ(p.newFiles, 0);
    EXPECT_TRUE(
        FilePanel::newFileHelp().startsWith(QStringLiteral("New file in the selected folder (Ctrl+Alt+N")));
}

TEST(FilePanel, AnotherComputerAwayBeforeAndAfterItsTree) {
    FilePanel::Inputs in;
    in.rootLocation = FileLocation{panelStudio, QStringLiteral("/home/me/project/")};
    in.badge = studioBadge();
    in.machineState = MachineState::unreachable(Date(), {});
    Panel p(in);
    // There is no tree yet, so the state is told as a sentence in its place; the separate away
    // line is for a tree already there.
    EXPECT_EQ(p.panel->shownSentence(), QStringLiteral("Can't be read while studio is unreachable."));
    EXPECT_FALSE(p.panel->shownAwayLine());
    // The root's closing slash is dropped before the last part is taken: "/home/me/project/" gives
    // "project".
    EXPECT_EQ(p.panel->shownTitle(), QStringLiteral("project"));
    EXPECT_EQ(p.panel->shownHelp(), QStringLiteral("studio: /home/me/project"));
    EXPECT_TRUE(p.panel->showsMachineIcon());
    // A root on another computer offers its path to copy, where a local one offers to reveal it.
    EXPECT_EQ(optionTitles(*p.panel), (QStringList{"Show Hidden Files", "-", "Copy Path"}));
    QMenu menu;
    p.panel->fillOptions(menu);
    menu.actions().last()->trigger();
    EXPECT_EQ(p.copied, QStringList{"/home/me/project"});

    // Asking for the file system: blank.
    in.isAskingForFileSystem = true;
    // The machine is still unreachable here, yet the sentence goes away while the question is
    // open.
    p.panel->apply(in);
    EXPECT_FALSE(p.panel->shownSentence());
    EXPECT_FALSE(p.panel->showsTree());

    // Away after the tree: the line, and the tree at half opacity; an unknown state counts as away.
    VirtualClock clock;
    auto fake = std::make_shared<test::FakeProjectFileSystem>();
    fake->put(QStringLiteral("/home/me/project/a.txt"), "a");
    // isAskingForFileSystem is still true from the step before; with a file system and a tree
    // present the tree shows regardless.
    in.hasRootFileSystem = true;
    in.tree.tree = std::make_shared<FileTreeModel>(*in.rootLocation, false, fake, clock);
    in.machineState = std::nullopt;
    p.panel->apply(in);
    EXPECT_TRUE(p.panel->showsTree());
    EXPECT_EQ(p.panel->shownAwayLine(), QStringLiteral("studio is not connected \u00B7 files as last seen"));
    EXPECT_EQ(p.panel->treeOpacity(), 0.5);
    // Being away dims the tree but does not block new files.
    EXPECT_TRUE(p.panel->canCreateFile());
    in.machineState = MachineState::connected();
    p.panel->apply(in);
    EXPECT_FALSE(p.panel->shownAwayLine());
    EXPECT_EQ(p.panel->treeOpacity(), 1.0);

    // A root problem wins, also over a tree.
    in.rootProblem = QStringLiteral("The folder <b>is</b> gone.");
    // The machine is connected and the tree is there, so only the problem can bring up this
    // sentence. Its angle brackets come back unchanged, not taken as markup.
    p.panel->apply(in);
    EXPECT_EQ(p.panel->shownSentence(), QStringLiteral("The folder <b>is</b> gone."));
}

// The title takes its own width beside the header's buttons; a name that fits is drawn whole.
TEST(FilePanel, TheTitleShowsAShortNameWhole) {
    FilePanel::Inputs in;
    in.badge = studioBadge();
    in.machineState = MachineState::unreachable(Date(), {});
    Panel p(in);
    p.panel->resize(280, 300);
    p.panel->show();
    for (const char* name : {"proj", "demo", "spotter", "README.md", "hole", "conflict", "$(touch x)", "a"}) {
        SCOPED_TRACE(name);
        in.rootLocation = FileLocation{panelStudio, QStringLiteral("/home/me/") + QString::fromUtf8(name) + u'/'};
        // The same panel takes the names in turn, so its title has to widen and narrow again from
        // one to the next.
        p.panel->apply(in);
        ASSERT_EQ(p.panel->shownTitle(), QString::fromUtf8(name));
        // The drawn text is what fitted at the last layout, which can come after apply, hence the
        // wait.
        EXPECT_TRUE(test::runUntil([&] { return p.panel->drawnTitle() == p.panel->shownTitle(); }, 5s))
            << p.panel->drawnTitle().toStdString();
    }
}

TEST(FilePanel, ALocalRootAndItsHiddenFilesSwitch) {
    QTemporaryDir dir;
    test::writeFile(dir.path() + QStringLiteral("/.hidden"), "x");
    test::writeFile(dir.path() + QStringLiteral("/shown"), "x");
    VirtualClock clock;
    FilePanel::Inputs in;
    // One has the closing slash and the other not: the help text shows the path without it, while
    // revealing passes rootURL on as it stands.
    in.rootURL = dir.path() + u'/';
    in.rootLocation = FileLocation{std::nullopt, dir.path()};
    in.hasRootFileSystem = true;
    in.tree.tree = std::make_shared<FileTreeModel>(*in.rootLocation, false,
                                                   std::make_shared<LocalProjectFileSystem>(), clock);
    Panel p(in);
    EXPECT_EQ(p.panel->shownTitle(), QFileInfo(dir.path()).fileName());
    EXPECT_EQ(p.panel->shownHelp(), dir.path());
    EXPECT_EQ(optionTitles(*p.panel), (QStringList{"Show Hidden Files", "-", "Reveal in the File Manager"}));
    QMenu menu;
    p.panel->fillOptions(menu);
    menu.actions().first()->trigger();
    menu.actions().last()->trigger();
    // Choosing the item only reports the wanted value. The tree changes when the new setting comes
    // back through apply, as below.
    EXPECT_EQ(p.hidden, QList<bool>{true});
    EXPECT_EQ(p.revealed, QStringList{dir.path() + u'/'});
    p.panel->pressNewFile();
    EXPECT_EQ(p.newFiles, 1);

    FileTreeItems& items = p.panel->tree().coordinator().items();
    // Only "shown" has a row while hidden files are left out; ".hidden" makes it two.
    ASSERT_TRUE(test::runUntil([&] { return items.rowCount() == 1; }, 5s));
    // The setting switched in another window reaches this tree.
    in.showsHiddenFiles = true;
    p.panel->apply(in);
    // The flag on the tree changes within apply, but the extra row needs another reading of the
    // folder.
    EXPECT_TRUE(in.tree.tree->showsHidden());
    EXPECT_TRUE(test::runUntil([&] { return items.rowCount() == 2; }, 5s));
}

TEST(FilePanel, CopyRowsWithAndWithoutATotal) {
    // The amounts are worded by the default locale, and the expected texts have a decimal point
    // and English units.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(CopyingRow::amount(1'200'000, 3'400'000), QStringLiteral("1.2 MB of 3.4 MB"));
    // More copied than the total is capped at the total, so 5,000,000 of 3,400,000 reads as 3.4 of
    // 3.4 MB.
    EXPECT_EQ(CopyingRow::amount(5'000'000, 3'400'000), QStringLiteral("3.4 MB of 3.4 MB"));
    EXPECT_EQ(CopyingRow::amount(1, 1), QStringLiteral("1 byte of 1 byte"));
    EXPECT_EQ(CopyingRow::amount(0, 2), QStringLiteral("0 bytes of 2 bytes"));
    FilePanel::Inputs in;
    const CopyingRow::Copy sized{QUuid::createUuid(), QStringLiteral("Copying 3 items to studio"), 1'200'000,
                                 3'400'000};
    const CopyingRow::Copy unsized{QUuid::createUuid(), QStringLiteral("Copying “<b>x</b>” to studio"), 10,
                                   0};
    in.copies = {sized, unsized};
    Panel p(in);
    QList<CopyingRow*> rows = p.panel->copyRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->shownAmount(), QStringLiteral("1.2 MB of 3.4 MB"));
    EXPECT_EQ(rows[0]->bar().maximum(), 1000);
    // The bar counts in thousandths and rounds down: 1,200,000 * 1000 / 3,400,000 = 352.9, shown
    // as 352.
    EXPECT_EQ(rows[0]->bar().value(), 352);
    // A total of 0 means it is not known, so the 10 bytes copied so far are not shown either.
    EXPECT_FALSE(rows[1]->shownAmount());
    EXPECT_EQ(rows[1]->bar().maximum(), 0); // indeterminate
    rows[1]->pressStop();
    EXPECT_EQ(p.stopped, QList<QUuid>{unsized.id});

    in.copies = {unsized};
    p.panel->apply(in);
    // Fetched again because apply may have removed rows the earlier pointers led to.
    rows = p.panel->copyRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->copy().id, unsized.id);
    in.copies.clear();
    p.panel->apply(in);
    EXPECT_TRUE(p.panel->copyRows().isEmpty());
}

} // namespace
} // namespace corvane
