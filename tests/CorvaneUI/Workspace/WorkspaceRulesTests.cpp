/*
 * Checks the rules that decide what the workspace shows and how it words it, by calling functions
 * on plain values and comparing the results; no widget, runner or event loop takes part. The
 * larger tables pair a row of inputs with the expected outcome and run through one loop. Expected
 * texts are mostly written out as literals, so a changed word, quotation mark or ellipsis fails a
 * test. Where a result depends on a date or on grouped digits, the time and the locale are passed
 * in, so that the computer's own settings don't decide the outcome.
 */
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/Workspace/ArtifactItem.h"
#include "CorvaneUI/Workspace/ProgramCopyItem.h"
#include "CorvaneUI/Workspace/RemoteOverlayView.h"
#include "CorvaneUI/Workspace/StopNoticeView.h"
#include "CorvaneUI/Workspace/WorkspaceLinks.h"
#include "CorvaneUI/Workspace/WorkspaceRules.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using WorkspaceRules::Arrangement;
using WorkspaceRules::Body;
using WorkspaceRules::Facts;
using Pane = WindowWelcome::WelcomePane;

// Facts are set by name, and those a row leaves out keep the defaults of Facts. In the expected
// arrangement the first member tells whether the strip shows and the second names the one body.
TEST(WorkspaceRules, ArrangesTheStripAndOneBodyByTheWindowsState) {
    struct Case {
        Facts facts;
        Arrangement expected;
    };
    // Together the rows fix an order: a session at the front beats an asked overview, and the
    // overview beats the welcome pane. The fifth row shows the second step, as it asks for the
    // overview and sets the welcome pane too, and expects the overview. The strip shows in one
    // row, where the sidebar is hidden and a session is open.
    const Case cases[] = {
        // The sidebar shows the open sessions itself.
        {{.sidebarVisible = true, .anyOpen = true, .hasFront = true}, {false, Body::session}},
        // Hidden sidebar and nothing open: no strip, so no divider either.
        {{.sidebarVisible = false, .anyOpen = false}, {false, Body::empty}},
        {{.sidebarVisible = false, .anyOpen = true, .hasFront = true}, {true, Body::session}},
        // A front session wins over an asked overview.
        {{.anyOpen = true, .hasFront = true, .showsOverview = true}, {false, Body::session}},
        {{.anyOpen = true, .showsOverview = true, .welcomePane = Pane::welcome}, {false, Body::overview}},
        {{.welcomePane = Pane::waiting}, {false, Body::waiting}},
        {{.welcomePane = Pane::welcome}, {false, Body::welcome}},
        {{.welcomePane = Pane::none}, {false, Body::empty}},
    };
    // EXPECT lets the loop go on after a failing row, so one run reports all the rows that differ.
    for (const Case& given : cases)
        EXPECT_EQ(WorkspaceRules::arrangement(given.facts), given.expected);
}

// Either of the first two flags is enough for the advice to pick from the list. With both false
// the third one decides, telling a list known to be empty from one still being read.
TEST(WorkspaceRules, AdvisesOnTheEmptyWorkspaceByWhatTheListKnows) {
    const QString pick =
        QStringLiteral("Pick one from the list, press Ctrl+Shift+K, or start one with Ctrl+Shift+N.");
    const QString start = QStringLiteral("Start one with Ctrl+Shift+N.");
    const QString reading =
        QStringLiteral("Your sessions appear in the list as they are read, or start one with Ctrl+Shift+N.");
    // A group listed before indexing settled already counts.
    EXPECT_EQ(WorkspaceRules::emptyAdvice(true, false, false), pick);
    EXPECT_EQ(WorkspaceRules::emptyAdvice(false, true, false), pick);
    EXPECT_EQ(WorkspaceRules::emptyAdvice(false, false, true), start);
    // Nothing is listed, but reading has not settled, so an empty list is no proof that there are
    // no sessions. The text therefore says that they will appear, and still offers to start one.
    EXPECT_EQ(WorkspaceRules::emptyAdvice(false, false, false), reading);
}

// The content is picked by rank: terminal, then overlay, then starting, with preview when no flag
// is set.
TEST(WorkspaceRules, ChoosesTheSessionsContentAndTheShellsPane) {
    using Content = WorkspaceRules::Content;
    struct Case {
        bool terminal, overlay, starting;
        Content expected;
    };
    // The first two rows also set the flags of lower rank, so they prove the order and not just
    // the mapping. Were overlay tested before terminal, for example, the first row would give
    // overlay and fail.
    const Case cases[] = {
        {true, true, true, Content::terminal},
        {false, true, true, Content::overlay},
        {false, false, false, Content::preview},
        {false, false, true, Content::starting},
    };
    for (const Case& given : cases)
        EXPECT_EQ(WorkspaceRules::content(given.terminal, given.overlay, given.starting), given.expected);

    // The shells need all three conditions. Each false case drops one flag from the passing call,
    // so a condition that is no longer looked at shows up by itself.
    EXPECT_TRUE(WorkspaceRules::showsShells(true, true, true));
    EXPECT_FALSE(WorkspaceRules::showsShells(false, true, true));
    EXPECT_FALSE(WorkspaceRules::showsShells(true, false, true));
    EXPECT_FALSE(WorkspaceRules::showsShells(true, true, false));
}

// The flag picks the verb: false gives Resuming, true gives Restarting. The text on screen names
// the agent and ends in an ellipsis, while the label names the session and has none.
TEST(WorkspaceRules, NamesTheAgentWhileStarting) {
    EXPECT_EQ(WorkspaceRules::startingText(false, ProviderID::codex), QStringLiteral("Resuming Codex…"));
    EXPECT_EQ(WorkspaceRules::startingText(true, ProviderID::claudeCode),
              QStringLiteral("Restarting Claude Code…"));
    EXPECT_EQ(WorkspaceRules::startingLabel(false, QStringLiteral("Fix tests")),
              QStringLiteral("Resuming Fix tests"));
}

// The arguments of endedBanner are the exit status, whether a restart is under way, an optional
// refusal, the text for a dropped connection and, with a default, whether there is a conversation
// to resume. The dropped text is made beforehand and handed to each call, but is expected just in
// the dropped form.
TEST(WorkspaceRules, WordsTheEndedBannerByHowTheProcessEnded) {
    using Banner = WorkspaceRules::Banner;
    const QString dropped = WorkspaceLinks::connectionDropped(QStringLiteral("studio"));
    EXPECT_EQ(dropped,
              QStringLiteral("The connection to studio dropped. The agent may go on running there until "
                             "studio notices, which can take a while."));
    // Without a name the sentence has to work in two places: “studio” becomes “its computer” both
    // where the connection dropped and where the loss is noticed.
    EXPECT_EQ(
        WorkspaceLinks::connectionDropped(std::nullopt),
        QStringLiteral("The connection to its computer dropped. The agent may go on running there until its "
                       "computer notices, which can take a while."));

    // Status 0 is the plain ending. Comparing the whole Banner also holds the members left out
    // here, such as the tint and the button's help, to their defaults.
    const Banner clean = WorkspaceRules::endedBanner(ExitStatus::exited(0), false, std::nullopt, dropped);
    EXPECT_EQ(clean, (Banner{.form = Banner::Form::ended,
                             .symbol = QStringLiteral("stop.circle"),
                             .text = QStringLiteral("The process exited. The conversation is still there."),
                             .button = QStringLiteral("Resume")}));

    // A status other than 0 changes the symbol and the tint and puts the number in the text, so
    // exited(2) reads “with status 2”.
    const Banner failed = WorkspaceRules::endedBanner(ExitStatus::exited(2), false, std::nullopt, dropped);
    EXPECT_EQ(failed.symbol, QStringLiteral("xmark.circle.fill"));
    EXPECT_EQ(failed.tint, Banner::Tint::red);
    EXPECT_EQ(
        failed.text,
        QStringLiteral("The process exited unexpectedly, with status 2. The conversation is still there."));

    // Signals by this computer's names.
    const Banner killed = WorkspaceRules::endedBanner(ExitStatus::signalled(9), false, std::nullopt, dropped);
    EXPECT_EQ(killed.tint, Banner::Tint::red);
    // Signal 9 is SIGKILL on POSIX systems. Just the name is looked for, which leaves the words
    // around it free to change.
    EXPECT_TRUE(killed.text.contains(QStringLiteral("SIGKILL"))) << killed.text.toStdString();

    // An unknown status claims neither success nor failure: it keeps the symbol of a plain ending
    // and says that the process “has ended” instead of that it exited.
    const Banner unknown = WorkspaceRules::endedBanner(ExitStatus::unknown(), false, std::nullopt, dropped);
    EXPECT_EQ(unknown.symbol, QStringLiteral("stop.circle"));
    EXPECT_EQ(unknown.text, QStringLiteral("The process has ended. The conversation is still there."));

    // A refusal disables the button; only the dropped form explains it.
    const QString refusal = QStringLiteral("Codex is updating.");
    const Banner lost = WorkspaceRules::endedBanner(ExitStatus::connectionDropped(), false, refusal, dropped);
    // A lost connection does not prove that the agent stopped, so this ending has a form, symbol
    // and tint of its own. Its button also ends in an ellipsis, unlike the plain Resume of a
    // process that exited with 0.
    EXPECT_EQ(lost, (Banner{.form = Banner::Form::dropped,
                            .symbol = QStringLiteral("bolt.horizontal.circle"),
                            .tint = Banner::Tint::orange,
                            .text = dropped,
                            .button = QStringLiteral("Resume…"),
                            .buttonEnabled = false,
                            .buttonHelp = refusal}));
    const Banner refused = WorkspaceRules::endedBanner(ExitStatus::exited(0), false, refusal, dropped);
    EXPECT_FALSE(refused.buttonEnabled);
    EXPECT_TRUE(refused.buttonHelp.isEmpty());

    // A session that ended before its first prompt has no conversation to resume, and says so.
    const Banner none =
        WorkspaceRules::endedBanner(ExitStatus::exited(1), false, std::nullopt, dropped, false);
    // The last argument says that there is no conversation. The status still picks the red symbol
    // and its own sentence, but the second sentence changes and the button's text stays at its
    // default.
    EXPECT_EQ(none, (Banner{.form = Banner::Form::ended,
                            .symbol = QStringLiteral("xmark.circle.fill"),
                            .tint = Banner::Tint::red,
                            .text = QStringLiteral("The process exited unexpectedly, with status 1. It ended "
                                                   "before any conversation began, so there is none to resume.")}));

    // A restart under way wins over the exit status: the same exited(2) that gave a red failure
    // above now yields a form and a text, with the rest at its defaults.
    const Banner restarting = WorkspaceRules::endedBanner(ExitStatus::exited(2), true, std::nullopt, dropped);
    EXPECT_EQ(restarting, (Banner{.form = Banner::Form::restarting, .text = QStringLiteral("Restarting…")}));
}

TEST(WorkspaceRules, OffersTheResumeBarsChoices) {
    using Bar = WorkspaceRules::ResumeBar;
    const ProjectRef here{.path = QStringLiteral("/work/app")};
    ProjectRef gone = here;
    // Copied from the project above and changed in this one flag, so that rows using the two
    // differ by the missing folder and not by the path.
    gone.isMissing = true;
    const QString refusal = QStringLiteral("Claude Code cannot resume this session.");
    struct Case {
        const char* name;
        // A value is the reason why the session can't be resumed, passed on word for word; nullopt
        // means that nothing blocks it.
        std::optional<QString> blocked;
        std::optional<ProjectRef> project;
        // True while find searches this session. Return then belongs to find, so returnResumes and
        // the hint both go, though the bar keeps its resume form.
        bool findTargets;
        // True when the session ended unwatched. That note takes the place of the hint, while
        // Return still resumes.
        bool unwatched;
        Bar expected;
    };
    // A refusal beats a missing folder, as the first row gives both and expects blocked with no
    // other choice. A session without a project record is treated like one whose folder is there,
    // since nothing says that the folder is missing.
    const Case cases[] = {
        {"refused, folder missing too",
         refusal,
         gone,
         false,
         false,
         {.form = Bar::Form::blocked, .blockedReason = refusal}},
        {"no project record",
         std::nullopt,
         std::nullopt,
         false,
         false,
         {.form = Bar::Form::resume, .returnResumes = true, .showsHint = true}},
        {"folder there",
         std::nullopt,
         here,
         false,
         false,
         {.form = Bar::Form::resume, .returnResumes = true, .showsHint = true}},
        {"folder missing", std::nullopt, gone, false, false, {.form = Bar::Form::folderMissing}},
        {"find open on it", std::nullopt, here, true, false, {.form = Bar::Form::resume}},
        {"ended unwatched",
         std::nullopt,
         here,
         false,
         true,
         {.form = Bar::Form::resume, .returnResumes = true, .showsUnwatched = true}},
    };
    // Rows of optionals and flags are hard to tell apart in a failure message, so the row's name
    // is added to it.
    for (const Case& given : cases)
        EXPECT_EQ(WorkspaceRules::resumeBar(given.blocked, given.project, given.findTargets, given.unwatched),
                  given.expected)
            << given.name;
}

TEST(ProgramCopyItem, WordsTheCountTheFormsAndTheHelp) {
    // Just 1 takes the singular; 0 reads “0 characters”.
    EXPECT_EQ(ProgramCopyItem::countText(1), QStringLiteral("1 character"));
    EXPECT_EQ(ProgramCopyItem::countText(0), QStringLiteral("0 characters"));
    // The locale changes the digits alone. 12345 is grouped with a comma for the United States and
    // with a point for Germany, while the word stays English.
    EXPECT_EQ(ProgramCopyItem::countText(12345, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("12,345 characters"));
    EXPECT_EQ(ProgramCopyItem::countText(12345, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("12.345 characters"));

    const QString source = QStringLiteral("“Fix tests”");
    const QString count = QStringLiteral("3 characters");
    // The forms run from the longest to the shortest, and a view picks one by its index. The last
    // is empty, which leaves the symbol alone. A form without the source starts with a capital, as
    // “Copied” then opens the text.
    EXPECT_EQ(ProgramCopyItem::forms(source, count),
              (QStringList{QStringLiteral("“Fix tests” copied 3 characters"),
                           QStringLiteral("Copied 3 characters"), QStringLiteral("Copied"), QString()}));
    // The label and the announcement share their words and differ in the closing full stop. Both
    // keep the source, whichever form is on screen.
    EXPECT_EQ(ProgramCopyItem::accessibleLabel(source, count),
              QStringLiteral("“Fix tests” copied 3 characters to the clipboard"));
    EXPECT_EQ(ProgramCopyItem::announcement(source, count),
              QStringLiteral("“Fix tests” copied 3 characters to the clipboard."));
    // The source goes in as given, capital letter included.
    EXPECT_EQ(ProgramCopyItem::help(QStringLiteral("A session")),
              QStringLiteral(
                  "A program in A session put text on the clipboard. Settings › General can stop programs "
                  "in terminals from doing that."));
}

// Makes an artifact whose address ends in the title in lower case, so “Plan” gives the “plan” that
// the help texts below expect. Without a date publishedAt stays empty; opened marks an artifact
// the session opened but did not publish.
SessionArtifact artifactOf(const QString& title, std::optional<Date> at = std::nullopt, bool opened = false) {
    return {.url = QUrl(QStringLiteral("https://claude.ai/public/artifacts/") + title.toLower()),
            .title = title,
            .publishedAt = at,
            .isOnlyOpened = opened};
}

TEST(ArtifactItem, WordsItsHelpLabelAndMenus) {
    const Calendar calendar = Calendar::current();
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    const Date now(800'000'000);
    const Date at = now.addingSeconds(-3600);
    // The expected date text comes from SessionDate with the same four arguments that the item
    // gets. The test thus fixes where the date stands, not how it is worded, and holds in whatever
    // time zone it runs.
    const QString when = SessionDate::string(at, now, calendar, locale);

    EXPECT_EQ(
        ArtifactItem::help({artifactOf(QStringLiteral("Plan"), at)}, now, calendar, locale),
        QStringLiteral("Plan\nPublished ") + when +
            QStringLiteral("\nhttps://claude.ai/public/artifacts/plan\nClick to open it in your browser."));
    EXPECT_EQ(
        ArtifactItem::help({artifactOf(QStringLiteral("Plan"), at, true)}, now, calendar, locale),
        QStringLiteral("Plan\nOpened ") + when +
            QStringLiteral("\nhttps://claude.ai/public/artifacts/plan\nClick to open it in your browser."));
    // Without a date the whole middle line goes, the verb included, although the artifact is
    // marked as opened.
    EXPECT_EQ(
        ArtifactItem::help({artifactOf(QStringLiteral("Plan"), std::nullopt, true)}, now, calendar, locale),
        QStringLiteral("Plan\nhttps://claude.ai/public/artifacts/plan\nClick to open it in your browser."));

    // The order matters: the list runs from newest to oldest, so C, at its front, is the one the
    // label further down calls the newest.
    const QList<SessionArtifact> three{artifactOf(QStringLiteral("C")), artifactOf(QStringLiteral("B")),
                                       artifactOf(QStringLiteral("A"))};
    EXPECT_EQ(
        ArtifactItem::help(three, now),
        QStringLiteral("3 artifacts this session published. Click to choose one to open in your browser."));
    // A copy, so that the list of published artifacts stays as it is for the label below. One
    // opened artifact among three is enough to word the whole group as “published or opened”.
    QList<SessionArtifact> mixed = three;
    mixed[2].isOnlyOpened = true;
    EXPECT_EQ(
        ArtifactItem::help(mixed, now),
        QStringLiteral("3 artifacts this session published or opened. Click to choose one to open in your "
                       "browser."));

    EXPECT_EQ(ArtifactItem::accessibleLabel({artifactOf(QStringLiteral("Plan"))}),
              QStringLiteral("Artifact Plan"));
    EXPECT_EQ(ArtifactItem::accessibleLabel(three), QStringLiteral("3 artifacts, the newest C"));
    // The argument counts the artifacts beyond the one shown by its title, so three artifacts give
    // “+2”. With no others there is no text at all, not “+0”.
    EXPECT_EQ(ArtifactItem::countText(0), std::nullopt);
    EXPECT_EQ(ArtifactItem::countText(2), QStringLiteral("+2"));
    // An artifact without a date gets its bare title, with no dash left hanging after it.
    EXPECT_EQ(ArtifactItem::menuTitle(artifactOf(QStringLiteral("Plan")), now), QStringLiteral("Plan"));
    EXPECT_EQ(ArtifactItem::menuTitle(artifactOf(QStringLiteral("Plan"), at), now, calendar, locale),
              QStringLiteral("Plan — ") + when);
}

TEST(StopNoticeView, KeepsItsMarginsWidthAndPlace) {
    EXPECT_EQ(StopNoticeView::trailingMargin(false), StopNoticeView::leadingMargin);
    // True stands for a notice with its Resume button, which sits closer to the edge than text
    // does.
    EXPECT_EQ(StopNoticeView::trailingMargin(true), 6);
    const QRect area(0, 0, 1000, 600);
    // The wished width of 900 is cut to 560 and centred: (1000 - 560) / 2 = 220. The wished 300 of
    // the next case is under the limit and kept, which gives (1000 - 300) / 2 = 350. Both sit 10
    // px below the top.
    EXPECT_EQ(StopNoticeView::placement(area, {900, 40}), QRect(220, 10, 560, 40));
    EXPECT_EQ(StopNoticeView::placement(area, {300, 40}), QRect(350, 10, 300, 40));
    // A narrow area keeps 16 px free at each side.
    EXPECT_EQ(StopNoticeView::placement(QRect(0, 0, 400, 300), {900, 40}), QRect(16, 10, 368, 40));
}

TEST(RemoteOverlayView, DimsOverATerminalAndHidesInPlaceOfOne) {
    // Over a terminal the backdrop lets the last screen show through; with no terminal behind it,
    // it is opaque.
    EXPECT_DOUBLE_EQ(RemoteOverlayView::backdropOpacity(true), 0.72);
    EXPECT_DOUBLE_EQ(RemoteOverlayView::backdropOpacity(false), 1.0);
    EXPECT_EQ(RemoteOverlayView::actionTitle(RemoteOverlay::Action::connect), QStringLiteral("Connect"));
    EXPECT_EQ(RemoteOverlayView::actionTitle(RemoteOverlay::Action::tryNow), QStringLiteral("Try Now"));
}

} // namespace
} // namespace corvane
