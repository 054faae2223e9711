// How a window's list names other computers' folders and what it can be narrowed to, over the machines fake.
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// Covers how folders, computers and the archived toggle are presented, by asking the list directly
// and comparing the text or flag it returns. A folder on another computer is shown against that
// computer's home, taken from the machines fake, and a folder here against the home of the person
// running the tests. Windows made with and without the machines model are compared for what can be
// filtered.
class ListMachinesTest : public WindowModelTest {};

} // namespace

TEST_F(ListMachinesTest, FolderHelpAndShownPathsAgainstTheRightHome) {
    machines.put(
        {.id = "other", .name = "studio", .state = MachineState::off(), .home = QStringLiteral("/home/ann")});
    auto model = make(WindowID::primary(), true);
    const MachineID unknown = MachineID::fromIdentity(QStringLiteral("gone"));
    const QString home = QDir::homePath();
    struct Case {
        const char* name;
        ProjectRef project;
        QString help;
        QString shown;
    };
    // The help text names the computer and keeps the full path, while the shown path shortens the
    // home to "~": /home/ann/site on studio becomes ~/site. For a computer nobody published, the
    // same path stays whole and gets a fallback name. The root has to keep its slash although
    // trailing slashes are dropped.
    const Case cases[] = {
        {"here, trailing slash", corvane::test::folder(home + "/code/"), home + "/code", "~/code"},
        {"here, the home itself", corvane::test::folder(home), home, "~"},
        {"there, under its home", corvane::test::folder("/home/ann/site", otherMachine()),
         "studio: /home/ann/site", "~/site"},
        {"there, the root", corvane::test::folder("/", otherMachine()), "studio: /", "/"},
        {"a computer without a home", corvane::test::folder("/home/ann/site", unknown),
         "another computer: /home/ann/site", "/home/ann/site"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(model->list().folderHelp(test.project), test.help);
        EXPECT_EQ(model->list().shownPath(test.project), test.shown);
    }
    EXPECT_EQ(model->list().machineName(std::nullopt), std::nullopt);
    EXPECT_EQ(model->list().machineName(unknown), "another computer");
    EXPECT_EQ(model->list().frontMachineName(), std::nullopt);

    // Without a machines model nothing is filterable; with one, its badges in order.
    EXPECT_TRUE(make()->list().filterableMachines().isEmpty());
    machines.put({.id = "attic", .name = "attic"});
    EXPECT_EQ(model->list().filterableMachines(), machines.model.orderedBadges());
    ASSERT_EQ(model->list().filterableMachines().size(), 2);
    EXPECT_EQ(model->list().filterableMachines()[1].name, "attic");
}

TEST_F(ListMachinesTest, TheArchivedToggleShowsWhileArchivedSessionsAreShownOrExist) {
    auto model = make();
    EXPECT_FALSE(model->list().showsArchivedToggle());
    SessionFilter filter = model->filter();
    // No archived session is inserted, so the filter alone makes the toggle appear; without this,
    // a person showing archived sessions could not turn that off again.
    filter.showArchived = true;
    model->setFilter(filter);
    EXPECT_TRUE(model->list().showsArchivedToggle());
    model->browser().stop();
}
