/*
 * Checks when the welcome pane offers its note about other computers: a computer must be listed
 * and the flag for the sheet must be set. Facts are worked out from the window's model at each
 * call, and a pane already built picks up a new computer by itself.
 */
#include "../Window/AppModelSupport.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Workspace/WelcomePane.h"

using namespace corvane;
using namespace corvane::test;

using WelcomePaneFacts = WindowModelTest;

TEST_F(WelcomePaneFacts, TheOtherComputersNoteNeedsAListedComputerAndTheSheet) {
    const auto noteSymbols = [](const WelcomeView::Facts& facts) {
        QStringList symbols;
        for (const WelcomeView::Note& note : WelcomeView::notes(facts))
            symbols.append(note.symbol);
        return symbols;
    };
    auto without = make(WindowID::primary(), false);
    EXPECT_FALSE(WelcomePane::facts(workspaceModel(*without), true).hasOtherComputers);
    without.reset();

    auto window = make(WindowID::primary(), true);
    EXPECT_FALSE(WelcomePane::facts(workspaceModel(*window), true).hasOtherComputers);
    machines.put({.id = "studio", .name = "studio"});
    EXPECT_TRUE(WelcomePane::facts(workspaceModel(*window), true).hasOtherComputers);
    EXPECT_EQ(noteSymbols(WelcomePane::facts(workspaceModel(*window), true)), QStringList{"server.rack"});
    // Same window and same listed computer as the line above; only the last flag differs, and it
    // alone takes the note away.
    EXPECT_TRUE(noteSymbols(WelcomePane::facts(workspaceModel(*window), false)).isEmpty());
}

TEST_F(WelcomePaneFacts, TheSheetRedrawsWhenTheComputersChange) {
    auto window = make(WindowID::primary(), true);
    WelcomePane pane(workspaceModel(*window), nullptr, true);
    EXPECT_FALSE(pane.view().facts().hasOtherComputers);
    machines.put({.id = "studio", .name = "studio"});
    ASSERT_TRUE(runUntil([&] { return pane.view().facts().hasOtherComputers; }));
}
