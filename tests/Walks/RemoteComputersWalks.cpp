// Walks: the Remote Computers tab as a person meets it, keys and clicks only:
// - with no computer: File › "Settings…", the tab, "No remote computers" with its button, the add sheet it
//   opens and Escape closing it;
// - with a computer an earlier run added (a private sshd on loopback): its row connected; a new name with
//   Return shows in the row and the store; Disconnect gives "Off" and offers Connect; "−", Escape, "−"
//   again and "Remove" empty the list and the store.
#include "Walks/support/Walk.h"

#include "Corvane/Scenes/CorvaneApp.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/AddMachineSheet.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Settings/SettingsView.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "support/LocalSshd.h"

#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QProcess>

#include <unistd.h>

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
    bool openTab() {
        if (!pickByKeys(QStringLiteral("F10"), QStringLiteral("Settings\u2026"))) return false;
        if (!waitFor([this] { return settings() && settings()->isVisible(); })) return false;
        if (!waitFor([this] { return settings()->tabButton(SettingsTab::remoteComputers)->isVisible(); }, 60s)) {
            ADD_FAILURE() << "the tab comes with the machines model";
            return false;
        }
        person.click(settings()->tabButton(SettingsTab::remoteComputers));
        return waitFor([this] { return page() && page()->isVisible(); });
    }
    // The computer an earlier run added, as this computer's own account reached through the sshd.
    bool addedInAnEarlierRun(const QString& name) {
        if (!startProgram()) return false;
        endProgram();
        QFile machineID(QStringLiteral("/etc/machine-id"));
        if (!machineID.open(QIODevice::ReadOnly)) return false;
        const QString identity = QStringLiteral("linux:%1:uid:%2")
                                     .arg(QString::fromLatin1(machineID.readAll().trimmed()))
                                     .arg(::getuid());
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {home().database()});
        sqlite.write(QStringLiteral("INSERT INTO machines (id, identity, name, destination, icon, auto_connect, "
                                    "added_at) VALUES ('%1', '%2', '%3', '%4', 'desktopcomputer', 1, %5);\n")
                         .arg(MachineID::fromIdentity(identity).rawValue(), identity, name, LocalSshd::host())
                         .arg(QDateTime::currentSecsSinceEpoch() - 86400)
                         .toUtf8());
        sqlite.closeWriteChannel();
        return sqlite.waitForFinished(20000) && sqlite.exitCode() == 0;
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

TEST_F(RemoteComputersWalk, RenameDisconnectAndRemoveAComputerAnEarlierRunAdded) {
    makeHome(WalkHome::Agents::both);
    LocalSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    ssh = sshd.sshProgram();
    ASSERT_TRUE(addedInAnEarlierRun(QStringLiteral("Pear Box")));
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(openTab());
    MachineListModel& list = page()->listModel();
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 1; }, 30s));
    EXPECT_TRUE(waitFor([&] {
        return list.data(list.index(0), MachineListModel::stateLineRole).toString().startsWith("Connected");
    }, 90s)) << list.data(list.index(0), MachineListModel::stateLineRole).toString().toStdString();
    look(QStringLiteral("remote-computers-listed"), settings());

    // A new name with Return shows in the row; Disconnect gives "Off" and offers Connect.
    MachineDetailView* detail = page()->detail();
    ASSERT_NE(detail, nullptr);
    person.click(detail->nameField());
    person.press(QStringLiteral("ctrl+a"));
    person.type(QStringLiteral("Quince Box\n"));
    EXPECT_TRUE(waitFor([&] { return list.data(list.index(0)).toString() == u"Quince Box"; }, 30s));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT name FROM machines")) == u"Quince Box"; }));
    person.click(detail->disconnectButton());
    EXPECT_TRUE(waitFor([&] { return list.data(list.index(0), MachineListModel::stateLineRole).toString() == u"Off"; },
                        60s))
        << list.data(list.index(0), MachineListModel::stateLineRole).toString().toStdString();
    EXPECT_TRUE(waitFor([&] { return detail->connectButton()->isVisible(); }));
    look(QStringLiteral("remote-computers-renamed"), settings());

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    look(QStringLiteral("remote-computers-removal"), page()->removeDialog());
    person.press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() == nullptr; }));
    EXPECT_EQ(list.rowCount(), 1) << "Escape removes nothing";

    person.click(page()->removeButton());
    ASSERT_TRUE(waitFor([this] { return page()->removeDialog() && page()->removeDialog()->isVisible(); }));
    person.click(page()->removeDialog()->confirmButton());
    ASSERT_TRUE(waitFor([&] { return list.rowCount() == 0; }, 60s));
    EXPECT_TRUE(waitFor([this] { return page()->emptyState()->isVisible(); }));
    EXPECT_TRUE(waitFor([this] { return home().query(QStringLiteral("SELECT count(*) FROM machines")) == u"0"; }));
    look(QStringLiteral("remote-computers-removed"), settings());
}

} // namespace
} // namespace corvane::test
