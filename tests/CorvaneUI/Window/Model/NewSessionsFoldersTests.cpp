// A moved folder relocated through the real store, and the folders a new session is suggested.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "support/LogCapture.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

// Leaving out the machine gives a folder on this computer. The tests below rely on that to tell
// local projects from those of otherMachine().
ProjectRef projectAt(const char* path, std::optional<MachineID> machine = std::nullopt) {
    return corvane::test::folder(QString::fromUtf8(path), std::move(machine));
}

} // namespace

// relocate returns before the edit has landed, so each step waits on the open tab and then checks
// the other holders of the row. The tab, the shared list of open sessions and the stored row must
// agree.
TEST_F(WindowModelTest, RelocatingSetsAndClearsTheFolderOverrideAndShowsTheFreshRow) {
    insert({.key = "claude:moved", .cwd = "/home/me/old"});
    auto model = make();
    model->tabs().open(summaryOf("claude:moved"), false);

    model->newSessions().relocate(summaryOf("claude:moved"), QStringLiteral("/home/me/new"));
    ASSERT_TRUE(runUntil(
        [&] { return model->tabs().openSession()->projectDirectory() == QStringLiteral("/home/me/new"); }));
    EXPECT_EQ(open.sessions().first().projectDirectory(), QStringLiteral("/home/me/new"));
    EXPECT_EQ(summaryOf("claude:moved").projectDirectory(), QStringLiteral("/home/me/new"));

    // Passing no folder removes the override instead of storing an empty one. The folder that
    // comes back is not spelled out: the checks ask only that it is no longer "/home/me/new" and
    // that the tab and the store give the same one.
    model->newSessions().relocate(summaryOf("claude:moved"), std::nullopt);
    ASSERT_TRUE(runUntil(
        [&] { return model->tabs().openSession()->projectDirectory() != QStringLiteral("/home/me/new"); }));
    EXPECT_EQ(summaryOf("claude:moved").projectDirectory(), model->tabs().openSession()->projectDirectory());
    EXPECT_NE(summaryOf("claude:moved").projectDirectory(), QStringLiteral("/home/me/new"));

    // The store fails reading the row back: logged, nothing on screen changes.
    LogCapture log;
    // A copy is kept, since openSession() could change under a reference. The wait on the log line
    // matters too: without it the last comparison would pass simply because the edit had not run
    // yet.
    const SessionSummary before = *model->tabs().openSession();
    failing->failingKeys.insert(QStringLiteral("claude:moved"));
    model->newSessions().relocate(before, QStringLiteral("/home/me/elsewhere"));
    ASSERT_TRUE(runUntil([&] { return log.count(QStringLiteral("a session edit failed: <private>")) == 1; }));
    EXPECT_EQ(model->tabs().openSession(), before);
}

// At quit the program may drop its store before an edit it started has landed: the edit must not come back
// to the store for a window that is gone.
TEST_F(WindowModelTest, AnEditLandingAfterTheWindowAndItsStoreWentTouchesNeither) {
    insert({.key = "claude:moved", .cwd = "/home/me/old"});
    // This second store works on the same database as the fixture's own, so the edit can still be
    // seen through the fixture's store once this one is gone.
    auto own = std::make_shared<FailingStore>(store->database(), clock);
    // The model is put together directly so that it borrows a store whose lifetime the test
    // controls. It holds plain references to these services, so it has to be destroyed before the
    // store it was given.
    auto model = std::make_unique<AppModel>(AppModel::Services{.store = *own,
                                                               .clock = *clock,
                                                               .windowID = WindowID::primary(),
                                                               .openSessions = open,
                                                               .indexStatus = index,
                                                               .welcome = welcome,
                                                               .firstStop = firstStop});
    model->newSessions().relocate(summaryOf("claude:moved"), QStringLiteral("/home/me/new"));
    // The edit has been started but not waited for. The window goes first and then its store,
    // which leaves the edit to finish with neither of them there.
    model.reset();
    own.reset();
    // The write itself is expected to land even so. The settle after it gives any late
    // continuation time to run, so that one reaching for the window or its store would do so
    // within this test.
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:moved").projectDirectory() == u"/home/me/new"; }));
    settle();
}

// A single selected row that is known decides the folder; otherwise the front session does. Within
// the chosen row the project's folder comes before the working folder.
TEST_F(WindowModelTest, TheSuggestedFolderComesFromTheSelectedRowOrTheFrontSession) {
    // The working folder is set on the fields after the summary is made. A row without one
    // therefore really has none, whatever the summary helper filled in.
    const auto row = [](const QString& name, std::optional<ProjectRef> project,
                        std::optional<QString> cwd = {}) {
        SessionSummary::Fields fields =
            summary(SummaryRow{.key = name, .project = std::move(project)}).fields();
        fields.workingDirectory = std::move(cwd);
        return SessionSummary(std::move(fields));
    };
    // The flag is part of the project reference, so the path is still there but must not be
    // suggested.
    ProjectRef missing = projectAt("/home/me/gone");
    missing.isMissing = true;
    struct Case {
        const char* name;
        SessionSummary front;
        QSet<SessionKey> selected;
        std::optional<QString> suggested;
    };
    // Two selected rows, or one that is not known, fall back to the front's "/home/me/app". A
    // missing project gives nothing even though its row has the working folder "/tmp/w": that
    // folder is used only when there is no project at all. A project on another computer gives
    // nothing here, because the result is a bare path that cannot say which computer it belongs
    // to.
    const Case cases[] = {
        {"the front's project",
         row("claude:f", projectAt("/home/me/app")),
         {},
         QStringLiteral("/home/me/app")},
        {"the selected tab",
         row("claude:f", projectAt("/home/me/app")),
         {key("claude:tab")},
         QStringLiteral("/home/me/tab")},
        {"two selected rows",
         row("claude:f", projectAt("/home/me/app")),
         {key("claude:tab"), key("claude:f")},
         QStringLiteral("/home/me/app")},
        {"an unknown selected row",
         row("claude:f", projectAt("/home/me/app")),
         {key("claude:gone")},
         QStringLiteral("/home/me/app")},
        {"no project: its working folder",
         row("claude:f", std::nullopt, QStringLiteral("/tmp/w")),
         {},
         QStringLiteral("/tmp/w")},
        {"no project, no folder", row("claude:f", std::nullopt), {}, std::nullopt},
        {"a missing project", row("claude:f", missing, QStringLiteral("/tmp/w")), {}, std::nullopt},
        {"another computer",
         row("claude:f@" + otherMachine().rawValue(), projectAt("/srv/app", otherMachine())),
         {},
         std::nullopt},
    };
    // The row "claude:tab" is only added to the open sessions and not inserted in the store, so
    // the selected key has to be found among the open tabs.
    open.append({row("claude:tab", projectAt("/home/me/tab"))});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A new window for each case keeps the front session and the selection of one case from
        // reaching the next.
        auto model = make();
        model->tabs().reveal(test.front);
        model->tabs().setListSelection(test.selected);
        EXPECT_EQ(model->newSessions().suggestedProjectDirectory(), test.suggested);
    }
    // A window with no front session and no selection has nothing to suggest.
    EXPECT_EQ(make()->newSessions().suggestedProjectDirectory(), std::nullopt);
}

// The list is worked out from the rows handed in, with no store or window. Rows of the wrong
// computer, with no project or with a missing one are passed over, and the rest are reduced to one
// entry for each folder.
TEST(WindowRecentProjects, OneEntryPerCanonicalFolderOfTheComputerNewestFirst) {
    const auto row = [](const QString& name, double activity, ProjectRef project) {
        return summary(SummaryRow{.key = name, .project = std::move(project), .activity = activity});
    };
    ProjectRef missing = projectAt("/home/me/gone");
    missing.isMissing = true;
    // For this computer, the rows at 95, 90 and 80 drop out for having no project, a missing one
    // and another computer. The row at 50 gives "/home/me/./app/", the one at 30 gives the site,
    // and the one at 10 is the same folder as the row at 50 once its path is cleaned, so it adds
    // nothing.
    const QList<SessionSummary> rows{
        row("claude:old-app", 10, projectAt("/home/me/app")),
        row("claude:new-app", 50, projectAt("/home/me/./app/")),
        row("claude:gone", 90, missing),
        row("claude:remote", 80, projectAt("/srv/app", otherMachine())),
        row("claude:site", 30, projectAt("/home/me/site")),
        row("claude:no-project", 95, projectAt("/unused")),
    };
    // The row helper needs a project, so the last row is replaced by one that has none. It is the
    // most recently active of all, which shows that activity alone does not earn a place.
    QList<SessionSummary> withoutProject = rows;
    withoutProject.last() = summary(SummaryRow{.key = "claude:no-project", .activity = 95});

    const QList<ProjectRef> here = NewSessions::recentProjectsIn(withoutProject, 8, std::nullopt);
    ASSERT_EQ(here.size(), 2);
    EXPECT_EQ(here[0].path, QStringLiteral("/home/me/./app/")) << "the more recently active row's record";
    EXPECT_EQ(here[1].path, QStringLiteral("/home/me/site"));

    // The same rows asked for the other computer give only its folder, so the two lists do not
    // mix.
    const QList<ProjectRef> remote = NewSessions::recentProjectsIn(withoutProject, 8, otherMachine());
    ASSERT_EQ(remote.size(), 1);
    EXPECT_EQ(remote[0].path, QStringLiteral("/srv/app"));
    // Two folders qualify, as seen above, and a limit of 1 keeps one of them.
    EXPECT_EQ(NewSessions::recentProjectsIn(withoutProject, 1, std::nullopt).size(), 1);
}

TEST_F(WindowModelTest, RecentProjectsAreTheNewestOfTheIndexedRowsOrNoneWhenTheStoreFails) {
    // The minute of the last activity is the row's number, so s9 at 10:09 is the newest and s0 at
    // 10:00 the oldest. With a limit of 8 the list runs from p9 down to p2, and p1 and p0 are cut.
    for (int i = 0; i < 10; ++i) {
        const QString path = QStringLiteral("/home/me/p%1").arg(i);
        insert({.key = QStringLiteral("claude:s%1").arg(i),
                .lastActivity = QStringLiteral("2026-03-01 10:%1:00.000").arg(i, 2, 10, QLatin1Char('0')),
                .projectID = insertProject(path, QStringLiteral("p%1").arg(i)),
                .cwd = path});
    }
    // The remote row is a day newer than all the local ones. If the limit were applied before the
    // computer was checked, it would take one of the 8 places and only seven local folders would
    // be left.
    const qint64 remoteProject =
        insertProject(QStringLiteral("/srv/p"), QStringLiteral("p"), otherMachine().rawValue());
    insert({.key = "claude:remote@" + otherMachine().rawValue(),
            .machine = otherMachine().rawValue(),
            .lastActivity = "2026-03-02 10:00:00.000",
            .projectID = remoteProject,
            .cwd = "/srv/p"});
    auto model = make();

    QStringList paths;
    for (const ProjectRef& project : runTask(model->newSessions().recentProjects(8, std::nullopt)))
        paths.append(project.path);
    EXPECT_EQ(paths, (QStringList{"/home/me/p9", "/home/me/p8", "/home/me/p7", "/home/me/p6", "/home/me/p5",
                                  "/home/me/p4", "/home/me/p3", "/home/me/p2"}));
    const QList<ProjectRef> remote = runTask(model->newSessions().recentProjects(8, otherMachine()));
    ASSERT_EQ(remote.size(), 1);
    EXPECT_EQ(remote[0].path, QStringLiteral("/srv/p"));

    // A failing store ends in an empty list, not in an error thrown out of the task, so a caller
    // cannot tell it from having no recent projects.
    failing->failSessions = true;
    EXPECT_TRUE(runTask(model->newSessions().recentProjects(8, std::nullopt)).isEmpty());
}

TEST_F(WindowModelTest, AFolderChosenInTheSwitcher) {
    auto model = make();
    model->newSessions().setSwitcherVisible(true);
    // The second argument says whether the folder may be made. With false, a choice that needs a
    // new folder does nothing at all: the switcher stays up, the sheet stays hidden and the disk
    // is untouched.
    model->newSessions().chooseFolder(FolderChoice::create(QStringLiteral("/home/me/new")), false);
    EXPECT_TRUE(model->newSessions().switcherVisible()) << "nothing is made when not asked";
    EXPECT_FALSE(model->newSessions().newSessionVisible());
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/home/me/new")));

    // A preset for another computer is set first so that the choice has something to clear. A
    // folder from the switcher is on this computer, and a machine left over would send its path to
    // the wrong one.
    model->newSessions().setNewSessionMachine(otherMachine());
    model->newSessions().chooseFolder(FolderChoice::noSessions(QStringLiteral("/home/me/empty")), false);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_TRUE(model->newSessions().newSessionVisible());
    EXPECT_EQ(model->newSessions().newSessionDirectory(), QStringLiteral("/home/me/empty"));
    EXPECT_EQ(model->newSessions().newSessionMachine(), std::nullopt);
    EXPECT_EQ(model->newSessions().newSessionProject(), std::nullopt);
}

// A refused link returns false. Plain http is refused like the file and script links, and the last
// string has no colon, so it has no scheme even though it begins with the right letters.
TEST(WindowLinks, OnlyWebPagesOverHttpsAreOpened) {
    LogCapture log;
    for (const char* link : {"http://example.com/page", "file:///etc/passwd", "javascript:alert(1)",
                             "ftp://example.com/", "HTTPS-not-a-scheme"})
        EXPECT_FALSE(AppModel::openWithDesktop(QUrl(QString::fromLatin1(link)))) << link;
}
