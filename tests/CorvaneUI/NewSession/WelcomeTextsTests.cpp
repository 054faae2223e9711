/*
 * Checks the words, rows and buttons the welcome page shows for a given state of sessions and
 * agents. A presentation is built from listed sessions, a folder count, a flag for indexing being
 * settled and the agents' states; wrapped in facts, it goes to static view functions that return
 * plain values, so most tests need no widget. The last test builds the real view and looks through
 * its labels and buttons, before and after a change of facts.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Lists/ListsModelSupport.h"
#include "CorvaneUI/NewSession/WelcomeListNote.h"
#include "CorvaneUI/NewSession/WelcomeView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Agent = WelcomePresentation::Agent;
using Stage = WelcomePresentation::Stage;

// The part of a key before the colon decides which provider a session counts for: "codex:a" makes
// Codex a listed provider.
QList<SessionSummary> welcomeRowsOf(const QStringList& keys) {
    QList<SessionSummary> rows;
    for (const QString& key : keys)
        rows.append(summary(key));
    return rows;
}

// Fills in both entries, Claude Code first. Tests that need an agent without an entry build the
// hash themselves or pass an empty one.
QHash<ProviderID, Agent> bothAgents(Agent claude, Agent codex) {
    return {{ProviderID::claudeCode, claude}, {ProviderID::codex, codex}};
}

// Fields not named here keep their defaults, and tests then change just the ones they are about.
WelcomeView::Facts welcomeFacts(WelcomePresentation presentation, bool isSheet = false) {
    return WelcomeView::Facts{.presentation = std::move(presentation), .isSheet = isSheet};
}

// Reduced to titles, rows can be compared as one list, which checks their number and order
// together.
QStringList welcomeTitles(const QList<WelcomeRow::Content>& rows) {
    QStringList titles;
    for (const WelcomeRow::Content& row : rows)
        titles.append(row.title);
    return titles;
}

QStringList welcomeButtonTitles(const QList<WelcomeView::Button>& buttons) {
    QStringList titles;
    for (const WelcomeView::Button& button : buttons)
        titles.append(button.title);
    return titles;
}

} // namespace

TEST(WelcomePresentationValues, StagesCountsAndAgents) {
    // No sessions and indexing not settled is the reading stage; the same input with the flag set
    // to true, further down, is the empty stage.
    const WelcomePresentation reading({}, 0, false, {});
    EXPECT_EQ(reading.stage, Stage::reading());
    EXPECT_FALSE(reading.countPhrase());
    EXPECT_TRUE(reading.listedProviders.isEmpty());
    // With no provider listed, the phrase falls back to naming both.
    EXPECT_EQ(reading.sourcesPhrase(), "Claude Code and Codex");
    // An agent without an entry reads as checking.
    EXPECT_EQ(reading.agents.value(ProviderID::codex), Agent::checking());
    EXPECT_EQ(WelcomePresentation({}, 0, true, {}).stage, Stage::empty());

    const QList<SessionSummary> three = welcomeRowsOf({"claude:a", "claude:b", "claude:c"});
    // The locale is pinned so that the expected digit grouping, as in "1,000", doesn't depend on
    // the machine running the test.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const WelcomePresentation going(three, 1, false, {});
    // One listed session is enough to leave the reading stage, even while indexing goes on; the
    // flag is carried along as the stage's last value.
    EXPECT_EQ(going.stage, Stage::found(3, 1, false));
    EXPECT_EQ(going.countPhrase(english), "3 sessions in 1 folder");
    EXPECT_EQ(WelcomePresentation(three, 1, true, {}).stage, Stage::found(3, 1, true));
    // Sessions and folders take their singular or plural separately, and zero takes the plural: "1
    // session in 0 folders".
    EXPECT_EQ(WelcomePresentation(welcomeRowsOf({"claude:a"}), 0, true, {}).countPhrase(english),
              "1 session in 0 folders");

    QList<SessionSummary> many;
    for (int i = 0; i < 1000; ++i)
        many.append(summary(QStringLiteral("codex:s%1").arg(i)));
    EXPECT_EQ(WelcomePresentation(many, 12, true, {}).countPhrase(english), "1,000 sessions in 12 folders");
}

TEST(WelcomePresentationValues, NamesAndAgentsThatNeedAttention) {
    // The names come out in a fixed order, Claude Code first, whatever order they are passed in.
    EXPECT_EQ(WelcomePresentation::names({ProviderID::codex, ProviderID::claudeCode}, "or"),
              "Claude Code or Codex");
    EXPECT_EQ(WelcomePresentation::names({}, "and"), "");

    // Claude Code does not start and Codex is gone; only Codex sessions are listed.
    const WelcomePresentation codexOnly(welcomeRowsOf({"codex:a"}), 1, true,
                                        bothAgents(Agent::unusable("bad"), Agent::notFound()));
    // An agent that is installed but doesn't start counts as no agent, just like one that wasn't
    // found.
    EXPECT_TRUE(codexOnly.hasNoAgent());
    EXPECT_EQ(codexOnly.unfoundProviders(), QList<ProviderID>{ProviderID::codex});
    // Both lists cover only providers with listed sessions. Claude Code is unusable here but has
    // no session in the list, so it isn't reported; below, with a session of each provider, it is,
    // together with its reason.
    EXPECT_TRUE(codexOnly.brokenProviders().isEmpty());
    EXPECT_EQ(codexOnly.sourcesPhrase(), "Codex");

    // A missing entry counts as checking, which is not "no agent".
    const WelcomePresentation partial({}, 0, true, {{ProviderID::claudeCode, Agent::notFound()}});
    EXPECT_FALSE(partial.hasNoAgent());

    const WelcomePresentation both(welcomeRowsOf({"claude:a", "codex:b"}), 2, true,
                                   bothAgents(Agent::unusable("exit 1"), Agent::notFound()));
    EXPECT_EQ(both.brokenProviders(),
              (QList<WelcomePresentation::BrokenAgent>{{ProviderID::claudeCode, "exit 1"}}));
}

TEST(WelcomeViewTexts, TitlesAndSubtitlesByStage) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const struct {
        const char* name;
        WelcomePresentation presentation;
        QString title;
        // The subtitle's second value is true in the rows where indexing isn't settled and false
        // in the others, so "1 session in 1 folder so far…" goes with true and "1 session in 1
        // folder" with false.
        WelcomeView::Subtitle subtitle;
    } cases[] = {
        {"reading", WelcomePresentation({}, 0, false, {}), "Welcome to Corvane",
         {"Looking for Claude Code and Codex sessions on this computer…", true}},
        {"empty with an agent", WelcomePresentation({}, 0, true, {}), "Welcome to Corvane",
         {"A home for your Claude Code and Codex sessions.", false}},
        {"empty without agents",
         WelcomePresentation({}, 0, true, bothAgents(Agent::notFound(), Agent::notFound())), "Welcome to Corvane",
         {"Corvane runs Claude Code or Codex, and found neither on this computer.", false}},
        {"found while indexing", WelcomePresentation(welcomeRowsOf({"claude:a"}), 1, false, {}),
         "Your sessions are already here", {"1 session in 1 folder so far…", true}},
        {"found and settled", WelcomePresentation(welcomeRowsOf({"claude:a"}), 1, true, {}),
         "Your sessions are already here", {"1 session in 1 folder", false}},
    };
    for (const auto& row : cases) {
        // Adds the row's name to a failure message from either check below.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(WelcomeView::title(row.presentation), row.title);
        EXPECT_EQ(WelcomeView::subtitle(row.presentation, english), row.subtitle);
    }
}

TEST(WelcomeViewTexts, FoundRows) {
    // Only Codex sessions are listed.
    WelcomeView::Facts codex = welcomeFacts(WelcomePresentation(welcomeRowsOf({"codex:a"}), 1, true, {}));
    QList<WelcomeRow::Content> rows = WelcomeView::rows(codex);
    EXPECT_EQ(welcomeTitles(rows), (QStringList{"Your sessions, by folder", "Pick up where you left off",
                                               "Running elsewhere", "Sessions outlive the window"}));
    // The symbol follows where the page is shown: "arrow.left" in the pane, "sidebar.left" on the
    // sheet further down.
    EXPECT_EQ(rows[0].symbol, "arrow.left");
    EXPECT_TRUE(rows[0].text.startsWith("Codex saves every conversation on this computer"));
    // The closing sentence depends on the provider: Codex gets general wording, while Claude Code
    // gets its actual command.
    EXPECT_TRUE(rows[0].text.endsWith("Resuming them in a terminal works as before."));
    EXPECT_TRUE(rows[1].text.contains("Resume opens it in Codex, here"));
    EXPECT_EQ(rows[2].tint, NamedColor::teal());

    // Claude Code listed and missing, the sheet, sessions hosted inside the program.
    WelcomeView::Facts claude = welcomeFacts(
        WelcomePresentation(welcomeRowsOf({"claude:a"}), 1, true, bothAgents(Agent::notFound(), Agent::checking())),
        true);
    // Drops the "Sessions outlive the window" row, so the row about the missing agent comes
    // fourth. Codex, still checking and without listed sessions, adds no row.
    claude.sessionsOutlive = false;
    rows = WelcomeView::rows(claude);
    EXPECT_EQ(welcomeTitles(rows), (QStringList{"Your sessions, by folder", "Pick up where you left off",
                                               "Running elsewhere", "Claude Code wasn't found"}));
    EXPECT_EQ(rows[0].symbol, "sidebar.left");
    EXPECT_TRUE(rows[0].text.startsWith("Claude Code saves every conversation"));
    EXPECT_TRUE(rows[0].text.endsWith("`claude --resume` in a terminal works as before."));
    // The link is put together from installPage, so the expected text follows the address if that
    // changes.
    EXPECT_EQ(rows[3].text, "Its sessions can be read here, not resumed. [Install Claude Code](" +
                                WelcomePresentation::installPage(ProviderID::claudeCode).toString() +
                                "), or set where it is in Settings › Agents, then reopen Corvane.");

    // Both missing, and one that does not start keeps its reason as the detail.
    const WelcomeView::Facts both = welcomeFacts(WelcomePresentation(
        welcomeRowsOf({"claude:a", "codex:b"}), 2, true, bothAgents(Agent::notFound(), Agent::notFound())));
    rows = WelcomeView::rows(both);
    // With two providers the verb turns plural, "save" instead of "saves", and so do "Their
    // sessions" and "where they are" in the last row.
    EXPECT_TRUE(rows[0].text.startsWith("Claude Code and Codex save every conversation"));
    // Two missing agents share a single row here, unlike the empty stage, where each agent has a
    // row of its own.
    EXPECT_EQ(rows.last().title, "Claude Code and Codex weren't found");
    EXPECT_TRUE(rows.last().text.startsWith("Their sessions"));
    EXPECT_TRUE(rows.last().text.contains(") or [Install Codex]("));
    EXPECT_TRUE(rows.last().text.contains("set where they are in"));

    const WelcomeView::Facts broken = welcomeFacts(WelcomePresentation(
        welcomeRowsOf({"codex:b"}), 1, true, bothAgents(Agent::installed("1"), Agent::unusable("<b>x</b>"))));
    // The whole row is compared, so a changed symbol or tint fails as well. The agent's own
    // message goes unaltered into the detail and stays out of the text, which can hold Markdown
    // links. A working Claude Code doesn't suppress the row, because the listed session belongs to
    // Codex.
    EXPECT_EQ(WelcomeView::rows(broken).last(),
              (WelcomeRow::Content{
                  .symbol = "exclamationmark.triangle.fill",
                  .tint = NamedColor::orange(),
                  .title = "Codex doesn't start",
                  .text = "It's installed, but it doesn't start, so its sessions can be read here, not resumed:",
                  .detail = "<b>x</b>"}));
}

TEST(WelcomeViewTexts, EmptyStageRowsButtonsAndAgentsLine) {
    // No agent works: one row per agent, then where to set them.
    const WelcomeView::Facts none = welcomeFacts(
        WelcomePresentation({}, 0, true, bothAgents(Agent::unusable("crashes"), Agent::notFound())));
    QList<WelcomeRow::Content> rows = WelcomeView::rows(none);
    // The agents' bare names serve as titles, and each row's text says what is wrong: a reason for
    // the one that doesn't start, an install link for the one not found.
    EXPECT_EQ(welcomeTitles(rows), (QStringList{"Claude Code", "Codex", "Installed somewhere else?"}));
    EXPECT_EQ(rows[0].text, "It's installed, but it doesn't start:");
    EXPECT_EQ(rows[0].detail, "crashes");
    EXPECT_EQ(rows[1].text, "[Install Codex](" + WelcomePresentation::installPage(ProviderID::codex).toString() +
                                "), then quit and reopen Corvane.");
    // With no working agent no session can be started, so the settings button is the only one
    // offered.
    EXPECT_EQ(welcomeButtonTitles(WelcomeView::buttons(none)), QStringList{"Open Settings…"});
    // There is no agents line here; the rows have already told the state of both agents.
    EXPECT_FALSE(WelcomeView::agentsLine(none));

    // First session: the agents line takes versions as they are.
    WelcomeView::Facts first = welcomeFacts(WelcomePresentation(
        {}, 0, true, bothAgents(Agent::installed("2.1 <i>beta</i>"), Agent::updating())));
    first.sessionsOutlive = false;
    rows = WelcomeView::rows(first);
    EXPECT_EQ(welcomeTitles(rows),
              (QStringList{"Start in a folder", "Everything lands in the list", "New to Claude Code?"}));
    EXPECT_EQ(rows[1].text, "Sessions you start here, or in a terminal, appear on the left, by folder.");
    // Each agent adds one part, joined by a middle dot. A version follows the name unaltered, and
    // an update in progress is worded around the name instead.
    EXPECT_EQ(WelcomeView::agentsLine(first), "Claude Code 2.1 <i>beta</i> · Updating Codex…");
    EXPECT_EQ(welcomeButtonTitles(WelcomeView::buttons(first)), QStringList{"Start Your First Session…"});
    const WelcomeView::Facts checking =
        welcomeFacts(WelcomePresentation({}, 0, true, bothAgents(Agent::installed(std::nullopt), Agent::notFound())));
    // An installed agent without a known version is shown by its name alone. One missing agent
    // doesn't remove the line as long as the other works.
    EXPECT_EQ(WelcomeView::agentsLine(checking), "Claude Code · Codex not found");

    // The found stage's buttons follow the continue target and whether some agent works.
    WelcomeView::Facts found = welcomeFacts(WelcomePresentation(welcomeRowsOf({"claude:a"}), 1, true, {}));
    EXPECT_EQ(welcomeButtonTitles(WelcomeView::buttons(found)), QStringList{"New Session…"});
    // A continue name adds the resume button, placed ahead of "New Session…", and is quoted in
    // that button's help.
    found.continueName = "Fix the build";
    const QList<WelcomeView::Button> buttons = WelcomeView::buttons(found);
    EXPECT_EQ(welcomeButtonTitles(buttons), (QStringList{"Resume Last Session", "New Session…"}));
    EXPECT_EQ(buttons[0].help, "The session you used last: “Fix the build”");
    // On the sheet the function returns no buttons at all; the "Done" button seen in the widget
    // test comes from the view itself.
    found.isSheet = true;
    EXPECT_TRUE(WelcomeView::buttons(found).isEmpty());
}

TEST(WelcomeViewTexts, Notes) {
    WelcomeView::Facts facts = welcomeFacts(WelcomePresentation({}, 0, false, {}));
    EXPECT_TRUE(WelcomeView::notes(facts).isEmpty());
    facts.phoneName = "Corvane <main>";
    facts.hasOtherComputers = true;
    // Comparing the full list shows that the pane has just the phone note, although other
    // computers are set too. The name goes in with its angle brackets unescaped.
    EXPECT_EQ(WelcomeView::notes(facts),
              (QList<WelcomeView::Note>{{"laptopcomputer.and.iphone",
                                         "Corvane is in your Claude app as Corvane <main>. Write “list” to it, on "
                                         "your phone or your computer, to see and resume your sessions. Settings › "
                                         "Claude App turns it off."}}));
    facts.isSheet = true;
    // The note on remote computers does appear once the same facts are shown as a sheet, and it
    // comes last.
    EXPECT_EQ(WelcomeView::notes(facts).last().text,
              "Sessions on remote computers are copied to this computer so that they can be listed.");
}

TEST(WelcomeViewTexts, ListNoteSentences) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(WelcomeListNote::sentence({.sessions = 1, .providers = {ProviderID::claudeCode}}, english),
              "1 Claude Code session, read where they're saved. Nothing was copied, changed or started.");
    // An empty provider list names both providers, as sourcesPhrase does.
    EXPECT_EQ(WelcomeListNote::sentence({.sessions = 1200}, english),
              "1,200 Claude Code and Codex sessions, read where they're saved. Nothing was copied, changed or "
              "started.");
    // A session count alone gives no sentence; the list must also be folding something away.
    EXPECT_FALSE(WelcomeListNote::earlierSentence({.sessions = 3}));
    EXPECT_EQ(WelcomeListNote::earlierSentence({.sessions = 3, .listFoldsSomething = true}),
              "Showing the last few days and conversations you came back to; the rest is under Earlier.");
}

TEST(WelcomeViewWidgets, OutsideTextStaysTextAndLinksOpenNothingOfTheirOwn) {
    WelcomeView::Facts facts = welcomeFacts(WelcomePresentation(
        welcomeRowsOf({"codex:a"}), 1, true,
        bothAgents(Agent::installed("1"), Agent::unusable("<a href=\"https://evil.example\">click</a>"))));
    // Declared before the view, whose callback holds a reference to it, so the counter outlives
    // the view.
    int done = 0;
    WelcomeView view(facts, {.done = [&] { ++done; }});
    // Without this flag the loop would pass even if no label showed the agent's message.
    bool foundDetail = false;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (!label->text().contains("evil.example")) continue;
        foundDetail = true;
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->text(), "<a href=\"https://evil.example\">click</a>");
    }
    EXPECT_TRUE(foundDetail);
    for (QLabel* label : view.findChildren<QLabel*>())
        if (label->textFormat() == Qt::MarkdownText) {
            // A label that opens links itself would hand the address straight to the desktop. With
            // this off, an activated link is only signalled, and the program decides what to do
            // with it.
            EXPECT_FALSE(label->openExternalLinks());
        }

    // The pane has its buttons, the sheet only "Done".
    const auto buttonTexts = [&] {
        // A widget released with deleteLater stays a child until its deferred delete is delivered,
        // which normally takes a running event loop. Delivering those events here keeps buttons of
        // the earlier facts out of the result.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList texts;
        for (QPushButton* button : view.findChildren<QPushButton*>())
            texts.append(button->text());
        return texts;
    };
    EXPECT_EQ(buttonTexts(), QStringList{"New Session…"});
    facts.isSheet = true;
    // The same view is reused, which checks that new facts replace the old buttons instead of
    // adding to them.
    view.setFacts(facts);
    EXPECT_EQ(buttonTexts(), QStringList{"Done"});
    // The check above has shown that only one button is left, so this lookup can find no other.
    view.findChild<QPushButton*>()->click();
    EXPECT_EQ(done, 1);
}
