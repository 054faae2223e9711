// Walk: the Remote Computers tab as a new user meets it: File › "Settings…", the tab, "No remote computers"
// with its button, the add sheet it opens and Escape closing it, keys and clicks only.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

class RemoteComputersWalk : public Walk {
protected:
    SettingsView* settings() const { return app() ? app()->settingsWindow() : nullptr; }
    MachinesSettingsView* page() const {
        return settings() ? qobject_cast<MachinesSettingsView*>(settings()->page(SettingsTab::remoteComputers))
                          : nullptr;
    }
};

TEST_F(RemoteComputersWalk, TheTabOffersAddingAComputerWhenThereIsNone) {
    makeHome(WalkHome::Agents::both);
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026")));
    ASSERT_TRUE(waitFor([this] { return settings() && settings()->isVisible(); }));
    ASSERT_TRUE(waitFor([this] { return settings()->tabButton(SettingsTab::remoteComputers)->isVisible(); }, 60s))
        << "the tab comes with the machines model";
    person.click(settings()->tabButton(SettingsTab::remoteComputers));
    ASSERT_TRUE(waitFor([this] { return page() && page()->isVisible(); }));
    EmptyStatePanel* empty = page()->emptyState();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title()->text(), QStringLiteral("No remote computers"));
    EXPECT_FALSE(page()->removeButton()->isEnabled());
    look(QStringLiteral("remote-computers-empty"), settings());

    ASSERT_EQ(empty->buttons().size(), 1);
    person.click(empty->buttons().first());
    ASSERT_TRUE(waitFor([this] { return page()->addSheet() && page()->addSheet()->isVisible(); }));
    look(QStringLiteral("remote-computers-add-sheet"), page()->addSheet());
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return page()->addSheet() == nullptr && page()->model().adding() == nullptr; }));
}

} // namespace
} // namespace corvane::test
