// Launching on another computer held in the system's tmux there: the refusals, what a started session is,
// and working folders of every hostile name.
#include "RemoteHostingTestSupport.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <QFileInfo>

#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::launching::Refusal;

// Launches agents over the loopback sshd and checks what a refusal leaves behind, what a started
// session looks like from tmux, the registry and its viewer, and whether odd folder names survive
// the trip. A launch needs a connected machine, so each test calls connect() first, except where
// the lack of a link is itself the refusal. Script answers can be replaced through the runner's
// intercept, while the rest goes over real ssh. The sshd and its master are shared by the suite;
// the registry, hosting and runtime folder belong to one case.
class RemoteLaunch : public test::remote::RemoteHosting {
protected:
    // Launches, and answers what it refused with; a failure when it started.
    Refusal refusalOf(const LaunchSpec& spec) {
        const ExecutionID id;
        return test::launching::expectThrows([&] {
            runTask(hosting->launch(spec, ProviderID::claudeCode, id, SessionKey::launch(id, machine)), 90s);
        });
    }
    // Told apart by the tmux command in its body, so an intercept replaces only the script that
    // starts a session and leaves the others to the real runner.
    static bool isLaunchScript(const RemoteScript& script) { return script.body.contains(u"new-session"); }
};

// Every row connects again with its own changed link, launches once, and must leave no launch
// counted as under way and no live agent.
TEST_F(RemoteLaunch, EachRefusalLeavesTheLaunchCountAsItWas) {
    const auto failed = [](const QString& text) {
        return Refusal{CorvaneError::Kind::launchFailed, ProviderID::claudeCode, text};
    };
    // This has to come before connect(), while the machine has no link yet.
    EXPECT_EQ(refusalOf(remoteAgent({QStringLiteral("wait")})), failed(QStringLiteral("its computer is not connected")));

    // Kept as the untouched link and listing that each row copies from.
    const auto made = connect();
    // A stand-in tmux that refuses, and one that makes a session and names no pane.
    const QString refusing = folder + QStringLiteral("/tmux-refusing");
    // What it writes to stderr must come back at the end of the refusal text expected below.
    test::writeFile(refusing, "#!/bin/sh\necho 'sessions are off' >&2\nexit 1\n");
    const QString paneless = folder + QStringLiteral("/tmux-paneless");
    // Success with no output: the exit status alone must not pass for a started session.
    test::writeFile(paneless, "#!/bin/sh\nexit 0\n");
    for (const QString& program : {refusing, paneless}) ::chmod(QFile::encodeName(program).constData(), 0755);

    // `link` edits the row's copy of the link; an empty `intercept` leaves all scripts to the real
    // runner.
    struct Case {
        const char* name;
        std::function<void(RemoteHostLink&)> link;
        std::function<std::optional<QByteArray>(const RemoteScript&)> intercept;
        LaunchSpec spec;
        Refusal refusal;
    };
    const LaunchSpec waiting = remoteAgent({QStringLiteral("wait")});
    LaunchSpec elsewhere = waiting;
    // Nothing makes this folder, so the launch finds it missing on the other computer.
    elsewhere.workingDirectory = folder + QStringLiteral("/gone");
    const auto keep = [](RemoteHostLink&) {};
    const QList<Case> cases{
        {"a missing working folder", keep, {}, elsewhere,
         Refusal{CorvaneError::Kind::projectFolderMissing, std::nullopt, {}}},
        {"tmux refusing", [&](RemoteHostLink& link) { link.tmux->executable = refusing; }, {}, waiting,
         failed(QStringLiteral("tmux there would not start the session: sessions are off"))},
        {"tmux naming no pane", [&](RemoteHostLink& link) { link.tmux->executable = paneless; }, {}, waiting,
         failed(QStringLiteral("tmux there did not report the new session"))},
        {"a cut answer", keep,
         [](const RemoteScript& script) -> std::optional<QByteArray> {
             if (!isLaunchScript(script)) return std::nullopt;
             // The first line is well formed but no end line follows. The real script never runs
             // for this row, as the intercept answers in its place.
             return QByteArray("started\t4242\n");
         },
         waiting, failed(QStringLiteral("its computer's answer stopped part way, and the session may have started there"))},
        {"a garbled answer", keep,
         [](const RemoteScript& script) -> std::optional<QByteArray> {
             if (!isLaunchScript(script)) return std::nullopt;
             // Here the end line is present but the first word is "begun" instead of "started";
             // the refusal is the same as for a cut answer.
             return QByteArray("begun\t4242\nend\n");
         },
         waiting, failed(QStringLiteral("its computer's answer stopped part way, and the session may have started there"))},
        {"a runner that throws", keep,
         [](const RemoteScript& script) -> std::optional<QByteArray> {
             if (!isLaunchScript(script)) return std::nullopt;
             // Thrown inside the runner's coroutine, so it reaches the launch as a failure of the
             // awaited run, and its description is carried into the refusal.
             throw RemoteError::unreachable(QStringLiteral("the cable is out"));
         },
         waiting,
         failed(QStringLiteral("its computer stopped answering, and the session may have started there: ") +
                RemoteError::unreachable(QStringLiteral("the cable is out")).description())},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        RemoteHostLink link = made.link;
        row.link(link);
        runTask(hosting->machineConnected(link, made.listing), 90s);
        // Set only after connecting and cleared right after the launch, so that it touches this
        // row's launch alone.
        runner->intercept = row.intercept;
        const Refusal refused = refusalOf(row.spec);
        runner->intercept = {};
        // The row for a missing folder gives no text, so only the kind is compared.
        if (row.refusal.kind == CorvaneError::Kind::projectFolderMissing)
            EXPECT_EQ(refused.kind, CorvaneError::Kind::projectFolderMissing);
        else
            EXPECT_EQ(refused, row.refusal);
        EXPECT_EQ(hosting->machines().value(machine).launching, 0);
        EXPECT_TRUE(registry->live(ExecutionRole::agent).isEmpty());
    }
    // A session that named no pane is cleared with its launch folder before the refusal.
    EXPECT_FALSE(tmux({QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")})
                     .contains("vq-"));

    // Being removed wins over not being connected.
    RemoteMachineRecord* record = hosting->machineRecord(machine);
    ASSERT_NE(record, nullptr);
    // Both reasons to refuse now hold at once, so the text shows which one is checked first.
    record->link.reset();
    record->isRemoving = true;
    EXPECT_EQ(refusalOf(waiting), failed(QStringLiteral("its computer is being removed")));
    EXPECT_EQ(record->launching, 0);
}

TEST_F(RemoteLaunch, AStartedAgentIsItsPaneShownThroughAViewer) {
    connect();
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    const ExecutionID id;
    const SessionKey key =
        SessionKey::fromRaw(QStringLiteral("claude:0f0e0d0c-0000-4000-8000-000000000001"))->qualifiedBy(machine);
    const Execution started = runTask(
        hosting->launch(remoteAgent({QStringLiteral("print"), QStringLiteral("first screen"), QStringLiteral("wait")}),
                        ProviderID::claudeCode, id, key),
        90s);

    const QString session = QStringLiteral("vq-") + id.description();
    const auto listed = pane(session);
    ASSERT_TRUE(listed.has_value());
    EXPECT_FALSE(listed->second);
    // The pid is one of the other computer, so it is compared together with its machine.
    EXPECT_EQ(started.pid, ProcessRef::remote(machine, listed->first));
    // The program there is the job of the pane's holder, a shell of the launch command's.
    const qint32 holder = tmux({QStringLiteral("list-panes"), QStringLiteral("-s"), QStringLiteral("-t"), u'=' + session,
                                QStringLiteral("-F"), QStringLiteral("#{pane_pid}")})
                              .trimmed()
                              .toInt();
    EXPECT_NE(listed->first, holder);
    // The local process table can answer this because the other computer is this one.
    EXPECT_EQ(SystemProcessInspector().parent(listed->first), std::optional<qint32>(holder));
    EXPECT_EQ(started.host, ExecutionHost::remoteTmux(machine, socket(), session));
    EXPECT_EQ(started.role, ExecutionRole::agent);
    EXPECT_TRUE(started.isLive());

    // The viewer shows what the agent wrote.
    auto output = std::make_shared<QByteArray>();
    auto draining = test::launching::drain(registry->entries.at(id).buffer, output);
    EXPECT_TRUE(test::runUntil([&] { return output->contains("first screen"); }, 20s)) << output->toStdString();
    EXPECT_TRUE(test::runUntil([&] { return !heard->of<ProcessEvent::Started>().isEmpty(); }));
    // Counted after the first has arrived, so a second event already heard would fail here.
    EXPECT_EQ(heard->of<ProcessEvent::Started>().size(), 1);
    // Told once at the connect and once when the launch changed what it holds there.
    EXPECT_EQ(mirror->hostsSessions, (QList<bool>{false, true}));
    EXPECT_EQ(mirror->viewerAttached, (QList<bool>{false, true}));
    EXPECT_EQ(budget->terminals(), 1);

    // The metadata reads back as adoption reads it.
    QMap<QString, QString> shown;
    for (const QByteArray& line : tmux({QStringLiteral("show-environment"), QStringLiteral("-t"), u'=' + session}).split('\n')) {
        // Split at the first equals sign, so "A=b=c" gives the name A and the value "b=c". Lines
        // without one, such as the empty last line, are skipped.
        const qsizetype equals = line.indexOf('=');
        if (equals > 0) shown.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    const QMap<QString, QString> metadata = SessionMetadata::read(shown);
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_EXECUTION_ID")), id.description());
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_PROVIDER")), QStringLiteral("claude"));
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_ROLE")), QStringLiteral("agent"));
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_WORKING_DIRECTORY")), folder);
    // Stored without the machine, although the launch was given the qualified key.
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_SESSION_KEY")), key.unqualified().rawValue());
    // Exact because the virtual clock starts at this time and nothing here advances it.
    EXPECT_EQ(metadata.value(QStringLiteral("CORVANE_LAUNCHED_AT")), QStringLiteral("1700000000.0"));
    EXPECT_EQ(attachCommand(id).has_value(), true);
    EXPECT_EQ(hosting->holdsSessionsInTmux(machine), std::optional<bool>(true));
    // A machine the hosting does not know gives no answer, which differs from false.
    EXPECT_EQ(hosting->holdsSessionsInTmux(*MachineID::fromRaw(QStringLiteral("ffffffffffff"))), std::nullopt);
}

// The viewer's terminal holds the pane's words and tmux's, and nothing of ssh's own when the session goes.
TEST_F(RemoteLaunch, AViewerEndsWithItsSessionAndAddsNoWordsOfSsh) {
    connect();
    const ExecutionID id;
    runTask(hosting->launch(remoteAgent({QStringLiteral("print"), QStringLiteral("last screen"), QStringLiteral("wait")}),
                            ProviderID::claudeCode, id, SessionKey::launch(id, machine)),
            90s);
    auto output = std::make_shared<QByteArray>();
    auto draining = test::launching::drain(registry->entries.at(id).buffer, output);
    // The text proves the viewer is attached; killing the session earlier could leave nothing to
    // show its end.
    ASSERT_TRUE(test::runUntil([&] { return output->contains("last screen"); }, 20s)) << output->toStdString();
    // The session goes there, as when its tmux is ended on that computer.
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), QStringLiteral("=vq-") + id.description()});
    ASSERT_TRUE(test::runUntil([&] { return output->contains("[exited]"); }, 30s)) << output->toStdString();
    // ssh writes its note as it leaves, after tmux's.
    EXPECT_FALSE(test::runUntil([&] { return output->contains("closed"); }, 3s)) << output->toStdString();
}

TEST_F(RemoteLaunch, AWorkingFolderOfEveryHostileNameReachesThePaneIntact) {
    connect();
    for (const QString& name : test::HostileNames::texts()) {
        SCOPED_TRACE(name.toStdString());
        const QString place = folder + u'/' + name;
        // Made directly from here, since both sides share one file system.
        ASSERT_TRUE(QDir().mkpath(place));
        LaunchSpec spec = remoteAgent({QStringLiteral("wait")});
        spec.workingDirectory = place;
        const ExecutionID id;
        const Execution started =
            runTask(hosting->launch(spec, ProviderID::codex, id, SessionKey::launch(id, machine)), 90s);
        ASSERT_TRUE(started.pid.has_value());
        // readlink adds no terminator, so only the returned size says how much of the buffer
        // counts.
        QByteArray target(4096, '\0');
        const QString cwd = QStringLiteral("/proc/%1/cwd").arg(started.pid->number());
        // Polled because the program may not be in place yet; a failed readlink gives -1 and is
        // tried again.
        EXPECT_TRUE(test::runUntil([&] {
            const ssize_t size = ::readlink(QFile::encodeName(cwd).constData(), target.data(), target.size());
            return size > 0 && target.left(size) == QFile::encodeName(place);
        }, 10s));
        // Ends each agent before the next name, so that they do not pile up on the server.
        runTask(hosting->stop(id, StopMode::kill), 60s);
    }
    // Asked once after the loop over the whole home folder, so it covers every name tried.
    EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
}

} // namespace
} // namespace corvane
