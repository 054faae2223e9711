// The copying lines and the unsettled computer's empty list in the session list, on a real window model over
// the machines fake, under the offscreen platform.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/CopyingLines.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Sidebar/UnsettledMachineList.h"

#include <QLabel>
#include <QLayout>
#include <QListView>

using namespace corvane;
using namespace corvane::test;

namespace {

// Checks what the session list says about other computers: the lines for copies under way, and the
// words that replace an empty list narrowed to a computer that has not settled. Each change is
// made in the machines fake or in the model's filter, settle() lets it reach the view, and then
// the widgets are read. The fold is the exception, since it lives in a hook and needs refresh().
// The fixture starts with one computer, studio, that is still connecting, and fixes the locale so
// that the numbers in the texts are the same everywhere.
class MachineLinesTest : public WindowModelTest {
protected:
    // The fake knows this computer's row by the id "other"; "studio" is the name it shows. Edits
    // therefore go to "other", while the expected texts say studio.
    const MachineID studio = otherMachine();
    const MachineID attic = machineOf(QStringLiteral("attic"));

    void SetUp() override {
        WindowModelTest::SetUp();
        // The texts group their digits by the default locale, as in "1,200 of 3,400". The default
        // belongs to the whole process, so TearDown() puts the system's back for the tests that
        // follow.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        machines.put({.id = "other",
                      .name = "studio",
                      .icon = "desktopcomputer",
                      .state = MachineState::connecting()});
    }
    void TearDown() override {
        QLocale::setDefault(QLocale::system());
        WindowModelTest::TearDown();
    }

    // Changes the computer in a copy of the current filter and writes the whole filter back, so
    // its other fields stay as they were.
    static void narrowTo(AppModel& model, const std::optional<MachineScope>& scope) {
        SessionFilter filter = model.filter();
        filter.machine = scope;
        model.setFilter(filter);
    }
    static CopyingLines* copyingLinesOf(const SessionListView& view) {
        // Looks at the view's direct children only, so null means that the view itself has made no
        // such widget. The view owns what is returned.
        return view.findChild<CopyingLines*>(QString(), Qt::FindDirectChildrenOnly);
    }
    static UnsettledMachineList* unsettledOf(const SessionListView& view) {
        return view.findChild<UnsettledMachineList*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

} // namespace

TEST_F(MachineLinesTest, WithoutAMachinesModelNeitherViewExists) {
    // Made without the second argument, the model has no machines model, even though the fixture
    // has put a computer in the fake. Narrowing to that computer must then leave the ordinary
    // empty label in place.
    auto model = make();
    narrowTo(*model, MachineScope::forMachine(studio));
    SessionListView view(sidebarModel(*model), {});
    view.refresh();
    EXPECT_EQ(copyingLinesOf(view), nullptr);
    EXPECT_EQ(unsettledOf(view), nullptr);
    EXPECT_TRUE(CopyingLines::lines(model->list()).isEmpty());
    EXPECT_EQ(UnsettledMachineList::machine(model->list()), std::nullopt);
    EXPECT_FALSE(view.emptyLabel()->isHidden());
    model->browser().stop();
}

TEST_F(MachineLinesTest, CopyingLinesFollowTheMachinesModelBelowTheHeader) {
    auto model = make(WindowID::primary(), true);
    SessionListView view(sidebarModel(*model), {});
    view.refresh();
    CopyingLines* lines = copyingLinesOf(view);
    ASSERT_NE(lines, nullptr);
    // Studio is still connecting and has no copy under way, so the widget exists but stays hidden.
    EXPECT_TRUE(lines->isHidden()) << "nothing is copied";
    const QWidget* header = view.findChild<QWidget*>(QStringLiteral("listHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(view.layout()->indexOf(lines), view.layout()->indexOf(header) + 1);

    // A connected computer is copied until its first copy is done and its index has settled.
    machines.publish({{.id = "other",
                       .name = "studio",
                       .icon = "desktopcomputer",
                       .mirror = {.filesTotal = 3400, .filesDone = 1200}},
                      {.id = "attic", .name = "attic", .settled = false}});
    settle();
    EXPECT_FALSE(lines->isHidden());
    const QList<QWidget*> shown = lines->lineWidgets();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0]->accessibleName(), "Copying studio's sessions\u2026 1,200 of 3,400");
    EXPECT_EQ(shown[1]->accessibleName(), "Copying attic's sessions\u2026");
    EXPECT_NE(shown[0]->findChild<MachineIcon*>(), nullptr);
    EXPECT_NE(shown[1]->findChild<MachineIcon*>(), nullptr) << "each line carries its computer's badge";

    // A change that leaves the lines as they were rebuilds nothing.
    machines.edit("attic", [](MachineRow& row) { row.home = QStringLiteral("/home/a"); });
    settle();
    // The lists hold pointers, so equality means the very same widgets are still there, not merely
    // lines that read alike.
    EXPECT_EQ(lines->lineWidgets(), shown);

    // One that only moves a copy's numbers changes that line's text in place.
    machines.edit("other", [](MachineRow& row) { row.mirror.filesDone = 1201; });
    settle();
    // This has to stop the test on failure: the checks below go through the old pointers, which
    // would dangle if the lines had been rebuilt.
    ASSERT_EQ(lines->lineWidgets(), shown);
    EXPECT_EQ(shown[0]->accessibleName(), "Copying studio's sessions\u2026 1,201 of 3,400");
    const auto* text = shown[0]->findChild<ElidedText*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "Copying studio's sessions\u2026 1,201 of 3,400");
    EXPECT_EQ(shown[1]->accessibleName(), "Copying attic's sessions\u2026");

    // A copy that stopped says why, whole however narrow the list, and turns no spinner.
    const QString why = "Corvane can't use the awk there: /opt/bin/awk did not answer within 5 s. Put mawk or gawk "
                        "first on the login shell's PATH there.";
    machines.edit("attic", [&](MachineRow& row) { row.mirror.stopped = why; });
    settle();
    // The lines are fetched again because a stopped line is put together differently, with a
    // wrapping label and no spinner, so the earlier pointers may no longer hold.
    const QList<QWidget*> stopped = lines->lineWidgets();
    ASSERT_EQ(stopped.size(), 2);
    EXPECT_EQ(stopped[1]->accessibleName(), "Copying attic's sessions stopped: " + why);
    const auto* said = stopped[1]->findChild<QLabel*>();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->text(), "Copying attic's sessions stopped: " + why);
    EXPECT_TRUE(said->wordWrap());
    EXPECT_EQ(stopped[1]->findChild<Spinner*>(), nullptr);

    // Both rows now have the default mirror and count as settled, so no line is left and the whole
    // widget hides.
    machines.publish(
        {{.id = "other", .name = "studio", .icon = "desktopcomputer"}, {.id = "attic", .name = "attic"}});
    settle();
    EXPECT_TRUE(lines->isHidden());
    EXPECT_TRUE(lines->lineWidgets().isEmpty());
}

TEST_F(MachineLinesTest, TheUnsettledViewShowsOnlyForAnEmptyListNarrowedToAnUnsettledComputer) {
    // The index stays unsettled for the whole test. That makes the ordinary empty label say it is
    // reading, so the test can tell those words from the computer's own.
    IndexStatus reading(false);
    auto model = std::make_unique<AppModel>(AppModel::Services{.store = *failing,
                                                               .clock = *clock,
                                                               .windowID = WindowID::primary(),
                                                               .openSessions = open,
                                                               .indexStatus = reading,
                                                               .welcome = welcome,
                                                               .firstStop = firstStop,
                                                               .machines = &machines.model});
    bool expanded = true;
    SessionListView::Hooks hooks;
    hooks.isListExpanded = [&] { return expanded; };
    SessionListView view(sidebarModel(*model), hooks);
    view.refresh();
    UnsettledMachineList* unsettled = unsettledOf(view);
    ASSERT_NE(unsettled, nullptr);
    const auto shows = [&] { return !unsettled->isHidden(); };
    EXPECT_FALSE(shows());

    narrowTo(*model, MachineScope::forMachine(studio));
    settle();
    // Studio is still connecting here, but it counts as settled and copied. The connection state
    // alone does not bring up the view.
    EXPECT_FALSE(shows()) << "the computer is not unsettled";
    EXPECT_FALSE(view.emptyLabel()->isHidden());

    // Even before the index has settled, the computer's own words take the empty list's place.
    machines.edit("other", [](MachineRow& row) {
        row.settled = false;
        row.mirror.isFirstSyncDone = false;
    });
    settle();
    EXPECT_TRUE(shows());
    EXPECT_TRUE(view.emptyLabel()->isHidden());
    EXPECT_EQ(unsettled->title()->text(), "Connecting to studio\u2026");
    EXPECT_EQ(unsettled->symbol(), "desktopcomputer");

    // It follows the copy and the first copy as they change.
    machines.edit("other", [](MachineRow& row) {
        row.state = MachineState::connected();
        // A mirror written out like this starts with its first copy not done, so a connected
        // computer moves on to the copying words with 2 of 1,000.
        row.mirror = {.filesTotal = 1000, .filesDone = 2};
    });
    settle();
    EXPECT_EQ(unsettled->title()->text(), "Copying studio's sessions\u2026");
    EXPECT_EQ(unsettled->description()->text(), "2 of 1,000 copied. They appear here as they arrive.");
    // Copied once, and not connected now: only its index is still being read.
    machines.edit("other", [](MachineRow& row) {
        row.state = MachineState::off();
        // The new mirror also drops the old numbers. The row is still unsettled from the earlier
        // edit, which keeps the view up with the reading words.
        row.mirror = {.isFirstSyncDone = true};
    });
    settle();
    EXPECT_EQ(unsettled->title()->text(), "Reading studio's sessions\u2026");

    expanded = false;
    // The fold sits in the hook's local variable, where no model change announces it, so the view
    // has to be told to look again.
    view.refresh();
    EXPECT_FALSE(shows()) << "a folded list";
    expanded = true;
    narrowTo(*model, MachineScope::thisMac());
    settle();
    EXPECT_FALSE(shows()) << "this computer";
    // The label holds more than one line of text; only the first is compared.
    EXPECT_EQ(view.emptyLabel()->text().section(u'\n', 0, 0), "Reading your sessions\u2026");

    // Another computer, never copied and unreachable.
    machines.put({.id = "attic",
                  .name = "attic",
                  .state = MachineState::unreachable(Date(), {}),
                  .mirror = {},
                  .settled = false});
    narrowTo(*model, MachineScope::forMachine(attic));
    settle();
    EXPECT_TRUE(shows());
    EXPECT_EQ(unsettled->title()->text(), "attic is unreachable");
    // Attic's row names no icon, so the symbol falls back to the general one.
    EXPECT_EQ(unsettled->symbol(), "server.rack");

    // Nothing else changes: attic is still unreachable and never copied, so settling by itself
    // takes the view away.
    machines.edit("attic", [](MachineRow& row) { row.settled = true; });
    settle();
    EXPECT_FALSE(shows()) << "the computer settled";
    EXPECT_FALSE(view.emptyLabel()->isHidden());
    model->browser().stop();
}

TEST_F(MachineLinesTest, AListWithRowsKeepsItsRowsUntilTheNarrowedListEmpties) {
    const qint64 project = insertProject("/work/site", "site");
    insert({.key = "claude:one", .projectID = project});
    machines.edit("other", [](MachineRow& row) { row.settled = false; });
    auto model = make(WindowID::primary(), true);
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().size() == 1; }));
    SessionListView view(sidebarModel(*model), {});
    narrowTo(*model, MachineScope::forMachine(studio));
    // The answer depends on the filter and the computer, not on rows, so it names studio even
    // while the old rows are still listed. Keeping the view hidden until they go is the list's
    // part.
    EXPECT_EQ(UnsettledMachineList::machine(model->list()), studio);
    view.refresh();
    // The narrowed list is read in the background and may or may not have arrived by now. The
    // check counts only while the old rows are there; the wait below covers the other end.
    if (!model->browser().groups().isEmpty()) {
        EXPECT_TRUE(unsettledOf(view)->isHidden()) << "the list has rows";
    }
    ASSERT_TRUE(runUntil([&] { return model->browser().groups().isEmpty(); }));
    settle();
    EXPECT_FALSE(unsettledOf(view)->isHidden());
    EXPECT_TRUE(view.list()->isHidden());
    model->browser().stop();
}
