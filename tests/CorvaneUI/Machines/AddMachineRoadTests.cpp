// Adding a computer and signing in to it with the program's machine service, real ssh and a private sshd.
#include "CorvaneUI/Machines/AddMachineModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/SignInModel.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "MachineServiceOverSsh.h"
#include "support/Coroutines.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using RoadPhase = AddMachineModel::Phase;

// The road tests share this fixture: model() gives a model that talks to the service in remote,
// testAndWait runs one check to its end, and lineOf and unreachableLine read what the check left
// behind. Results arrive through the event loop, so the tests wait with runUntil and a time limit
// instead of reading straight away. m_model refers to the service and is declared after remote, so
// it is destroyed first; swapping the two members would leave the model with a dead service.
class AddMachineRoadTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a server that did not start
    // gives its own reason here and not a row of timeouts.
    void SetUp() override { ASSERT_TRUE(remote.isReady()) << remote.failure().toStdString(); }

    // The model is built on first use, so a test that makes its own model never creates this one.
    // After m_model.reset() another call would quietly build a fresh model, so a test that
    // destroys it must not call this again.
    AddMachineModel& model() {
        if (!m_model)
            m_model = std::make_unique<AddMachineModel>(*remote.service, QSet<QString>{}, [](const MachineID&) {},
                                                        [](const MachineID&) { return std::optional<QString>(); });
        return *m_model;
    }
    // Tests the destination and waits for the check's end.
    void testAndWait(const QString& destination) {
        model().setDestination(destination);
        model().test();
        // Finished covers a passed and a failed check alike, so callers must look at the phase
        // afterwards. An ASSERT here leaves only this helper; the calling test carries on after a
        // timeout.
        ASSERT_TRUE(runUntil([&] { return model().phase().kind == RoadPhase::Kind::finished; }, 120s))
            << "the check of " << destination.toStdString() << " did not end";
    }
    // The enum value serves as the index, which holds only while orderedLines() has one line per
    // item in the order of the enum: the item with value 0 is the first line.
    MachineCheck lineOf(MachineCheck::Item item) { return model().orderedLines().at(qsizetype(item)); }
    // The reachable item's failure, when it failed.
    std::optional<MachineCheck::Unreachable> unreachableLine() {
        // The line is a local copy and get_if points into it, so the failure is copied into the
        // result before the line goes out of scope.
        const MachineCheck line = lineOf(MachineCheck::Item::reachable);
        if (const auto* failed = std::get_if<MachineCheck::Unreachable>(&line.value)) return *failed;
        return std::nullopt;
    }

    MachineServiceOverSsh remote;
    std::unique_ptr<AddMachineModel> m_model;
};

bool roadIsPending(const MachineCheck& line) {
    return std::holds_alternative<MachineCheck::Pending>(line.value);
}

} // namespace

TEST_F(AddMachineRoadTest, TestingTheAliasFillsTheChecklistInOrderAndAddConnectsIt) {
    MachinesModel machines(remote.service, QDBusConnection(QString()));
    machines.start();
    // This model is built on the MachinesModel and not on the bare service, because the test goes
    // on to look for the added computer in machines.statuses().
    AddMachineModel adding(machines);
    adding.setDestination(LocalSshd::host());
    // The order in which items leave pending.
    QList<MachineCheck::Item> arrived;
    // Connected before test(), so no change is missed. Each item is noted the first time it is
    // seen out of pending; later signals skip it because arrived already holds it. Items that
    // settle between two signals are added in the order in which lines() gives them.
    QObject::connect(&adding, &AddMachineModel::linesChanged, &adding, [&] {
        for (const auto& [item, line] : adding.lines())
            if (!roadIsPending(line) && !arrived.contains(item)) arrived.append(item);
    });
    adding.test();
    // Read straight after test(), before the event loop runs again, so no answer can have come in
    // and each line must still be pending.
    const QList<MachineCheck> first = adding.orderedLines();
    ASSERT_EQ(first.size(), qsizetype(MachineCheck::allCases.size()));
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), roadIsPending));
    ASSERT_TRUE(runUntil([&] { return adding.phase().kind == RoadPhase::Kind::finished; }, 120s));
    ASSERT_EQ(adding.phase(), RoadPhase::finished(true));
    EXPECT_EQ(arrived, QList<MachineCheck::Item>(std::begin(MachineCheck::allCases), std::end(MachineCheck::allCases)));
    // The expected path has its symbolic links resolved, so the model must report the home folder
    // in resolved form too.
    EXPECT_EQ(adding.home(), QDir(remote.sshd.home()).canonicalPath());
    EXPECT_EQ(adding.displayName(), adding.name());
    EXPECT_TRUE(adding.canAdd());

    // A name with quotes and a command substitution is kept as typed, and runs nothing.
    const QString odd = QStringLiteral("It's \"$(touch x)\" `touch x`");
    adding.editName(odd);
    ASSERT_TRUE(runTask(adding.add(), 60s)) << adding.addError().value_or(QString()).toStdString();
    // A successful add leaves the phase at adding; it does not fall back to finished.
    EXPECT_EQ(adding.phase(), RoadPhase::adding());
    ASSERT_TRUE(runUntil([&] { return machines.statuses().size() == 1; }, 30s)) << "the new computer is not listed";
    const MachineStatus listed = machines.statuses().first();
    // The odd name is compared in three places, the live status, the model's lookup by id and the
    // store, since quoting could spoil it on the way to one of them only.
    EXPECT_EQ(listed.machine.name, odd);
    EXPECT_EQ(adding.machineName(listed.machine.id()), odd);
    EXPECT_EQ(runTask(remote.store->machines()).first().name, odd);
    // Listing and connecting are separate steps: the computer appears in statuses() first and
    // reaches connected later, hence a second wait.
    EXPECT_TRUE(runUntil([&] { return machines.statuses().first().state.kind == MachineState::Kind::connected; }, 60s))
        << "the added computer did not connect";
    // Had a shell expanded the name, x would appear in the home folder on the sshd side or in this
    // process's working folder, depending on which side ran it. Both are looked at.
    EXPECT_FALSE(QFileInfo::exists(remote.sshd.home() + QStringLiteral("/x")));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
    machines.stop();
}

TEST_F(AddMachineRoadTest, AClosedPortFailsTheReachableLineAndOffersTestAgain) {
    testAndWait(MachineServiceOverSsh::closedHost());
    EXPECT_EQ(model().phase(), RoadPhase::finished(false));
    const auto failed = unreachableLine();
    ASSERT_TRUE(failed) << "the reachable line did not fail";
    // A refused connection is no question of credentials, so the line must not offer a sign-in.
    EXPECT_FALSE(failed->needsSignIn);
    // Only the word from ssh's message is matched, in either case, so the rest of its wording may
    // vary.
    EXPECT_TRUE(failed->lastLine.contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << failed->lastLine.toStdString();
    EXPECT_EQ(model().action(), AddMachineModel::Action::test);
    EXPECT_TRUE(model().canTest());
    EXPECT_FALSE(model().canAdd());
}

TEST_F(AddMachineRoadTest, SshdStoppedDuringTheCheckFailsItAndKeepsWhatWasTyped) {
    model().setDestination(LocalSshd::host());
    model().editName(QStringLiteral("Attic"));
    model().chooseIcon(QStringLiteral("cube"));
    // The tool probe, the check's second script, waits until the server is gone.
    remote.holdScripts(true);
    // The hold is set before the check starts; set afterwards, it could come too late to catch the
    // second script.
    model().test();
    ASSERT_TRUE(runUntil([&] { return remote.scriptRuns() >= 2; }, 60s)) << "the check never probed the tools";
    remote.sshd.stopServer();
    // Released only once the server is gone, so the held script can go on solely over a dead
    // connection.
    remote.holdScripts(false);
    ASSERT_TRUE(runUntil([&] { return model().phase().kind == RoadPhase::Kind::finished; }, 120s));
    EXPECT_EQ(model().phase(), RoadPhase::finished(false));
    // One script had already run on the host, yet the loss must be put on the reachable line and
    // not just on the item being probed.
    ASSERT_TRUE(unreachableLine()) << "the lost connection left no failed line";
    EXPECT_EQ(model().destination(), LocalSshd::host());
    EXPECT_EQ(model().name(), QStringLiteral("Attic"));
    EXPECT_EQ(model().icon(), QStringLiteral("cube"));
    EXPECT_TRUE(model().canTest());
    EXPECT_EQ(model().action(), AddMachineModel::Action::test);
}

TEST_F(AddMachineRoadTest, ADestinationSshCannotBeGivenIsRefusedWithoutRunningSsh) {
    const QString target = remote.scratch() + QStringLiteral("/x");
    // An option with no space in it: a program of its own that makes x.
    const QString touching = remote.scratch() + QStringLiteral("/touching");
    {
        // The block closes the file before the loop starts. That flushes the script, and Linux
        // refuses to execute a file that is still open for writing.
        QFile program(touching);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The target stands in single quotes, so the scratch path may contain spaces but no single
        // quote.
        program.write("#!/bin/sh\ntouch '" + QFile::encodeName(target) + "'\n");
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Text with a leading dash would be read by ssh as an option, and ProxyCommand names a command
    // that ssh runs locally. The first entry has no space in it, so a rule that refused only
    // blanks would let it through; the others try a space, a newline and a command substitution.
    const QStringList destinations{QStringLiteral("-oProxyCommand=") + touching,
                                   QStringLiteral("-oProxyCommand=touch ") + target, QStringLiteral("a b"),
                                   QStringLiteral("a\nb"), QStringLiteral("$(touch ") + target + u')'};
    for (const QString& destination : destinations) {
        SCOPED_TRACE(destination.toStdString());
        // The counter runs on through the loop, so it is read afresh for each destination and
        // compared with itself after the check.
        const int runs = remote.sshRuns();
        testAndWait(destination);
        EXPECT_EQ(model().phase(), RoadPhase::finished(false));
        const auto refused = unreachableLine();
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->lastLine.endsWith(QStringLiteral(" is not a destination ssh can be given")))
            << refused->lastLine.toStdString();
        EXPECT_EQ(remote.sshRuns(), runs) << "ssh ran for a refused destination";
        EXPECT_FALSE(QFileInfo::exists(target));
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("x"))));
}

TEST_F(AddMachineRoadTest, ANewHostKeyIsAnsweredInTheSignInTerminalAndTheCheckGoesOn) {
    model().setDestination(MachineServiceOverSsh::askingHost());
    model().test();
    ASSERT_TRUE(runUntil([&] { return model().signInLine().has_value(); }, 60s)) << "no sign-in was asked for";
    const auto asked = unreachableLine();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->needsSignIn);

    const SignInCommand command = model().signInCommand();
    // The registry is declared before the sign-in model that is given it, so it is destroyed after
    // it.
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *remote.clock);
    auto signIn = std::make_unique<SignInModel>(command, registry, *remote.clock);
    signIn->start();
    ASSERT_EQ(signIn->state().kind, SignInModel::State::Kind::running);
    // The view is fetched again on each call because it disappears when the sign-in ends; from
    // then on the text is empty.
    const auto screen = [&] {
        QString text;
        if (CorvaneTerminalView* view = signIn->terminalView())
            for (const auto& line : view->visibleLines()) text += line.text + u'\n';
        return text;
    };
    ASSERT_TRUE(runUntil([&] { return screen().contains(QStringLiteral("(yes/no/[fingerprint])")); }, 30s))
        << screen().toStdString();
    // The pid is copied while ssh runs, since pid() is empty once the sign-in has ended.
    const qint64 pid = *signIn->pid();
    const QString typed = QStringLiteral("yes");
    for (const QChar c : typed) {
        // With key code 0, only the event's text says what was typed: y, e and s, one event each.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(signIn->terminalView(), &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(signIn->terminalView(), &enter);
    ASSERT_TRUE(runUntil([&] { return signIn->state().kind != SignInModel::State::Kind::running; }, 30s))
        << screen().toStdString();
    EXPECT_EQ(signIn->state().kind, SignInModel::State::Kind::signedIn) << screen().toStdString();
    // The state changes before the view and the pid are let go, so their release needs a wait of
    // its own.
    EXPECT_TRUE(runUntil([&] { return !signIn->terminalView() && !signIn->pid(); }, 10s));
    // The /proc entry stays until the process has ended and been reaped, so a zombie would fail
    // this as well.
    EXPECT_TRUE(runUntil([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)); }, 10s))
        << "ssh outlived the sign-in";

    // The master outlives ssh's hang-up: a check through the command's control path answers.
    QStringList check;
    // Looks for the option in pairs: "-o" followed by "ControlPath=..." is copied as those two
    // arguments. The bound at + 1 < size keeps the look ahead in range and skips an empty list.
    for (qsizetype at = 0; at + 1 < command.arguments.size(); ++at)
        if (command.arguments.at(at) == u"-o" && command.arguments.at(at + 1).startsWith(u"ControlPath="))
            check << QStringLiteral("-o") << command.arguments.at(at + 1);
    // With -O check, ssh asks the master behind the control path whether it is running and exits
    // with 0 if so, without opening a new connection.
    check << QStringLiteral("-O") << QStringLiteral("check") << QStringLiteral("--") << MachineServiceOverSsh::askingHost();
    QProcess asking;
    asking.start(command.executable, check);
    ASSERT_TRUE(asking.waitForFinished(30000));
    EXPECT_EQ(asking.exitCode(), 0) << asking.readAllStandardError().toStdString();

    // The check that asked goes on by itself.
    ASSERT_TRUE(runUntil([&] { return model().phase().kind == RoadPhase::Kind::finished; }, 120s));
    EXPECT_EQ(model().phase(), RoadPhase::finished(true));
    EXPECT_FALSE(model().signInLine());
    EXPECT_TRUE(std::holds_alternative<MachineCheck::Reachable>(lineOf(MachineCheck::Item::reachable).value));
    // The stop is a task and is run to its end here, while the registry still exists.
    runTask(signIn->stop());
}

TEST_F(AddMachineRoadTest, AModelGoneWhileItsCheckWaitsForTheSignInEndsTheServicesCheck) {
    model().setDestination(MachineServiceOverSsh::askingHost());
    model().test();
    ASSERT_TRUE(runUntil([&] { return model().signInLine().has_value(); }, 60s)) << "no sign-in was asked for";
    // The waiting check asks for the master every half second; once the model is gone, it asks no more.
    const int asking = remote.sshRuns();
    // Shows that the check really is polling; without this, an unchanged count at the end would
    // prove nothing.
    ASSERT_TRUE(runUntil([&] { return remote.sshRuns() > asking; }, 10s)) << "the check was not waiting";
    m_model.reset();
    // The condition is never true, so this simply runs the event loop for a second and lets a
    // request already under way be counted before the count is taken.
    runUntil([] { return false; }, 1s);
    const int after = remote.sshRuns();
    // Two seconds leave room for about four half-second polls, so a check that still ran would
    // raise the count.
    runUntil([] { return false; }, 2s);
    EXPECT_EQ(remote.sshRuns(), after) << "the check went on without its model";
}
