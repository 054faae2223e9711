// Views of panes of the person's own tmux on another computer: a second tmux server there, apart from the
// program's, with the fixture agent in its panes.
#include "RemoteHostingTestSupport.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "support/ComputerIdentity.h"
#include "support/LogCapture.h"
#include "support/PersonsTmux.h"

#include <csignal>
#include <functional>

#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::launching::Heard;
using test::launching::processHasEnded;

// Lets a check or a removal run while the test does something else. The flag is set after an
// exception too, so it tells only that the task has come to its end.
template <class T>
QCoro::Task<void> detachedCheck(QCoro::Task<T> task, std::shared_ptr<bool> ended) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *ended = true;
}

// A tick's comparison of machines and start identities answers as Qt's equality does.
TEST(TickTexts, CompareAsQtDoes) {
    // The texts are chosen for the ways a quick comparison could go wrong: null beside empty,
    // which Qt holds equal, a difference only in the first or the last character, and one text
    // that begins another. The last two have the same content, made in two ways. The final literal
    // is cut in two because a hex escape would take the hex digits after it as its own.
    const QList<QString> texts{QString(),
                               QStringLiteral(""),
                               QStringLiteral("7"),
                               QStringLiteral("8"),
                               QStringLiteral("4184467"),
                               QStringLiteral("4184468"),
                               QStringLiteral("5184467"),
                               QStringLiteral("41844670"),
                               QStringLiteral("Mon_Dec_28_09:31:02_2026"),
                               QStringLiteral("Mon_Dec_28_09:31:03_2026"),
                               QStringLiteral("ce0c4ce0c4ce"),
                               QStringLiteral("ce0c4ce0c4cf"),
                               QStringLiteral("\u00e90c4ce0c4ce"),
                               QString::fromUtf8("\xc3\xa9" "0c4ce0c4ce")};
    // Compares all pairs in both orders, each text with itself included: 14 texts make 196
    // comparisons.
    for (const QString& one : texts)
        for (const QString& other : texts)
            EXPECT_EQ(remotehosting::sameText(one, other), one == other) << one.toStdString() << " / " << other.toStdString();
    // The ids compared are parsed separately, so equality has to come from their text. The unequal
    // one differs only in its last character.
    const MachineID machine = *MachineID::fromRaw(QStringLiteral("ce0c4ce0c4ce"));
    EXPECT_TRUE(remotehosting::sameMachine(machine, *MachineID::fromRaw(QStringLiteral("ce0c4ce0c4ce"))));
    EXPECT_FALSE(remotehosting::sameMachine(machine, *MachineID::fromRaw(QStringLiteral("ce0c4ce0c4c0"))));
}

// The start identity of a process as the agent table and the probe give it: field 22 of its stat file.
QString startOf(qint32 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray stat = file.readAll();
    // The command name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so counting begins after the last one. The first part there is field 3, which puts field 22
    // at index 19. A file that cannot be read, or is too short, gives an empty text.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

// Adds the person's own tmux server to the hosting fixture, in a folder of its own, and helpers to
// start panes in it, open views of them and send ticks with a chosen table of agents.
class RemoteViews : public test::remote::RemoteHosting {
protected:
    void SetUp() override {
        RemoteHosting::SetUp();
        // A fatal failure in the base's method returns only from that method, so it has to be
        // looked for before going on.
        if (HasFatalFailure()) return;
        // The name is kept short because tmux puts its socket below this folder, and Linux limits
        // the path of a Unix socket to 108 bytes.
        persons = sshd->home() + QStringLiteral("/p") + installID.left(6);
        ASSERT_TRUE(QDir().mkpath(persons));
        mirror->inspector = std::make_shared<SystemProcessInspector>();
        // The fixture agent prints a text, reads a line and then stays. showThenClose looks for
        // that text and types the line.
        startPane(QStringLiteral("work"), {test::launching::agentScript(), QStringLiteral("print"),
                                           QStringLiteral("hello-from-the-pane"), QStringLiteral("read"),
                                           QStringLiteral("wait")});
    }
    void TearDown() override {
        // The folder is still unset when the set-up stopped early or was skipped. Going on would
        // be harmful: Qt takes an empty path for the current folder, and that is what would be
        // removed below.
        if (persons.isEmpty()) {
            RemoteHosting::TearDown();
            return;
        }
        // The server has to end while its folder still stands, since the socket it is reached by
        // lies in there.
        personsTmux({QStringLiteral("kill-server")});
        RemoteHosting::TearDown();
        QDir(persons).removeRecursively();
        EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
    }

    // The person's own server there, found as they find it: by TMUX_TMPDIR.
    QByteArray personsTmux(const QStringList& arguments, int* status = nullptr) const {
        return test::personsTmux(persons, sshd->home(), arguments, status);
    }

    void startPane(const QString& session, const QStringList& program) {
        // Starts at -1, so that a call that reports no status cannot pass for a success.
        int status = -1;
        personsTmux(QStringList{QStringLiteral("new-session"), QStringLiteral("-d"), QStringLiteral("-s"), session,
                                QStringLiteral("-x"), QStringLiteral("80"), QStringLiteral("-y"), QStringLiteral("24")} +
                        program,
                    &status);
        ASSERT_EQ(status, 0) << session.toStdString();
    }

    // The trailing colon makes tmux pick the session's current pane. Text that is not a number, as
    // when the session is gone, becomes 0.
    qint32 panePID(const QString& session) const {
        return personsTmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                            u'=' + session + u':', QStringLiteral("#{pane_pid}")})
            .trimmed()
            .toInt();
    }
    // The address joins the session's name with the ids of window and pane, as in work:@1.%1. tmux
    // does not give such an id out again while its server runs, so an address of a closed pane
    // cannot come to mean a new one.
    QString paneAddress(const QString& session) const {
        return QString::fromUtf8(personsTmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"),
                                              u'=' + session + u':',
                                              QStringLiteral("#{session_name}:#{window_id}.#{pane_id}")})
                                     .trimmed());
    }
    // A view makes a session of its own on the person's server, known by the start of its name. An
    // empty list after closing shows that nothing was left behind there.
    QStringList viewSessions() const {
        QStringList views;
        for (const QByteArray& line :
             personsTmux({QStringLiteral("list-sessions"), QStringLiteral("-F"), QStringLiteral("#{session_name}")})
                 .split('\n'))
            if (line.startsWith("corvane-view-")) views << QString::fromUtf8(line);
        return views;
    }

    // Can be called again while connected, and then acts as a reconnect. Without the person's tmux
    // the link says that there is none to use, and opening a view is refused.
    Connection connectWithPersons(bool withPersons = true) {
        Connection made = connection();
        if (withPersons)
            made.link.personsTmux = RemotePersonsTmux{.executable = QStringLiteral("/usr/bin/tmux"),
                                                      .version = QStringLiteral("3.3a"),
                                                      .temporaryDirectory = persons};
        runTask(hosting->machineConnected(made.link, made.listing), 90s);
        return made;
    }

    ProcessRef there(qint32 pid) const { return ProcessRef::remote(machine, pid); }

    // Address and pid are asked for at each call, so the session must still have its pane.
    Execution open(const QString& session = QStringLiteral("work")) {
        return runTask(hosting->openRemoteView(paneAddress(session), there(panePID(session)), ProviderID::claudeCode,
                                               folder),
                       90s);
    }

    // Only for entries that are views: the foreign part is read without a test. The reference
    // lasts as long as the entry, so it must not be kept beyond a discard.
    const RemoteForeignView& view(const ExecutionID& id) { return *registry->entries.at(id).foreign; }

    // No value means a tick that brought no table of agents; an empty table means one that listed
    // none. The first leaves the views alone, while the second makes every viewed process count as
    // missing.
    void tick(std::optional<QHash<qint32, QString>> agents) {
        HostingTick made;
        made.agents = std::move(agents);
        receive(made);
    }

    void showThenClose();
    void ticksAndChecks();

    QString persons;
};

// The whole life of a view: shown, typed into, asked to stop, closed, closed again and discarded.
// It is a method and not a test so that both fixtures can run it, each over its own /bin/sh.
void RemoteViews::showThenClose() {
    connectWithPersons();
    auto heard = std::make_shared<Heard>();
    // Set up before the view opens, so that its start is heard as well.
    auto listening = test::launching::listen(registry->events(false), heard);
    test::LogCapture log;
    // Kept from before the view, to show at the end that the same process still runs.
    const qint32 pid = panePID(QStringLiteral("work"));
    const QString address = paneAddress(QStringLiteral("work"));
    const Execution shown = open();
    EXPECT_EQ(shown.host, ExecutionHost::remoteForeignTmux(machine, address));
    EXPECT_EQ(shown.origin, ExecutionOrigin::external);
    EXPECT_EQ(log.count(QStringLiteral("showing ") + address + QStringLiteral(" from the person's tmux on ") +
                        machine.rawValue()),
              1);
    auto output = std::make_shared<QByteArray>();
    // The returned frame must stay in scope, since it is what keeps reading the buffer into the
    // text.
    auto draining = test::launching::drain(registry->entries.at(shown.id).buffer, output);
    EXPECT_TRUE(test::runUntil([&] { return output->contains("hello-from-the-pane"); }, 20s)) << output->toStdString();
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Started>().size() == 1; }));
    ASSERT_FALSE(mirror->viewerAttached.isEmpty());
    EXPECT_TRUE(mirror->viewerAttached.last());
    EXPECT_EQ(viewSessions().size(), 1);

    // A typed line reaches the program in the pane.
    runTask(registry->entries.at(shown.id).io->send("a typed line\r"));
    // The terminal echoes what is typed, so the bare words would prove little. The words before
    // them come from the program, which must have read the line.
    EXPECT_TRUE(test::runUntil([&] { return output->contains("got: a typed line"); }, 20s)) << output->toStdString();

    // A stop is declined: the person's program is only shown.
    runTask(hosting->stop(shown.id, StopMode::kill));
    EXPECT_TRUE(registry->execution(shown.id)->isLive());

    runTask(hosting->endForeignView(shown.id), 60s);
    // A closed view stays in the registry as an ended entry until it is discarded, so this
    // reference holds for the checks that follow.
    const ProcessEntry& ended = registry->entries.at(shown.id);
    // The process lives on, so there is no exit status to give.
    EXPECT_EQ(ended.execution.exit, ExitStatus::unknown());
    EXPECT_TRUE(ended.hosted->releasing);
    EXPECT_TRUE(test::runUntil([&] { return viewSessions().isEmpty(); }));
    EXPECT_FALSE(processHasEnded(pid));
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 1; }));
    // Closing a view that has ended already is allowed and must not send a second event.
    runTask(hosting->endForeignView(shown.id), 60s);
    runTask(hosting->endForeignView(shown.id), 60s);
    // Gives a surplus event 100 ms to arrive, as its absence could not be seen at once.
    test::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(heard->of<ProcessEvent::Exited>().size(), 1);
    runTask(hosting->discard(shown.id), 60s);
    EXPECT_TRUE(registry->entries.empty());
    EXPECT_FALSE(processHasEnded(pid));
}

// Follows one view through ticks that list its process, ticks that miss it, checks that overlap or
// come too late, a viewer that dies and a pid that belongs to a new process. The steps build on
// each other: the start recorded early is what the last tick is compared with.
void RemoteViews::ticksAndChecks() {
    connectWithPersons();
    const qint32 pid = panePID(QStringLiteral("work"));
    const QString start = startOf(pid);
    ASSERT_FALSE(start.isEmpty());
    const Execution shown = open();
    // The number of scripts run so far. Where a check is expected below, the number is raised in
    // the comparison itself, so the count stays exact from step to step.
    int runs = runner->runs;

    tick(QHash<qint32, QString>{{pid, QString()}});
    // A process listed without a start is taken as present, but there is nothing to record yet.
    EXPECT_FALSE(view(shown.id).start);
    tick(QHash<qint32, QString>{{pid, start}});
    // The first start that is known becomes the one later ticks are held against.
    EXPECT_EQ(view(shown.id).start, start);
    tick(std::nullopt);
    // None of the three ticks left a doubt about the process, so nothing was asked there.
    EXPECT_EQ(runner->runs, runs);
    EXPECT_FALSE(view(shown.id).checkedAliveAt);

    // Missing from the table: a check at once, then none for 10 s after it found the process alive.
    tick(QHash<qint32, QString>{});
    EXPECT_EQ(runner->runs, ++runs);
    EXPECT_TRUE(view(shown.id).checkedAliveAt);
    // A table that lists only some other pid says the same of this view as an empty one. It comes
    // right after the check, so it must not bring another.
    tick(QHash<qint32, QString>{{pid + 100000, start}});
    clock->advance(9s);
    tick(QHash<qint32, QString>{});
    EXPECT_EQ(runner->runs, runs);
    // The tick at 9 s runs nothing; this second makes it 10 s since the last check, and the next
    // tick asks again.
    clock->advance(1s);
    tick(QHash<qint32, QString>{});
    EXPECT_EQ(runner->runs, ++runs);

    // One check at a time.
    clock->advance(10s);
    auto first = std::make_shared<bool>(false);
    // The task runs up to its first real wait before the call returns, so the mark is already set
    // on the next line.
    auto checking = detachedCheck(hosting->checkForeignProcess(shown.id, currentConnection()), first);
    EXPECT_TRUE(view(shown.id).checking);
    // Comes back without asking, because a check is under way. The count below rises by one for
    // the two calls.
    runTask(hosting->checkForeignProcess(shown.id, currentConnection()));
    ASSERT_TRUE(test::runUntil([&] { return *first; }, 30s));
    EXPECT_EQ(runner->runs, ++runs);
    EXPECT_FALSE(view(shown.id).checking);

    // An answer that comes back after the connection changed is dropped.
    clock->advance(10s);
    auto dropped = std::make_shared<bool>(false);
    auto late = detachedCheck(hosting->checkForeignProcess(shown.id, currentConnection()), dropped);
    // Taken while the answer is still on its way, to compare with after it has come.
    const std::optional<MonotonicInstant> alive = view(shown.id).checkedAliveAt;
    // Raises the connection number, so the one handed to the waiting check is out of date when its
    // answer arrives.
    runTask(hosting->machineDisconnected(machine));
    ASSERT_TRUE(test::runUntil([&] { return *dropped; }, 30s));
    // The mark is cleared even for a dropped answer; if it stayed, no later check of this view
    // could begin.
    EXPECT_FALSE(view(shown.id).checking);
    EXPECT_EQ(view(shown.id).checkedAliveAt, alive);
    // The dropped check may have counted as a run, so the number is read anew.
    runs = runner->runs;
    // Asked while it is not connected, a re-attach waits for the next connection.
    runTask(hosting->reattachForeignView(shown.id));
    EXPECT_EQ(runner->runs, runs);
    // The wish is not kept either. The connect that follows takes care of the view itself.
    EXPECT_FALSE(view(shown.id).reattachOnAnswer);
    connectWithPersons();
    runs = runner->runs;

    // Its viewer ends: the view is attached again once a check finds the process alive.
    const int generation = registry->entries.at(shown.id).hosted->generation;
    ::kill(registry->entries.at(shown.id).terminal->pid(), SIGKILL);
    ASSERT_TRUE(test::runUntil([&] {
        // The pauses before another attach run on the virtual clock, so it has to be moved while
        // real processes are waited for.
        clock->advance(100ms);
        const ProcessEntry& entry = registry->entries.at(shown.id);
        // Between two viewers the entry has no terminal, so both must hold: there is one, and it
        // belongs to a later attach.
        return entry.terminal && entry.hosted->generation > generation;
    }, 30s));
    EXPECT_FALSE(view(shown.id).reattachOnAnswer);
    EXPECT_FALSE(processHasEnded(pid));

    // Another start under the same pid, of the same length: another process, so the view ends.
    QString other = start;
    // Only the last digit changes, and always to a different one: 4184467 becomes 4184461, and a
    // text that ends in 1 gets a 2.
    other.back() = other.back() == u'1' ? u'2' : u'1';
    tick(QHash<qint32, QString>{{pid, other}});
    EXPECT_FALSE(registry->execution(shown.id)->isLive());
    // The pid still belongs to the person's program, so ending the view must not send it a signal.
    EXPECT_FALSE(processHasEnded(pid));
}

// Looks for the pane that shows a process, starting at the process and going up through its
// parents. A recorded address is a hint that still has to fit what tmux says now.
TEST_F(RemoteViews, APaneIsFoundByItsProcessOrAnAncestor) {
    connectWithPersons();
    const qint32 pid = panePID(QStringLiteral("work"));
    const QString address = paneAddress(QStringLiteral("work"));
    const auto find = [&](ProcessRef process, std::optional<QString> recorded) {
        return runTask(hosting->remotePaneAddress(process, std::move(recorded)), 60s);
    };
    EXPECT_EQ(find(there(pid), std::nullopt), address);
    EXPECT_EQ(find(there(pid), address), address);
    // A recorded address whose window and pane are gone does not end the search; the right address
    // is found from the process.
    EXPECT_EQ(find(there(pid), QStringLiteral("work:@999.%999")), address);
    // A process on this computer, or on one that is not connected, has no answer here, even though
    // the pid itself exists.
    EXPECT_EQ(find(ProcessRef::local(pid), std::nullopt), std::nullopt);
    EXPECT_EQ(find(ProcessRef::remote(*MachineID::fromRaw(QStringLiteral("ffffffffffff")), pid), std::nullopt),
              std::nullopt);

    // A child of the pane's process is found through its parent.
    startPane(QStringLiteral("nest"), {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                       test::launching::agentScript() + QStringLiteral(" wait; :")});
    // The colon command after the agent gives the shell something left to do, so it cannot replace
    // itself with the agent. The agent is therefore a child, and the pane's own pid is the
    // shell's.
    qint32 child = 0;
    ASSERT_TRUE(test::runUntil([&] {
        // The kernel lists the children's pids in one line with spaces between. Until the shell
        // has started the agent the line is empty and gives 0, so the question is repeated.
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(panePID(QStringLiteral("nest"))));
        child = children.open(QIODevice::ReadOnly) ? children.readAll().trimmed().split(' ').value(0).toInt() : 0;
        return child > 0;
    }));
    EXPECT_EQ(find(there(child), std::nullopt), paneAddress(QStringLiteral("nest")));

    // Codex's background service has no pane of its own; a name a terminal line cannot carry is not answered.
    QTemporaryDir bin;
    // A link to the fixture agent under this name, so that its command line reads like the
    // background service's.
    ASSERT_TRUE(QFile::link(test::launching::agentScript(), bin.path() + QStringLiteral("/codex")));
    startPane(QStringLiteral("service"), {bin.path() + QStringLiteral("/codex"), QStringLiteral("app-server"),
                                          QStringLiteral("wait")});
    startPane(QStringLiteral("it's"), {test::launching::agentScript(), QStringLiteral("wait")});
    const int runs = runner->runs;
    EXPECT_EQ(find(there(panePID(QStringLiteral("service"))), std::nullopt), std::nullopt);
    // The service is recognised before tmux is asked, so no script runs for it.
    EXPECT_EQ(runner->runs, runs);
    EXPECT_EQ(find(there(panePID(QStringLiteral("it's"))), std::nullopt), std::nullopt);
}

// Each call lacks one thing that opening a view needs, and the text shows which test answered.
// None of them may leave an entry, or a session on the person's server.
TEST_F(RemoteViews, RefusalsComeInTheirOrderAndOpenNothing) {
    connectWithPersons();
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(test::launching::agentScript(), bin.path() + QStringLiteral("/codex")));
    startPane(QStringLiteral("service"), {bin.path() + QStringLiteral("/codex"), QStringLiteral("app-server"),
                                          QStringLiteral("wait")});
    const qint32 pid = panePID(QStringLiteral("work"));
    const QString address = paneAddress(QStringLiteral("work"));
    // Gives the text of the refusal. The provider is codex here although the panes run the fixture
    // agent, as it makes no difference to these answers.
    const auto refusalOf = [&](QString at, ProcessRef process) {
        return test::launching::expectThrows([&] {
                   runTask(hosting->openRemoteView(at, process, ProviderID::codex, folder), 60s);
               }).text;
    };
    EXPECT_EQ(refusalOf(address, ProcessRef::local(pid)), QStringLiteral("that process is on this computer"));
    // The pid is one that exists, so the answer can only come from the computer's id.
    EXPECT_EQ(refusalOf(address, ProcessRef::remote(*MachineID::fromRaw(QStringLiteral("ffffffffffff")), pid)),
              QStringLiteral("its computer is not connected"));
    // Set by hand, and set back below, so that the refusal is seen without a real removal, which
    // would end the connection the later calls need.
    hosting->machineRecord(machine)->isRemoving = true;
    EXPECT_EQ(refusalOf(address, there(pid)), QStringLiteral("its computer is being removed"));
    hosting->machineRecord(machine)->isRemoving = false;
    EXPECT_EQ(refusalOf(paneAddress(QStringLiteral("service")), there(panePID(QStringLiteral("service")))),
              QStringLiteral("that is Codex's background service, which has no pane of its own"));
    // The session exists but the window and pane do not. Text that is no address at all gets the
    // same wording in the next call.
    EXPECT_EQ(refusalOf(QStringLiteral("work:@999.%999"), there(pid)),
              QStringLiteral("tmux there no longer shows work:@999.%999"));
    EXPECT_EQ(refusalOf(QStringLiteral("not an address"), there(pid)),
              QStringLiteral("tmux there no longer shows not an address"));

    // Names a terminal line cannot carry are refused before anything runs there.
    const int runs = runner->runs;
    for (const QString& name : test::HostileNames::texts()) {
        // Names that a terminal line can carry are passed over, since these would be looked up
        // there rather than refused here.
        if (!RemoteQuoting::terminalRefusal(name)) continue;
        // The window and pane parts are well formed, so the session's name is the only reason left
        // for refusing.
        const QString hostile = name + QStringLiteral(":@1.%1");
        EXPECT_EQ(refusalOf(hostile, there(pid)), QStringLiteral("tmux there no longer shows ") + hostile)
            << name.toStdString();
    }
    // The same count over all the names shows that they were refused without a script, and so did
    // not come near a shell there.
    EXPECT_EQ(runner->runs, runs);
    EXPECT_TRUE(viewSessions().isEmpty());
    EXPECT_TRUE(registry->entries.empty());

    // This comes last because it replaces the connection that the calls above rely on.
    connectWithPersons(false);
    EXPECT_EQ(refusalOf(address, there(pid)), QStringLiteral("tmux there is missing, or older than 3.2a"));
}

// The pane exists when it is looked up but goes before the viewer is attached. Opening must then
// fail as a whole: no entry, no start event and no view session left on the person's server.
TEST_F(RemoteViews, APaneThatGoesBeforeTheAttachOpensNothing) {
    // The viewer's ssh lets the pane go just before it connects, once the check there waits for the view.
    QTemporaryDir bin;
    const QString ssh = bin.path() + QStringLiteral("/ssh");
    const auto connectThrough = [&](const QString& target) {
        QFile program(ssh);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The script takes the view's name from its own arguments and waits until a process there
        // waits for that view, trying 3000 times with 0.01 s between, about 30 s. It then closes
        // the window and hands over to the real ssh with the arguments unchanged. Closing the
        // window earlier would test the look-up instead of the attach.
        program.write("#!/bin/sh\n"
                      "view=$(printf '%s\\n' \"$*\" | sed -n 's/.*\\(corvane-view-[0-9a-f]*-[0-9]*\\).*/\\1/p')\n"
                      "i=0\n"
                      "until pgrep -f \"wait-for $view\\$\" >/dev/null; do\n"
                      "  i=$((i + 1)); [ $i -lt 3000 ] || break; sleep 0.01\n"
                      "done\n"
                      "TMUX_TMPDIR=" + RemoteQuoting::singleQuoted(persons).toUtf8() + " /usr/bin/tmux kill-window -t " +
                      RemoteQuoting::singleQuoted(target).toUtf8() + "\n"
                      "exec " + RemoteQuoting::singleQuoted(transport.executable).toUtf8() + " \"$@\"\n");
        // Linux refuses to execute a file that is still open for writing, so it is closed before
        // it is used.
        program.close();
        program.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Connection made = connection();
        made.link.personsTmux = RemotePersonsTmux{.executable = QStringLiteral("/usr/bin/tmux"),
                                                  .version = QStringLiteral("3.3a"), .temporaryDirectory = persons};
        made.link.transport.executable = ssh;
        runTask(hosting->machineConnected(made.link, made.listing), 90s);
    };
    auto heard = std::make_shared<Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    struct Case {
        const char* name;
        // With a window of its own left, the session outlives the pane.
        bool sessionStays;
    };
    // A session ends with its last window, so in the first case the attach finds no session. In
    // the second the session is still there and could be attached, but it would show the wrong
    // window.
    for (const Case& c : {Case{"its session goes", false}, Case{"another window stays", true}}) {
        const QString session = QString::fromLatin1(c.sessionStays ? "two" : "one");
        startPane(session, {test::launching::agentScript(), QStringLiteral("wait")});
        // The new window is made without being selected, so the session's current pane, which the
        // helpers ask for next, is still that of the first window.
        if (c.sessionStays)
            personsTmux({QStringLiteral("new-window"), QStringLiteral("-d"), QStringLiteral("-t"), u'=' + session + u':',
                         test::launching::agentScript(), QStringLiteral("print"), QStringLiteral("the-other-window"),
                         QStringLiteral("wait")});
        // Address and pid are read now, while the pane still exists; the call below closes it on
        // its way.
        const QString address = paneAddress(session);
        const qint32 pid = panePID(session);
        const auto target = TmuxNavigator::Target::fromAddress(address);
        ASSERT_TRUE(target) << c.name;
        // The target names the session and its window without the pane, as closing a window needs
        // no more.
        connectThrough(target->session + u':' + target->window);
        const QString refusal = test::launching::expectThrows([&] {
                                    runTask(hosting->openRemoteView(address, there(pid), ProviderID::claudeCode, folder), 60s);
                                }).text;
        EXPECT_EQ(refusal, QStringLiteral("tmux there would not show ") + address) << c.name;
        EXPECT_TRUE(registry->entries.empty()) << c.name;
        EXPECT_TRUE(test::runUntil([&] { return viewSessions().isEmpty(); })) << c.name;
    }
    // Leaves 100 ms for a start event that should not come.
    test::runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(heard->of<ProcessEvent::Started>().isEmpty());
    // The mirror may have been told nothing, or of a viewer that came and went, but the last word
    // must not be that one is attached.
    EXPECT_TRUE(mirror->viewerAttached.isEmpty() || !mirror->viewerAttached.last());
}

TEST_F(RemoteViews, AViewShowsThePaneAndClosingItLeavesItsProcess) {
    showThenClose();
}

TEST_F(RemoteViews, TicksAndChecksTellWhetherTheProcessLives) {
    ticksAndChecks();
}

// The same over a computer whose /bin/sh is BusyBox's.
class RemoteViewsUnderBusyBox : public RemoteViews {
protected:
    // Starts an sshd for this suite whose /bin/sh is BusyBox. The master connection is started
    // only when the sshd runs; the set-up of each test looks at that again.
    static void SetUpTestSuite() {
        sshd = new test::LocalSshd({.maxSessions = 40, .binSh = QStringLiteral("/bin/busybox")});
        if (sshd->isRunning()) master = sshd->startMaster();
    }
    // Skipping returns before the person's folder is chosen, so the clean-up takes its short way.
    void SetUp() override {
        // BusyBox as /bin/sh needs a mount namespace, which some kernels refuse.
        if (!sshd->isRunning()) GTEST_SKIP() << sshd->failure().toStdString();
        RemoteViews::SetUp();
    }
};

TEST_F(RemoteViewsUnderBusyBox, AViewShowsThePaneAndClosingItLeavesItsProcess) {
    showThenClose();
}

TEST_F(RemoteViewsUnderBusyBox, TicksAndChecksTellWhetherTheProcessLives) {
    ticksAndChecks();
}

// What a tick decides for each view, alike whether the manager holds views alone or something else beside them.
TEST_F(RemoteViews, ATickDecidesEachViewAsItsTableSays) {
    // Each row opens its views, sends one tick and compares what became of them. All rows run
    // twice, without and with an agent of the program's there, as the outcome must not depend on
    // what else is held.
    connectWithPersons();
    // Another computer, connected through the same sshd: its ticks say nothing of this one's views.
    const MachineID elsewhere = *MachineID::fromRaw(QStringLiteral("e15e3e1e5e3e"));
    // Apart from its id the link is the same, so both computers have the same processes and pids.
    // Only the id can keep a tick of one from being applied to the other.
    Connection second = connection();
    second.link.machine = elsewhere;
    runTask(hosting->machineConnected(second.link, second.listing), 90s);

    // A zombie: the child of a pane's program that never reaps it.
    const QString zombieFile = persons + QStringLiteral("/zombie");
    // The shell starts a short sleep, writes down its pid and replaces itself with a long sleep.
    // That one is now the parent and does not collect its child, so the child stays a zombie as
    // long as the pane lives.
    startPane(QStringLiteral("zombie"),
              {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
               QStringLiteral("sleep 0 & echo $! > '") + zombieFile + QStringLiteral("'; exec sleep 1000")});
    qint32 zombie = 0;
    ASSERT_TRUE(test::runUntil([&] {
        QFile file(zombieFile);
        if (!file.open(QIODevice::ReadOnly)) return false;
        // The file may exist before its content does; an empty one gives 0 and the wait goes on.
        zombie = file.readAll().trimmed().toInt();
        QFile stat(QStringLiteral("/proc/%1/stat").arg(zombie));
        if (zombie <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
        const QByteArray text = stat.readAll();
        // The state is the letter after the closing parenthesis and a space, and Z is a zombie.
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }, 20s));

    using Table = std::optional<QHash<qint32, QString>>;
    struct Row {
        const char* name;
        // The sessions whose panes are viewed, one view each; a session twice is one process seen by two views.
        QStringList sessions;
        // Takes the pid of the zombie child instead of that of the work pane.
        bool zombie = false;
        std::function<Table(qint32 pid, const QString& start)> table;
        // The tick is sent for the second computer, and the views must not react to it.
        bool otherComputer = false;
        // Marks the views beforehand as waiting for a sign of life before they attach again.
        bool awaitsViewer = false;
        // Whether the tick ends the views; the process itself must live on either way.
        bool ends = false;
        // How many times the script that asks for a process's start has to run for this tick.
        int checks = 0;
    };
    // Changes only the last character, so the length stays the same and a comparison of lengths
    // would not notice.
    const auto changed = [](QString start) {
        start.back() = start.back() == u'1' ? u'2' : u'1';
        return start;
    };
    // Being listed with the same start, or with none, keeps a view without a check, and another
    // start ends it without one. Only a missing process is checked. A live one then stays, but a
    // zombie counts as gone, although the same zombie passes while the table lists it. Two views
    // of one process are decided separately: missing brings two checks, another start ends both.
    const QList<Row> rows{
        {"listed with its start", {QStringLiteral("work")}, false,
         [](qint32 pid, const QString& start) { return Table{{{pid, start}}}; }},
        {"listed with no start", {QStringLiteral("work")}, false,
         [](qint32 pid, const QString&) { return Table{{{pid, QString()}}}; }},
        {"another start of the same length", {QStringLiteral("work")}, false,
         [&](qint32 pid, const QString& start) { return Table{{{pid, changed(start)}}}; }, false, false, true},
        {"missing from the table", {QStringLiteral("work")}, false,
         [](qint32 pid, const QString& start) { return Table{{{pid + 100000, start}}}; }, false, false, false, 1},
        {"another computer's tick with another start", {QStringLiteral("work")}, false,
         [&](qint32 pid, const QString& start) { return Table{{{pid, changed(start)}}}; }, true},
        {"no table", {QStringLiteral("work")}, false, [](qint32, const QString&) { return Table{}; }},
        {"a viewer awaited, listed with its start", {QStringLiteral("work")}, false,
         [](qint32 pid, const QString& start) { return Table{{{pid, start}}}; }, false, true},
        {"a zombie listed with its start", {QStringLiteral("zombie")}, true,
         [](qint32 pid, const QString& start) { return Table{{{pid, start}}}; }},
        {"a zombie missing from the table", {QStringLiteral("zombie")}, true,
         [](qint32, const QString&) { return Table{QHash<qint32, QString>{}}; }, false, false, true, 1},
        {"one process seen twice, another start", {QStringLiteral("work"), QStringLiteral("work")}, false,
         [&](qint32 pid, const QString& start) { return Table{{{pid, changed(start)}}}; }, false, false, true},
        {"one process seen twice, missing", {QStringLiteral("work"), QStringLiteral("work")}, false,
         [](qint32, const QString&) { return Table{QHash<qint32, QString>{}}; }, false, false, false, 2},
    };

    const auto decide = [&](const char* beside) {
        for (const Row& row : rows) {
            const std::string name = std::string(beside) + ", " + row.name;
            // The pid is read in each round, and a row cannot change it, because ending a view
            // leaves the process running.
            const qint32 pid = row.zombie ? zombie : panePID(QStringLiteral("work"));
            const QString start = startOf(pid);
            ASSERT_FALSE(start.isEmpty()) << name;
            QList<Execution> views;
            for (const QString& session : row.sessions)
                views << runTask(hosting->openRemoteView(paneAddress(session), there(pid), ProviderID::claudeCode,
                                                         folder),
                                 90s);
            // The first listing records the start.
            tick(QHash<qint32, QString>{{pid, start}});
            for (const Execution& shown : std::as_const(views)) {
                // Without a recorded start the rows with another start would have nothing to
                // differ from, so the test stops here.
                ASSERT_EQ(view(shown.id).start, start) << name;
                if (row.awaitsViewer) registry->entries.at(shown.id).foreign->reattachOnAnswer = true;
            }
            int checks = 0;
            // The text of the script a check runs. Comparing whole texts counts these checks and
            // leaves out the other scripts a tick may run.
            const QString probe = RemoteHostingScripts::processStart(pid, RemoteSystem::linux).body;
            // Only counts. The empty result lets the script run, so the answers about the
            // processes are real ones.
            runner->intercept = [&](const RemoteScript& script) -> std::optional<QByteArray> {
                if (script.body == probe) ++checks;
                return std::nullopt;
            };
            const Table table = row.table(pid, start);
            if (row.otherComputer) {
                HostingTick made;
                made.agents = table;
                // Carries the other computer's current connection number, so the tick is not
                // simply out of date; what keeps it from these views is its computer alone.
                runTask(hosting->receive(made, elsewhere, hosting->machines().value(elsewhere).connection), 90s);
            } else {
                tick(table);
            }
            // The function refers to the counter and the text of this round, so it is taken off
            // before they go.
            runner->intercept = nullptr;
            EXPECT_EQ(checks, row.checks) << name;
            for (const Execution& shown : std::as_const(views)) {
                EXPECT_EQ(registry->execution(shown.id)->isLive(), !row.ends) << name;
                // The recorded start stays as it was, also when the tick brought a different one:
                // a new process does not take the old one's place in the entry.
                EXPECT_EQ(view(shown.id).start, start) << name;
                // A viewer that runs is not attached again, but the wish is settled.
                EXPECT_FALSE(view(shown.id).reattachOnAnswer) << name;
                // The rows whose view has ended already come through here too; ending it again
                // does nothing, and the discard clears the registry for the next row.
                runTask(hosting->endForeignView(shown.id), 60s);
                runTask(hosting->discard(shown.id), 60s);
            }
            // Whatever the tick said, the person's process was left alone.
            EXPECT_EQ(::kill(pid, 0), 0) << name;
        }
    };
    decide("views alone");
    // The program's own agent there beside the views.
    const Execution held = launchAgent({QStringLiteral("wait")});
    // The agent held there makes the manager look at more than views in each tick, and the results
    // must be the same.
    decide("a held agent beside them");

    // A tick that leaves every view as it is still learns that the held agent ended.
    const qint32 pid = panePID(QStringLiteral("work"));
    const QString start = startOf(pid);
    const Execution shown = open();
    tick(QHash<qint32, QString>{{pid, start}});
    ::kill(held.pid->number(), SIGKILL);
    ASSERT_TRUE(test::runUntil([&] { return processHasEnded(held.pid->number()); }, 20s));
    // Each tick is made from the real state there, with only its table replaced by one in which
    // the view's process is unchanged. A shortcut for such tables must not skip the news about the
    // held agent. One tick may come too early for it, so they are repeated.
    ASSERT_TRUE(test::runUntil([&] {
        HostingTick made = tickNow();
        made.agents = QHash<qint32, QString>{{pid, start}};
        receive(made);
        return !registry->execution(held.id)->isLive();
    }, 30s));
    EXPECT_TRUE(registry->execution(shown.id)->isLive());
    // Removes the second computer again without stopping agents, as the fixture's own clean-up is
    // about the first.
    runTask(hosting->machineRemoved(elsewhere, false, std::nullopt), 90s);
}

// Of two views one ends because its process is killed and the other because its computer is
// removed. The one must not take the other with it, and the removal must not touch the person's
// pane.
TEST_F(RemoteViews, AViewEndsWithItsProcessOrItsComputer) {
    connectWithPersons();
    startPane(QStringLiteral("other"), {test::launching::agentScript(), QStringLiteral("wait")});
    const qint32 pid = panePID(QStringLiteral("work"));
    const Execution ending = open();
    const Execution staying = open(QStringLiteral("other"));
    // Read while both panes stand; it is needed after the removal to show that this process was
    // spared.
    const qint32 otherPID = panePID(QStringLiteral("other"));

    // A reconnect: a view with a viewer only has its count of failed attaches set back.
    registry->entries.at(staying.id).hosted->failedAttaches = 3;
    // Connecting again gives a view a new start at counting. This one still has its viewer, so it
    // is not marked to be attached again.
    connectWithPersons();
    EXPECT_EQ(registry->entries.at(staying.id).hosted->failedAttaches, 0);
    EXPECT_FALSE(view(staying.id).reattachOnAnswer);

    ::kill(pid, SIGKILL);
    // The killed process is missing from each table, so a check is made for it. Moving the clock
    // in the loop lets the pause between two checks pass if the first came too early.
    ASSERT_TRUE(test::runUntil([&] {
        clock->advance(100ms);
        // The other process is listed with its own start, so its view has no reason to end.
        tick(QHash<qint32, QString>{{otherPID, startOf(otherPID)}});
        return !registry->execution(ending.id)->isLive();
    }, 30s));
    EXPECT_TRUE(registry->execution(staying.id)->isLive());

    // The removal, as the machines service asks for it, stops the program's own agents there, ends every
    // view, and leaves the person's panes running.
    const ExecutionID held;
    const Execution agent = runTask(hosting->launch(remoteAgent({QStringLiteral("wait")}), ProviderID::claudeCode,
                                                    held, SessionKey::launch(held, machine)),
                                    90s);
    // Begins after the first view has ended, so its event is not among those counted below.
    auto heard = std::make_shared<Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    // The calls below go through the interface, as the machines service makes them, not through
    // the manager's own type.
    MachineHosting& asTheMachinesService = *hosting;
    // Only the program's agent is named. The person's program, though shown in a view, is not
    // among the sessions a removal would stop.
    EXPECT_EQ(runTask(asTheMachinesService.runningSessions(machine)), QList<SessionKey>{SessionKey::launch(held, machine)});
    EXPECT_TRUE(runTask(asTheMachinesService.connectionBoundShells(machine)).isEmpty());
    const QString identity = test::thisComputersIdentity();
    // The reach names no tmux path here, unlike the one in the removal tests, and the agent must
    // be stopped all the same.
    runTask(asTheMachinesService.machineRemoved(machine, true,
                                   RemoteRemovalReach{.runner = realRunner, .identity = identity, .installID = installID}),
            90s);
    EXPECT_TRUE(registry->entries.empty());
    // One event is the agent's and one is the view's that was still open.
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 2; }));
    EXPECT_TRUE(test::runUntil([&] { return processHasEnded(agent.pid->number()); }, 20s));
    // The view showed this process, but it is the person's own and is not stopped, although the
    // removal was told to stop agents.
    EXPECT_FALSE(processHasEnded(otherPID));
    EXPECT_TRUE(test::runUntil([&] { return viewSessions().isEmpty(); }));
}

// Takes the manager away while two of its coroutines are suspended. Both must come to their end
// after it is gone, and the viewer must not be left running.
TEST_F(RemoteViews, TheManagerGoesWhileARemovalAndACheckWait) {
    connectWithPersons();
    const Execution shown = open();
    auto checked = std::make_shared<bool>(false);
    // Waits for an answer from the other computer when the manager goes.
    auto checking = detachedCheck(hosting->checkForeignProcess(shown.id, currentConnection()), checked);
    // The mark is never taken back, so the removal stays in its wait for launches.
    hosting->machineRecord(machine)->launching = 1;
    auto removed = std::make_shared<bool>(false);
    auto removing = detachedCheck(hosting->machineRemoved(machine, true, std::nullopt), removed);
    // Read beforehand, because the registry is not asked again after the parts are dropped.
    const qint32 viewer = registry->entries.at(shown.id).terminal->pid();
    dropParts();
    // One second wakes the removal's wait but is far from the 35 s after which it would give up by
    // itself. If it ends now, it is because it noticed that the manager is gone.
    clock->advance(1s);
    EXPECT_TRUE(test::runUntil([&] { return *checked && *removed; }, 30s));
    EXPECT_TRUE(test::runUntil([&] { return processHasEnded(viewer); }, 20s));
    // The pane is asked for again through the person's own tmux, which does not depend on the
    // manager.
    EXPECT_FALSE(processHasEnded(panePID(QStringLiteral("work"))));
}

} // namespace
} // namespace corvane
