// The Remote Computers page over the program's own machines service, reaching a private sshd: an agent
// program's path checked there and stored, hostile paths taken as they are, and a computer that goes away
// while the page shows it still edited and then removed.
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneUI/Machines/MachineDetailModel.h"
#include "CorvaneUI/Machines/MachineDetailView.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "CorvaneUI/Machines/RemoteToolSettings.h"
#include "CorvaneUI/Machines/RemoteToolSettingsModel.h"

#include "support/ComputerIdentity.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;
using test::StartupHome;

// Body is shell text put after the interpreter line. The assertion returns from this function
// only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop there too. The file is closed
// before it is made runnable, so the whole script is on disk when somebody runs it.
void roadProgram(const QString& path, const QByteArray& body) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    ::chmod(QFile::encodeName(path).constData(), 0755);
}

// Each test starts with one computer that is stored and connected. One Bootstrap writes its
// record, and a second one over the same home reads it back and connects, so the page works on a
// record that came from the store and not on one added in the same run.
class RemoteComputersRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
        bin = sshd.home() + QStringLiteral("/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        ASSERT_NO_FATAL_FAILURE(roadProgram(bin + QStringLiteral("/claude"), "echo '2.0.14 (Claude Code)'"));
        // A login shell there reads this profile, which puts bin in front of the path, so the
        // scripted claude is the one found by name.
        QFile profile(sshd.home() + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profile.write("PATH=\"" + bin.toUtf8() + ":$PATH\"; export PATH\n");
        profile.close();
        // The record goes under the identity that the computer itself gives, and not under a
        // made-up one. An empty answer ends the set-up here, before a record is built on it.
        const QString identity = test::identityThere(sshd, QStringLiteral("0123456789ab"), false);
        ASSERT_FALSE(identity.isEmpty()) << "the computer did not say what it is";
        machine.emplace(identity, QStringLiteral("box"), test::LocalSshd::host(), QStringLiteral("desktopcomputer"),
                        true, QMap<ProviderID, QString>{}, Date(1000.0));
        // Stored by an earlier run, as adding it in the page does.
        {
            // The inner block ends the first Bootstrap before the second is built, so the two
            // never have the same home open at once. Only the store's file carries the computer
            // from one to the other.
            Bootstrap first(surroundings());
            runTask(first.run(), 60s);
            ASSERT_FALSE(first.failure()) << first.failure()->userMessage().toStdString();
            runTask(first.services()->machineStore()->saveMachine(*machine));
        }
        drainCancelledTasks(2000ms);
        bootstrap = std::make_unique<Bootstrap>(surroundings());
        runTask(bootstrap->run(), 60s);
        ASSERT_FALSE(bootstrap->failure()) << bootstrap->failure()->userMessage().toStdString();
        ASSERT_NE(bootstrap->machines(), nullptr);
        // As the page does when it shows, and each window before it.
        bootstrap->machines()->start();
        // The status can be missing when the wait runs out, so the message tests it before it
        // reads it.
        ASSERT_TRUE(runUntil([&] { return bootstrap->machines()->isConnected(machine->id()); }, 90s))
            << "the computer did not connect: "
            << (bootstrap->machines()->status(machine->id())
                    ? MachineWording::stateLine(*bootstrap->machines()->status(machine->id())).toStdString()
                    : std::string("no status"));
    }
    void TearDown() override {
        // The page holds a reference to the machines model that the bootstrap owns, so it goes
        // first. The machines are stopped while their services still exist, and the drain comes
        // last, for what the bootstrap's end cancelled. When the set-up failed early there is no
        // bootstrap, hence the test before its services are used.
        page.reset();
        if (bootstrap && bootstrap->services()) runTask(bootstrap->services()->stopMachines(), 60s);
        bootstrap.reset();
        drainCancelledTasks(2000ms);
    }

    // Both Bootstraps get the same home, and with it the same store. Only the ssh program and the
    // server's configuration are replaced, so that connections go to the private sshd.
    Bootstrap::Surroundings surroundings() const {
        Bootstrap::Surroundings made = home.surroundings();
        made.ssh = sshd.sshProgram();
        made.sshdConfig = sshd.folder() + QStringLiteral("/sshd_config");
        return made;
    }
    // Reads the store anew at each call, so it can be polled while a save is still on its way.
    // With no matching record it fails the test and returns the set-up's record, only to have
    // something to return.
    Machine stored() const {
        const QList<Machine> machines = runTask(bootstrap->services()->machineStore()->machines());
        for (const Machine& each : machines)
            if (each.id() == machine->id()) return each;
        ADD_FAILURE() << "no stored record";
        return *machine;
    }
    // The detail is waited for after the page is shown, because the tests reach every field
    // through it. No row is chosen here: the page itself has to open the detail of its one
    // computer.
    void showPage() {
        page = std::make_unique<MachinesSettingsView>(*bootstrap->machines(), MachinesSettingsModel::SessionName{});
        page->show();
        ASSERT_TRUE(runUntil([&] { return page->detail() != nullptr; }));
    }
    RemoteToolSettings* claude() const { return page->detail()->tool(0); }
    // Types a path into the Claude Code field and waits for the check's answer.
    QString checked(const QString& path, bool returns = false) {
        QLineEdit* field = claude()->field();
        // The old text goes first, so that the typed path stands alone in the field.
        field->selectAll();
        field->del();
        QTest::keyClicks(field, path);
        if (returns) QTest::keyClick(field, Qt::Key_Return);
        const bool answered = runUntil(
            [&] {
                // Neither none nor checking is an answer, so both keep the wait going. Found, not
                // found and could not be asked all end it, and the caller tells them apart by the
                // line's text.
                const auto kind = claude()->model().checked().kind;
                return kind != RemoteToolSettingsModel::Checked::Kind::none &&
                       kind != RemoteToolSettingsModel::Checked::Kind::checking;
            },
            60s);
        EXPECT_TRUE(answered) << qPrintable(path);
        return claude()->line()->text();
    }

    // Members go in reverse order, so the server and the home outlive the bootstrap and the page
    // that use them, even when the set-up stopped half way.
    test::LocalSshd sshd;
    QString bin;
    StartupHome home;
    std::optional<Machine> machine;
    std::unique_ptr<Bootstrap> bootstrap;
    std::unique_ptr<MachinesSettingsView> page;
};

TEST_F(RemoteComputersRoad, AnAgentPathIsCheckedThereAsTypedAndAFoundOneIsStored) {
    ASSERT_NO_FATAL_FAILURE(showPage());
    const QString path = bin + QStringLiteral("/claude");
    // Return asks for the path to be saved as well as checked. The answer can show before the
    // record is written, so the store is polled next.
    EXPECT_EQ(checked(path, true), "Found: 2.0.14. Takes effect at the next connect.");
    ASSERT_TRUE(runUntil([&] { return stored().executables.value(ProviderID::claudeCode) == path; }, 30s))
        << "the store's record holds the path";
    EXPECT_EQ(claude()->notSaved()->isHidden(), true);

    // A folder and a file that cannot be run are not programs.
    const QString plain = sshd.home() + QStringLiteral("/plain file");
    // Opening it for writing creates an empty file without the execute bit. The space in its name
    // also shows that the path arrives there in one piece.
    QFile(plain).open(QIODevice::WriteOnly);
    for (const QString& nothing : {sshd.home(), plain})
        EXPECT_EQ(checked(nothing), "Not there, or cannot be run, on box.") << qPrintable(nothing);

    // Hostile paths are that exact path there: a program at the quoted name is found, and no shell runs the
    // text inside it.
    // Run by a shell, the text would make the marker in the login folder.
    const QString marker = sshd.home() + QStringLiteral("/marker");
    // One name holds a single quote, double quotes, a space and a command substitution, so quoting
    // that handles only some of them would miss the program or run the text.
    const QString hostile = sshd.home() + QStringLiteral("/it's \"$(touch marker)\"");
    ASSERT_NO_FATAL_FAILURE(roadProgram(hostile, "echo '9.9.1 (Claude Code)'"));
    EXPECT_EQ(checked(hostile), "Found: 9.9.1. Takes effect at the next connect.");
    // A leading dash could be taken for an option by the command that makes the check. Here it has
    // to count as a path that is not there.
    EXPECT_EQ(checked(QStringLiteral("-n $(touch marker)")),
              "Not there, or cannot be run, on box.");
    EXPECT_FALSE(QFile::exists(marker)) << "no shell made the marker";
    // The checks since the first one were typed without Return, so the record still holds the
    // first path, although 9.9.1 was found after it.
    EXPECT_EQ(stored().executables.value(ProviderID::claudeCode), path) << "checking saves nothing";
}

TEST_F(RemoteComputersRoad, AComputerThatGoesAwayIsStillEditedAndThenRemoved) {
    ASSERT_NO_FATAL_FAILURE(showPage());
    sshd.stopServer();
    MachineListModel& list = page->listModel();
    MachineDetailView* detail = page->detail();
    // Between its tries to come back it is unreachable, and Connect is offered.
    ASSERT_TRUE(runUntil(
        [&] {
            // The state changes while it tries to reconnect, so the line and the button are read
            // in the same pass. Two separate waits could each pass at a different moment.
            return list.data(list.index(0), MachineListModel::stateLineRole)
                       .toString()
                       .startsWith(QStringLiteral("Unreachable")) &&
                   !detail->connectButton()->isHidden();
        },
        120s))
        << list.data(list.index(0), MachineListModel::stateLineRole).toString().toStdString();

    // The check cannot be made; Return says so and stores nothing.
    EXPECT_TRUE(checked(bin + QStringLiteral("/claude"), true).startsWith("box didn't answer, so this can't be checked now: "));
    // Return was pressed on a path that could not be checked, so the refusal has to show beside
    // the field as well as in the check's own line.
    ASSERT_TRUE(runUntil([&] { return !claude()->notSaved()->isHidden(); }));
    EXPECT_EQ(claude()->notSavedText()->text(),
              "Not saved: box didn't answer, so the path couldn't be checked. Press Return again once it is connected.");

    QLineEdit* name = detail->nameField();
    name->selectAll();
    QTest::keyClicks(name, "Shed");
    QTest::keyClick(name, Qt::Key_Return);
    detail->model().chooseIcon(QStringLiteral("pc"));
    QLineEdit* destination = detail->destinationField();
    destination->selectAll();
    QTest::keyClicks(destination, QStringLiteral("elsewhere"));
    QTest::keyClick(destination, Qt::Key_Return);
    // The name, the icon and the destination are set one after another, so the wait asks for all
    // three in one record. A later save that put back an older value of another field would keep
    // it from passing.
    ASSERT_TRUE(runUntil([&] {
        const Machine now = stored();
        return now.name == u"Shed" && now.icon == u"pc" && now.destination == u"elsewhere";
    }, 30s)) << "edits of a computer that cannot be reached are stored: " << qPrintable(stored().name + u' ' + stored().icon + u' ' + stored().destination + u' '
                                    + detail->model().problem().value_or("no problem"));
    // The path refused above did not slip into the record with these later saves.
    EXPECT_TRUE(stored().executables.isEmpty());

    QTest::mouseClick(page->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return page->removeDialog() != nullptr; }, 30s));
    // The computer is away while it is being removed, so the dialog has to tell the user what
    // stays behind on it.
    EXPECT_TRUE(page->removeDialog()->message()->text().contains(QStringLiteral("stays until it is deleted by hand")))
        << page->removeDialog()->message()->text().toStdString();
    QTest::mouseClick(page->removeDialog()->confirmButton(), Qt::LeftButton);
    // The store is waited for first and the list after it, since the row can go later than the
    // record.
    ASSERT_TRUE(runUntil([&] { return runTask(bootstrap->services()->machineStore()->machines()).isEmpty(); }, 60s));
    EXPECT_TRUE(runUntil([&] { return page->listModel().rowCount() == 0; }, 30s));
    EXPECT_EQ(page->model().removeFailure().has_value(), false);
}

} // namespace
} // namespace corvane
