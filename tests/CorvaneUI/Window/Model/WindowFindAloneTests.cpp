// Where the window's find commands go and the front session's artifacts, with find made over the files, the
// tabs and the preview alone, as the window's composition wires it to the tabs.

#include "CorvaneUI/Files/FilesFixture.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "support/Coroutines.h"
#include "support/MachinesWorld.h"

#include <QSignalSpy>

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

// Makes the find part over the real store, files, tabs and preview, and joins it to the tabs by
// one frontArrived connection. A test therefore only opens a tab, and find and the artifact list
// hear of the new front through that signal.
class WindowFindAloneTest : public WindowPartsTest {
protected:
    void SetUp() override {
        WindowPartsTest::SetUp();
        for (const char* name : {"claude:a", "claude:b", "codex:c"})
            insert({.key = QString::fromLatin1(name)});
        // The far session names its computer twice, in the key after the @ and in the machine
        // field. The tests use it as a session whose computer is not connected.
        insert({.key = QStringLiteral("claude:far@0123456789ab"), .machine = QStringLiteral("0123456789ab")});
        preview = std::make_unique<WindowPreview>(WindowPreview::Services{
            .clock = *clock,
            .openSessions = open,
            .welcome = welcome,
            .tabs = *tabs,
            .isWindowVisible = [] { return true; },
        });
        // The services take *preview, so the preview must be made before this and must outlive the
        // part.
        part = std::make_unique<WindowFind>(WindowFind::Services{.store = *store,
                                                                 .files = *disk.files,
                                                                 .tabs = *tabs,
                                                                 .preview = *preview,
                                                                 .machines = &machines.model});
        // With the part as context object, the connection ends when the part is destroyed, and no
        // later signal can reach a dead pointer.
        QObject::connect(tabs.get(), &TabsView::frontArrived, part.get(),
                         [this](const std::optional<SessionKey>& key) {
                             part->findFollowsFront(key);
                             part->followFrontArtifacts();
                         });
    }
    // Settles while the part and the preview still exist, then drops them in the reverse order of
    // their making. The tabs and the store they refer to belong to the base and go last.
    void TearDown() override {
        settle();
        part.reset();
        preview.reset();
        WindowPartsTest::TearDown();
    }

    // Writes an artifact row straight into the table, so the session must be inserted first for
    // its id to be found. All rows carry the same published_at, and for that reason no test here
    // rests on the order of two pages.
    void page(const QString& rawKey, const QString& url, const QString& title) {
        const qint64 id = count("SELECT id FROM sessions WHERE session_key = ?", {rawKey});
        exec("INSERT INTO session_artifacts (session_id, url, title, published_at, opened) VALUES (?, ?, ?, "
             "?, 0)",
             {id, url, title, QStringLiteral("2026-03-01 10:00:00.000")});
    }
    // A key that parses but is not in the store throws, which fails the test with a message
    // instead of reading an empty optional.
    SessionSummary summaryOf(const QString& key) {
        const std::optional<SessionSummary> found = runTask(store->session(*SessionKey::fromRaw(key)));
        if (!found) throw std::invalid_argument("no such session in a test");
        return *found;
    }
    static SessionKey key(const QString& raw) { return *SessionKey::fromRaw(raw); }

    FilesFixture disk;
    ModelMachines machines;
    WelcomeState welcome{nullptr};
    // Declared before the part, so member destruction also takes the part first.
    std::unique_ptr<WindowPreview> preview;
    std::unique_ptr<WindowFind> part;
};

using Action = WindowFind::FindAction;
using Target = WindowFind::FindTarget;

} // namespace

TEST_F(WindowFindAloneTest, FindCommandsGoToTheFrontConversationOnlyWhereItCanBeRead) {
    for (const Action action : {Action::showFind, Action::nextMatch, Action::useSelection})
        EXPECT_EQ(part->findTarget(action), std::nullopt) << "no front session";

    // The target depends on the action as well as on the front: the same open conversation accepts
    // showFind but has nothing to offer showReplace or useSelection.
    tabs->open(summaryOf("claude:a"), false);
    EXPECT_EQ(part->findTarget(Action::showFind), Target::session);
    EXPECT_EQ(part->findTarget(Action::nextMatch), std::nullopt) << "find not shown, no query";
    EXPECT_EQ(part->findTarget(Action::showReplace), std::nullopt);
    EXPECT_EQ(part->findTarget(Action::useSelection), std::nullopt);

    // Asked for beforehand, so that the nullopt below shows performFind withdrew the request and
    // not that there never was one.
    tabs->setTerminalToFocus(key("claude:a"));
    part->performFind(Action::showFind);
    EXPECT_TRUE(part->find().isShowing(key("claude:a")));
    EXPECT_EQ(tabs->terminalToFocus(), std::nullopt) << "the terminal would take the field's keyboard";
    // No query is set yet: a shown find field is enough to give the match actions a target.
    EXPECT_EQ(part->findTarget(Action::previousMatch), Target::session);
    part->find().setQuery(QStringLiteral("kept"));

    // Back to the session: find closes and keeps its query; next goes on to the conversation for the query.
    part->hideFind();
    EXPECT_FALSE(part->find().isShowing());
    EXPECT_EQ(part->find().query(), QStringLiteral("kept"));
    // Find is closed here, so the kept query alone gives nextMatch its target. Earlier, with
    // neither a field nor a query, it had none.
    EXPECT_EQ(part->findTarget(Action::nextMatch), Target::session);

    // Another front session closes find.
    part->performFind(Action::showFind);
    // Opening the tab sends frontArrived, and findFollowsFront closes find from there; the test
    // makes no call to close it.
    tabs->open(summaryOf("claude:b"), false);
    EXPECT_FALSE(part->find().isShowing());

    // A session on a computer that is not connected, with no terminal here, is never searched.
    tabs->open(summaryOf("claude:far@0123456789ab"), false);
    // Makes sure the far session really is in front, since an empty front would give the same
    // nullopt below.
    ASSERT_EQ(tabs->openSession()->key(), key("claude:far@0123456789ab"));
    ASSERT_TRUE(tabs->openSession()->machine().has_value());
    EXPECT_EQ(part->findTarget(Action::showFind), std::nullopt);
    // performFind has to refuse by itself too, as a caller may not have asked findTarget first.
    part->performFind(Action::showFind);
    EXPECT_FALSE(part->find().isShowing());
}

TEST_F(WindowFindAloneTest, FrontArtifactsFollowTheFrontClaudeSession) {
    page(QStringLiteral("claude:a"), QStringLiteral("https://claude.ai/public/artifacts/one"),
         QStringLiteral("One"));
    page(QStringLiteral("claude:b"), QStringLiteral("https://claude.ai/public/artifacts/two"),
         QStringLiteral("Two"));
    QSignalSpy changes(part.get(), &WindowFind::frontArtifactsChanged);
    tabs->open(summaryOf("claude:a"), false);
    // The list is read asynchronously, so the page is waited for and not expected right after the
    // open.
    ASSERT_TRUE(runUntil([&] { return part->frontArtifacts().size() == 1; }));
    EXPECT_EQ(part->frontArtifacts().first().title, QStringLiteral("One"));

    // The same front keeps its one read: no new result, no redraw.
    const int seen = changes.count();
    part->followFrontArtifacts();
    part->followFrontArtifacts();
    settle();
    EXPECT_EQ(changes.count(), seen);

    // Another Claude Code session empties the list before its own result comes: the first session's pages
    // never show with the second in front.
    QStringList shownWithB;
    // Looks at the list at each change signal, because a stale page shown for a moment would be
    // gone from the final list. If "One" were announced while claude:b is in front, it would land
    // in shownWithB.
    QObject::connect(part.get(), &WindowFind::frontArtifactsChanged, part.get(), [&] {
        if (tabs->openSession() && tabs->openSession()->key() == key("claude:b"))
            for (const SessionArtifact& artifact : part->frontArtifacts())
                shownWithB.append(artifact.title);
    });
    const SessionSummary second = summaryOf("claude:b");
    tabs->open(second, false);
    ASSERT_TRUE(
        runUntil([&] { return tabs->openSession() && tabs->openSession()->key() == key("claude:b"); }));
    // Both sessions have one page, so the size alone could still be the first session's list; the
    // title check that follows tells them apart.
    ASSERT_TRUE(runUntil([&] { return part->frontArtifacts().size() == 1; }));
    EXPECT_EQ(part->frontArtifacts().first().title, QStringLiteral("Two"));
    EXPECT_FALSE(shownWithB.contains(QStringLiteral("One")));

    // A store change is followed.
    page(QStringLiteral("claude:b"), QStringLiteral("https://claude.ai/public/artifacts/three"),
         QStringLiteral("Three"));
    // Neither a tab nor followFrontArtifacts is touched here: the new row alone must bring the
    // list from one page to two.
    ASSERT_TRUE(runUntil([&] { return part->frontArtifacts().size() == 2; }));

    // A Codex front shows none.
    tabs->open(summaryOf("codex:c"), false);
    // Checked at once, as the list empties within the open, and again after settling, so that a
    // late result for claude:b cannot fill it again.
    EXPECT_TRUE(part->frontArtifacts().isEmpty());
    settle();
    EXPECT_TRUE(part->frontArtifacts().isEmpty());
}
