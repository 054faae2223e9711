/*
 * Drives the session switcher's model over a real database with a clock that moves only when a
 * test advances it, so the typing pause, the search and the path resolution can be stepped one by
 * one. A test indexes sessions, opens the model, types through the helpers and reads the rows back
 * as plain strings. The rows form one run, folders first, then pages, then sessions, and the
 * selection is an index into it. A typed query reaches the store only after the clock has moved
 * 120 ms and events have run, so the order of query, clock and wait matters.
 */
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneCore/Store/ListsTestSupport.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPromise>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// The real store, counting the searches it is asked; it can fail them, and hold back the one listing of
// every session that the folder candidates come from.
class ScriptedStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;

    QCoro::Task<QList<SearchHit>> search(QString text, int limit, std::optional<ProjectKey> folder) override {
        // Recorded before the failure check, so a search that fails is counted too, and before the
        // text is moved away below.
        searches.append(text);
        // This function is not a coroutine itself, so the error leaves at the call and not when
        // the returned task is awaited.
        if (failing) throw CorvaneError::databaseUnavailable(QStringLiteral("disk gone"));
        return SQLiteSessionStore::search(std::move(text), limit, std::move(folder));
    }
    QCoro::Task<QList<SessionSummary>> sessions(SessionFilter filter) override {
        // The limit tells the two listings apart: one with a limit passes straight through even
        // while holding, and only the unlimited one waits.
        if (filter.limit || !holdFolders) return SQLiteSessionStore::sessions(std::move(filter));
        return heldSessions(std::move(filter));
    }
    // Waits for the release, then runs the real listing. It uses the store after being suspended,
    // so the store has to outlive every held call. Once the promise is finished, later calls pass
    // without waiting.
    QCoro::Task<QList<SessionSummary>> heldSessions(SessionFilter filter) {
        QFuture<void> released = release.future();
        co_await released;
        auto listing = SQLiteSessionStore::sessions(std::move(filter));
        QList<SessionSummary> sessions = co_await std::move(listing);
        // Counted after the real answer, so a test can tell that a held listing ran to its end
        // even when no model is left to receive it.
        ++heldAnswered;
        co_return sessions;
    }

    QStringList searches;
    bool failing = false;
    // Has to be set before the model asks for its folder candidates, or that listing slips past.
    bool holdFolders = false;
    QPromise<void> release;
    int heldAnswered = 0;
};

class SessionSwitcher : public ListsTest {
protected:
    void SetUp() override {
        // The base class comes first, as the store and the clock it provides are used below.
        ListsTest::SetUp();
        ASSERT_TRUE(home.isValid());
        // Opened on the same database as the base fixture's store, so what the helpers write is
        // visible to the model.
        scripted = std::make_unique<ScriptedStore>(store->database(), clock);
        // Started whether or not a test holds anything, because TearDown finishes it either way.
        scripted->release.start();
    }
    void TearDown() override {
        // The model goes before the release, so a listing still held ends with no model waiting,
        // while the store it reads still exists.
        switcher.reset();
        scripted->release.finish();
    }

    // A listed session in `folder` with one prompt, its activity `minutesAgo` before now.
    void indexed(const QString& rawKey, const QString& folder, const QString& prompt, double minutesAgo,
                 const std::optional<QString>& title = std::nullopt) {
        // A larger number means an older session: 2 puts the activity 120 seconds before storeNow.
        DiscoveredSession session = discovered(rawKey, storeNow.addingSeconds(-60 * minutesAgo));
        session.providerTitle = title;
        session.workingDirectory = folder;
        // The source name contains the key, so replaceAll replaces only this session's prompts and
        // indexing a second session leaves the first one's in place.
        applyBatch({session},
                   {chunk(QStringLiteral("claude:transcript:") + rawKey, QuerySource::Kind::transcript,
                          QueryChunk::Mode::replaceAll, {{session.key, {UserQuery(0, prompt)}}})},
                   {{folder, ProjectRef{folder}}});
    }
    void page(const QString& rawKey, const QString& title) {
        // The session must be indexed already. count() simply returns the number the query yields,
        // which here is the row's id.
        const qint64 id = count("SELECT id FROM sessions WHERE session_key = ?", {rawKey});
        // The address ends in the first word of the title, so pages of one test need titles that
        // begin differently.
        exec("INSERT INTO session_artifacts (session_id, url, title, published_at, opened) VALUES (?, ?, ?, "
             "?, 0)",
             {id, QStringLiteral("https://claude.ai/public/artifacts/") + title.section(u' ', 0, 0), title,
              QStringLiteral("2026-03-01 10:00:00.000")});
    }

    // The 120 ms given here is the pause that type() and typePath() step over, so they have to
    // change together. The temporary directory is passed as the home folder, which is what "~"
    // resolves to. The fixture owns the model, and the returned reference is dead once switcher is
    // reset or make() is called again.
    SessionSwitcherModel& make(int limit = 25) {
        switcher = std::make_unique<SessionSwitcherModel>(
            *scripted, limit, 120ms, std::make_shared<LocalSubfolders>(1s), home.path(), *clock);
        return *switcher;
    }
    // Opens the panel and waits for its first list.
    SessionSwitcherModel& opened(int limit = 25) {
        SessionSwitcherModel& model = make(limit);
        model.start();
        idle();
        return model;
    }
    void idle() {
        // The list, the search and the path resolution finish independently, so all three have to
        // be at rest.
        ASSERT_TRUE(runUntil([&] {
            return !switcher->isLoadingList() && !switcher->isSearching() && !switcher->isResolvingPath();
        }));
        settle();
    }
    // Types the text and lets the pause after it pass.
    void type(const QString& text) {
        switcher->setQuery(text);
        settle();
        clock->advance(120ms);
        idle();
    }
    // Types a folder path and waits until it is resolved and searched.
    void typePath(const QString& text) {
        switcher->setQuery(text);
        // A path counts as pending from the key itself, through the pause, until its resolution
        // has landed.
        EXPECT_TRUE(switcher->isPathPending());
        // Nothing else moves the clock, so the wait for the settled path would not end without
        // this.
        clock->advance(120ms);
        runTask(switcher->pathSettled());
        EXPECT_FALSE(switcher->isPathPending());
    }
    // One event can queue the next, as when a task resumes another, so a single pass would not do.
    // Tests also call this before checking that something has not happened.
    static void settle() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QStringList resultKeys() const {
        QStringList keys;
        for (const SearchHit& hit : switcher->results())
            keys.append(hit.id().rawValue());
        return keys;
    }
    // An id is a prefix and the folder's path: "sessions:" for a folder that has some, "none:" for
    // one without, "create:" for one that would be made.
    QStringList folderIDs() const {
        QStringList ids;
        for (const FolderChoice& choice : switcher->folders())
            ids.append(choice.id());
        return ids;
    }
    QStringList artifactTitles() const {
        QStringList titles;
        for (const ArtifactHit& hit : switcher->artifacts())
            titles.append(hit.artifact.title);
        return titles;
    }

    QTemporaryDir home;
    std::unique_ptr<ScriptedStore> scripted;
    // Declared after the store, so it is destroyed before the store it works on.
    std::unique_ptr<SessionSwitcherModel> switcher;
};

// Three folders of sessions, one with a page: the fixture of most tests below.
class SessionSwitcherWithFolders : public SessionSwitcher {
protected:
    void SetUp() override {
        SessionSwitcher::SetUp();
        // The ages of 1 to 4 minutes fix the order a1, a2, b1, c1. "needle" occurs only in the
        // prompts of a2 and b1, and the pages belong to a1 and b1.
        indexed("claude:a1", "/work/app", "fix the parser", 1, QStringLiteral("Parser fix"));
        indexed("claude:a2", "/work/app", "needle in app", 2);
        indexed("claude:b1", "/work/backend", "needle in backend", 3);
        indexed("claude:c1", "/work/cli", "tidy the cli", 4);
        page("claude:a1", "Budget sheet");
        page("claude:b1", "Backend notes");
    }
};

} // namespace

TEST_F(SessionSwitcherWithFolders, BlankQueriesListTheNewestSessionsAsNamesWithoutFoldersOrPages) {
    // Four sessions are stored and the limit is 3, so the oldest, c1, drops off.
    SessionSwitcherModel& model = opened(3);
    EXPECT_EQ(resultKeys(), (QStringList{"claude:a1", "claude:a2", "claude:b1"}));
    for (const SearchHit& hit : model.results())
        EXPECT_EQ(hit.match, SearchHit::Match::name);
    EXPECT_TRUE(model.folders().isEmpty());
    EXPECT_TRUE(model.artifacts().isEmpty());

    // White space alone is a blank query: the store's search is never asked.
    type(QStringLiteral(" \n\t "));
    EXPECT_EQ(resultKeys(), (QStringList{"claude:a1", "claude:a2", "claude:b1"}));
    EXPECT_TRUE(scripted->searches.isEmpty());
    EXPECT_FALSE(model.isPath());
}

TEST_F(SessionSwitcherWithFolders, TypingSearchesOnceAfterThePauseWithFoldersAndPagesFromTheCaches) {
    SessionSwitcherModel& model = opened();
    // The first search of an opening reads the candidates; from then on they are matched at once.
    type(QStringLiteral("zz"));
    // The warm-up search is removed from the record, so the counts below start at zero.
    scripted->searches.clear();
    // Replaced by "back" within the pause, so "ba" is never searched.
    model.setQuery(QStringLiteral("ba"));
    model.setQuery(QStringLiteral("back"));
    // Folders and pages follow the keys at once; sessions wait for the pause.
    EXPECT_EQ(folderIDs(), QStringList{"sessions:/work/backend"});
    EXPECT_EQ(artifactTitles(), QStringList{"Backend notes"});
    // Searching counts from the key, though the store has not been asked yet.
    EXPECT_TRUE(model.isSearching());
    settle();
    EXPECT_TRUE(scripted->searches.isEmpty());

    // Both sides of the pause: after 119 ms nothing has been asked, and the next millisecond sends
    // the one search.
    clock->advance(119ms);
    settle();
    EXPECT_TRUE(scripted->searches.isEmpty());
    clock->advance(1ms);
    idle();
    EXPECT_EQ(scripted->searches, QStringList{"back"});
    EXPECT_EQ(resultKeys(), QStringList{"claude:b1"});
    EXPECT_EQ(folderIDs(), QStringList{"sessions:/work/backend"});
    EXPECT_FALSE(model.isSearching());

    // An unchanged query neither searches nor clears the window's notice.
    model.setNotice(QStringLiteral("“notes” could not be made"));
    // Setting the same text has no effect at all, while the changed text below clears the notice
    // at once, without waiting for the pause.
    model.setQuery(QStringLiteral("back"));
    clock->advance(1s);
    settle();
    EXPECT_EQ(scripted->searches.size(), 1);
    EXPECT_TRUE(model.notice());
    model.setQuery(QStringLiteral("backe"));
    EXPECT_FALSE(model.notice());
}

TEST_F(SessionSwitcherWithFolders, QueryMarkupIsSearchedAsText) {
    SessionSwitcherModel& model = opened();
    // Each text holds a sign or word that SQLite's LIKE patterns or full-text queries give a
    // meaning to: an unclosed quote, wildcards, an operator. Passed through as syntax, some would
    // be errors.
    for (const QString& text :
         {QStringLiteral("\"needle"), QStringLiteral("needle%"), QStringLiteral("nee_dle"),
          QStringLiteral("needle*"), QStringLiteral("needle NEAR app")}) {
        type(text);
        EXPECT_FALSE(model.failure()) << qPrintable(text);
    }
    // Both words have to match: b1 has "needle" but no "app", so only a2 is left.
    type(QStringLiteral("needle app"));
    EXPECT_EQ(resultKeys(), QStringList{"claude:a2"});
}

TEST_F(SessionSwitcherWithFolders, WithoutLoadedFolderCandidatesTheFoldersWaitForTheSearch) {
    scripted->holdFolders = true;
    SessionSwitcherModel& model = make();
    model.start();
    settle();
    model.setQuery(QStringLiteral("app"));
    // With no candidates loaded there is nothing to match at once, unlike the "back" query of the
    // test above.
    EXPECT_TRUE(model.folders().isEmpty());
    clock->advance(120ms);
    settle();
    // The pause is over, but the search does not finish while the candidates it needs are held.
    EXPECT_TRUE(model.isSearching());
    EXPECT_TRUE(model.folders().isEmpty());
    scripted->release.finish();
    idle();
    EXPECT_EQ(folderIDs(), QStringList{"sessions:/work/app"});
    EXPECT_EQ(resultKeys().first(), "claude:a1");
}

TEST_F(SessionSwitcherWithFolders, InsideAFolderOnlyItsSessionsAreListedAndSearched) {
    SessionSwitcherModel& model = opened();
    model.setQuery(QStringLiteral("needle"));
    // Entered before the pause after "needle" has passed. The query is emptied and the list shows
    // the folder's sessions, not an answer to "needle".
    model.enter(ProjectRef{.path = QStringLiteral("/work/app")});
    EXPECT_EQ(model.query(), "");
    idle();
    EXPECT_EQ(resultKeys(), (QStringList{"claude:a1", "claude:a2"}));
    for (const SearchHit& hit : model.results())
        EXPECT_EQ(hit.match, SearchHit::Match::projectPath);
    EXPECT_TRUE(model.folders().isEmpty());
    ASSERT_TRUE(model.folderInView());
    EXPECT_EQ(model.folderInView()->path, "/work/app");

    type(QStringLiteral("needle"));
    EXPECT_EQ(resultKeys(), QStringList{"claude:a2"});
    EXPECT_TRUE(model.folders().isEmpty());
    // Pages are narrowed as well: "Budget sheet" belongs to a1 in this folder, while "Backend
    // notes" belongs to b1 outside it and is not found.
    type(QStringLiteral("budget"));
    EXPECT_EQ(artifactTitles(), QStringList{"Budget sheet"});
    type(QStringLiteral("backend"));
    EXPECT_TRUE(artifactTitles().isEmpty());
    // No typed paths inside a folder.
    type(QStringLiteral("~/src"));
    EXPECT_FALSE(model.isPath());
    EXPECT_TRUE(model.folders().isEmpty());
}

TEST_F(SessionSwitcherWithFolders, LeavingAFolderRestoresTheQueryAndSelectsTheFolderLeft) {
    SessionSwitcherModel& model = opened();
    type(QStringLiteral("work"));
    ASSERT_EQ(folderIDs(),
              (QStringList{"sessions:/work/app", "sessions:/work/backend", "sessions:/work/cli"}));
    model.enter(ProjectRef{.path = QStringLiteral("/work/backend")});
    idle();
    model.leaveFolder();
    // The query is back immediately; the rows and the selection follow once the search has run.
    EXPECT_EQ(model.query(), "work");
    EXPECT_FALSE(model.folder());
    idle();
    // /work/backend is the second of the three folders, so its index is 1 and not the first row.
    EXPECT_EQ(model.selection(), 1);
    ASSERT_TRUE(model.selectedFolder());
    EXPECT_EQ(model.selectedFolder()->project.path, "/work/backend");
    // Outside a folder, leaving again does nothing.
    model.leaveFolder();
    EXPECT_EQ(model.query(), "work");
}

TEST_F(SessionSwitcherWithFolders, SelectionWrapsAndIsClampedToTheRows) {
    SessionSwitcherModel& model = opened();
    type(QStringLiteral("back"));
    // The folder, the page, then the session.
    ASSERT_EQ(folderIDs(), QStringList{"sessions:/work/backend"});
    ASSERT_EQ(artifactTitles(), QStringList{"Backend notes"});
    ASSERT_EQ(resultKeys(), QStringList{"claude:b1"});
    EXPECT_TRUE(model.selectedFolder());
    // Three rows, indexes 0 to 2: going back from 0 wraps to 2, the session, and going on from
    // there wraps to 0. One more step reaches the page at 1, which is not a folder choice.
    model.selectPrevious();
    EXPECT_EQ(model.selection(), 2);
    ASSERT_TRUE(model.selectedSession());
    EXPECT_EQ(model.selectedSession()->key().rawValue(), "claude:b1");
    model.selectNext();
    EXPECT_EQ(model.selection(), 0);
    model.selectNext();
    ASSERT_TRUE(model.selectedArtifact());
    EXPECT_FALSE(model.selectedChoice());

    type(QStringLiteral("needle"));
    ASSERT_EQ(resultKeys().size(), 2);
    model.selectPrevious();
    EXPECT_EQ(model.selection(), 1);
    // A reload keeps the selection, clamped to a shorter answer.
    exec("DELETE FROM sessions WHERE session_key = 'claude:b1'");
    model.reload();
    idle();
    EXPECT_EQ(resultKeys(), QStringList{"claude:a2"});
    EXPECT_EQ(model.selection(), 0);

    type(QStringLiteral("nothing matches this"));
    EXPECT_EQ(model.selection(), 0);
    // With no rows there is nothing to wrap around, and the selection stays at 0 in both
    // directions.
    model.selectNext();
    model.selectPrevious();
    EXPECT_EQ(model.selection(), 0);
}

TEST_F(SessionSwitcherWithFolders, AFailedSearchKeepsTheRowsAndACancelledOneChangesNothing) {
    SessionSwitcherModel& model = opened();
    type(QStringLiteral("needle"));
    const QStringList shown = resultKeys();
    ASSERT_EQ(shown.size(), 2);

    scripted->failing = true;
    type(QStringLiteral("needle app"));
    ASSERT_TRUE(model.failure());
    EXPECT_EQ(model.failure()->kind(), CorvaneError::Kind::databaseUnavailable);
    // The rows of the last good search stay in place beside the failure.
    EXPECT_EQ(resultKeys(), shown);
    EXPECT_FALSE(model.isSearching());

    scripted->failing = false;
    model.setQuery(QStringLiteral("parser"));
    // The pause ends here, but events have not run yet when the model is stopped.
    clock->advance(120ms);
    // Stopped while the store works: its answer is never applied.
    model.stop();
    settle();
    EXPECT_EQ(resultKeys(), shown);
    // The failure is still the earlier one, since a stopped search neither sets nor clears it.
    EXPECT_TRUE(model.failure());

    // Works after a stop and searches the current text, "parser", without waiting for a pause.
    model.reload();
    idle();
    EXPECT_EQ(resultKeys(), QStringList{"claude:a1"});
    EXPECT_FALSE(model.failure());
}

// The pause is counted from the key: time the key's own work takes (the views redrawing) is part of it.
TEST_F(SessionSwitcherWithFolders, ThePauseRunsFromTheKeyNotFromTheEndOfItsWork) {
    SessionSwitcherModel& model = opened();
    type(QStringLiteral("zz"));
    scripted->searches.clear();
    const QMetaObject::Connection slowViews =
        QObject::connect(&model, &SessionSwitcherModel::queryChanged, [&] { clock->advance(30ms); });
    // The connected slot moves the clock 30 ms while the query is being set. Another 89 ms make
    // 119, still too early, and the last one makes 120. Counted from the end of the key's work,
    // the search would come 30 ms later.
    model.setQuery(QStringLiteral("back"));
    QObject::disconnect(slowViews);
    clock->advance(89ms);
    settle();
    EXPECT_TRUE(scripted->searches.isEmpty());
    clock->advance(1ms);
    idle();
    EXPECT_EQ(scripted->searches, QStringList{"back"});
}

TEST_F(SessionSwitcher, RecognisesTypedFolderPaths) {
    indexed("claude:x", "/w/x", "hello", 1);
    SessionSwitcherModel& model = opened();
    struct Case {
        QString typed;
        bool isPath;
    };
    // Blanks around the text are ignored. A lone "~" or any "/" makes a path, but a start of "./"
    // or "../" does not, and neither does "~" followed directly by a name.
    const Case cases[] = {
        {"~", true},    {"~/a", true},   {"/", true},   {"a/b", true},    {"  ~/a  ", true},
        {"./x", false}, {"../x", false}, {"~x", false}, {"alpha", false},
    };
    for (const Case& c : cases) {
        // type() is used because typePath() expects a pending path, which the texts that are no
        // paths never give.
        type(c.typed);
        EXPECT_EQ(model.isPath(), c.isPath) << qPrintable(c.typed);
        EXPECT_FALSE(model.isPathPending()) << qPrintable(c.typed);
    }
}

TEST_F(SessionSwitcher, TypedPathsResolveIntoChoicesAndComplete) {
    ASSERT_TRUE(QDir(home.path()).mkpath("src/corvane"));
    ASSERT_TRUE(QDir(home.path()).mkpath("src/cobalt"));
    const QString corvane = home.filePath("src/corvane");
    indexed("claude:in", corvane, "work here", 1);
    SessionSwitcherModel& model = opened();

    typePath(QStringLiteral("~/src/co"));
    const QStringList ids = folderIDs();
    // Both folders begin with "co". The one with sessions comes first although cobalt sorts before
    // it, then the one without, and last the offer to make src/co, which does not exist.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("sessions:") + corvane,
                                QStringLiteral("none:") + home.filePath("src/cobalt"),
                                QStringLiteral("create:") + home.filePath("src/co")}));
    // The completion belongs to the selected choice and keeps the "~" the person typed.
    EXPECT_EQ(model.completion(), QStringLiteral("~/src/corvane/"));

    // The person moves to the second choice; a new resolution keeps it by id.
    model.selectNext();
    // A reload resolves again without a pause, so the clock is not moved here.
    model.reload();
    runTask(model.pathSettled());
    EXPECT_EQ(model.selection(), 1);
    EXPECT_EQ(model.completion(), QStringLiteral("~/src/cobalt/"));
    EXPECT_TRUE(model.complete());
    EXPECT_EQ(model.query(), "~/src/cobalt/");
    // Completing changes the query as typing does, so the new path waits for the pause again.
    clock->advance(120ms);
    runTask(model.pathSettled());
    EXPECT_EQ(model.completion(), QStringLiteral("~/src/cobalt/"));
    // The text already equals its completion, so there is nothing to complete and the answer is
    // false.
    EXPECT_FALSE(model.complete());

    typePath(QStringLiteral("~/src/"));
    ASSERT_TRUE(model.selectedChoice());
    // Newly typed text starts at the first row again, unlike the reload above.
    EXPECT_EQ(model.selection(), 0);

    typePath(QStringLiteral("~"));
    ASSERT_TRUE(model.selectedChoice());
    EXPECT_EQ(model.completion(), QStringLiteral("~/"));

    // Below the root, a folder's completion carries no doubled "/".
    typePath(QStringLiteral("/"));
    ASSERT_TRUE(model.selectedChoice());
    // Which folder comes first under the root depends on the computer the test runs on, so the
    // expected text is taken from the choice itself.
    EXPECT_EQ(model.completion(), *model.selectedChoice()->path() + u'/');
    EXPECT_FALSE(model.completion()->startsWith(QStringLiteral("//")));

    // A folder that would be made completes to nothing.
    typePath(QStringLiteral("~/src/newone"));
    ASSERT_TRUE(model.selectedChoice());
    EXPECT_EQ(model.selectedChoice()->kind(), FolderChoice::Kind::create);
    EXPECT_FALSE(model.completion());
    EXPECT_FALSE(model.complete());
}

TEST_F(SessionSwitcher, AnotherComputersFolderFoundByItsWordsHasNoCompletion) {
    const MachineID machine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));
    DiscoveredSession remote = discovered(QStringLiteral("claude:r1@0123456789ab"));
    remote.workingDirectory = QStringLiteral("/srv/remoteapp");
    // The session, its history source and the folder all name the other computer, so the folder is
    // stored as belonging there.
    applyBatch({remote},
               {chunk(QStringLiteral("0123456789ab/claude:history"), QuerySource::Kind::sharedHistory,
                      QueryChunk::Mode::append, {{remote.key, {UserQuery(0, QStringLiteral("hello"))}}})},
               {{*remote.workingDirectory, ProjectRef{.path = "/srv/remoteapp", .machine = machine}}},
               ProviderInstance{machine, ProviderID::claudeCode});
    SessionSwitcherModel& model = opened();
    type(QStringLiteral("remoteapp"));
    ASSERT_TRUE(model.selectedFolder()) << folderIDs().join(u' ').toStdString();
    EXPECT_EQ(model.selectedFolder()->project.machine, machine);
    // Completion would write a path of this computer into the query, and this folder lies on
    // another one.
    EXPECT_FALSE(model.completion());
    EXPECT_FALSE(model.complete());
    // No folder was entered: outside one, the folder in view is the selected row's.
    ASSERT_TRUE(model.folderInView());
    EXPECT_EQ(model.folderInView()->path, "/srv/remoteapp");
}

TEST_F(SessionSwitcher, AMovedSelectionFollowsItsSessionAcrossAResolution) {
    ASSERT_TRUE(QDir(home.path()).mkpath("one"));
    // The prompt contains the typed text literally, so the session is found although the text is
    // read as a path and one/two does not exist.
    indexed("claude:s", home.filePath("one"), "one/two is here", 1);
    SessionSwitcherModel& model = opened();
    typePath(QStringLiteral("one/two"));
    ASSERT_FALSE(model.results().isEmpty());
    const int sessionRow = static_cast<int>(model.folders().size() + model.artifacts().size());
    // Sessions come after folders and pages. The loop ends because the selection wraps and the row
    // is known to exist.
    while (model.selection() != sessionRow)
        model.selectNext();
    ASSERT_TRUE(model.selectedSession());
    const QString shown = model.selectedSession()->key().rawValue();

    // Without the person's move a resolution would go back to the first row.
    model.reload();
    runTask(model.pathSettled());
    ASSERT_TRUE(model.selectedSession());
    EXPECT_EQ(model.selectedSession()->key().rawValue(), shown);
    EXPECT_EQ(model.selection(), sessionRow);
}

TEST_F(SessionSwitcherWithFolders, GoesAwayWhileItsTasksWaitWithoutTouchingIt) {
    scripted->holdFolders = true;
    SessionSwitcherModel& model = make();
    model.start();
    model.setQuery(QStringLiteral("app"));
    settle();
    // A second key while the first one's listing is held, so a path is waiting for its pause as
    // well when the model goes.
    model.setQuery(QStringLiteral("~/x"));
    settle();
    // From here the clock wakes the pause and the release wakes the listing, both after the model
    // is destroyed. The local reference must not be used any more.
    switcher.reset();
    clock->advance(1s);
    scripted->release.finish();
    // The held listing still runs to its end in the store; the events after it let whatever waited
    // on it finish.
    EXPECT_TRUE(runUntil([&] { return scripted->heldAnswered == 1; }));
    settle();
}
