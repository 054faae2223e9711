/*
 * Drives a window record through restore, delayed save, quit and close, against a store whose
 * failures and write counts the tests control and a clock they move by hand. A typical case puts a
 * JSON row under the window's key, builds a model, restores it, changes layout or tabs, and then
 * lets the save delay pass. The outcome is read from the stored row, the write count, the shared
 * `open` sessions and the captured log. Order matters: nothing may be written before the restore
 * has finished, and a restore that could not read its data must leave the row untouched for the
 * rest of that run.
 */
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "support/LogCapture.h"

using namespace corvane;
using namespace corvane::test;

TEST_F(WindowModelTest, TenChangesWithinTheDelayWriteOnceTheLast) {
    auto model = restored();
    settle();
    // Later checks compare against this count, because the restore may have written already.
    const int before = failing->writes;
    // The ten changes span 10 x 30 = 300 ms and none may reach the store by itself. The last one
    // has i = 9, which is odd, so it sets large, and large is stored as 2.
    for (int i = 0; i < 10; ++i) {
        model->layout().setOverviewCardSize(i % 2 ? WindowLayout::OverviewCardSize::large
                                                  : WindowLayout::OverviewCardSize::small);
        clock->advance(std::chrono::milliseconds(30));
        settle();
    }
    EXPECT_EQ(failing->writes, before);
    passSaveDelay();
    EXPECT_EQ(failing->writes, before + 1);
    EXPECT_EQ(storedState(row("window")).overviewCardSize, 2);
    EXPECT_FALSE(model->record().pendingState());

    // The same record again writes nothing.
    model->record().save();
    passSaveDelay();
    EXPECT_EQ(failing->writes, before + 1);
    EXPECT_FALSE(model->record().pendingState());
}

TEST_F(WindowModelTest, NothingIsWrittenBeforeTheRestoreAndOnceAfterIt) {
    // This model has not been restored yet, so both changes below are only held. Writing them now
    // would replace a saved row that nobody has read.
    auto model = make();
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::large);
    model->layout().setShellPlacement(WindowLayout::Placement::beside);
    EXPECT_TRUE(model->record().saveHeldOff());
    passSaveDelay();
    EXPECT_EQ(failing->writes, 0);

    // The restore releases the held save. Two changes made before it still give one write, and
    // since no row was put, the placement chosen early survives.
    runTask(model->record().restore());
    EXPECT_TRUE(model->record().hasRestored());
    EXPECT_TRUE(model->layout().placementKnown());
    EXPECT_FALSE(model->record().saveHeldOff());
    passSaveDelay();
    EXPECT_EQ(failing->writes, 1);
    EXPECT_EQ(storedState(row("window")).shells->placement, WindowLayout::Placement::beside);

    // A second restore does nothing.
    runTask(model->record().restore());
    passSaveDelay();
    EXPECT_EQ(failing->writes, 1);
}

TEST_F(WindowModelTest, AFailedWriteIsWrittenAgainAtTheNextRequest) {
    auto model = restored();
    // Lets any save left over from the restore finish, so that the count taken next is stable and
    // the injected failure hits the write this test is about.
    passSaveDelay();
    const int before = failing->writes;
    LogCapture log;
    // One write fails and later ones succeed. A failed attempt is not counted in `writes`, which
    // is why the two attempts below raise the count by one only.
    failing->failWrites = 1;
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::largest);
    passSaveDelay();
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"the window state could not be saved: <private>"});
    // The pending state is dropped even though the write failed, so nothing retries by itself; the
    // next save request has to bring the state again.
    EXPECT_FALSE(model->record().pendingState());
    EXPECT_NE(storedState(row("window")).overviewCardSize, 4);

    // Nothing changed since the failure, yet this request must write. An unchanged record is
    // skipped only when it really reached the store, so a failed write must not be remembered as
    // written.
    model->record().save();
    passSaveDelay();
    EXPECT_EQ(failing->writes, before + 1);
    EXPECT_EQ(storedState(row("window")).overviewCardSize, 4);
}

TEST_F(WindowModelTest, AModelGoneDuringTheWaitStillHasItsRecordWritten) {
    auto model = restored();
    passSaveDelay();
    model->layout().setSidebarVisible(false);
    model->record().save();
    // The model is destroyed while the delay is still running, so the waiting save must hold the
    // state itself and not reach back into the model.
    model.reset();
    passSaveDelay();
    EXPECT_FALSE(storedState(row("window")).sidebarVisible);
}

TEST_F(WindowModelTest, ClosingFlushesOrRemovesTheRowByWhoClosesAndWhen) {
    struct Case {
        const char* name;
        bool primary;
        bool terminating;
        bool rowRemains;
    };
    // A secondary window's row goes when the user closes it, since nothing will reopen it, but
    // stays when the quit closes it. The primary window's row stays in either case.
    for (const Case& test :
         {Case{"secondary closed for good", false, false, false},
          Case{"secondary closed by the quit", false, true, true}, Case{"primary", true, false, true}}) {
        SCOPED_TRACE(test.name);
        const WindowID id = test.primary ? WindowID::primary() : secondaryWindow;
        WindowRegistry registry([&](const WindowID& window) { return make(window); });
        AppModel& model = registry.model(id);
        runTask(model.record().restore());
        // Large is written first so that a row surely exists. Small is then left waiting inside
        // the delay, so finding 0 and not 2 after the close shows that the newest state was kept.
        model.layout().setOverviewCardSize(WindowLayout::OverviewCardSize::large);
        passSaveDelay();
        ASSERT_TRUE(row(WindowRecord::stateKey(id)));
        model.layout().setOverviewCardSize(WindowLayout::OverviewCardSize::small);
        // The registry has to hear of the quit before the window closes; otherwise the close
        // counts as one for good and the row is removed.
        if (test.terminating) registry.applicationWillTerminate();
        registry.windowClosed(id);
        drainWrites();
        // Moves past the save delay so that a save still waiting at the close gets its chance to
        // run. It must not bring a removed row back.
        clock->advance(std::chrono::seconds(1));
        drainWrites();
        const std::optional<QByteArray> left = row(WindowRecord::stateKey(id));
        EXPECT_EQ(left.has_value(), test.rowRemains);
        if (left) {
            EXPECT_EQ(storedState(left).overviewCardSize, 0);
        }
        // Storing nullopt removes the row, so the next case does not start from this one's state.
        runTask(store->setUIState(std::nullopt, WindowRecord::stateKey(id)));
    }
}

TEST_F(WindowModelTest, TheSaveAtQuitAlwaysWritesButNotWhileRestoring) {
    auto model = make();
    // The quit save obeys the same rule as the delayed one: before the restore it writes nothing.
    runTask(model->record().saveForQuit());
    EXPECT_EQ(failing->writes, 0);

    runTask(model->record().restore());
    passSaveDelay();
    const int before = failing->writes;
    // The state equals what was last written, where an ordinary save would be skipped. The quit
    // save writes regardless, so the count still rises by one.
    runTask(model->record().saveForQuit());
    EXPECT_EQ(failing->writes, before + 1);
    EXPECT_EQ(model->record().writtenState(), model->record().currentState());

    failing->failWrites = 1;
    LogCapture log;
    runTask(model->record().saveForQuit());
    // A failed quit save clears the remembered state, so a later save cannot mistake the record
    // for one already stored.
    EXPECT_FALSE(model->record().writtenState());
}

TEST_F(WindowModelTest, AStoreThatFailsWhileTheRowIsReadLeavesTheRowAlone) {
    putRow("window", R"({"recent":["claude:a"],"sidebarVisible":false})");
    LogCapture log;
    // Set after the row is put, so that only the restore's read meets the failure.
    failing->failReads = true;
    auto model = make();
    runTask(model->record().restore());
    // The restore counts as finished despite the error, so the window can be used. The sidebar
    // stays visible although the row says false, because nothing of the row was applied.
    EXPECT_TRUE(model->record().hasRestored());
    EXPECT_TRUE(model->layout().placementKnown());
    EXPECT_TRUE(model->layout().sidebarVisible());
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"the window state could not be restored: <private>"});

    // Tries a delayed save, the quit save and stopping the window in turn. After an unread row
    // each must stay silent, or defaults would replace the user's saved state.
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::small);
    passSaveDelay();
    runTask(model->record().saveForQuit());
    model->stopWindow();
    settle();
    EXPECT_EQ(failing->writes, 0);
    EXPECT_EQ(row("window"), QByteArray(R"({"recent":["claude:a"],"sidebarVisible":false})"));
}

TEST_F(WindowModelTest, AStoreThatFailsWhileTheSavedTabsAreReadLeavesTheRecordAsItWas) {
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    insert({.key = "claude:c"});
    pin("claude:a");
    const QByteArray saved =
        R"({"recent":["claude:a","claude:b"],"sidebarVisible":false,"closed":["claude:c"],)"
        R"("foreignViews":["claude:b"],"unended":[{"tab":"claude:b"}]})";
    putRow("window", saved);
    // The row itself reads and decodes, so its settings are applied first. Looking up the saved
    // tab claude:b then fails, and the gathered tabs are given up as a whole instead of opening
    // only claude:a.
    failing->failingKeys = {"claude:b"};
    LogCapture log;
    auto model = make();
    runTask(model->record().restore());
    EXPECT_TRUE(model->record().hasRestored());
    EXPECT_EQ(log.take(QtCriticalMsg), QStringList{"the window state could not be restored: <private>"});
    EXPECT_TRUE(open.sessions().isEmpty()) << "nothing gathered is placed";
    EXPECT_FALSE(model->layout().sidebarVisible()) << "the settings applied before stay";

    // Whatever happens in this run, the saved tabs, Recently Closed and foreign views stay for the next.
    model->layout().setOverviewCardSize(WindowLayout::OverviewCardSize::small);
    model->tabs().open(summaryOf("claude:c"));
    passSaveDelay();
    runTask(model->record().saveForQuit());
    model->stopWindow();
    settle();
    EXPECT_EQ(failing->writes, 0);
    EXPECT_EQ(row("window"), saved);

    // With the key readable again, a second model starts from the untouched row and opens
    // claude:a, which is pinned.
    failing->failingKeys.clear();
    auto next = restored();
    EXPECT_TRUE(open.contains(key("claude:a"))) << "the next restore reads the record again";
}

TEST_F(WindowModelTest, ManySavedTabsAreReadFromTheIndexInOneQuery) {
    QList<SessionKey> keys;
    QStringList texts;
    for (int i = 0; i < 300; ++i) {
        // Pads the number to three digits, so i = 7 gives claude:tab007, the key that the row
        // names as its open session.
        const QString name = QStringLiteral("claude:tab%1").arg(i, 3, 10, QLatin1Char('0'));
        insert({.key = name});
        keys.append(key(name));
        texts.append(name);
    }
    // Saved tabs that are not pinned may go to Recently Closed, so all 300 are pinned to come back
    // as tabs in their saved order.
    runTask(store->setPinned(true, keys));
    putRow("window", QByteArray(R"({"recent":[")") + texts.join(QStringLiteral("\",\"")).toUtf8() +
                         R"("],"sidebarVisible":true,"openSession":"claude:tab007"})");
    auto model = restored();
    EXPECT_EQ(keysOf(open.sessions()), texts);
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:tab007"));
    // One read by key covers all 300 tabs and the open session; a lookup for each tab would make
    // this count grow with the list.
    EXPECT_EQ(failing->byKeyReads, 1);
}

TEST_F(WindowModelTest, AFirstStartOpensThePinnedSessionsAndLogsTheirNumber) {
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    insert({.key = "claude:c"});
    pin("claude:a");
    pin("claude:b");
    LogCapture log;
    // No row was put, so the pinned sessions decide what opens: a and b do, the unpinned c does
    // not. The save afterwards stores those two as the recent tabs.
    auto model = restored();
    EXPECT_EQ(keysOf(open.sessions()).size(), 2);
    EXPECT_TRUE(open.contains(key("claude:a")));
    EXPECT_TRUE(open.contains(key("claude:b")));
    EXPECT_EQ(log.count("restored 2 session tabs"), 1);
    EXPECT_TRUE(model->layout().sidebarVisible());
    passSaveDelay();
    EXPECT_EQ(storedState(row("window")).recent.size(), 2);
}

TEST_F(WindowModelTest, AnUndecodableRowIsLoggedAndTheWindowRestoresFromWhatThereIs) {
    insert({.key = "claude:a"});
    pin("claude:a");
    // This row lacks `sidebarVisible`, which is enough to make decoding fail. The window then
    // opens the pinned sessions, as on a first start.
    putRow("window", R"({"recent":["claude:a"]})");
    LogCapture log;
    auto model = restored();
    EXPECT_EQ(log.count("the saved window state would not decode; restoring from what is running"), 1);
    EXPECT_EQ(log.count("restored 1 session tabs"), 1);
    EXPECT_TRUE(model->record().hasRestored());
}

TEST_F(WindowModelTest, SavedTabsComeBackPinnedOrGoToRecentlyClosed) {
    insert({.key = "claude:a"});
    insert({.key = "claude:b", .conversation = "thread-b"});
    insert({.key = "claude:b2", .conversation = "thread-b", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:c"});
    insert({.key = "claude:d"});
    pin("claude:b2");
    // Traced entry by entry: a is unpinned and goes to Recently Closed, b gives way to the pinned
    // b2 of the same conversation, the second a adds nothing, the malformed key and the key
    // without a session are dropped, and c, listed under `unended`, lands in neither list. The
    // saved d follows a in Recently Closed.
    putRow("window", R"({"recent":["claude:a","claude:b","claude:a","not a key","claude:gone","claude:c"],)"
                     R"("sidebarVisible":true,"openSession":"claude:a","closed":["claude:d"],)"
                     R"("unended":[{"tab":"claude:c"}],"frame":"1 2 3 4"})");
    auto model = restored();
    // The pinned newer segment takes the saved tab's place; the others were not seen to run.
    EXPECT_EQ(keysOf(open.sessions()), QStringList{"claude:b2"});
    EXPECT_EQ(keysOf(open.closed()), (QStringList{"claude:a", "claude:d"}));
    // The open session is restored on its own account: claude:a is in front and selected although
    // it has no tab, and so it is missing from the use order below.
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:a"));
    EXPECT_EQ(model->tabs().listSelection(), QSet<SessionKey>{key("claude:a")});
    EXPECT_EQ(model->layout().frameToRestore(), "1 2 3 4");
    EXPECT_EQ(model->layout().frame(), "1 2 3 4");
    EXPECT_EQ(model->tabs().useOrder(), QList<SessionKey>{key("claude:b2")});
}

TEST_F(WindowModelTest, RecentlyClosedCountsTheRowsTheStoreCouldNotRead) {
    QStringList saved;
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("claude:closed%1").arg(i);
        insert({.key = name});
        saved.append(name);
    }
    // An unreadable closed entry is counted and skipped, unlike an unreadable tab, which stops the
    // restore. Of 20 entries 17 remain, still enough to fill the list to its limit.
    failing->failingKeys = {"claude:closed1", "claude:closed2", "claude:closed3"};
    putRow("window", QByteArray(R"({"recent":[],"sidebarVisible":true,"closed":[")") +
                         saved.join(QStringLiteral("\",\"")).toUtf8() + "\"]}");
    LogCapture log;
    auto model = restored();
    EXPECT_EQ(log.count("3 of Recently Closed could not be read"), 1);
    EXPECT_EQ(open.closed().size(), OpenSessions::closedLimit);
}

TEST_F(WindowModelTest, ASecondaryWindowOntoASessionWithoutARowOpensItWithTheSidebarCollapsed) {
    insert({.key = "claude:a"});
    auto model = restored(WindowID::openingOnto(key("claude:a")));
    // The window does not know it yet: the store's answer opens it after the restore.
    ASSERT_TRUE(runUntil([&] { return model->tabs().openSession().has_value(); }));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:a"));
    EXPECT_FALSE(model->layout().sidebarVisible());
    // The session is also registered as belonging to this window.
    EXPECT_EQ(open.window(key("claude:a")), model->windowID());
}

TEST_F(WindowModelTest, ATakenPlaceMergesTheLayoutAndRemovesTheTakenRow) {
    insert({.key = "claude:a"});
    insert({.key = "claude:t"});
    pin("claude:a");
    putRow("window", R"({"recent":["claude:a"],"sidebarVisible":true,"sidebarWidth":400,"closed":[]})");
    putRow(
        WindowRecord::stateKey(secondaryWindow),
        R"({"recent":["claude:t"],"sidebarVisible":false,"sidebarWidth":250,"openSession":"claude:t","frame":"f"})");
    auto model = make();
    // Has to be set before the restore, which is when the other window's row is read, merged and
    // removed.
    model->record().setPlaceTaken(secondaryWindow);
    runTask(model->record().restore());
    EXPECT_FALSE(row(WindowRecord::stateKey(secondaryWindow)));
    // Layout comes from the taken row: hidden over visible, width 250 over 400, and its frame. The
    // tabs come from the window's own row, while claude:t is unpinned and so is in front without a
    // tab.
    EXPECT_FALSE(model->layout().sidebarVisible());
    EXPECT_EQ(model->layout().sidebarWidth(), 250);
    EXPECT_EQ(model->layout().frameToRestore(), "f");
    EXPECT_EQ(keysOf(open.sessions()), QStringList{"claude:a"});
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:t"));
    passSaveDelay();
    // The taken row is gone by now, so the merged layout must be saved under this window's own key
    // or it would be lost at the next start.
    const WindowState written = storedState(row("window"));
    EXPECT_EQ(written.sidebarWidth, 250);
    EXPECT_EQ(written.frame, "f");
}

