// Paths clicked in terminals of sessions on another computer, looked up there over a fake file system; drops
// refused; paths copied when they cannot be opened.
#include "CorvaneUI/Window/Model/WindowFilesSupport.h"

#include "CorvaneUI/Machines/RemoteNotes.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace corvane;
using namespace corvane::test;

namespace {

// The fake computer, with the current folders of its processes.
class WithProcessFolders final : public ProjectFileSystem {
public:
    // Calls other than folderOfProcess go straight to the inner file system, whose task is
    // returned as it is.
    explicit WithProcessFolders(std::shared_ptr<FakeProjectFileSystem> inner)
        : m_inner(std::move(inner)) {}

    // Folders by process number. A number that is missing here stands for a process whose folder
    // is not known.
    QHash<qint32, QString> folders;
    // Mutable because the questions are counted inside a const override.
    mutable int asked = 0;

    QCoro::Task<std::optional<QString>> folderOfProcess(qint32 pid) const override {
        // Counted before the table is read, so a question about an unknown process counts too.
        ++asked;
        std::optional<QString> folder;
        if (folders.contains(pid)) folder = folders.value(pid);
        co_return folder;
    }
    std::optional<MachineID> machine() const override { return m_inner->machine(); }
    QString home() const override { return m_inner->home(); }
    bool isCaseSensitive() const override { return m_inner->isCaseSensitive(); }
    QStringList protectedRoots() const override { return m_inner->protectedRoots(); }
    QCoro::Task<FolderListing> list(QString path, bool hidden) const override {
        return m_inner->list(path, hidden);
    }
    QCoro::Task<std::optional<FileStat>> stat(QString path) const override { return m_inner->stat(path); }
    QCoro::Task<std::optional<FilePeek>> peek(QString path) const override { return m_inner->peek(path); }
    QCoro::Task<std::optional<FileReading>> read(QString path, qint64 limit) const override {
        return m_inner->read(path, limit);
    }
    QCoro::Task<QString> resolve(QString path) const override { return m_inner->resolve(path); }
    QCoro::Task<SaveOutcome> save(QByteArray data, QString path, SaveExpectation expecting, bool splitting,
                                  bool dropping) const override {
        return m_inner->save(data, path, expecting, splitting, dropping);
    }
    QCoro::Task<FileStat> createEmpty(QString path) const override { return m_inner->createEmpty(path); }
    QCoro::Task<ProjectFileLister::Listing> listProject(QString path, bool hidden) const override {
        return m_inner->listProject(path, hidden);
    }
    QCoro::AsyncGenerator<ProjectFileEvent> eventsUnder(QStringList folders) const override {
        return m_inner->eventsUnder(folders);
    }

private:
    std::shared_ptr<FakeProjectFileSystem> m_inner;
};

// The front session's working folder, its project and the terminal's folder are three different
// paths on the other computer, so the path that opens tells which one was used.
class RemoteLinksTest : public WindowFilesTest {
protected:
    // Taken from the disk fixture, a member of the base class and therefore already built when
    // this one is initialised.
    const MachineID studio = disk.machine();
    // A computer without a row in machines, unlike studio, so no name is known for it.
    const MachineID attic = machineOf(QStringLiteral("attic"));

    void SetUp() override {
        WindowFilesTest::SetUp();
        machines.put({.id = "studio", .name = "studio"});
        // The same relative file in three folders: src/a.c exists wherever it is looked for, and
        // the full path opened shows which folder came first.
        for (const char* root : {"/srv/term", "/srv/front", "/srv/panel"})
            disk.remote->put(QString::fromUtf8(root) + "/src/a.c", "a\n");
    }

    // The project is /srv/panel in every case, while the working folder is up to the caller;
    // nullopt makes a front session that has none. The id must form a valid key, since the parsed
    // result is dereferenced unchecked.
    SessionSummary remoteSession(const QString& id, const MachineID& on,
                                 std::optional<QString> workingFolder) {
        SessionSummary::Fields fields{.key = *SessionKey::fromRaw("claude:" + id + u'@' + on.rawValue()),
                                      .displayName = id,
                                      .project = corvane::test::folder("/srv/panel", on)};
        fields.workingDirectory = std::move(workingFolder);
        return SessionSummary(std::move(fields));
    }

    // Puts a live entry into the runner whose key and host both name studio. The folder becomes
    // the execution's working directory, the first place where the entry's relative links are
    // looked up.
    RunningSession remoteAgent(const QString& id, const QString& folder) {
        RunningSession made = runner::entry("claude:" + id + u'@' + studio.rawValue());
        made.execution.host = ExecutionHost::remoteTmux(studio, "/tmp/s", "x");
        made.execution.workingDirectory = folder;
        world.put(made);
        return made;
    }

    // The text of the latest note, or nullopt while there is none. An older note is still returned
    // until another replaces it, so waiting for a value works just for the first one.
    std::optional<QString> note(const AppModel& model) const {
        const auto latest = model.windowFiles().remoteNotes().latest();
        return latest ? std::optional(latest->text) : std::nullopt;
    }
};

} // namespace

TEST_F(RemoteLinksTest, ARelativeLinkIsReadFromTheTerminalsFolderThenTheFrontsThenThePanels) {
    auto model = makeWithFiles(true, true);
    const RunningSession agent = remoteAgent("agent", "/srv/term");
    struct Case {
        const char* name;
        std::optional<QString> frontFolder;
        SessionKey terminal;
        QString opens;
    };
    // The key claude:gone has no entry in the runner, so no terminal folder is known and the front
    // session's /srv/front is next. With that missing as well, the project /srv/panel is left.
    const Case cases[] = {
        {"the terminal's own folder", "/srv/front", agent.session, "/srv/term/src/a.c"},
        {"no entry: the front session's folder", "/srv/front",
         *SessionKey::fromRaw("claude:gone@" + studio.rawValue()), "/srv/front/src/a.c"},
        {"no front folder: the panel's", std::nullopt,
         *SessionKey::fromRaw("claude:gone@" + studio.rawValue()), "/srv/panel/src/a.c"},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        // Set again for each case because the front session's working folder changes, though its
        // key stays the same.
        model->tabs().setOpenSession(remoteSession("front", studio, step.frontFolder));
        // The panel gets the other computer's file system some time after the session is opened,
        // and the click has to come after that.
        ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().hasRootFileSystem(); }));
        // A tab from the previous case would end the wait below before this click has opened
        // anything.
        for (const auto& tab : model->windowFiles().files().tabs())
            model->windowFiles().files().closeTab(tab.id);
        // Holds for the claude:gone cases too: without a runner entry, the computer is known from
        // the key.
        EXPECT_EQ(model->windowFiles().terminalMachine(step.terminal), studio);
        EXPECT_TRUE(model->windowFiles().openTerminalLink("src/a.c", step.terminal));
        ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
        // The computer is compared along with the path, so a file of the same path on this
        // computer would not pass.
        EXPECT_EQ(model->windowFiles().files().editor()->location, (FileLocation{studio, step.opens}));
    }
}

TEST_F(RemoteLinksTest, WhatIsNoLinkAndWhatIsCopiedInstead) {
    auto model = makeWithFiles(true, true);
    const RunningSession agent = remoteAgent("agent", "/srv/term");
    model->tabs().setOpenSession(remoteSession("front", studio, "/srv/front"));

    // The first has no path after its scheme, the second is a web address. Both are turned down in
    // the call itself, with false.
    for (const char* text : {"file://", "https://example.com/src/a.c"})
        EXPECT_FALSE(model->windowFiles().lookUp(QString::fromUtf8(text), studio, std::nullopt, {})) << text;

    // A computer without a file system now: the link's path goes to the pasteboard.
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(model->windowFiles().lookUp("src/b.c:3", attic, std::nullopt, {QStringLiteral("/srv/x")}));
    ASSERT_TRUE(runUntil([&] { return note(*model).has_value(); }));
    // The line number 3 is dropped, and the path stays relative as it was clicked: /srv/x is not
    // put in front of it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("src/b.c"));
    // attic has no row in machines, so the note cannot name it. The next step is about studio,
    // which has one, and its note says the name.
    EXPECT_EQ(note(*model), QStringLiteral("Copied a path on another computer"));

    // The computer cannot be asked about the target: its full path is copied.
    disk.remote->setAway(ProjectFileError::machineUnreachable(studio));
    EXPECT_TRUE(model->windowFiles().openTerminalLink("src/a.c", agent.session));
    // Waits for the clipboard and not for a note, because the note of the step before is still
    // there and would end the wait at once. The path is the terminal's folder /srv/term joined
    // with src/a.c.
    ASSERT_TRUE(runUntil([&] { return QGuiApplication::clipboard()->text() == "/srv/term/src/a.c"; }));
    EXPECT_EQ(note(*model), QStringLiteral("Copied a path on studio"));
    disk.remote->setAway(std::nullopt);
    // Copying the path with a note takes the place of the beep.
    EXPECT_EQ(beeps, 0);
}

TEST_F(RemoteLinksTest, DropsOnAnotherComputersTerminalAreRefused) {
    auto model = makeWithFiles(true, true);
    // The key names the computer although the runner holds no entry for it.
    const SessionKey remote = *SessionKey::fromRaw("claude:r@" + studio.rawValue());
    // An empty function means that the terminal takes drops; otherwise calling it tells the user
    // why not. Asking alone shows nothing.
    const std::function<void()> refusal = model->windowFiles().dropRefusal(remote);
    ASSERT_TRUE(refusal);
    refusal();
    // Read without waiting: the note is there as soon as the refusal returns. studio is the name
    // from the machines row.
    EXPECT_EQ(note(*model),
              QStringLiteral("A file on this computer can't be handed to a session on studio yet."));

    EXPECT_FALSE(model->windowFiles().dropRefusal(*SessionKey::fromRaw("claude:here")))
        << "this computer's terminal takes drops";
    // A shell of this computer beside the remote session takes drops too.
    putShells(remote);
    // The shells are listed under the remote session's key although they run on this computer, so
    // the decision has to follow the shell's own identity and not the session it sits beside.
    const QList<SessionShells::Shell> shells = world.runner->shells().shells(remote);
    ASSERT_EQ(shells.size(), 1);
    EXPECT_FALSE(model->windowFiles().dropRefusal(shells.first().id()));

    // The refusal of a window that has gone does nothing.
    model.reset();
    // The function is a copy held by the test, so it can still be called after the window is
    // destroyed.
    refusal();
}

TEST_F(RemoteLinksTest, AComputerThatConnectsReachesThePanel) {
    // Shared because the lambda below captures by value: the copy inside the services then sees
    // the later change.
    auto reachable = std::make_shared<bool>(false);
    auto lookups = std::make_shared<int>(0);
    auto fake = disk.remote;
    // Declared before the model, which gets its address, so that it is destroyed after the model.
    FileServices services(
        FileSystems(LocalProjectFileSystem(),
                    [=](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                        ++*lookups;
                        std::shared_ptr<const ProjectFileSystem> found;
                        if (*reachable) found = fake;
                        co_return found;
                    }),
        nullptr);
    // Off before the window exists, so the window starts without having seen a connection.
    machines.setState("studio", MachineState::off());
    auto model = makeAdjusted([&](AppModel::Services& s) {
        s.fileServices = &services;
        s.machines = &machines.model;
    });
    model->tabs().setOpenSession(remoteSession("front", studio, std::nullopt));
    settle();
    // The look-up answered with a null file system, which leaves the panel without one.
    EXPECT_FALSE(model->windowFiles().files().hasRootFileSystem());

    *reachable = true;
    // Comes after the computer was made reachable: the change of state prompts the panel to ask
    // again, and an earlier one would find nothing.
    machines.setState("studio", MachineState::connected());
    ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().hasRootFileSystem(); }));
    // The session was not opened a second time, so the panel kept its project /srv/panel while it
    // had no file system.
    EXPECT_EQ(model->windowFiles().files().rootLocation(), (FileLocation{studio, "/srv/panel"}));
}

TEST_F(RemoteLinksTest, AWindowGoneWhileALookUpWaitsForTheComputerIsLeftAlone) {
    auto model = makeWithFiles(true, true);
    const RunningSession agent = remoteAgent("agent", "/srv/term");
    model->tabs().setOpenSession(remoteSession("front", studio, "/srv/front"));
    // The panel has to be ready before look-ups are slowed, so that the clicks are what is left
    // waiting.
    ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().hasRootFileSystem(); }));
    *disk.slowLookups = true;
    EXPECT_TRUE(model->windowFiles().openTerminalLink("src/a.c", agent.session));
    EXPECT_TRUE(model->windowFiles().openTerminalLink("nowhere/b.c", agent.session));
    // Destroyed while the look-ups are still held up; they end during letWorkRun without a window
    // to report to.
    model.reset();
    letWorkRun();
    EXPECT_EQ(beeps, 0);
}

TEST_F(RemoteLinksTest, TheCurrentFolderOfTheTerminalsProcessThereComesFirst) {
    auto there = std::make_shared<WithProcessFolders>(disk.remote);
    // Process 7 has a folder, process 8 has none.
    there->folders.insert(7, QStringLiteral("/srv/proc"));
    disk.remote->put("/srv/proc/src/a.c", "p\n");
    FileServices services(
        FileSystems(LocalProjectFileSystem(),
                    [there](MachineID) -> QCoro::Task<std::shared_ptr<const ProjectFileSystem>> {
                        std::shared_ptr<const ProjectFileSystem> found = there;
                        co_return found;
                    }),
        nullptr);
    // No runner is set here: the process and the folders go straight to lookUp instead of being
    // read from an entry.
    auto model = makeAdjusted([&](AppModel::Services& s) {
        s.fileServices = &services;
        s.machines = &machines.model;
    });
    model->tabs().setOpenSession(remoteSession("front", studio, "/srv/front"));
    ASSERT_TRUE(runUntil([&] { return model->windowFiles().files().hasRootFileSystem(); }));
    // The leading nullopt stands for a folder that is not known and must be skipped. /srv/term is
    // then the first real one, and since src/a.c exists there, /srv/front is never needed.
    const QList<std::optional<QString>> folders{std::nullopt, QStringLiteral("/srv/term"),
                                                QStringLiteral("/srv/front")};
    struct Case {
        const char* name;
        std::optional<ProcessRef> process;
        QString opens;
        int asked;
    };
    // The local process has the number 7 on purpose. If it were asked about there, the table would
    // answer /srv/proc and the wrong file would open. Process 8 is asked about once, gets no
    // folder, and the list is used.
    const Case cases[] = {
        {"a process there", ProcessRef::remote(studio, 7), "/srv/proc/src/a.c", 1},
        {"a process there without a known folder", ProcessRef::remote(studio, 8), "/srv/term/src/a.c", 1},
        {"a process of this computer is never asked about", ProcessRef::local(7), "/srv/term/src/a.c", 0},
        {"no process: the first folder given", std::nullopt, "/srv/term/src/a.c", 0},
    };
    for (const Case& step : cases) {
        SCOPED_TRACE(step.name);
        for (const auto& tab : model->windowFiles().files().tabs())
            model->windowFiles().files().closeTab(tab.id);
        // Set back for each case, since asked is compared as an exact number and not as a
        // difference.
        there->asked = 0;
        EXPECT_TRUE(model->windowFiles().lookUp("src/a.c", studio, step.process, folders));
        ASSERT_TRUE(runUntil([&] { return !model->windowFiles().files().tabs().isEmpty(); }));
        EXPECT_EQ(model->windowFiles().files().editor()->location, (FileLocation{studio, step.opens}));
        EXPECT_EQ(there->asked, step.asked);
    }
}
