// The rename sheet over a real window model and store, under the offscreen platform: prefilled and focused,
// Return renames, the automatic name, Cancel, and its place among the window's sheets.
#include "../Window/AppModelSupport.h"

#include "CorvaneUI/Root/SessionSheets.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Sidebar/RenameSessionSheet.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// Opens the rename sheet on a session that has only a provider title and checks what ends up in
// the store. The sheet hides and clears the model's request at once, while the new name is written
// later, so tests check the sheet directly but poll the stored summary with runUntil(). Most tests
// build the sheet themselves; the last lets SessionSheets make it from the model's request.
class RenameSheetTest : public WindowModelTest {
protected:
    void SetUp() override {
        // The base class sets up the store, so it has to run before the insert.
        WindowModelTest::SetUp();
        insert({.key = "claude:a", .title = QStringLiteral("Provider title")});
    }
    // Reads the summary afresh on each call, which is what lets the waits below poll it.
    SessionSummary::DisplayNameSource source() { return summaryOf("claude:a").displayNameSource(); }
};

} // namespace

TEST_F(RenameSheetTest, PrefilledAndFocusedReturnKeepsTheNameAsThePersonsOwn) {
    auto model = make();
    const SessionSummary session = summaryOf("claude:a");
    // If the name already counted as the person's own, the wait at the end would pass without any
    // rename.
    ASSERT_NE(session.displayNameSource(), SessionSummary::DisplayNameSource::userEntered);
    model->edits().setRenamingSession(session);
    RenameSessionSheet sheet(model->edits(), session);
    EXPECT_EQ(sheet.nameField()->text(), QString()) << "filled when it shows";
    sheet.show();
    EXPECT_EQ(sheet.nameField()->text(), "Provider title");
    // focusWidget() is the child that would have the focus within the sheet, so this does not need
    // the window to be active.
    EXPECT_EQ(sheet.focusWidget(), sheet.nameField());
    EXPECT_EQ(sheet.width(), RenameSessionSheet::sheetWidth);

    QTest::keyClick(sheet.nameField(), Qt::Key_Return);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_FALSE(model->edits().renamingSession());
    // The text is the same before and after, so only the source of the name can show that the
    // rename was stored.
    ASSERT_TRUE(runUntil([&] { return source() == SessionSummary::DisplayNameSource::userEntered; }));
    EXPECT_EQ(summaryOf("claude:a").displayName(), "Provider title");
}

// Each sheet is destroyed at the end of its block, before the wait, so the rename has to finish
// without it.
TEST_F(RenameSheetTest, TypedBlankAndAutomaticNames) {
    auto model = make();
    {
        RenameSessionSheet sheet(model->edits(), summaryOf("claude:a"));
        sheet.show();
        // The blanks at both ends go, while the tags and the ampersand are kept as typed.
        sheet.nameField()->setText(QStringLiteral("  <b>&Work</b> "));
        sheet.renameButton()->click();
    }
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:a").displayName() == "<b>&Work</b>"; }));
    {
        RenameSessionSheet sheet(model->edits(), summaryOf("claude:a"));
        sheet.show();
        // Nothing is left once the blanks are trimmed, so this removes the person's name and the
        // provider title shows again.
        sheet.nameField()->setText(QStringLiteral(" \n "));
        sheet.renameButton()->click();
    }
    ASSERT_TRUE(runUntil([&] { return source() != SessionSummary::DisplayNameSource::userEntered; }));
    EXPECT_EQ(summaryOf("claude:a").displayName(), "Provider title");

    // The blank name above has already restored the automatic one, so a name of the person's own
    // is needed again for the button to remove.
    runTask(store->setUserName(QStringLiteral("Mine"), key("claude:a")));
    {
        RenameSessionSheet sheet(model->edits(), summaryOf("claude:a"));
        sheet.show();
        sheet.automaticButton()->click();
    }
    ASSERT_TRUE(runUntil([&] { return source() != SessionSummary::DisplayNameSource::userEntered; }));
    EXPECT_EQ(RenameSessionSheet::caption(ProviderID::codex),
              "Renaming changes nothing in the Codex conversation.");
    EXPECT_EQ(RenameSessionSheet::caption(ProviderID::claudeCode),
              "Renaming changes nothing in the Claude Code conversation.");
}

TEST_F(RenameSheetTest, CancelAndEscapeClearTheRequestAndRenameNothing) {
    auto model = make();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // The pass before cleared the request, so each way of closing gets a new one.
        model->edits().setRenamingSession(summaryOf("claude:a"));
        RenameSessionSheet sheet(model->edits(), summaryOf("claude:a"));
        sheet.show();
        sheet.nameField()->setText(QStringLiteral("Never"));
        if (escape)
            QTest::keyClick(sheet.nameField(), Qt::Key_Escape);
        else
            sheet.cancelButton()->click();
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_FALSE(model->edits().renamingSession());
    }
    // Gives a rename started by mistake time to reach the store; without it the check could pass
    // just because the write was still on its way.
    settle();
    EXPECT_NE(source(), SessionSummary::DisplayNameSource::userEntered);
}

TEST_F(RenameSheetTest, TheWindowShowsItWhileTheModelAsks) {
    auto model = make();
    QWidget window;
    SessionSheets sheets(MenuParts::of(*model), &window, standardRootParts(*model).sheets);
    window.show();
    model->edits().setRenamingSession(summaryOf("claude:a"));
    // The sheet is there as soon as the request is set, with no event loop turn between.
    auto* sheet = qobject_cast<RenameSessionSheet*>(sheets.renameSheet());
    ASSERT_TRUE(sheet);
    sheet->nameField()->setText(QStringLiteral("Renamed"));
    sheet->renameButton()->click();
    EXPECT_FALSE(model->edits().renamingSession());
    ASSERT_TRUE(runUntil([&] { return summaryOf("claude:a").displayName() == "Renamed"; }));
    // The request is cleared at once, but the window's sheet may only be let go on a later turn.
    settle();
    EXPECT_FALSE(sheets.renameSheet());
}
