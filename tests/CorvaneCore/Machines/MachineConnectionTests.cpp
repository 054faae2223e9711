#include "CorvaneCore/Machines/MachineConnection.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Platform/StandaloneTerminal.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "MachineTestPrograms.h"
#include "CallEnding.h"
#include "SharedSshd.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>

namespace corvane {

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MachineState. The names are indexed by the numeric value of kind, which ties their order to
// that of the enum: a kind added there needs its name here at the same place.
void PrintTo(const MachineState& state, std::ostream* out) {
    const char* kinds[] = {"off", "connecting", "connected", "needsYou", "unreachable"};
    *out << kinds[static_cast<int>(state.kind)];
    if (state.kind == MachineState::Kind::needsYou) *out << "(" << state.attention.reason.toStdString() << ")";
    if (state.kind == MachineState::Kind::unreachable)
        *out << "(" << state.since.secondsSinceReference() << ", " << state.reason.toStdString() << ")";
}

namespace connection_tests {

using namespace std::chrono_literals;
using test::runTask;
using test::runUntil;
using Kind = MachineState::Kind;
using Outcome = MachineConnection::Outcome;

bool alive(pid_t pid) { return test::isRunning(pid); }

// What the machines service would be: it answers `establish` as the test scripts it and notes every call.
// Holds a coroutine until the test lets it go.
class Gate {
public:
    // Counts the caller before suspending it, so waiting() == 1 tells a test that the coroutine
    // has reached this point. The count does not go down on release: it is the number of calls so
    // far, not of coroutines still held.
    QCoro::Task<void> wait() {
        ++m_waiting;
        auto next = m_channel.next();
        co_await std::move(next);
    }
    // Sends one value for one wait() to take, so two held coroutines would need two calls.
    void open() { m_sender.send(1); }
    int waiting() const { return m_waiting; }

private:
    Channel<int> m_channel;
    // Built from m_channel, which therefore has to be declared first: members are initialised in
    // the order of their declaration.
    ChannelSender<int> m_sender = m_channel.sender();
    int m_waiting = 0;
};

// Hands a connection its hooks and keeps what they were called with. The hooks capture this, so a
// Service has to outlive the connection that holds them; in the fixture it is declared before the
// connection and is therefore destroyed after it.
class Service {
public:
    // The published states in order. Tests compare the whole list, so a state published twice or
    // out of turn fails them.
    std::vector<MachineState> changes;
    int lost = 0;
    // Where set, the computer's services take until it opens to be detached.
    Gate* lostGate = nullptr;
    int establishCalls = 0;
    // Answers establish; by default `connected` at once.
    std::function<QCoro::Task<Outcome>()> answer;

    MachineConnection::Hooks hooks() {
        return {
            [this](std::shared_ptr<SSHCommandRunner> runner) { return establish(std::move(runner)); },
            [this] { return noteLost(); },
            [this](MachineState state) { return noteChange(std::move(state)); },
        };
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> made;
        for (const auto& state : changes) made.push_back(state.kind);
        return made;
    }

    std::shared_ptr<SSHCommandRunner> lastRunner;

private:
    QCoro::Task<Outcome> establish(std::shared_ptr<SSHCommandRunner> runner) {
        ++establishCalls;
        // Kept before the answer is awaited, so the runner can be reached even while establish is
        // held.
        lastRunner = std::move(runner);
        // A coroutine lambda reads its captures through the object stored in answer, so answer
        // must not be replaced while a call to it is suspended.
        if (answer) co_return co_await answer();
        co_return Outcome::connected({});
    }
    QCoro::Task<void> noteLost() {
        // Counted before the gate is awaited: lost is already 1 while the detaching is held.
        ++lost;
        if (lostGate) co_await lostGate->wait();
    }
    QCoro::Task<void> noteChange(MachineState state) {
        changes.push_back(std::move(state));
        co_return;
    }
};


const Date start(800000000.0);

// Takes shared pointers by value because it runs detached: the coroutine's frame keeps the
// terminal and the buffer alive even when the test's own copies are gone.
QCoro::Task<void> readInto(std::shared_ptr<StandaloneTerminal> terminal, std::shared_ptr<QByteArray> shown) {
    auto stream = terminal->output();
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) *shown += *it;
}

using test::processesNaming;

class MachineConnectionTests : public test::SuiteSshdTest {
protected:
    void SetUp() override {
        SuiteSshdTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override {
        // The connection goes first, so that it cannot start another master while the sockets left
        // in the folder are worked through. QDir::System is needed because sockets are not listed
        // as ordinary files.
        connection.reset();
        for (const QString& name : QDir(controlFolder()).entryList(QDir::System | QDir::NoDotAndDotDot))
            sshd->exitMaster(controlFolder() + "/" + name);
    }
    // Only names the folder. The fixture does not create it, which leaves a test free to put a
    // link in its place before connecting.
    QString controlFolder() const { return folder.filePath("c"); }

    // Connections made here share one runner, clock and service, so their counts run on when a
    // test calls make again. Without an ssh of the test's own the fixture server's client program
    // is used.
    void make(const QString& destination = test::LocalSshd::host(), QString ssh = {}) {
        Machine machine("linux:conn:uid:1000", "test", destination, "desktopcomputer", true, {}, start);
        connection = std::make_unique<MachineConnection>(
            machine, controlFolder(), ssh.isEmpty() ? sshd->sshProgram() : ssh,
            [] { return noEnvironment(); }, local, service.hooks(), clock, 5s, 30s);
    }
    static QCoro::Task<QMap<QString, QString>> noEnvironment() { co_return {}; }

    // Unreachable, with the retry's sleep begun.
    bool retryPending(std::chrono::milliseconds limit = 30s) {
        // Both conditions matter: the state may turn unreachable before the sleep has begun, and a
        // clock advanced at that moment would move past a wait that is not there yet.
        return runUntil([&] { return connection->state().kind == Kind::unreachable && clock->sleeperCount() == 1; }, limit);
    }
    bool reaches(Kind kind, std::chrono::milliseconds limit = 30s) {
        return runUntil([&] { return connection->state().kind == kind; }, limit);
    }
    // Works out the control path from the fixture's own host name, so it answers for connections
    // made with the default destination. Tests that connect to aliases read master()->recorded()
    // instead.
    std::optional<pid_t> masterPid() { return sshd->masterPid(SSHTransport{{}, test::LocalSshd::host(), controlFolder(), {}}.controlPath()); }

    // An ssh over a configuration of the test's own: aliases "one" and "two" reach the fixture's server
    // under two host names (so two masters), "closed" a port nobody listens on.
    QString ownSsh() {
        const QByteArray known = test::fileContents(sshd->folder() + "/known_hosts").trimmed();
        const QByteArray port = QByteArray::number(sshd->port());
        const QByteArray key = known.mid(known.indexOf(' ') + 1);
        test::writeFile(folder.filePath("known"), "[127.0.0.1]:" + port + " " + key + "\n[127.1]:" + port + " " + key + "\n");
        const QByteArray knownPath = QFile::encodeName(folder.filePath("known"));
        const QByteArray clientKey = QFile::encodeName(sshd->folder() + "/client_key");
        QByteArray config = test::hostBlock(*sshd, "one", clientKey, knownPath, "yes")
            + test::hostBlock(*sshd, "two", clientKey, knownPath, "yes").replace("HostName 127.0.0.1", "HostName 127.1")
            + test::hostBlock(*sshd, "closed", clientKey, knownPath, "yes", test::closedPort());
        return test::writeSshOver(folder.path(), "own-ssh", config);
    }

    // The control sockets live below this folder, and the path of a Unix socket has room for only
    // about 100 bytes, so a template in a deep folder could make ssh fail to bind them.
    QTemporaryDir folder{QStringLiteral("/tmp/cmc-XXXXXX")};
    std::shared_ptr<test::VerbRecordingRunner> local = std::make_shared<test::VerbRecordingRunner>();
    // Stands at start until a test advances it, so the dates inside states can be compared
    // exactly.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(start);
    Service service;
    std::unique_ptr<MachineConnection> connection;
};

// The network comes back while the computer's services are still being detached from the lost connection: the
// connect it starts takes the master on, and the lost connection's end leaves that master alone.
TEST_F(MachineConnectionTests, aConnectBegunWhileTheLostOneEndsKeepsItsMaster) {
    Gate detaching;
    service.lostGate = &detaching;
    bool reachable = false;
    // reachable is read when the answer runs, not when the lambda is set: the first establish
    // fails, and the one after the network's return succeeds.
    service.answer = [&]() -> QCoro::Task<Outcome> {
        co_return reachable ? Outcome::connected({}) : Outcome::unreachable(QStringLiteral("the far side went quiet"));
    };
    make();
    connection->connect();
    // From here the connection is between losing the link and being done with it: the lost hook is
    // held, and the master still runs, as its pid below shows.
    ASSERT_TRUE(runUntil([&] { return detaching.waiting() == 1; }, 30s));
    const auto pid = masterPid();
    ASSERT_TRUE(pid);
    reachable = true;
    runTask(connection->networkChanged());
    ASSERT_TRUE(reaches(Kind::connected));
    detaching.open();
    // A predicate that is never true makes runUntil turn the event loop for the full time. Here
    // the end of the lost connection gets 1.5 s in which it could take the master down before
    // state and pid are compared.
    runUntil([] { return false; }, 1500ms);
    EXPECT_EQ(connection->state().kind, Kind::connected);
    EXPECT_EQ(masterPid(), pid) << "the connection is left without its master";
    EXPECT_TRUE(runTask(service.lastRunner->masterAnswers()));
}

TEST_F(MachineConnectionTests, connectsOverARealMasterAndDisconnectEndsIt) {
    make();
    connection->connect();
    // No event loop turns between the two calls, so the second finds an attempt already under way
    // and must not start another; establish is called once.
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(service.establishCalls, 1);
    const auto pid = masterPid();
    ASSERT_TRUE(pid);
    ASSERT_TRUE(connection->master()->recorded());
    EXPECT_EQ(connection->master()->recorded()->pid, *pid);

    // The runner it gave is admitted while connected and runs over the master.
    EXPECT_TRUE(runTask(service.lastRunner->masterAnswers()));
    runTask(connection->disconnect());
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected, Kind::off}));
    EXPECT_EQ(service.lost, 1);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(*pid); }, 10s));

    // A master that still answers is reused, not started again.
    ASSERT_TRUE(sshd->startMaster(SSHTransport{{}, test::LocalSshd::host(), controlFolder(), {}}.controlPath()));
    // The master just started listens at the very path the connection will use. Clearing the
    // recorded verbs limits the count below to the coming connect, which has to find that master.
    local->clear();
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(local->count("master"), 0);
}

TEST_F(MachineConnectionTests, theOutcomesOfEstablishAreTheStatesOfTheTable) {
    make();
    // One outcome for each establish, taken from the front. The test has to cause exactly four
    // calls, since a fifth would read front() of an empty deque, which is undefined behaviour.
    std::deque<Outcome> outcomes{
        Outcome::unreachable("first"),
        Outcome::unreachable("second"),
        Outcome::needsYou({MachineAttention::Kind::differentMachine, "another computer answers"}),
        Outcome::needsYou({MachineAttention::Kind::unsupported, "no tmux"}),
    };
    service.answer = [&]() -> QCoro::Task<Outcome> {
        Outcome next = outcomes.front();
        outcomes.pop_front();
        co_return next;
    };

    connection->connect();
    ASSERT_TRUE(retryPending());
    EXPECT_EQ(connection->state(), MachineState::unreachable(start, "first"));
    EXPECT_EQ(service.lost, 1);

    // The first wait is 1 s and the next 2 s. Two outcomes left and one sleeper mean that the
    // second attempt has failed and its own wait has begun.
    clock->advance(1s);
    ASSERT_TRUE(runUntil([&] { return outcomes.size() == 2 && clock->sleeperCount() == 1; }));
    // The first failure's date, the latest reason.
    EXPECT_EQ(connection->state(), MachineState::unreachable(start, "second"));

    clock->advance(2s);
    ASSERT_TRUE(reaches(Kind::needsYou));
    EXPECT_EQ(connection->state().attention.kind, MachineAttention::Kind::differentMachine);
    EXPECT_FALSE(masterPid()) << "a different computer's master is ended";
    // Nothing retries a computer that needs a person, nor does a network change.
    clock->advance(120s);
    runTask(connection->networkChanged());
    EXPECT_EQ(connection->state().kind, Kind::needsYou);

    connection->connect();
    ASSERT_TRUE(runUntil([&] { return outcomes.empty() && connection->state().kind == Kind::needsYou; }));
    EXPECT_EQ(connection->state().attention, (MachineAttention{MachineAttention::Kind::unsupported, "no tmux"}));
    EXPECT_TRUE(masterPid()) << "only a different computer's master is ended";

    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::unreachable, Kind::connecting,
                                                  Kind::unreachable, Kind::connecting, Kind::needsYou,
                                                  Kind::connecting, Kind::needsYou}));
    // The hook reports changes, so two equal neighbours in the list would be a publication without
    // a change.
    for (size_t i = 1; i < service.changes.size(); ++i) EXPECT_NE(service.changes[i], service.changes[i - 1]);
}

TEST_F(MachineConnectionTests, aConnectedOutcomeIsPublishedOnlyOnceItsBringUpHasEnded) {
    make();
    Gate bringing;
    bool broughtUp = false;
    std::optional<bool> wasCurrent;
    std::vector<bool> broughtUpWhenPublished;
    service.answer = [&]() -> QCoro::Task<Outcome> {
        // The outcome carries a coroutine that the connection runs before it publishes connected.
        // Through isCurrent the coroutine can ask whether its attempt still counts.
        co_return Outcome::connected([&](Outcome::IsCurrent isCurrent) -> QCoro::Task<void> {
            co_await bringing.wait();
            wasCurrent = co_await isCurrent();
            broughtUp = true;
        });
    };
    auto hooks = service.hooks();
    auto noted = hooks.changed;
    // Wraps the service's own hook to note, at the moment of publication, whether the bring-up had
    // ended. The state is still passed on, so service.kinds() stays complete.
    hooks.changed = [&, noted](MachineState state) {
        broughtUpWhenPublished.push_back(broughtUp);
        return noted(std::move(state));
    };
    // The connection from make has the plain hooks, so it is replaced before anything connects.
    // The new one is fully built before the old one is destroyed, which is why the old one's
    // machine can still be read among the arguments.
    connection = std::make_unique<MachineConnection>(connection->machine(), controlFolder(), sshd->sshProgram(),
                                                     [] { return noEnvironment(); }, local, hooks, clock, 5s, 30s);
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return bringing.waiting() == 1; }));
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(connection->state().kind, Kind::connecting) << "connected before the bring-up ended";

    bringing.open();
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(wasCurrent, true);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected}));
    // connecting goes out while the flag is still false, connected after it has turned true.
    EXPECT_EQ(broughtUpWhenPublished, (std::vector<bool>{false, true}));
}

TEST_F(MachineConnectionTests, aConnectWhileUnreachableCancelsTheRetryAndStartsTheWaitsAgain) {
    make("closed", ownSsh());
    connection->connect();
    ASSERT_TRUE(retryPending());
    // Brings the second failure, after which the pending wait is 2 s. Without it a sequence that
    // starts again could not be told from one that goes on.
    clock->advance(1s);
    ASSERT_TRUE(runUntil([&] { return connection->failures() == 2 && clock->sleeperCount() == 1; }));

    // The three checks below run before the event loop turns again, so connect itself has to
    // publish connecting, clear the count and cancel the sleep before it returns.
    connection->connect();
    EXPECT_EQ(connection->state().kind, Kind::connecting);
    EXPECT_EQ(connection->failures(), 0);
    EXPECT_EQ(clock->sleeperCount(), 0) << "the pending retry still sleeps";
    // The attempt fails again: one retry pending, the first wait again, the first failure's date kept.
    ASSERT_TRUE(runUntil([&] { return connection->failures() == 1 && clock->sleeperCount() == 1; }));
    EXPECT_EQ(connection->state().since, start);
    const auto attempts = service.kinds().size();
    clock->advance(1s);
    // Two more states, connecting and unreachable, make one whole attempt. One second of virtual
    // time is enough for it only if the wait is the first of the sequence again.
    EXPECT_TRUE(runUntil([&] { return service.kinds().size() == attempts + 2 && clock->sleeperCount() == 1; }))
        << "the retry does not wait 1 s again";
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::unreachable, Kind::connecting,
                                                  Kind::unreachable, Kind::connecting, Kind::unreachable,
                                                  Kind::connecting, Kind::unreachable}));
}

TEST_F(MachineConnectionTests, anUnreachableComputerIsRetriedAfterGrowingWaitsAndAtOnceOnANetworkChange) {
    make("closed", ownSsh());
    connection->connect();
    ASSERT_TRUE(retryPending());
    EXPECT_TRUE(connection->state().reason.contains("Connection refused")) << connection->state().reason.toStdString();
    EXPECT_EQ(connection->state().since, start);

    // An attempt is a published connecting; the unreachable that follows it is not counted.
    auto attempts = [&] {
        const auto kinds = service.kinds();
        return std::count(kinds.begin(), kinds.end(), Kind::connecting);
    };
    // Tests a wait from both sides. For 2 s the clock moves 1.99 s and 20 ms of real time must
    // pass without an attempt, then the last 10 ms must bring one. It needs a sleeping retry when
    // called and leaves the next one asleep, so calls can follow one another.
    auto waitsFor = [&](std::chrono::seconds delay) {
        const auto before = attempts();
        clock->advance(delay - 10ms);
        runUntil([] { return false; }, 20ms);
        EXPECT_EQ(attempts(), before) << "retried before " << delay.count() << " s";
        clock->advance(10ms);
        EXPECT_TRUE(runUntil([&] { return attempts() == before + 1 && clock->sleeperCount() == 1; }))
            << "no retry after " << delay.count() << " s";
    };
    // The waits grow to 60 s and stay there. By the end 1 + 2 + 5 + 15 + 60 + 60 = 143 s of
    // virtual time have passed, and since still holds the date of the first failure.
    for (const auto delay : {1s, 2s, 5s, 15s, 60s, 60s}) waitsFor(delay);
    EXPECT_EQ(connection->state().since, start);
    EXPECT_TRUE(connection->state().reason.contains("Connection refused"));

    // A connect starts the sequence again at 1 s; a network change tries at once, and the next wait goes on
    // where the sequence was instead of starting at 1 s again.
    runTask(connection->disconnect());
    connection->connect();
    ASSERT_TRUE(retryPending());
    const auto before = attempts();
    runTask(connection->networkChanged());
    EXPECT_EQ(attempts(), before + 1);
    ASSERT_TRUE(runUntil([&] { return attempts() == before + 1 && clock->sleeperCount() == 1; }));
    // The failed connect had a wait of 1 s pending. The attempt made for the network change took
    // its place and failed too, so the sequence goes on with 2 s.
    waitsFor(2s);
}

TEST_F(MachineConnectionTests, answersThatComeAfterADisconnectChangeNothing) {
    make();
    Gate gate;
    service.answer = [&]() -> QCoro::Task<Outcome> {
        co_await gate.wait();
        co_return Outcome::connected({});
    };
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1; }));
    // establish is still held here, so its answer arrives after the connection is off; that late
    // outcome must not be published.
    runTask(connection->disconnect());
    gate.open();
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(connection->state().kind, Kind::off);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::off}));

    // A disconnect during the bring-up: its currency test turns false and `connected` is never published.
    Gate bringing;
    std::optional<bool> wasCurrent;
    // Empty until the bring-up asks for the second time, so the test can wait for that moment and
    // tell "not asked yet" from false.
    std::optional<bool> isCurrentAfter;
    // The first answer ended after its gate was opened, so no suspended coroutine depends on the
    // lambda replaced here.
    service.answer = [&]() -> QCoro::Task<Outcome> {
        co_return Outcome::connected([&](Outcome::IsCurrent isCurrent) -> QCoro::Task<void> {
            wasCurrent = co_await isCurrent();
            co_await bringing.wait();
            isCurrentAfter = co_await isCurrent();
        });
    };
    service.changes.clear();
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return bringing.waiting() == 1; }));
    runTask(connection->disconnect());
    bringing.open();
    ASSERT_TRUE(runUntil([&] { return isCurrentAfter.has_value(); }));
    EXPECT_EQ(wasCurrent, true);
    EXPECT_EQ(isCurrentAfter, false);
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::off}));
}

TEST_F(MachineConnectionTests, aNewDestinationEndsTheOldMasterAndConnectsTheNew) {
    const QString ssh = ownSsh();
    make("one", ssh);
    // While off a new destination starts nothing.
    Machine changed = connection->machine();
    changed.destination = "two";
    runTask(connection->update(changed));
    EXPECT_EQ(connection->state().kind, Kind::off);
    EXPECT_TRUE(local->verbs().isEmpty());
    changed.destination = "one";
    runTask(connection->update(changed));

    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    const auto first = connection->master()->recorded();
    ASSERT_TRUE(first);
    test::LogCapture log;
    changed.destination = "two";
    runTask(connection->update(changed));
    // The kind alone could still be the connected of the first destination; the fourth entry shows
    // that the second one has been reached.
    ASSERT_TRUE(runUntil([&] { return service.kinds().size() == 4 && connection->state().kind == Kind::connected; }));
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected, Kind::connecting, Kind::connected}));
    EXPECT_EQ(service.lost, 1);
    EXPECT_EQ(log.count(connection->id().rawValue() + "'s destination changed; connecting anew"), 1);
    const auto second = connection->master()->recorded();
    ASSERT_TRUE(second);
    // Both aliases lead to the same server, so a different pid is what shows that the connection
    // moved to a master of its own.
    EXPECT_NE(second->pid, first->pid);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(first->pid); }, 10s)) << "the old master stays";
    EXPECT_TRUE(alive(second->pid));
    EXPECT_EQ(connection->failures(), 0);
}

// Two names of the person's ssh configuration for one address, user and port: each computer rides a master
// of its own, so the second is tried with its own key (here one the server refuses) and not let in on the
// first one's connection.
TEST_F(MachineConnectionTests, twoNamesForOneAddressUserAndPortGetAMasterEach) {
    const QString strangerKey = folder.filePath("stranger_key");
    ASSERT_EQ(QProcess::execute(QStringLiteral("/usr/bin/ssh-keygen"),
                                {"-q", "-t", "ed25519", "-N", "", "-C", "stranger", "-f", strangerKey}), 0);
    const QByteArray known = QFile::encodeName(sshd->folder() + "/known_hosts");
    // Both blocks are given the same server and the same known hosts; alias and client key are
    // what differ between them.
    const QString ssh = test::writeSshOver(
        folder.path(), "pair-ssh",
        test::hostBlock(*sshd, "mine", QFile::encodeName(sshd->folder() + "/client_key"), known, "yes")
            + test::hostBlock(*sshd, "theirs", QFile::encodeName(strangerKey), known, "yes"));
    make("mine", ssh);
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    const auto first = connection->master()->recorded();
    ASSERT_TRUE(first);

    // A service of its own keeps the second connection's calls apart from the first one's, so that
    // even one establish there would be seen.
    Service otherService;
    Machine other("linux:conn-theirs:uid:1000", "theirs", "theirs", "desktopcomputer", true, {}, start);
    auto second = std::make_unique<MachineConnection>(other, controlFolder(), ssh, [] { return noEnvironment(); },
                                                      local, otherService.hooks(), clock, 5s, 30s);
    second->connect();
    // Waits for connected as well, so that a second name let in by mistake fails the check below
    // at once and not through a timeout.
    ASSERT_TRUE(runUntil([&] {
        const Kind kind = second->state().kind;
        return kind == Kind::needsYou || kind == Kind::unreachable || kind == Kind::connected;
    }, 30s));
    EXPECT_NE(second->state().kind, Kind::connected);
    EXPECT_EQ(otherService.establishCalls, 0) << "the second name was let in over the first one's master";
    // One socket is left, that of the first master: the refused attempt leaves none behind.
    EXPECT_EQ(QDir(controlFolder()).entryList(QDir::System | QDir::NoDotAndDotDot).size(), 1);
    second.reset();
    EXPECT_TRUE(alive(first->pid));
    EXPECT_EQ(connection->state().kind, Kind::connected);
}

TEST_F(MachineConnectionTests, aNewDestinationWhileConnectingDropsTheAttemptOfTheOld) {
    const QString ssh = ownSsh();
    make("one", ssh);
    Gate gate;
    int answered = 0;
    service.answer = [&]() -> QCoro::Task<Outcome> {
        // Holds the first attempt alone; the one for the new destination passes without waiting.
        if (service.establishCalls == 1) co_await gate.wait();
        ++answered;
        co_return Outcome::connected({});
    };
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return gate.waiting() == 1; }));
    const auto first = connection->master()->recorded();
    ASSERT_TRUE(first);

    Machine changed = connection->machine();
    changed.destination = "two";
    // The attempt for the old destination still hangs in establish. Since the state is connecting
    // before and after the change, nothing is published until the new destination is connected.
    runTask(connection->update(changed));
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(service.lost, 1);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(first->pid); }, 10s)) << "the old master stays";
    const auto second = connection->master()->recorded();
    ASSERT_TRUE(second);
    EXPECT_NE(second->pid, first->pid);

    // The old attempt's late answer changes nothing; `connecting` is not published twice.
    gate.open();
    // The new attempt has answered already and made the count 1; the second answer is the old
    // attempt coming out of the gate.
    ASSERT_TRUE(runUntil([&] { return answered == 2; }));
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected}));
    EXPECT_EQ(service.lost, 1);
    EXPECT_TRUE(alive(second->pid));
}

TEST_F(MachineConnectionTests, aNewDestinationConnectsAComputerThatNeedsAPersonOrWasUnreachable) {
    const QString ssh = ownSsh();
    make("closed", ssh);
    // The closed port fails before establish is asked, so the first outcome goes to the
    // destination one and the second to two.
    std::deque<Outcome> outcomes{Outcome::needsYou({MachineAttention::Kind::signIn, "sign in"}), Outcome::connected({})};
    service.answer = [&]() -> QCoro::Task<Outcome> {
        Outcome next = outcomes.front();
        outcomes.pop_front();
        co_return next;
    };
    connection->connect();
    ASSERT_TRUE(retryPending());
    Machine changed = connection->machine();
    changed.destination = "one";
    runTask(connection->update(changed));
    ASSERT_TRUE(reaches(Kind::needsYou));
    EXPECT_EQ(clock->sleeperCount(), 0) << "the pending retry stays cancelled";
    changed.destination = "two";
    runTask(connection->update(changed));
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::unreachable, Kind::connecting, Kind::needsYou,
                                                  Kind::connecting, Kind::connected}));
}

TEST_F(MachineConnectionTests, aControlFolderThatIsALinkNeedsAPerson) {
    ASSERT_TRUE(QDir().mkdir(folder.filePath("real")));
    ASSERT_TRUE(QFile::link(folder.filePath("real"), controlFolder()));
    make();
    connection->connect();
    ASSERT_TRUE(reaches(Kind::needsYou));
    EXPECT_EQ(connection->state().attention,
              (MachineAttention{MachineAttention::Kind::unsafeControlFolder, controlFolder() + " is a link"}));
    // The lost hook runs although no connection was made, and no local command has been recorded:
    // the folder is refused before a master is started.
    EXPECT_EQ(service.lost, 1);
    EXPECT_TRUE(local->verbs().isEmpty());
}

TEST_F(MachineConnectionTests, removalStandsStillAndItsCancellationResumesOnlyWhatItStopped) {
    make();
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    // Removal first only suspends: a connect is ignored while it lasts, and cancelling it leaves a
    // standing connection as it was, so no further state is published.
    runTask(connection->beginRemoval());
    connection->connect();
    connection->cancelRemoval();
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected}));

    // While removed runners refuse to run.
    runTask(connection->beginRemoval());
    EXPECT_THROW(runTask(service.lastRunner->run(RemoteScript{"M", "true"}, 5s, 1024)), RemoteError);
    // The master outlives the beginning of the removal. finishRemoval is what ends it, and it does
    // so without calling the lost hook.
    const auto pid = masterPid();
    ASSERT_TRUE(pid);
    runTask(connection->finishRemoval());
    EXPECT_EQ(connection->state().kind, Kind::off);
    EXPECT_EQ(service.lost, 0);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(*pid); }, 10s));
}

TEST_F(MachineConnectionTests, cancellingTheRemovalOfAnUnreachableComputerTriesAtOnce) {
    make("closed", ownSsh());
    connection->connect();
    ASSERT_TRUE(retryPending());
    runTask(connection->beginRemoval());
    // Twice the longest wait, so a retry still pending would come due. The two states counted
    // below are the first connecting and its unreachable.
    clock->advance(120s);
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(service.kinds().size(), 2u) << "a removed computer is not retried";
    // The state is checked without turning the event loop, so the new attempt has to be under way
    // when cancelRemoval returns.
    connection->cancelRemoval();
    EXPECT_EQ(connection->state().kind, Kind::connecting);
    ASSERT_TRUE(reaches(Kind::unreachable));
}

TEST_F(MachineConnectionTests, probesAskTheMasterAndSilencesReconnect) {
    make();
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_TRUE(runTask(connection->probe()));

    // A network change with a killed master: the probe fails and the connection comes up anew.
    const auto pid = masterPid();
    ASSERT_TRUE(pid);
    ::kill(*pid, SIGKILL);
    // The signal takes effect a moment later; a probe sent before the process is gone could still
    // get its answer.
    ASSERT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(*pid); }, 10s));
    EXPECT_FALSE(runTask(connection->probe()));
    test::LogCapture log;
    runTask(connection->networkChanged());
    ASSERT_TRUE(reaches(Kind::connected));
    EXPECT_EQ(log.count(connection->id().rawValue() + " did not answer after a change; reconnecting"), 1);
    EXPECT_EQ(service.kinds(), (std::vector<Kind>{Kind::connecting, Kind::connected, Kind::connecting, Kind::connected}));
    EXPECT_EQ(service.lost, 1);

    // An unanswered probe reconnects at once, without probing.
    runTask(connection->callFoundUnreachable({"no answer within 5 s", true}));
    // The flag in the report decides: with true the connection comes up anew at once, which takes
    // the list from four states to six. The report below carries false and, with the master dead,
    // makes the computer unreachable for the reason given.
    ASSERT_TRUE(runUntil([&] { return service.kinds().size() == 6 && connection->state().kind == Kind::connected; }));

    // Another call unanswered while the master is dead: unreachable with that call's reason.
    const auto second = masterPid();
    ASSERT_TRUE(second);
    ::kill(*second, SIGKILL);
    ASSERT_TRUE(test::LocalSshd::waitUntil([&] { return !alive(*second); }, 10s));
    runTask(connection->callFoundUnreachable({"the connection ended", false}));
    // No step of this test advances the clock, so the date of the failure is exactly start.
    EXPECT_EQ(connection->state(), MachineState::unreachable(start, "the connection ended"));
}

TEST_F(MachineConnectionTests, aProbeTheServerRefusesStillCountsAsAnAnswer) {
    test::LocalSshd narrow({.maxSessions = 1});
    ASSERT_TRUE(narrow.isRunning()) << narrow.failure().toStdString();
    Machine machine("linux:narrow:uid:1000", "narrow", test::LocalSshd::host(), "desktopcomputer", true, {}, start);
    // Declared after the server and so destroyed before it, also when an assertion leaves the test
    // early. It uses the server's own control folder, which is how the held channel below finds
    // the same master.
    MachineConnection narrowConnection(machine, narrow.controlFolder(), narrow.sshProgram(),
                                       [] { return noEnvironment(); }, local, service.hooks(), clock, 5s, 30s);
    narrowConnection.connect();
    ASSERT_TRUE(runUntil([&] { return narrowConnection.state().kind == Kind::connected; }, 30s));

    // The one session sshd allows, held.
    QProcess held;
    held.start(narrow.sshProgram(), {"-o", "ControlMaster=no", "-o", "ControlPath=" + narrow.controlPath(), "-T", "--",
                                     test::LocalSshd::host(), "echo held; exec sleep 60"});
    ASSERT_TRUE(held.waitForReadyRead(20000));
    const int lingering = narrowConnection.channels()->lingering();
    // The probe needs a session and the server has none left to give. The refusal itself came over
    // the link, so the probe returns true, and the count of lingering channels goes up by one.
    EXPECT_TRUE(runTask(narrowConnection.probe()));
    EXPECT_EQ(narrowConnection.channels()->lingering(), lingering + 1);
    held.kill();
    held.waitForFinished();
    runTask(narrowConnection.disconnect());
}

// A changed host key needs the person, who is never offered a sign-in for it: the old key forgotten at their
// word, the computer is new to ssh and signing in asks about the key it shows.
TEST_F(MachineConnectionTests, aChangedHostKeyNeedsThePersonAndIsForgottenAtTheirWord) {
    const QString known = folder.filePath("known");
    {
        QFile kept(sshd->folder() + "/known_hosts");
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Takes the host field from the fixture's known_hosts and puts a freshly made key behind
        // it, so ssh knows the host by a key that the server does not show.
        const QByteArray host = kept.readAll().split(' ').first();
        const QString other = folder.filePath("other_key");
        ASSERT_EQ(QProcess::execute("/usr/bin/ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", other}), 0);
        QFile key(other + ".pub");
        ASSERT_TRUE(key.open(QIODevice::ReadOnly));
        const QList<QByteArray> words = key.readAll().split(' ');
        test::writeFile(known, host + ' ' + words[0] + ' ' + words[1] + '\n');
    }
    const QByteArray clientKey = QFile::encodeName(sshd->folder() + "/client_key");
    const QString ssh = test::writeSshOver(folder.path(), "changed-ssh",
                                           test::hostBlock(*sshd, "changed", clientKey, QFile::encodeName(known), "ask"));
    make("changed", ssh);
    connection->connect();
    ASSERT_TRUE(reaches(Kind::needsYou));
    const MachineAttention attention = connection->state().attention;
    EXPECT_EQ(attention.kind, MachineAttention::Kind::hostKeyChanged);
    EXPECT_TRUE(attention.reason.startsWith("its host key has changed, which may be an attack")) << attention.reason.toStdString();
    ASSERT_TRUE(attention.hostKey);
    EXPECT_EQ(attention.hostKey->knownHosts, known);
    EXPECT_EQ(attention.hostKey->line, 1);
    EXPECT_TRUE(connection->state().needsSettings());

    // Retries do not come by themselves: the state waits for the person.
    runTask(connection->networkChanged());
    EXPECT_EQ(connection->state().attention, attention);

    // nullopt means success, and a failure comes back as text, as the two calls at the end show.
    // The entry is gone from the file afterwards, and its former content stays beside it with .old
    // added.
    EXPECT_EQ(runTask(HostKeys::forget(*attention.hostKey, local)), std::nullopt);
    QFile left(known);
    ASSERT_TRUE(left.open(QIODevice::ReadOnly));
    EXPECT_TRUE(left.readAll().trimmed().isEmpty());
    EXPECT_TRUE(QFile::exists(known + ".old"));
    connection->connect();
    // Waits for the kind of attention too, because the state before this connect was needsYou as
    // well.
    ASSERT_TRUE(runUntil([&] {
        return connection->state().kind == Kind::needsYou &&
               connection->state().attention.kind == MachineAttention::Kind::signIn;
    }, 30s));
    EXPECT_EQ(connection->state().attention.reason,
              "ssh has not met it before, and Sign In asks you to accept its host key by its fingerprint");

    // Nothing to forget where ssh said nothing of the file.
    EXPECT_EQ(runTask(HostKeys::forget(HostKeyChange{.host = "changed"}, local)),
              QStringLiteral("ssh did not say where it keeps the old key"));
    // A file that is named but does not exist gives the system's own error text.
    EXPECT_TRUE(runTask(HostKeys::forget(HostKeyChange{.host = "changed", .knownHosts = folder.filePath("none")}, local))
                    ->contains("No such file or directory"));
}

TEST_F(MachineConnectionTests, signInAnswersTheHostKeyQuestionInATerminal) {
    test::writeFile(folder.filePath("empty_known"), {});
    const QByteArray clientKey = QFile::encodeName(sshd->folder() + "/client_key");
    const QString ssh = test::writeSshOver(
        folder.path(), "ask-ssh",
        test::hostBlock(*sshd, "asking", clientKey, QFile::encodeName(folder.filePath("empty_known")), "ask"));
    make("asking", ssh);
    connection->connect();
    ASSERT_TRUE(reaches(Kind::needsYou));
    EXPECT_EQ(connection->state().attention,
              (MachineAttention{MachineAttention::Kind::signIn,
                                "ssh has not met it before, and Sign In asks you to accept its host key by its "
                                "fingerprint"}));

    int ups = 0;
    const SSHTransport transport{ssh, "asking", controlFolder(), {}};
    // The callback counts how often the sign-in is reported as done; masterIsUp runs it once it
    // finds the master.
    const SignInCommand command = MachineConnection::signIn(transport, local, [&]() -> QCoro::Task<void> {
        ++ups;
        co_return;
    });
    EXPECT_EQ(command.executable, ssh);
    EXPECT_EQ(command.arguments.mid(command.arguments.size() - 3), (QStringList{"-N", "--", "asking"}));
    // In batch mode ssh would fail instead of asking, and the host key question could never be
    // answered in the terminal.
    EXPECT_FALSE(command.arguments.contains("BatchMode=yes"));
    EXPECT_EQ(command.environment.value("PATH"), qEnvironmentVariable("PATH"));

    // The master ssh leaves behind stays in the terminal's session, and the hang-up at the session's end
    // would take it along: the command runs as given, with the hang-up ignored.
    auto terminal = StandaloneTerminal::create("/bin/sh",
                                               QStringList{"-c", "trap '' HUP; exec \"$@\"", "sh", command.executable}
                                                   + command.arguments,
                                               command.environment, folder.path(), 120, 24, 2s);
    auto shown = std::make_shared<QByteArray>();
    startDetached(readInto(terminal, shown));
    const auto began = std::chrono::steady_clock::now();
    // The host key question is still open, so there is no master yet. The call has to say so
    // within 10 s rather than wait for the person, and it must not run the callback.
    EXPECT_FALSE(runTask(command.masterIsUp()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    EXPECT_EQ(ups, 0);

    ASSERT_TRUE(runUntil([&] { return shown->contains("(yes/no/[fingerprint])"); }, 20s)) << shown->constData();
    runTask(terminal->send("yes\n"));
    // Asked again and again until ssh has accepted the key, signed in and left its master
    // listening. The false answers on the way leave ups alone; the true one raises it to 1.
    ASSERT_TRUE(runUntil([&] { return runTask(command.masterIsUp()); }, 20s)) << shown->constData();
    EXPECT_EQ(ups, 1);
    runTask(terminal->end());
}

TEST_F(MachineConnectionTests, aConnectionDroppedMidWayLeavesNothingRunning) {
    const QString ssh = test::writeStandInSsh(folder.path());
    // The path is handed to sh as its $0 and thus stands in the command line of the process, where
    // processesNaming can find it. exec puts that process in place of the script's shell.
    const QString marker = folder.filePath("running");
    test::writeFile(folder.filePath("master.sh"), "exec sh -c 'sleep 30' " + QFile::encodeName(marker) + "\n");

    // While the master starts.
    make("h", ssh);
    connection->connect();
    ASSERT_TRUE(runUntil([&] { return processesNaming(marker) == 1; }, 20s));
    connection.reset();
    EXPECT_TRUE(runUntil([&] { return processesNaming(marker) == 0; }, 20s));

    // While its retry sleeps.
    test::writeFile(folder.filePath("master.sh"), "exit 255\n");
    // The master script now exits with 255, the code of ssh's own failures, so this connection
    // ends unreachable and leaves a retry asleep.
    make("h", ssh);
    connection->connect();
    ASSERT_TRUE(retryPending());
    connection.reset();
    EXPECT_TRUE(runUntil([&] { return clock->sleeperCount() == 0; }));

    // While a probe runs.
    test::writeFile(folder.filePath("check.sh"), "exit 0\n");
    // The check now succeeds while the master script still exits with 255, so connected rests on
    // the check's answer. The probe's channel then hangs in the sleeping process.
    test::writeFile(folder.filePath("channel.sh"), "exec sh -c 'sleep 30' " + QFile::encodeName(marker) + "\n");
    make("h", ssh);
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    // The task is held outside the connection and outlives it. It has to end with
    // CancellationError instead of hanging, and the process it started has to go as well.
    auto probing = connection->probe();
    ASSERT_TRUE(runUntil([&] { return processesNaming(marker) == 1; }, 20s));
    connection.reset();
    EXPECT_THROW(runTask(std::move(probing)), CancellationError);
    EXPECT_TRUE(runUntil([&] { return processesNaming(marker) == 0; }, 20s));
}

using test::follow;

// Runs detached and therefore reports through shared pointers. chunks counts the pieces read; end
// stays empty while the stream lasts and then holds "closed" for an orderly end or the description
// of the RemoteError that broke it off.
QCoro::Task<void> readToTheEnd(std::shared_ptr<RemoteChannel> channel, std::shared_ptr<int> chunks,
                               std::shared_ptr<std::optional<QString>> end) {
    try {
        auto output = channel->output();
        for (auto it = co_await output.begin(); it != output.end(); co_await ++it) ++*chunks;
        *end = QStringLiteral("closed");
    } catch (const RemoteError& error) {
        *end = error.description();
    }
}

// The link drops as a network does (the server stops answering, nothing is closed): every call ends by its
// limit, the computer is unreachable, and once it is back nothing of the dropped connection is left here.
TEST_F(MachineConnectionTests, zzEveryCallEndsByItsLimitWhateverTheLinkDoes) {
    // Resumes the server however the test is left, a failed ASSERT included. The suite shares this
    // server, and one left paused would hang the tests after it.
    struct Resume {
        test::LocalSshd* server;
        ~Resume() { server->resumeServer(); }
    } resume{sshd};
    make();
    connection->connect();
    ASSERT_TRUE(reaches(Kind::connected));
    // The ssh processes of this connection carry the control folder in their command line. The
    // folder belongs to this test alone, so processes of other tests are not counted.
    const int sshBefore = processesNaming(controlFolder());
    EXPECT_EQ(sshBefore, 1) << "the master";

    struct Case {
        const char* name;
        QString body;
        // When the link drops after the call began; none: before.
        std::optional<std::chrono::milliseconds> dropAfter;
    };
    // The second case is cut 350 ms into a sleep of 2 s. The third needs at least 500 x 0.01 = 5 s
    // to print its lines, so the same delay cuts it in the middle of its output.
    const Case cases[] = {
        {"dropped before the command is sent", QStringLiteral("printf ok"), std::nullopt},
        {"dropped while it runs", QStringLiteral("sleep 2; printf ok"), 350ms},
        {"dropped while its output streams",
         QStringLiteral("i=0; while [ $i -lt 500 ]; do printf 'line %s of a long answer\\n' $i; i=$((i+1)); "
                        "sleep 0.01; done"),
         350ms},
    };
    for (const Case& c : cases) {
        // Asked for anew in each round, since the connection was lost and made again after the
        // round before.
        const std::shared_ptr<SSHCommandRunner> runner = runTask(connection->runner());
        if (!c.dropAfter) sshd->pauseServer();
        const auto ending =
            follow(runner->run(RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), c.body}, 3s, 1 << 24));
        if (c.dropAfter) {
            runUntil([] { return false; }, *c.dropAfter);
            sshd->pauseServer();
        }
        EXPECT_TRUE(runUntil([&] { return ending->ended; }, 60s)) << c.name;
        // The call's own limit is 3 s, which leaves 2 s for ending it. The 60 s above only keep
        // the test from waiting forever on a call that hangs.
        EXPECT_LT(ending->took, 5s) << c.name;
        EXPECT_TRUE(ending->error.has_value()) << c.name;
        EXPECT_TRUE(reaches(Kind::unreachable)) << c.name;
        sshd->resumeServer();
        // Needed for the way back: the retry sleeps on the virtual clock, which this test does not
        // advance, so the computer would stay unreachable.
        runTask(connection->networkChanged());
        ASSERT_TRUE(reaches(Kind::connected)) << c.name;
    }
    // The ssh processes of the cut calls may take a moment to go, so the count is awaited until
    // the master alone is left.
    EXPECT_TRUE(runUntil([&] { return processesNaming(controlFolder()) == sshBefore; }, 20s))
        << processesNaming(controlFolder()) << " ssh processes, " << sshBefore << " before";

    // A long-lived channel ends too: the master gives up the silent computer after its unanswered keep-alives.
    const std::shared_ptr<SSHCommandRunner> runner = runTask(connection->runner());
    const auto channel = runTask(runner->open(RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")),
                                                           QStringLiteral("while :; do echo tick; sleep 0.2; done")}));
    const auto chunks = std::make_shared<int>(0);
    const auto end = std::make_shared<std::optional<QString>>();
    startDetached(readToTheEnd(channel, chunks, end));
    // A chunk read before the pause shows that the channel was streaming, so its end can be put
    // down to the server's silence.
    ASSERT_TRUE(runUntil([&] { return *chunks > 0; }, 20s));
    sshd->pauseServer();
    EXPECT_TRUE(runUntil([&] { return end->has_value(); }, 70s)) << "the channel still waits";
    EXPECT_TRUE(reaches(Kind::unreachable, 60s));
    sshd->resumeServer();
    runTask(connection->networkChanged());
    EXPECT_TRUE(reaches(Kind::connected));
    runTask(connection->disconnect());
    // After a disconnect the master has to go too, so the count falls to 0 here and not to 1.
    EXPECT_TRUE(runUntil([&] { return processesNaming(controlFolder()) == 0; }, 20s))
        << processesNaming(controlFolder()) << " ssh processes left";
}

} // namespace
} // namespace corvane
