/*
 * Drives NewSessionModel over a project store and a fake window, checking which computer, folder,
 * agent and projects it settles on and what it hands over at a start. A test arranges the fake's
 * public state, calls open() to build a model from it, then reads the model's answers or the lists
 * the fake recorded. The next open() replaces the model, so a reference from an earlier call must
 * not be used after it. List loads can be held on the window's release promise, while folder reads
 * run on pool workers that settle() waits for.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/StoreTestSupport.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/NewSession/NewSessionModel.h"
#include "NewSessionFakes.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QProcess>
#include <QPromise>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::test::newsession;

namespace {

// Members stand in the order they depend on each other: the window is built on projects and the
// sheet on the window. Destruction runs the other way round, so nothing outlives what it refers
// to.
class NewSession : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(disk.isValid());
        projects = std::make_unique<UserProjects>(*store);
        window = std::make_unique<FakeSheetWindow>(*projects);
        // Held list loads wait on this promise, and finishing it lets them go on.
        window->release.start();
        // One agent that can start is there from the outset, so tests about folders or computers
        // need not arrange one. Tests about agents clear or replace this entry.
        ready(ProviderID::claudeCode);
    }
    void TearDown() override {
        // A load still held is let go here, so that it does not wait on a promise nobody
        // completes. A test may have finished the promise itself already; finishing a QPromise
        // again changes nothing.
        window->release.finish();
        sheet.reset();
    }

    // The entry is keyed by the provider on this computer, so a second call replaces the first
    // entry instead of adding to it.
    void ready(ProviderID provider) {
        window->agents.availability.insert(ProviderInstance::local(provider),
                                           ProviderAvailability::installed("/usr/bin/agent", "1", {}));
    }
    // Saves first and reloads second, because the window is built on UserProjects and not on the
    // store. Both tasks run to their end here, so a model opened on the next line sees the
    // project.
    void save(const QString& id, const QString& name, QList<ProjectFolderRule> rules) {
        UserProject made;
        made.id = UserProjectID{id};
        made.name = name;
        // Projects saved here share one creation time, so it can't tell them apart in a test that
        // looks at their order.
        made.createdAt = storeNow;
        made.folders = std::move(rules);
        runTask(store->saveUserProject(made));
        runTask(projects->reload());
    }
    // The new model is built before the assignment destroys the old one, so for a moment both use
    // the same window. References returned earlier dangle from then on.
    NewSessionModel& open(NewSessionPlace place = {}, std::optional<UserProjectID> from = std::nullopt) {
        sheet = std::make_unique<NewSessionModel>(*window, place, from);
        return *sheet;
    }
    // Lets the disk reads on workers land.
    void settle() {
        // An idle pool is not enough, because a worker's result reaches this thread as a queued
        // event. The rounds of event handling below also let one handled event queue another. A
        // failed assertion here leaves settle() but not the test that called it.
        ASSERT_TRUE(runUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Gives one string per project in the order shown: a ticked p-a and an unticked p-b read
    // "p-a", "p-b(off)". Call it only when the field exists, since the optional is read directly;
    // with no project saved there is none.
    QStringList entries() const {
        QStringList found;
        const std::optional<NewSessionModel::ProjectsField> field = sheet->projectsField();
        for (const auto& entry : field->entries)
            found.append(entry.id.rawValue + (entry.isOn ? "" : "(off)"));
        return found;
    }
    // The path returned really exists, which matters where the model asks the disk about a folder.
    QString folder(const QString& relative) {
        QDir().mkpath(disk.filePath(relative));
        return disk.filePath(relative);
    }

    QTemporaryDir disk;
    std::unique_ptr<UserProjects> projects;
    std::unique_ptr<FakeSheetWindow> window;
    std::unique_ptr<NewSessionModel> sheet;
};

} // namespace

TEST_F(NewSession, AnUnknownComputerFallsBackToThisOneWithoutAFolder) {
    // attic was not added to the fake, so the place names an unknown computer. Its folder is
    // dropped with it, as "/srv/x" was a path on that computer and not on this one.
    NewSessionModel& model = open({.machine = attic, .directory = "/srv/x"});
    EXPECT_FALSE(model.machine());
    EXPECT_FALSE(model.directory());
    EXPECT_FALSE(model.machineNote());

    // Here the window offers no computers whatever, which gives the same fallback and an empty
    // menu.
    window->hasMachines = false;
    NewSessionModel& without = open({.machine = studio, .directory = "/srv/x"});
    EXPECT_FALSE(without.machine());
    EXPECT_TRUE(without.machineChoices().isEmpty());
}

TEST_F(NewSession, TheComputerMenuAndEachComputersFolder) {
    EXPECT_TRUE(open().machineChoices().isEmpty());

    window->fakeMachines.add(studio, "studio", true);
    window->fakeMachines.add(attic, "attic", false);
    NewSessionModel& model = open({.directory = "/here/f"});
    QStringList menu;
    for (const NewSessionModel::MachineChoice& choice : model.machineChoices())
        menu.append(choice.title + (choice.isEnabled ? "" : " (off)"));
    // A computer that is not connected stays in the menu with the reason in its title, but can't
    // be picked.
    EXPECT_EQ(menu, (QStringList{"This computer", "studio", "attic · not connected (off)"}));
    EXPECT_EQ(model.machineChoices().first().id(), "");

    // A folder is kept for each computer. studio begins with none and gets "/srv/g"; going back
    // brings "/here/f" again, and returning to studio brings "/srv/g", so a path from one computer
    // is not offered on the other.
    model.select(studio);
    EXPECT_FALSE(model.directory());
    model.chose("/srv/g");
    model.select(std::nullopt);
    EXPECT_EQ(model.directory(), "/here/f");
    model.select(studio);
    EXPECT_EQ(model.directory(), "/srv/g");
    EXPECT_EQ(model.machineName(), "studio");
    EXPECT_EQ(model.provider(), ProviderID::claudeCode);

    // A computer removed while chosen: back to this one and its folder.
    window->fakeMachines.computers.removeFirst();
    // studio was added first, so removeFirst() took away the chosen computer. refreshMachine()
    // then makes the model look at the list again.
    model.refreshMachine();
    EXPECT_FALSE(model.machine());
    EXPECT_EQ(model.directory(), "/here/f");
}

TEST_F(NewSession, TheAgentAtOpening) {
    // Removes the entry SetUp made. The model still names Claude Code when no agent is known,
    // takes Codex while it alone can start, and goes back to Claude Code once both can. A new
    // model is opened each time because the pick is made at opening.
    window->agents.availability.clear();
    EXPECT_EQ(open().provider(), ProviderID::claudeCode);
    ready(ProviderID::codex);
    EXPECT_EQ(open().provider(), ProviderID::codex);
    ready(ProviderID::claudeCode);
    EXPECT_EQ(open().provider(), ProviderID::claudeCode);

    // The agent last started comes first while it can start.
    window->lastStarted = ProviderID::codex;
    EXPECT_EQ(open().provider(), ProviderID::codex);
    // Codex is still the agent last started, but it no longer has an entry, so the other one is
    // picked.
    window->agents.availability.remove(ProviderInstance::local(ProviderID::codex));
    EXPECT_EQ(open().provider(), ProviderID::claudeCode) << "an agent that cannot start is not offered first";
}

TEST_F(NewSession, StartsOnlyWhenNothingStandsInTheWay) {
    window->fakeMachines.add(studio, "studio", true);
    window->fakeMachines.add(attic, "attic", false);
    // The missing folder blocks the start by itself. start() is also called directly, since it has
    // to refuse on its own and not rely on a disabled button.
    EXPECT_FALSE(open().canStart());
    EXPECT_FALSE(sheet->start());
    // The same arrangement with a folder can start, so a refusal in the table below comes from
    // that row's own change.
    EXPECT_TRUE(open({.directory = "/w"}).canStart());

    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<MachineID> machine;
    };
    // Each row breaks one condition. Rows without a computer do it through the agent or the runner
    // here; the others leave this computer's agent ready and block through the state of the
    // computer chosen.
    const Case cases[] = {
        {"checking", [&] { window->agents.availability.clear(); }, std::nullopt},
        {"updating", [&] { window->agents.updating.insert(ProviderID::claudeCode); }, std::nullopt},
        {"not installed",
         [&] {
             window->agents.availability.insert(ProviderInstance::local(ProviderID::claudeCode),
                                                ProviderAvailability::notInstalled());
         },
         std::nullopt},
        {"unusable",
         [&] {
             window->agents.availability.insert(ProviderInstance::local(ProviderID::claudeCode),
                                                ProviderAvailability::unusable("broken"));
         },
         std::nullopt},
        {"no runner", [&] { window->hasRunner = false; }, std::nullopt},
        {"not connected", [] {}, attic},
        {"lists only", [&] { window->fakeMachines.find(studio)->status->runtimeFolderUnsafe = true; },
         studio},
        {"agent not there", [&] { window->fakeMachines.find(studio)->status->facts->agents.clear(); },
         studio},
        {"nothing known yet", [&] { window->fakeMachines.find(studio)->status->facts.reset(); }, studio},
    };
    for (const Case& c : cases) {
        // Copies are taken before arrange() changes anything and put back after the row. Otherwise
        // one row's damage would stay, and later rows would be refused for the wrong reason. The
        // runner flag is outside both copies and is set back by hand.
        const FakeSheetMachines machines = window->fakeMachines;
        const AgentAvailability agents = window->agents;
        c.arrange();
        NewSessionModel& model = open({.machine = c.machine, .directory = "/w"});
        EXPECT_FALSE(model.canStart()) << c.name;
        EXPECT_FALSE(model.start()) << c.name;
        window->fakeMachines = machines;
        window->agents = agents;
        window->hasRunner = true;
    }
    EXPECT_TRUE(window->started.isEmpty());

    window->fakeMachines.find(studio)->status->runtimeFolderUnsafe = true;
    EXPECT_EQ(open({.machine = studio, .directory = "/w"}).machineNote(),
              "Corvane's folder on studio has a ' or \\ in its path, so sessions there can be listed but not "
              "started.");
    // sheet still holds the model opened for the check above, so this asks the same studio model
    // for its second note.
    EXPECT_FALSE(sheet->holdNote());
    EXPECT_EQ(open({.machine = attic, .directory = "/w"}).machineNote(),
              "attic is not connected, so a session can't start there now.");
}

TEST_F(NewSession, AConnectedComputerWithoutTmuxShowsTheHoldNoteAndStarts) {
    window->fakeMachines.add(studio, "studio", true);
    // Without tmux the computer is still connected and usable, so this gives a note and does not
    // block the start.
    window->fakeMachines.find(studio)->tmuxHolds = false;
    NewSessionModel& model = open({.machine = studio, .directory = "/srv/w"});
    ASSERT_TRUE(model.holdNote());
    EXPECT_TRUE(model.holdNote()->text.endsWith("Install tmux there to keep sessions running."));
    EXPECT_EQ(model.holdNote()->icon, "desktopcomputer");
    ASSERT_TRUE(model.start());
    ASSERT_EQ(window->started.size(), 1);
    EXPECT_EQ(window->started[0].instance, (ProviderInstance{studio, ProviderID::claudeCode}));
}

TEST_F(NewSession, ProjectsFieldAndWhatStartHandsOn) {
    // With no project saved there is no field at all. Once some exist, a folder that matches none
    // of them gives a field that is present but empty.
    EXPECT_FALSE(open({.directory = "/a/x"}).projectsField());
    save("p-a", "A", {folderRule("/a")});
    // For "/a/x", p-b matches by the folder itself and p-a by its parent "/a". p-c has no rule for
    // it and is listed below only because the sheet is opened from it.
    save("p-b", "B", {folderRule("/a/x"), folderRule("/b")});
    save("p-c", "C", {folderRule("/c")});
    EXPECT_TRUE(open({.directory = "/elsewhere"}).projectsField()->entries.isEmpty());

    NewSessionModel& model = open({.directory = "/a/x/"}, UserProjectID{"p-c"});
    EXPECT_EQ(entries(), (QStringList{"p-c", "p-a", "p-b"}));
    EXPECT_EQ(model.projectsField()->entries[0].reason, "Opened from C.");
    EXPECT_EQ(model.projectsField()->entries[1].reason, "Sessions started in this folder join A.");
    // Unticking leaves a project in its place in the list, so it can be ticked again. p-a is not
    // touched and stays on through its folder rule.
    model.toggleProject(UserProjectID{"p-c"});
    model.toggleProject(UserProjectID{"p-b"});
    EXPECT_EQ(entries(), (QStringList{"p-c(off)", "p-a", "p-b(off)"}));
    ASSERT_TRUE(model.start());
    ASSERT_EQ(window->started.size(), 1);
    // The folder is handed on exactly as given, with its trailing "/", while the one noted below
    // has lost it. p-c is noted with the folder even though it was unticked.
    EXPECT_EQ(window->started[0].folder, "/a/x/");
    EXPECT_EQ(window->started[0].projects, QList<UserProjectID>{UserProjectID{"p-a"}});
    // The unticked opening project is in neither list.
    EXPECT_EQ(window->started[0].keptOut, QList<UserProjectID>{UserProjectID{"p-b"}});
    EXPECT_EQ(window->notedFolders, QStringList{"/a/x p-c"});

    // The window's preset project stands in for none given.
    window->presetProject = UserProjectID{"p-c"};
    EXPECT_EQ(open({.directory = "/z"}).fromProject(), UserProjectID{"p-c"});
}

TEST_F(NewSession, ListsLoadOncePerComputerAndFolderReadsLandOffTheMainThread) {
    const QString kept = folder("kept");
    const QString repo = folder("repo");
    QProcess git;
    git.start("git", {"init", "-q", repo});
    ASSERT_TRUE(git.waitForFinished(30000));
    // Three rules come down to one listed folder: "gone" is never created, and kept with a
    // trailing "/" is the same folder again.
    save("p-here", "Here", {folderRule(kept), folderRule(disk.filePath("gone")), folderRule(kept + "/")});
    // The rule's path does not match the repository, so the project can join only through the git
    // folder. That has to be read from disk first, which is why a real repository is made above.
    save("p-repo", "Repo", {folderRule("/elsewhere/main", std::nullopt, repo + "/.git")});
    window->fakeMachines.add(studio, "studio", true);
    // kept is also a project folder, so it must drop out of the recent ones, leaving
    // "/recent/one".
    window->lists.insert(QString(),
                         {.recents = {ProjectRef{.path = "/recent/one"}, ProjectRef{.path = kept}}});
    window->lists.insert(studio.rawValue(), {.recents = {ProjectRef{.path = "/srv/r"}}});

    NewSessionModel& model = open({.directory = repo + "/"});
    // Until the disk answers, no project folder is listed and the repository's project is not offered.
    EXPECT_TRUE(model.projects().projectFolders.isEmpty());
    EXPECT_TRUE(model.projectsField()->entries.isEmpty());
    runTask(model.loadProjects());
    // The finished load covers the lists; the folder and git reads are separate work and need
    // their own wait.
    settle();
    EXPECT_EQ(model.projects().projectFolders, QStringList{kept});
    EXPECT_EQ(model.projects().recents, QStringList{"/recent/one"});
    EXPECT_EQ(model.projects().other, repo + "/");
    EXPECT_EQ(entries(), QStringList{"p-repo"});

    // A second load finds the lists already there, so the window is not asked again.
    runTask(model.loadProjects());
    EXPECT_EQ(window->asked, QStringList{"here"});

    // An answer that lands after the person chose another computer is filed under the one asked.
    window->hold = true;
    model.select(studio);
    // The load begins for studio and is held, and its answer lands with this computer chosen. If
    // the answer were filed under the current choice, studio would have to be asked again below
    // and the record would grow from two entries to three.
    auto loading = model.loadProjects();
    model.select(std::nullopt);
    window->release.finish();
    runTask(std::move(loading));
    EXPECT_EQ(window->asked, (QStringList{"here", studio.rawValue()}));
    model.select(studio);
    runTask(model.loadProjects());
    EXPECT_EQ(window->asked.size(), 2);
    EXPECT_EQ(model.projects().recents, QStringList{"/srv/r"});
}

TEST_F(NewSession, GoesAwayWhileItsReadsAreUnderWay) {
    window->hold = true;
    NewSessionModel& model = open({.directory = disk.path()});
    // The task is kept here so that it outlives the model. The model goes first and the answer is
    // released second, so the task resumes without its owner and has to end in CancellationError.
    auto loading = model.loadProjects();
    sheet.reset();
    window->release.finish();
    EXPECT_THROW(runTask(std::move(loading)), CancellationError);
    settle();
}
