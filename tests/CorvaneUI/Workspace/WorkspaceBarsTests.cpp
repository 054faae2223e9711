// The workspace's bars over a window model: the tab strip and its tabs, the close-or-stop button, the status
// bar's words and the shell pane's bar and question. Texts and arrangements are tables; a few widgets check
// that what the tables say reaches the screen.
#include "../Window/AppModelSupport.h"
#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/SessionRows/DraggedTab.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Workspace/CloseOrStopButton.h"
#include "CorvaneUI/Workspace/GitSegment.h"
#include "CorvaneUI/Workspace/SessionTab.h"
#include "CorvaneUI/Workspace/ShellClosingDialog.h"
#include "CorvaneUI/Workspace/ShellPane.h"
#include "CorvaneUI/Workspace/ShellTab.h"
#include "CorvaneUI/Workspace/ShellTabBar.h"
#include "CorvaneUI/Workspace/StatusBar.h"
#include "CorvaneUI/Workspace/TabStrip.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

SessionSummary barsSession(const QString& key, const QString& name, bool pinned = false, bool archived = false,
                           std::optional<QString> project = std::nullopt,
                           std::optional<QString> folder = std::nullopt) {
    SessionSummary::Fields fields{.key = runner::key(key)};
    // The agent follows the key's prefix, so "codex:b" makes a Codex session without another
    // argument. Claude Code is used only when the key gives no provider.
    fields.provider = fields.key.provider().value_or(ProviderID::claudeCode);
    fields.displayName = name;
    fields.isPinned = pinned;
    fields.isArchived = archived;
    fields.workingDirectory = std::move(folder);
    if (project) fields.project = ProjectRef{.path = *project};
    return SessionSummary(std::move(fields));
}

// Starts from the badge of a machine nothing is known about and replaces only its name, so a test
// can tell a text that uses the badge's name from one that falls back to general words.
MachineBadge barsBadge(const QString& name) {
    MachineBadge badge = MachineBadge::unknown(runner::otherMachine());
    badge.name = name;
    return badge;
}

ReportedActivity barsActivity(SessionState state, std::optional<AttentionReason> attention = std::nullopt) {
    return ReportedActivity{.state = std::move(state), .attention = std::move(attention)};
}

TEST(SessionTabWords, HintsPinsAndTheTrailingElement) {
    // The index counts from zero and the shortcut from one, so index 8 is Alt+9, the last hint.
    // Index 9 has no digit left and gives no hint rather than an empty one.
    EXPECT_EQ(SessionTab::hint(0), "Alt+1");
    EXPECT_EQ(SessionTab::hint(8), "Alt+9");
    EXPECT_EQ(SessionTab::hint(9), std::nullopt);
    EXPECT_EQ(SessionTab::hint(42), std::nullopt);

    const SessionSummary plain = barsSession("claude:a", "a");
    const SessionSummary pinned = barsSession("claude:b", "b", true);
    const SessionSummary pinnedArchived = barsSession("claude:c", "c", true, true);
    EXPECT_FALSE(SessionTab::showsPin(plain));
    EXPECT_TRUE(SessionTab::showsPin(pinned));
    // Being archived outranks being pinned. The table below relies on the same rule: under the
    // pointer at index 3 and not running, the pinned tab keeps its hint while the pinned and
    // archived one offers the close button.
    EXPECT_FALSE(SessionTab::showsPin(pinnedArchived));

    using T = SessionTab::Trailing;
    struct Case {
        bool hovering;
        SessionSummary session;
        bool running;
        int index;
        T expected;
    };
    // In the two rows without the pointer, the index decides between the hint and nothing, even
    // though the tab runs. Under the pointer, an unpinned tab offers the button at index 12 as
    // well, where there was no hint to replace.
    const QList<Case> cases{
        {false, plain, true, 0, T::hint},
        {false, plain, true, 9, T::nothing},
        {true, plain, false, 0, T::closeOrStop},
        {true, plain, false, 12, T::closeOrStop},
        // A pinned tab that does not run keeps its hint under the pointer, or nothing past the ninth.
        {true, pinned, false, 3, T::hint},
        {true, pinned, false, 9, T::nothing},
        {true, pinned, true, 3, T::closeOrStop},
        {true, pinnedArchived, false, 3, T::closeOrStop},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionTab::trailing(c.hovering, c.session, c.running, c.index), c.expected)
            << c.session.displayName().toStdString() << " hover " << c.hovering << " index " << c.index;
}

TEST(SessionTabWords, StateIndicatorTable) {
    using K = SessionTab::Indicator::Kind;
    const Appearance colours;
    const Appearance noColour{.differentiateWithoutColor = true};
    // The expected colour is asked of the shared wording for a reported running state. The check
    // further down uses a state with no activity at all, so a tab that merely runs must look the
    // same as one that reports it is running.
    const NamedColor runningColour = SessionWording::indicatorColor(barsActivity(SessionState::running()));

    // Unknown is decided before running: isRunning is set here, yet the dot is a ring in the
    // secondary colour, not the filled running dot. Below, the same state with isRunning cleared
    // still speaks of being unknown.
    OpenSessionState unknown{.isRunning = true, .isUnknown = true, .machine = barsBadge("studio")};
    SessionTab::Indicator shown = SessionTab::indicator(unknown, colours);
    EXPECT_EQ(shown.kind, K::dot);
    EXPECT_TRUE(shown.isRing);
    EXPECT_EQ(shown.color, NamedColor::secondary());
    EXPECT_EQ(shown.spoken, "Whether this session is running is unknown until studio answers.");
    // Without a badge there is no name to put in the sentence, so it must fall back to "its
    // computer" instead of leaving a gap.
    unknown.machine.reset();
    unknown.isRunning = false;
    EXPECT_EQ(SessionTab::indicator(unknown, colours).spoken,
              "Whether this session is running is unknown until its computer answers.");

    EXPECT_EQ(SessionTab::indicator(OpenSessionState{}, colours).kind, K::none);

    shown = SessionTab::indicator(OpenSessionState{.isRunning = true}, colours);
    EXPECT_EQ(shown.kind, K::dot);
    EXPECT_FALSE(shown.isRing);
    EXPECT_EQ(shown.color, runningColour);
    EXPECT_EQ(shown.spoken, "Running");
    // Without colour a running tab always shows a symbol.
    EXPECT_EQ(SessionTab::indicator(OpenSessionState{.isRunning = true}, noColour).kind, K::symbol);

    // For a waiting session the ring means the turn was read and a filled dot means it was not.
    // The spoken text adds ", unread" to the same label, so the difference also reaches someone
    // who can't see the shape.
    const ReportedActivity waiting = barsActivity(SessionState::waitingForInput());
    shown = SessionTab::indicator(OpenSessionState{.isRunning = true, .activity = waiting}, colours);
    EXPECT_EQ(shown.kind, K::dot);
    EXPECT_TRUE(shown.isRing) << "waiting and read";
    EXPECT_EQ(shown.spoken, SessionWording::label(waiting));
    shown = SessionTab::indicator(OpenSessionState{.isRunning = true, .activity = waiting, .hasUnreadTurn = true},
                                  colours);
    EXPECT_FALSE(shown.isRing);
    EXPECT_EQ(shown.spoken, SessionWording::label(waiting) + ", unread");

    const ReportedActivity asking =
        barsActivity(SessionState::waitingForPermission(), AttentionReason::permissionRequested());
    // A permission request that needs attention gets a symbol even with colours on, unlike the
    // running and waiting states above, which stay dots with the same appearance.
    shown = SessionTab::indicator(OpenSessionState{.isRunning = true, .activity = asking}, colours);
    EXPECT_EQ(shown.kind, K::symbol);
    EXPECT_EQ(shown.symbol, SessionWording::indicatorSymbol(asking, false));
    EXPECT_EQ(shown.spoken, SessionWording::label(asking));
}

TEST(SessionTabWords, FadingTitlesAndLabels) {
    struct Case {
        IdleFade fade;
        bool hovering;
        bool contrast;
        double expected;
    };
    // Higher contrast halves the distance to full opacity: light goes from 0.65 to 1 - 0.35 / 2 =
    // 0.825, medium from 0.52 to 0.76 and deep from 0.4 to 0.7. The pointer overrides both the
    // fade and the contrast, so the last two rows are fully opaque.
    const QList<Case> cases{
        {IdleFade::none, false, false, 1},     {IdleFade::light, false, false, 0.65},
        {IdleFade::medium, false, false, 0.52}, {IdleFade::deep, false, false, 0.4},
        {IdleFade::light, false, true, 0.825}, {IdleFade::medium, false, true, 0.76},
        {IdleFade::deep, false, true, 0.7},    {IdleFade::deep, true, false, 1},
        {IdleFade::deep, true, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(SessionTab::opacity(c.fade, c.hovering, c.contrast), c.expected)
            << c.fade.rawValue() << c.hovering << c.contrast;

    const SessionSummary inProject = barsSession("claude:a", "Fix tests", false, false, "/work/site");
    // Only the last part of the project's path is shown, as its own element with the slash as
    // another, so "/work/site" gives three parts. A session without a project has its name alone
    // and no stray separator.
    EXPECT_EQ(SessionTab::titleParts(inProject), (QStringList{"site", "/", "Fix tests"}));
    EXPECT_EQ(SessionTab::titleParts(barsSession("codex:b", "Plain")), QStringList{"Plain"});

    OpenSessionState state{.isElsewhere = true, .machine = barsBadge("studio")};
    // The label adds its parts in a fixed order: name, project, agent, computer, then the other
    // window. Each optional part brings its own joining words, so the plain session below ends
    // right after the agent.
    EXPECT_EQ(SessionTab::accessibilityLabel(inProject, state),
              "Open Fix tests in site, Claude Code, on studio, in another window");
    EXPECT_EQ(SessionTab::accessibilityLabel(barsSession("codex:b", "Plain"), OpenSessionState{}), "Open Plain, Codex");
    EXPECT_EQ(SessionTab::stopHelp(), "Stop the agent's process, not just its reply. The conversation is kept, and "
                                      "Ctrl+Shift+W only puts the view away.");
}

TEST(StatusBarWords, FoldersStatesAndGit) {
    EXPECT_EQ(StatusBar::abbreviated("/home/me", "/home/me"), "~");
    EXPECT_EQ(StatusBar::abbreviated("/home/me/work/site", "/home/me"), "~/work/site");
    // "/home/me2/work" begins with the same characters as the home folder but is not inside it. A
    // bare prefix test would turn it into "~2/work", so the match has to end at a path separator
    // or at the end of the path.
    EXPECT_EQ(StatusBar::abbreviated("/home/me2/work", "/home/me"), "/home/me2/work");
    EXPECT_EQ(StatusBar::abbreviated("/srv/x", "/home/me"), "/srv/x");

    using E = StatusBar::StateElement;
    // The unknown flag wins although the running flag is also set. The element then has no colour
    // and explains itself in its help, the reverse of the known states checked in the loop below.
    const std::optional<E> unknown = StatusBar::stateElement(true, QStringLiteral("studio"), true, std::nullopt);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->title, "Unknown");
    EXPECT_EQ(unknown->symbol, "circle");
    EXPECT_EQ(unknown->color, std::nullopt);
    EXPECT_EQ(unknown->help, "Whether this session is running is unknown until studio answers.");
    EXPECT_EQ(StatusBar::stateElement(true, std::nullopt, false, std::nullopt)->help,
              "Whether this session is running is unknown until its computer answers.");
    // A session known not to run has no state element at all, so callers must handle an empty
    // result and not expect a title such as "Ended".
    EXPECT_EQ(StatusBar::stateElement(false, std::nullopt, false, std::nullopt), std::nullopt);

    struct Case {
        std::optional<ReportedActivity> activity;
        QString title;
        QString symbol;
    };
    const ReportedActivity waiting = barsActivity(SessionState::waitingForInput());
    const ReportedActivity permissionAsked =
        barsActivity(SessionState::waitingForPermission(), AttentionReason::permissionRequested());
    const ReportedActivity permissionQuiet = barsActivity(SessionState::waitingForPermission());
    // The two permission rows share one state and differ only in the attention reason: with it the
    // symbol is the exclamation mark, without it the ordinary filled circle. With no activity
    // reported, the title is simply "Running".
    const QList<Case> cases{
        {std::nullopt, "Running", "circle.fill"},
        {waiting, SessionWording::label(waiting), "circle"},
        {permissionAsked, SessionWording::label(permissionAsked), "exclamationmark.circle.fill"},
        {permissionQuiet, SessionWording::label(permissionQuiet), "circle.fill"},
    };
    for (const Case& c : cases) {
        const std::optional<E> shown = StatusBar::stateElement(false, std::nullopt, true, c.activity);
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->title, c.title);
        EXPECT_EQ(shown->symbol, c.symbol) << c.title.toStdString();
        EXPECT_TRUE(shown->color);
        EXPECT_TRUE(shown->help.isEmpty());
    }

    // The status starts with its changes still being checked and is then reused with clean
    // changes. Nothing else differs between the two calls, so the checking flag can only come from
    // the change state.
    GitStatus status{.repositoryName = "app",
                     .worktreeRoot = "/w/app",
                     .gitDirectory = "/w/app/.git",
                     .commonGitDirectory = "/w/app/.git",
                     .head = GitHead::branch("main"),
                     .changes = ChangeState::checking(),
                     .watchesWorkingTree = true};
    const std::optional<GitSegment::Content> checking = GitSegment::content(GitObservation::repository(status), false);
    ASSERT_TRUE(checking);
    EXPECT_TRUE(checking->isRepository);
    EXPECT_TRUE(checking->checking);
    EXPECT_EQ(checking->text, GitPresentation::line(status, true));
    EXPECT_EQ(checking->help, GitPresentation::detail(status));
    status.changes = ChangeState::clean();
    EXPECT_FALSE(GitSegment::content(GitObservation::repository(status), false)->checking);

    struct GitCase {
        GitObservation observation;
        bool missing;
        std::optional<QString> text;
        QString help;
    };
    // The fixed sentence goes into the text and the reason Git gave goes into the help. The two
    // rows for a folder that is not a repository differ only in the missing flag, which removes
    // the whole segment instead of saying there is no repository.
    const QList<GitCase> gitCases{
        {GitObservation::refused("dubious ownership"), false, "Git refused this repository", "dubious ownership"},
        {GitObservation::unavailable("timed out"), false, "Git unavailable", "timed out"},
        {GitObservation::notARepository(), false, "No Git repository", ""},
        {GitObservation::notARepository(), true, std::nullopt, ""},
        {GitObservation::gitNotFound(), false, "Git not found", "No git was found on your login shell's PATH."},
    };
    for (const GitCase& c : gitCases) {
        const std::optional<GitSegment::Content> shown = GitSegment::content(c.observation, c.missing);
        // An absent segment is turned into an absent text, so the row that expects nothing is
        // compared like the others. The help is read only when there is a segment, since reading
        // through an empty optional is undefined.
        EXPECT_EQ(shown ? std::optional(shown->text) : std::nullopt, c.text);
        if (shown) {
            EXPECT_EQ(shown->help, c.help);
        }
    }
}

TEST(ShellBarWords, TitlesPlacementHelpAndTheQuestion) {
    // A single shell keeps the bare name. From two on every title is numbered, the first included,
    // so opening a second shell also renames the one already there.
    EXPECT_EQ(ShellTabBar::titles("bash", 1), QStringList{"bash"});
    EXPECT_EQ(ShellTabBar::titles("bash", 3), (QStringList{"bash 1", "bash 2", "bash 3"}));
    EXPECT_EQ(ShellTabBar::titles("bash", 0), QStringList{});

    // The button describes where a press would take the terminal, not where it is now: while the
    // terminal is below, the help and the accessible name both say beside, and the other way
    // round.
    const auto below = ShellTabBar::placementButton(WindowLayout::Placement::below);
    EXPECT_EQ(below.symbol, "rectangle.split.2x1");
    EXPECT_EQ(below.help, "Move the terminal beside the session");
    EXPECT_EQ(below.accessibleName, "Move terminal beside session");
    const auto beside = ShellTabBar::placementButton(WindowLayout::Placement::beside);
    EXPECT_EQ(beside.symbol, "rectangle.split.1x2");
    EXPECT_EQ(beside.help, "Move the terminal below the session");
    EXPECT_EQ(beside.accessibleName, "Move terminal below session");
    EXPECT_EQ(ShellTabBar::newShellHelp(), "New terminal in this session's folder (Ctrl+Shift+T)");
    // The shortcut is written out by Qt in the platform's native form, so the expected text is
    // built the same way. A fixed string could fail where modifiers are named or ordered
    // differently.
    EXPECT_EQ(ShellTabBar::hideHelp(),
              "Hide the terminal; it keeps running (" +
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_T).toString(QKeySequence::NativeText) + ")");

    EXPECT_TRUE(ShellTab::showsClose(true, false));
    EXPECT_TRUE(ShellTab::showsClose(false, true));
    EXPECT_FALSE(ShellTab::showsClose(false, false));

    // The scope picks the title and the confirm button, while the programs pick the message. One
    // program gives "is", two are joined with "and" and take "are". Here one terminal and one
    // program are paired, and below a whole session with two.
    const ShellClosing one{.scope = ShellClosing::Shell{ExecutionID()}, .programs = {"vim"}};
    EXPECT_EQ(ShellClosingDialog::title(one), "Close this terminal?");
    EXPECT_EQ(ShellClosingDialog::message(one), "“vim” is running in it, and closing ends it.");
    EXPECT_EQ(ShellClosingDialog::confirmTitle(one), "Close");
    const ShellClosing whole{.scope = ShellClosing::Session{barsSession("claude:r", "Refactor parser")},
                             .programs = {"npm", "vim"}};
    EXPECT_EQ(ShellClosingDialog::title(whole), "Close Refactor parser and its terminals?");
    EXPECT_EQ(ShellClosingDialog::message(whole), "“npm” and “vim” are running in it, and closing ends it.");
    EXPECT_EQ(ShellClosingDialog::confirmTitle(whole), "Close All");
    // The texts can also be asked for with no closing pending. They then use the wording for one
    // terminal and speak of "something", so no program name is needed.
    EXPECT_EQ(ShellClosingDialog::title(std::nullopt), "Close this terminal?");
    EXPECT_EQ(ShellClosingDialog::message(std::nullopt), "Something is running in it, and closing ends it.");

    const TerminalTheme theme = TerminalTheme::corvaneLight();
    // The colour expected is the background of the theme's shell shade, not that of the theme
    // itself, so the empty pane matches a shell that would be drawn with that shade.
    const ThemeColor shade = theme.shellShade().background();
    EXPECT_EQ(ShellPane::placeholderColor(theme), QColor(shade.red, shade.green, shade.blue));
}

// Window model fixture that replaces the terminal beep with a counter, so a test can tell that a
// press was refused without any sound. It also supplies sessions in a known order and hand-written
// drag data.
class WorkspaceBarsTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        // setPlayer hands back the player it replaces, which is kept for TearDown. The new one
        // captures this fixture, so it must not stay installed after the test, or a later beep
        // would write to a destroyed object.
        m_player = beep::setPlayer([this] { ++beeps; });
    }
    void TearDown() override {
        // The earlier player goes back before the base fixture is taken down, the reverse of the
        // order in SetUp.
        beep::setPlayer(m_player);
        WindowModelTest::TearDown();
    }

    // Session i has the key "claude:s<i>" and stands at position i, so after this call an index
    // names both a tab and its key. The returned list keeps that first order even when the open
    // list is rearranged later.
    QList<SessionSummary> openMany(int count) {
        QList<SessionSummary> made;
        for (int i = 0; i < count; ++i)
            made << barsSession(QStringLiteral("claude:s%1").arg(i), QStringLiteral("Session %1").arg(i));
        open.list(made);
        return made;
    }
    static QStringList keysOf(const QList<SessionSummary>& sessions) {
        QStringList keys;
        for (const SessionSummary& session : sessions)
            keys << session.key().rawValue();
        return keys;
    }
    // Wraps raw JSON in the type a dragged tab uses. That lets a test deliver data that DraggedTab
    // would not write itself, such as an object without a key; the valid drops go through
    // DraggedTab::mimeData.
    static std::unique_ptr<QMimeData> payload(const QByteArray& json) {
        auto data = std::make_unique<QMimeData>();
        data->setData(DraggedTab::type(), json);
        return data;
    }

    int beeps = 0;

private:
    std::function<void()> m_player;
};

TEST_F(WorkspaceBarsTest, DropsMoveAndSaveOnlyWhatTheyMay) {
    auto model = restored();
    const QList<SessionSummary> tabs = openMany(3);
    // The listing's own save goes first.
    passSaveDelay();
    const int writesBefore = failing->writes;

    // Not a tab, a key that does not parse, and a tab on itself: nothing moves or saves.
    EXPECT_FALSE(SessionTab::drop(workspaceModel(*model), tabs[0], *payload(R"({"name":"claude:s2"})")));
    EXPECT_FALSE(SessionTab::drop(workspaceModel(*model), tabs[0], *payload(R"({"key":"no key here"})")));
    EXPECT_FALSE(SessionTab::drop(workspaceModel(*model), tabs[0], *payload(R"({"key":"claude:s0"})")));
    // Saving is delayed, so the delay has to pass before the write count is compared. Checked
    // straight after the drops, the count would be unchanged even if a save had been scheduled.
    passSaveDelay();
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:s0", "claude:s1", "claude:s2"}));
    EXPECT_EQ(failing->writes, writesBefore);

    // The dropped tab takes the target's place and pushes it along: s2 dropped on s0 turns s0, s1,
    // s2 into s2, s0, s1. The true result means the drop was accepted, and the save follows after
    // the delay.
    EXPECT_TRUE(
        SessionTab::drop(workspaceModel(*model), tabs[0], *DraggedTab{.key = "claude:s2"}.mimeData()));
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:s2", "claude:s0", "claude:s1"}));
    passSaveDelay();
    EXPECT_GT(failing->writes, writesBefore);

    // Ordered by activity, an unpinned tab refuses every drop.
    open.setOrdersByActivity(true, false);
    EXPECT_FALSE(
        SessionTab::drop(workspaceModel(*model), tabs[1], *DraggedTab{.key = "claude:s0"}.mimeData()));
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:s2", "claude:s0", "claude:s1"}));
}

TEST_F(WorkspaceBarsTest, StripShowsEveryOpenTabAndRedrawsOnlyTheChangedOne) {
    auto model = make();
    openMany(12);
    TabStrip strip(workspaceModel(*model));
    // The strip is kept narrow so that twelve tabs do not fit. The scrolling check at the end
    // needs this, because a strip that shows everything has no range to scroll and its value would
    // stay at 0.
    strip.resize(400, TabStrip::stripHeight);
    strip.show();
    ASSERT_EQ(strip.tabs().size(), 12);
    for (int i = 0; i < 12; ++i) {
        SessionTab* tab = strip.tabs()[i];
        auto* hint = tab->findChild<QLabel*>();
        ASSERT_TRUE(hint);
        // isVisibleTo asks whether the label would show if its tab did, so tabs outside the 400
        // pixels count too. Index 8 still shows Alt+9, and the labels from index 9 on must be
        // hidden.
        EXPECT_EQ(hint->isVisibleTo(tab), i < 9) << i;
        if (i < 9) {
            EXPECT_EQ(hint->text(), QStringLiteral("Alt+%1").arg(i + 1));
        }
    }
    EXPECT_FALSE(strip.rebuildsEveryMinute()) << "no timer while fading is off";

    // A pin changes one tab's inputs: only that tab redraws; the others stay as they were.
    QList<int> before;
    for (SessionTab* tab : strip.tabs())
        before << tab->rebuilds();
    // The key stays the same and only the name differs, so this updates the fifth tab in place.
    // rebuildNow applies the change at once, which is why the counts can be compared without
    // waiting for the event loop.
    open.refresh(barsSession("claude:s4", "Session 4 renamed"));
    strip.rebuildNow();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(strip.tabs()[i]->rebuilds(), before[i] + (i == 4 ? 1 : 0)) << i;

    // Under the pointer the close button replaces the hint.
    SessionTab* first = strip.tabs().first();
    // Hovering is set directly rather than through mouse events, so the result does not depend on
    // where the real pointer is.
    first->setHovering(true);
    auto* button = first->findChild<CloseOrStopButton*>();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisibleTo(first));
    EXPECT_FALSE(first->findChild<QLabel*>()->isVisibleTo(first));
    first->setHovering(false);
    EXPECT_FALSE(button->isVisibleTo(first));

    // A new front tab far along is scrolled into view.
    EXPECT_EQ(strip.scrollArea()->horizontalScrollBar()->value(), 0);
    // The last of the twelve tabs lies beyond the visible part. The strip follows the new front
    // tab later, from the event loop, so the test waits for the scroll value to leave 0.
    model->tabs().setOpenSession(open.sessions().last());
    ASSERT_TRUE(runUntil([&] { return strip.scrollArea()->horizontalScrollBar()->value() > 0; }));
}

TEST_F(WorkspaceBarsTest, TabsShowOutsideNamesAsText) {
    auto model = make();
    open.list({barsSession("claude:m", "<b>x</b>")});
    TabStrip strip(workspaceModel(*model));
    ASSERT_EQ(strip.tabs().size(), 1);
    // The accessible name is plain text and keeps the characters as they are. A tool tip is
    // different: Qt shows text that looks like markup as rich text, so the name must be escaped
    // there or it would appear as a bold x.
    EXPECT_EQ(strip.tabs().first()->accessibleName(), "Open <b>x</b>, Claude Code");
    EXPECT_TRUE(strip.tabs().first()->toolTip().contains("&lt;b&gt;x&lt;/b&gt;"));
}

TEST_F(WorkspaceBarsTest, CloseOrStopButtonClosesAnEndedTabAndExplainsAWaitingOne) {
    auto model = make();
    const SessionSummary ended = barsSession("claude:e", "Fix tests");
    open.list({ended});
    CloseOrStopButton::Content shown = CloseOrStopButton::content(workspaceModel(*model), ended, false);
    EXPECT_EQ(shown.symbol, "xmark.circle.fill");
    EXPECT_EQ(shown.accessibleName, "Close Fix tests");
    EXPECT_EQ(shown.help, "Close this tab (Ctrl+Shift+W). Its process has ended.");
    // The last argument says whether the session runs. The same session gives a close button when
    // it is false and a stop button when it is true, so both symbol and spoken name follow the
    // flag and not the session.
    shown = CloseOrStopButton::content(workspaceModel(*model), ended, true);
    EXPECT_EQ(shown.symbol, "stop.circle.fill");
    EXPECT_EQ(shown.accessibleName, "Stop Fix tests");

    // A tab whose computer has not answered stays: the help says why, and pressing only beeps.
    SessionSummary::Fields far{.key = *SessionKey::fromRaw("claude:far@" + runner::otherMachine().rawValue())};
    far.displayName = "Far";
    const SessionSummary waiting{far};
    open.add(waiting);
    open.awaitServer({waiting.key()});
    EXPECT_EQ(
        CloseOrStopButton::content(workspaceModel(*model), waiting, false).help,
        "Whether this session is running on another computer is unknown until another computer answers, so "
        "it stays listed. Ctrl+Shift+W only puts the view away.");
    CloseOrStopButton waitingButton(workspaceModel(*model), waiting, false);
    waitingButton.click();
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(open.contains(waiting.key()));

    CloseOrStopButton button(workspaceModel(*model), ended, false);
    // Unlike the waiting tab, this one is known to have ended, so a press removes it from the open
    // list. The removal is waited for, as it need not have happened when click returns.
    button.click();
    ASSERT_TRUE(runUntil([&] { return !open.contains(ended.key()); }));
}

TEST_F(WorkspaceBarsTest, StatusBarNamesTheFolderTheStateAndTheAgent) {
    auto model = make();
    // The folder is built from the real home path, so "~/site" is expected whoever runs the test.
    // The visible text is shortened, while the help keeps the full path.
    const SessionSummary local = barsSession("claude:h", "Home", false, false, std::nullopt, QDir::homePath() + "/site");
    StatusBar::Content shown = StatusBar::content(workspaceModel(*model), local);
    EXPECT_EQ(shown.folder, "~/site");
    EXPECT_EQ(shown.folderHelp, QDir::homePath() + "/site");
    EXPECT_EQ(shown.badge, std::nullopt);
    EXPECT_EQ(shown.state, std::nullopt);
    EXPECT_EQ(shown.agent, "Claude Code");

    SessionSummary::Fields far{.key = *SessionKey::fromRaw("codex:far@" + runner::otherMachine().rawValue())};
    far.provider = ProviderID::codex;
    far.workingDirectory = "/home/them/app";
    far.project = ProjectRef{.path = "/home/them/app", .isMissing = true};
    shown = StatusBar::content(workspaceModel(*model), SessionSummary(far));
    ASSERT_TRUE(shown.badge);
    // A path on another computer is not shortened, since this computer's home folder says nothing
    // about it. The help puts the machine's name in front, so the same path on two computers can
    // be told apart.
    EXPECT_EQ(shown.folder, "/home/them/app");
    EXPECT_EQ(shown.folderHelp, shown.badge->name + ": /home/them/app");
    EXPECT_TRUE(shown.folderMissing);
    EXPECT_EQ(shown.agent, "Codex");

    // The bar takes its session from the window's front tab, so the front is set before the bar is
    // built. What it shows must then equal the content worked out directly for that session.
    model->tabs().setOpenSession(local);
    StatusBar bar(workspaceModel(*model));
    EXPECT_EQ(bar.shown(), StatusBar::content(workspaceModel(*model), local));
    // findChild returns the first match, so this depends on the missing-folder label being the
    // first QLabel directly under the bar. Adding another label ahead of it would break the check.
    EXPECT_EQ(bar.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)->text(), "Folder missing");
}

TEST_F(WorkspaceBarsTest, ShellPaneWithoutARunnerWaitsEmpty) {
    auto model = restored();
    // The count is read before the pane exists and again once it is shown. Any rise in between
    // means a button asked for a symbol that has no drawing.
    const qsizetype unknownBefore = SymbolIcons::unknownDrawings();
    ShellPane pane(workspaceModel(*model));
    pane.resize(400, 300);
    pane.show();
    EXPECT_EQ(SymbolIcons::unknownDrawings(), unknownBefore) << "every button names a symbol there is";
    EXPECT_TRUE(pane.tabBar()->tabs().isEmpty());
    EXPECT_FALSE(pane.tabBar()->hideButton()->isEnabled());
    EXPECT_TRUE(pane.showsPlaceholder());
    EXPECT_EQ(pane.tabBar()->newButton()->toolTip(), ShellTabBar::newShellHelp());

    // The placement button follows the placement, and pressing it saves the window state.
    const int writesBefore = failing->writes;
    EXPECT_EQ(pane.tabBar()->placementButtonWidget()->accessibleName(), "Move terminal beside session");
    pane.tabBar()->placementButtonWidget()->click();
    // The press changes the layout at once, and the button then offers the way back. Only the
    // saving waits for the delay, so the write count is compared after it has passed.
    EXPECT_EQ(model->layout().shellPlacement(), WindowLayout::Placement::beside);
    EXPECT_EQ(pane.tabBar()->placementButtonWidget()->accessibleName(), "Move terminal below session");
    EXPECT_EQ(pane.tabBar()->placementButtonWidget()->toolTip(), "Move the terminal below the session");
    passSaveDelay();
    EXPECT_GT(failing->writes, writesBefore);
}

TEST_F(WorkspaceBarsTest, ClosingQuestionFollowsThePendingClosing) {
    auto model = make();
    QWidget window;
    ShellClosingDialog dialog(model->windowShells(), &window);
    EXPECT_FALSE(dialog.box());
    // Setting the pending closing is enough to open the question, with no call to the dialog
    // itself. The box is there as soon as the setter returns, so no waiting is needed.
    model->windowShells().setClosingShells(
        ShellClosing{.scope = ShellClosing::Shell{ExecutionID()}, .programs = {"vim"}});
    ASSERT_TRUE(dialog.box());
    EXPECT_EQ(dialog.box()->text(), "Close this terminal?");
    EXPECT_EQ(dialog.box()->informativeText(), "“vim” is running in it, and closing ends it.");
    // Any dismissal clears the pending closing.
    dialog.box()->reject();
    EXPECT_EQ(model->windowShells().closingShells(), std::nullopt);
    EXPECT_FALSE(dialog.box());

    // A second closing after a dismissal must open a new question, so the dialog keeps following
    // the model. This one names no programs, which is still a pending closing and not the same as
    // none.
    model->windowShells().setClosingShells(
        ShellClosing{.scope = ShellClosing::Shell{ExecutionID()}, .programs = {}});
    ASSERT_TRUE(dialog.box());
    model->windowShells().setClosingShells(std::nullopt);
    // When the model withdraws the closing, the box may be gone or merely hidden; either is
    // accepted, as long as no question stays on screen.
    EXPECT_TRUE(!dialog.box() || !dialog.box()->isVisible());
}

} // namespace
} // namespace corvane::test
