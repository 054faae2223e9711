/*
 * Drives a window model's renames, pins, archives, text size and shells pane against a real
 * database, through a store whose writes a test can make throw. The fixture puts that store in
 * place before a test makes its model, so the model's writes pass through its counters and
 * switches. A test calls an edit, checks at once what must change without waiting, then uses
 * runUntil for what the asynchronous write changes later. Where nothing may happen, it lets the
 * work settle or the save delay pass and compares write counts.
 */
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "support/LogCapture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace corvane;
using namespace corvane::test;

namespace {

// The real store with pins, archives and edits that a test can make fail.
class AttributeFailingStore : public FailingStore {
public:
    using FailingStore::FailingStore;
    // This override is no coroutine, so with failPins set the exception leaves the call itself,
    // before there is a task to await. The model has to handle a throw at that point as well as
    // one from an awaited task.
    QCoro::Task<> setPinned(bool pinned, QList<SessionKey> keys) override {
        // Counted before the failure check and once per call, however many keys the list has, so a
        // refused write counts too.
        ++pinWrites;
        if (failPins) throw std::runtime_error("database is locked");
        return FailingStore::setPinned(pinned, std::move(keys));
    }
    QCoro::Task<> setArchived(bool archived, QList<SessionKey> keys) override {
        // The direction is noted before the write can be refused. A failed archive followed by its
        // undo therefore reads {true, false}, though only the second reached the database.
        archiveWrites.append(archived);
        if (failArchives > 0) {
            // A countdown, where failPins and failEdits are switches: with 1 the next call throws
            // and the one after it goes through, so one test can see a failure and then a working
            // undo.
            --failArchives;
            throw std::runtime_error("database is locked");
        }
        return FailingStore::setArchived(archived, std::move(keys));
    }
    // The throw stands for a failed write, and a blank name arrives here as an empty optional or
    // not at all, as the model decides.
    QCoro::Task<> setUserName(std::optional<QString> name, SessionKey key) override {
        if (failEdits) throw std::runtime_error("disk full");
        return FailingStore::setUserName(std::move(name), std::move(key));
    }
    bool failPins = false;
    int failArchives = 0;
    bool failEdits = false;
    int pinWrites = 0;
    QList<bool> archiveWrites;
};

class AttributesTest : public WindowWithRunnerTest {
protected:
    void SetUp() override {
        WindowWithRunnerTest::SetUp();
        // Built over the database that `store` already uses, so rows a test inserts or reads
        // through `store` are the ones the model's writes change.
        auto made = std::make_unique<AttributeFailingStore>(store->database(), clock);
        // The pointer is taken before the move, since `made` is null after it. The base fixture's
        // member owns the store from then on.
        attributes = made.get();
        failing = std::move(made);
    }
    // The group as the window's list would draw it.
    ProjectGroup groupOf(const QString& name, const QStringList& keys) {
        // The group's ID and its project come from the same path: "Work" gives /work/Work for
        // both.
        ProjectGroup group{.id = ProjectKey::local(QStringLiteral("/work/") + name),
                           .project = ProjectRef{.path = QStringLiteral("/work/") + name}};
        for (const QString& raw : keys)
            group.sessions.append(summaryOf(raw));
        // The summaries are read from the store at the time of the call, so a group built before
        // an edit keeps the older state.
        return group;
    }
    bool isArchived(const QString& raw) { return summaryOf(raw).isArchived(); }

    // Borrowed from the base fixture's `failing`, and valid for as long as that holds the store.
    AttributeFailingStore* attributes = nullptr;
};

} // namespace

// -- edits and pins --

TEST_F(AttributesTest, RenamingClosesTheSheetFirstAndABlankNameClearsIt) {
    insert({.key = "claude:a"});
    auto model = make();
    open.add(summaryOf("claude:a"));
    model->edits().setRenamingSession(summaryOf("claude:a"));

    model->edits().rename(summaryOf("claude:a"), QStringLiteral("Fix tests"));
    // Checked with no wait in between: rename has to clear the sheet's session itself, before its
    // write is done.
    EXPECT_FALSE(model->edits().renamingSession().has_value());
    ASSERT_TRUE(
        runUntil([&] { return open.sessions().first().displayName() == QLatin1String("Fix tests"); }));

    // Spaces and a line break alone count as no name. The tab goes back to a name from another
    // source, which the displayNameSource check confirms in the stored row.
    model->edits().rename(summaryOf("claude:a"), QStringLiteral("  \n "));
    ASSERT_TRUE(
        runUntil([&] { return open.sessions().first().displayName() != QLatin1String("Fix tests"); }));
    EXPECT_NE(summaryOf("claude:a").displayNameSource(), SessionSummary::DisplayNameSource::userEntered);

    attributes->failEdits = true;
    LogCapture log;
    model->edits().rename(summaryOf("claude:a"), QStringLiteral("Never"));
    // The log may show the error's text or hide it as <private>, so the two counts are added and
    // either form ends the wait.
    ASSERT_TRUE(runUntil([&] {
        return log.count(QStringLiteral("a session edit failed: disk full")) +
                   log.count(QStringLiteral("a session edit failed: <private>")) >
               0;
    })) << qPrintable(log.take().join(u'|'));
}

TEST_F(AttributesTest, PinningShowsAtOnceAndAFailurePutsTheStoredStateBack) {
    insert({.key = "claude:loose"});
    insert({.key = "claude:archived"});
    // Archived through `store` and not through the model, so this preparation leaves the counters
    // of the failing store alone.
    runTask(store->setArchived(true, key("claude:archived")));
    auto model = makeWithRunner();

    // A session in no tab becomes a pinned tab; an archived one is only written.
    model->edits().setPinned(true, summaryOf("claude:loose"));
    // No wait comes before this check. The pinned tab must be there as soon as setPinned returns,
    // while the stored row catches up below.
    ASSERT_TRUE(open.contains(key("claude:loose")));
    EXPECT_TRUE(open.sessions().first().isPinned());
    model->edits().setPinned(true, summaryOf("claude:archived"));
    EXPECT_FALSE(open.contains(key("claude:archived")));
    // The count reaches 2 because each of the two calls made one write. The count alone does not
    // show that a write has landed, so the stored rows are waited for as well.
    ASSERT_TRUE(
        runUntil([&] { return attributes->pinWrites == 2 && summaryOf("claude:archived").isPinned(); }));
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:loose").isPinned(); }));

    // A bulk unpin of sessions already unpinned calls nothing.
    insert({.key = "claude:plain"});
    // The summary already says unpinned, so the list has nothing left to change and the count
    // stays at 2 even after the work has settled.
    model->edits().setPinned(false, QList<SessionSummary>{summaryOf("claude:plain")});
    settle();
    EXPECT_EQ(attributes->pinWrites, 2);

    // Unpinning an ended session kept only by its pin takes its tab away.
    model->edits().setPinned(false, summaryOf("claude:loose"));
    // The tab goes at once, without waiting for the unpin to be stored.
    EXPECT_FALSE(open.contains(key("claude:loose")));

    attributes->failPins = true;
    // The capture starts before the failing call, so that the error logged on the way is in it.
    LogCapture log;
    model->edits().setPinned(true, summaryOf("claude:plain"));
    // The tab appears although the write is going to fail, because the pin is shown first. Once
    // the failure is reported, the pending pin must be gone and the stored row still unpinned.
    EXPECT_TRUE(open.contains(key("claude:plain")));
    ASSERT_TRUE(runUntil([&] { return model->launchFailure().has_value(); }));
    EXPECT_EQ(model->launchFailure()->userMessage(), QStringLiteral("That change could not be saved."));
    EXPECT_FALSE(model->threads().pendingPins().contains(key("claude:plain")));
    EXPECT_FALSE(summaryOf("claude:plain").isPinned());
    const QStringList errors = log.take(QtCriticalMsg);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("a pin failed: ")));
}

TEST_F(AttributesTest, TextSizeStaysWholeWithinItsRangeAndSavesOnlyChanges) {
    auto model = restored();
    struct Case {
        double set;
        double expected;
    };
    // Sizes are rounded to a whole number and held between 8 and 32. So 12.5 becomes 13 and 31.4
    // becomes 31, while 40 stops at 32, and 3 and -0.5 both end at 8.
    for (const Case& test : QList<Case>{{12.5, 13}, {40, 32}, {3, 8}, {-0.5, 8}, {31.4, 31}}) {
        model->edits().setTerminalFontSize(test.set);
        EXPECT_EQ(model->edits().terminalFontSize(), test.expected) << test.set;
    }
    model->edits().setTerminalFontSize(32);
    passSaveDelay();
    // Taken after the change from 31 to 32 has been saved, so the writes counted later could come
    // only from the step that follows.
    const int writes = failing->writes;
    // One more than 32 is held at 32. The size has not changed, so no save follows once the delay
    // has passed.
    model->edits().stepTerminalFontSize(1);
    EXPECT_EQ(model->edits().terminalFontSize(), 32);
    EXPECT_FALSE(model->edits().canGrowTerminalFont());
    passSaveDelay();
    EXPECT_EQ(failing->writes, writes);
    model->edits().setTerminalFontSize(8);
    // The same at the lower end: 8 less 1 is held at 8, and the menu can no longer offer a smaller
    // size.
    model->edits().stepTerminalFontSize(-1);
    EXPECT_EQ(model->edits().terminalFontSize(), 8);
    EXPECT_FALSE(model->edits().canShrinkTerminalFont());
}

TEST_F(AttributesTest, ASavedTextSizeArrivingAfterAStepIsNotApplied) {
    WindowState saved;
    saved.terminalFontSize = 12.5;
    // The row is stored before the model is made, so the restore finds it. Its 12.5 goes through
    // the same rounding as a size set by hand and comes out as 13.
    putRow(WindowRecord::stateKey(WindowID::primary()), encode(saved));
    auto model = restored();
    EXPECT_EQ(model->edits().terminalFontSize(), 13);

    // This model has not been restored yet when the step is taken. The restore then meets a size
    // changed in this run and leaves it, so the result is the default plus 2 and not 13.
    auto stepped = make();
    stepped->edits().stepTerminalFontSize(2);
    runTask(stepped->record().restore());
    EXPECT_EQ(stepped->edits().terminalFontSize(), TerminalViewRegistry::defaultFontSize() + 2);
}

TEST_F(AttributesTest, EveryWindowFollowsTheOneTextSizeAndOnlyThePrimarySavesIt) {
    // One services object for both windows; it is what carries a size from one to the other.
    FileServices shared(nullptr, nullptr, QStringList(), nullptr);
    const auto over = [&](WindowID window) {
        auto model = makeAdjusted(
            [&](AppModel::Services& s) {
                // Both models also get the same runner, which is how the step reaches
                // world.terminals.
                s.runner = world.runner.get();
                s.fileServices = &shared;
            },
            std::move(window));
        runTask(model->record().restore());
        return model;
    };
    auto primary = over(WindowID::primary());
    auto secondary = over(secondaryWindow);
    passSaveDelay();
    const int standard = TerminalViewRegistry::defaultFontSize();
    settle();
    ASSERT_TRUE(primary->menuState().isDefaultTerminalFontSize);

    // A step in the secondary window reaches the services, the terminals, the buffers and the other window.
    secondary->edits().stepTerminalFontSize(3);
    EXPECT_EQ(shared.textSize(), standard + 3);
    EXPECT_EQ(shared.buffers().fontSize(), standard + 3);
    EXPECT_EQ(world.terminals->fontSize(), standard + 3);
    EXPECT_EQ(primary->edits().terminalFontSize(), standard + 3);
    // The sizes above are right at once, but the menu state is brought up to date later, so the
    // work must settle before its flags are read.
    settle();
    EXPECT_FALSE(primary->menuState().isDefaultTerminalFontSize);
    EXPECT_FALSE(secondary->menuState().isDefaultTerminalFontSize);

    // The primary window saved it through the services' callback; the secondary's row has none.
    passSaveDelay();
    // The step was made in the secondary window, yet the size is in the primary's row. Were both
    // to save it, two rows could disagree at the next start.
    EXPECT_EQ(storedState(row(WindowRecord::stateKey(WindowID::primary()))).terminalFontSize, standard + 3);
    EXPECT_FALSE(storedState(row(WindowRecord::stateKey(secondaryWindow))).terminalFontSize);

    // Back to the largest in the primary: both windows' flags follow.
    primary->edits().setTerminalFontSize(40);
    settle();
    EXPECT_FALSE(secondary->menuState().canGrowTerminalFont);
    EXPECT_EQ(secondary->edits().terminalFontSize(), 32);

    // The callback holds its model weakly: a closed primary window is not called.
    primary.reset();
    secondary->edits().resetTerminalFontSize();
    EXPECT_EQ(shared.textSize(), standard);
}

TEST_F(AttributesTest, ASizeChangeSurvivesARestartOfTheModel) {
    const int standard = TerminalViewRegistry::defaultFontSize();
    {
        auto model = restored();
        model->edits().stepTerminalFontSize(2);
        EXPECT_EQ(model->edits().terminalFontSize(), standard + 2);
        // The save is delayed, so the wait comes before the model is destroyed at the end of this
        // block. The next model can learn the size from the stored row alone.
        passSaveDelay();
    }
    // A new model with services of its own, as a new start of the program has.
    auto again = restored();
    EXPECT_EQ(again->edits().terminalFontSize(), standard + 2);
    // Restoring must also hand the size to the new services, or the file buffers would stay at the
    // default while the terminals changed.
    EXPECT_EQ(again->windowFiles().files().services().buffers().fontSize(), standard + 2);
    settle();
    EXPECT_FALSE(again->menuState().isDefaultTerminalFontSize);
}

TEST_F(AttributesTest, TheRunnerGivesTerminalsTheSizeAndTheAttachCommand) {
    insert({.key = "claude:a"});
    auto model = makeWithRunner();
    model->edits().setTerminalFontSize(20.5);
    // The terminals get the rounded size, 21 for 20.5, and not the number that was passed in.
    EXPECT_EQ(world.terminals->fontSize(), 21);
    EXPECT_EQ(model->edits().terminalFontSize(), 21);

    // An ended session has no command, and copying none leaves the clipboard alone.
    RunningSession ended = runner::entry("claude:a");
    // The entry stays with the runner but has an exit status, so this covers a session that is
    // known and over, as opposed to one the runner has never had.
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    // Text put there first makes a clipboard that was cleared differ from one that was left alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(model->edits().attachCommand(summaryOf("claude:a")).has_value());
    model->edits().copyAttachCommand(summaryOf("claude:a"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    EXPECT_FALSE(make()->edits().attachCommand(summaryOf("claude:a")).has_value()) << "no runner, no command";
}

// -- archives --

TEST_F(AttributesTest, ArchivingAGroupLeavesRunningSessionsAndOffersUndo) {
    for (const char* raw : {"claude:run", "claude:old1", "claude:old2"})
        insert({.key = raw});
    auto model = makeWithRunner();
    // With this entry claude:run counts as running and archiveGroup passes over it. That leaves 2
    // of the group's 3 sessions, the number in the message.
    world.put(runner::entry("claude:run"));
    QUndoStack undo;
    const ProjectGroup group = groupOf(QStringLiteral("Work"), {"claude:run", "claude:old1", "claude:old2"});

    model->edits().archiveGroup(group, &undo);
    ASSERT_TRUE(runUntil([&] { return model->edits().reversibleGroupArchive().has_value(); }));
    EXPECT_EQ(model->edits().reversibleGroupArchive()->message(),
              QStringLiteral("Archived 2 sessions in Work"));
    EXPECT_EQ(undo.undoText(), QStringLiteral("Archive Work"));
    EXPECT_TRUE(isArchived("claude:old1") && isArchived("claude:old2"));
    EXPECT_FALSE(isArchived("claude:run"));

    // Undoing the command starts a write in the other direction, so the rows have to be waited
    // for. The bar then gets a new message for the restore and does not just disappear.
    undo.undo();
    ASSERT_TRUE(runUntil([&] { return !isArchived("claude:old1") && !isArchived("claude:old2"); }));
    EXPECT_EQ(model->edits().reversibleGroupArchive()->message(),
              QStringLiteral("Restored 2 sessions to Work"));
    undo.redo();
    ASSERT_TRUE(runUntil([&] { return isArchived("claude:old1"); }));
    EXPECT_EQ(undo.count(), 1) << "undo and redo do not push";

    // A group whose sessions all run changes nothing.
    const int writes = attributes->archiveWrites.size();
    model->edits().archiveGroup(groupOf(QStringLiteral("Busy"), {"claude:run"}), &undo);
    settle();
    EXPECT_EQ(attributes->archiveWrites.size(), writes);
    EXPECT_EQ(undo.count(), 1);
}

TEST_F(AttributesTest, TheUndoBarNamesTheChangeAndLastsTenSecondsFromTheLatest) {
    insert({.key = "claude:a", .title = QStringLiteral("Fix tests")});
    for (const char* raw : {"claude:b", "claude:c", "claude:d"})
        insert({.key = raw});
    auto model = make();
    QUndoStack undo;

    // A single session is named in the message by its display name; the three archived together
    // further down are counted instead.
    model->edits().archiveSessions({summaryOf("claude:a")}, &undo);
    ASSERT_TRUE(runUntil([&] { return model->edits().reversibleGroupArchive().has_value(); }));
    EXPECT_EQ(model->edits().reversibleGroupArchive()->message(), QStringLiteral("Archived \u201C") +
                                                                      summaryOf("claude:a").displayName() +
                                                                      QStringLiteral("\u201D"));
    // Uses up 6 of the first bar's 10 seconds before the undo replaces it with a second bar.
    clock->advance(std::chrono::seconds(6));
    settle();

    model->edits().undoGroupArchive(&undo);
    ASSERT_TRUE(runUntil([&] { return !isArchived("claude:a"); }));
    EXPECT_TRUE(
        model->edits().reversibleGroupArchive()->message().startsWith(QStringLiteral("Restored \u201C")));
    // The second bar lasts ten seconds from itself, not from the first.
    clock->advance(std::chrono::seconds(6));
    settle();
    EXPECT_TRUE(model->edits().reversibleGroupArchive().has_value());
    clock->advance(std::chrono::seconds(4));
    settle();
    EXPECT_FALSE(model->edits().reversibleGroupArchive().has_value());

    model->edits().archiveSessions({summaryOf("claude:b"), summaryOf("claude:c"), summaryOf("claude:d")},
                                   &undo);
    // The command is on the stack as soon as archiveSessions returns, while the bar has to be
    // waited for because it follows the write.
    EXPECT_EQ(undo.undoText(), QStringLiteral("Archive 3 Sessions"));
    ASSERT_TRUE(runUntil([&] { return model->edits().reversibleGroupArchive().has_value(); }));
    EXPECT_EQ(model->edits().reversibleGroupArchive()->message(), QStringLiteral("Archived 3 sessions"));
    // The bar's own undo adds a command with its own text to the stack, unlike QUndoStack::undo,
    // which steps back over the one that is there.
    model->edits().undoGroupArchive(&undo);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Unarchive 3 Sessions"));

    // A group with the no-project ID carries no folder to take a name from, so groupName gives
    // fixed words.
    EXPECT_EQ(SessionEdits::groupName(ProjectGroup{.id = ProjectGroup::noProjectID()}),
              QStringLiteral("No folder"));
}

TEST_F(AttributesTest, AFailedArchiveShowsTheBannerAndItsUndoWritesTheReverse) {
    insert({.key = "claude:a"});
    auto model = make();
    QUndoStack undo;
    // One refusal is enough: the archive fails and the undo's write finds the store working again.
    attributes->failArchives = 1;
    LogCapture log;
    model->edits().archiveSessions({summaryOf("claude:a")}, &undo);
    ASSERT_TRUE(runUntil([&] { return model->launchFailure().has_value(); }));
    EXPECT_EQ(model->launchFailure()->userMessage(), QStringLiteral("That change could not be saved."));
    // The bar stands for a change that was made. Nothing was archived, so there is nothing for it
    // to offer.
    EXPECT_FALSE(model->edits().reversibleGroupArchive().has_value());
    EXPECT_TRUE(log.take(QtCriticalMsg).first().startsWith(QStringLiteral("a group archive failed: ")));

    // The command is on the stack although its write failed. Undoing it writes "not archived" for
    // a session that never was archived, which leaves the row as it is.
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    ASSERT_TRUE(runUntil([&] { return attributes->archiveWrites.size() == 2; }));
    EXPECT_EQ(attributes->archiveWrites, (QList<bool>{true, false}));
}

TEST_F(AttributesTest, ArchivedSessionsLeaveRecentlyClosedWithTheirConversation) {
    // seg1 and seg2 are two sessions of one conversation and claude:other has none in common with
    // them, so archiving one segment should take out two of the three closed entries.
    insert({.key = "claude:seg1", .conversation = QStringLiteral("thread")});
    insert({.key = "claude:seg2", .conversation = QStringLiteral("thread")});
    insert({.key = "claude:other"});
    auto model = make();
    model->browser().start();
    ASSERT_TRUE(runUntil([&] { return !model->browser().rows().isEmpty(); }));
    open.setClosed({summaryOf("claude:seg1"), summaryOf("claude:seg2"), summaryOf("claude:other")});

    // Only seg2 is archived, yet seg1 has to leave the list with it. Without an undo stack the bar
    // still appears.
    model->edits().archiveSessions({summaryOf("claude:seg2")}, nullptr);
    ASSERT_TRUE(runUntil([&] { return model->edits().reversibleGroupArchive().has_value(); }));
    QStringList closed;
    for (const SessionSummary& entry : open.closed())
        closed.append(entry.key().rawValue());
    EXPECT_EQ(closed, QStringList{"claude:other"});
}

// -- the shells pane and lost processes --

TEST_F(AttributesTest, TheShellsPaneKeepsItsShareWithinBoundsAndIgnoresTinyMoves) {
    auto model = restored();
    // 0.95 is over the upper bound and is held at it; the stored row shows that bound as 0.85.
    model->layout().setShellFraction(0.95);
    EXPECT_EQ(model->layout().shellFraction(), WindowLayout::maximumShellFraction);
    passSaveDelay();
    EXPECT_EQ(storedState(row(WindowRecord::stateKey(WindowID::primary()))).shells->fraction, 0.85);
    const int writes = failing->writes;
    // A move of 0.0005 is too small to count: the share stays exactly 0.85 and no save is made.
    model->layout().setShellFraction(0.8495);
    passSaveDelay();
    EXPECT_EQ(model->layout().shellFraction(), 0.85);
    EXPECT_EQ(failing->writes, writes);
    model->layout().setShellFraction(0.01);
    EXPECT_EQ(model->layout().shellFraction(), WindowLayout::minimumShellFraction);
}

// Nothing between the calls and the reset waits, so the model is destroyed with its tasks still
// open. A task that went on to use the model afterwards would touch freed memory.
TEST_F(AttributesTest, AWindowGoneWhileItsWritesAreUnderWayIsNotTouched) {
    QTemporaryDir home;
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    auto model = makeWithRunner();
    const SessionSummary a = summaryOf("claude:a");
    model->tabs().open(a);
    model->edits().setPinned(true, summaryOf("claude:b"));
    model->edits().rename(a, QStringLiteral("Gone"));
    model->edits().archiveSessions({summaryOf("claude:b")}, nullptr);
    model->newSessions().startInNewFolder(home.filePath(QStringLiteral("made")));
    model->newSessions().showSwitcher();
    model->newSessions().switcher().setQuery(home.filePath(QStringLiteral("typed")));
    model->newSessions().openSwitcherSelection(true);
    model->newSessions().newSessionFromMenu();
    // No row was inserted for this key, so the tab needs a lookup that cannot find a session.
    model->tabs().open(key("claude:unknown"), false);
    model.reset();
    // Longer than the ten seconds of the undo bar, so a timer left behind by the model would fire
    // now, with the model gone.
    clock->advance(std::chrono::seconds(11));
    drainWrites();
    // The archive still reaches the store: closing the window drops what the model would have
    // shown, not the write it had begun.
    EXPECT_TRUE(runUntil([&] { return summaryOf("claude:b").isArchived(); }));
}
