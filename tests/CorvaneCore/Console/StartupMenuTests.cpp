#include "CorvaneCore/Console/StartupMenu.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = StartupMenu::Kind;
using Option = StartupMenu::Option;

namespace {

const QString menuRule = QString(30, QChar(0x2500));
const QString singleFooter = QStringLiteral("Enter to confirm \u00B7 Esc to cancel");
const QString boxFooter = QStringLiteral("Space to select \u00B7 Esc to reject all");

QString menuScreen(const QStringList& lines) {
    return lines.join(u'\n');
}

Option choiceOption(const QString& label, bool cursor = false) {
    return {.label = label, .ticked = std::nullopt, .isCursor = cursor};
}

Option boxOption(const QString& label, bool ticked, bool cursor = false) {
    return {.label = label, .ticked = ticked, .isCursor = cursor};
}

// The folder-trust question as an agent draws it, with a banner above the menuRule.
const QStringList trustScreen = {
    QStringLiteral("Welcome back!"),
    QStringLiteral(""),
    menuRule,
    QStringLiteral(" Do you trust the files in this folder?"),
    QStringLiteral(""),
    QStringLiteral(" /home/a/src/notes"),
    QStringLiteral(""),
    QStringLiteral(" \u276F 1. Yes, proceed"),
    QStringLiteral("   2. No, exit"),
    QStringLiteral(""),
    QStringLiteral(" ") + singleFooter,
};

const StartupMenu trustMenu{.kind = Kind::singleChoice,
                            .words = QStringLiteral("Do you trust the files in this folder?\n/home/a/src/notes"),
                            .options = {choiceOption(QStringLiteral("1. Yes, proceed"), true),
                                        choiceOption(QStringLiteral("2. No, exit"))},
                            .confirmation = std::nullopt};

const QStringList toolsScreen = {
    menuRule,
    QStringLiteral("Which servers should start?"),
    QStringLiteral(""),
    QStringLiteral("  [\u2714] files"),
    QStringLiteral("\u276F [ ]   git  "),
    QStringLiteral("  Confirm"),
    boxFooter,
};

const StartupMenu toolsMenu{.kind = Kind::checkboxes,
                            .words = QStringLiteral("Which servers should start?"),
                            .options = {boxOption(QStringLiteral("files"), true), boxOption(QStringLiteral("git"), false, true)},
                            .confirmation = choiceOption(QStringLiteral("Confirm"))};

QStringList replaced(QStringList lines, qsizetype at, const QString& line) {
    lines[at] = line;
    return lines;
}

} // namespace

TEST(StartupQuestionScreen, ReadsMenusInTheGrammar) {
    struct Case {
        const char* name;
        QString text;
        StartupMenu menu;
    };
    StartupMenu onConfirm = toolsMenu;
    onConfirm.options[1].isCursor = false;
    onConfirm.confirmation->isCursor = true;
    StartupMenu lowerRule = trustMenu;
    lowerRule.words = QStringLiteral("/home/a/src/notes");
    const Case cases[] = {
        {"single choice with a banner", menuScreen(trustScreen), trustMenu},
        {"CR LF line ends", menuScreen(trustScreen).replace(u'\n', QStringLiteral("\r\n")), trustMenu},
        {"blank lines and spaces after the footer", menuScreen(trustScreen) + QStringLiteral("  \n\n \t\n\u00A0"),
         trustMenu},
        {"checkboxes, a label trimmed after a wide mark", menuScreen(toolsScreen), toolsMenu},
        {"cursor on the confirming line",
         menuScreen(replaced(replaced(toolsScreen, 4, QStringLiteral("  [ ] git")), 5, QStringLiteral("\u276F Confirm"))),
         onConfirm},
        {"confirming line further right than the boxes",
         menuScreen(replaced(toolsScreen, 5, QStringLiteral("      Confirm"))), toolsMenu},
        {"the lower of two rules", menuScreen(replaced(trustScreen, 4, menuRule)), lowerRule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = StartupQuestionScreen::read(c.text);
        ASSERT_TRUE(reading.isMenu());
        EXPECT_EQ(*reading.menu, c.menu);
    }

    // With several blank lines in the body the split falls at the last one, and the others leave the words.
    const auto spread = StartupQuestionScreen::read(
        menuScreen({menuRule, QStringLiteral("First"), QStringLiteral(""), QStringLiteral("Second"), QStringLiteral(""),
                QStringLiteral("\u276F Yes"), QStringLiteral("  No"), singleFooter}));
    ASSERT_TRUE(spread.isMenu());
    EXPECT_EQ(spread.menu->words, QStringLiteral("First\nSecond"));
}

TEST(StartupQuestionScreen, AnythingOutsideTheGrammarIsNoMenu) {
    const QString nineDashes = QString(9, QChar(0x2500));
    const QString brokenRule = QString(6, QChar(0x2500)) + QStringLiteral("x") + QString(6, QChar(0x2500));
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"empty", QString()},
        {"white space only", QStringLiteral(" \n\t\n")},
        {"footer alone", singleFooter},
        {"footer in other words", menuScreen(replaced(trustScreen, 10, QStringLiteral(" Enter to confirm - Esc to cancel")))},
        {"no menuRule", menuScreen(trustScreen.mid(3))},
        {"nine menuRule characters", menuScreen(replaced(trustScreen, 2, nineDashes))},
        {"a menuRule with another character inside", menuScreen(replaced(trustScreen, 2, brokenRule))},
        {"question directly followed by options",
         menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral("\u276F Yes"), QStringLiteral("  No"), singleFooter})},
        {"question line beginning with the cursor mark",
         menuScreen({menuRule, QStringLiteral("\u276F Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  No"), singleFooter})},
        {"options at different indentation",
         menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes, and keep"),
                 QStringLiteral("     going"), QStringLiteral("  No"), singleFooter})},
        {"two cursors", menuScreen(replaced(trustScreen, 8, QStringLiteral(" \u276F 2. No, exit")))},
        {"no cursor", menuScreen(replaced(trustScreen, 7, QStringLiteral("   1. Yes, proceed")))},
        {"one option", menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"), singleFooter})},
        {"two equal options",
         menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  Yes"), singleFooter})},
        {"a box among singleFooter choices",
         menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  [ ] No"), singleFooter})},
        {"an empty singleFooter choice",
         menuScreen({menuRule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("  Yes"), QStringLiteral("\u276F"),
                 singleFooter})},
        {"checkboxes without a confirming line", menuScreen(replaced(toolsScreen, 5, QStringLiteral("  [ ] web")))},
        {"confirming line left of the boxes", menuScreen(replaced(toolsScreen, 5, QStringLiteral(" Confirm")))},
        {"confirming text equal to a box label", menuScreen(replaced(toolsScreen, 5, QStringLiteral("  files")))},
        {"a line that is no box above the confirming line", menuScreen(replaced(toolsScreen, 3, QStringLiteral("  files")))},
        {"brackets around another character", menuScreen(replaced(toolsScreen, 3, QStringLiteral("  [x] files")))},
        {"a box mark with nothing after it", menuScreen(replaced(toolsScreen, 3, QStringLiteral("  [\u2714]   ")))},
        {"a tick mark joined to a variation selector", menuScreen(replaced(toolsScreen, 3, QStringLiteral("  [\u2714\uFE0F] files")))},
        {"checkbox footer over single choices", menuScreen(replaced(trustScreen, 10, boxFooter))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupQuestionScreen::read(c.text), StartupQuestionScreen::Reading::notAMenu());
    }
}

TEST(StartupMenu, TheSameQuestionIgnoresTicksAndTheCursor) {
    StartupMenu moved = toolsMenu;
    moved.options[0] = boxOption(QStringLiteral("files"), false, true);
    moved.options[1].isCursor = false;
    EXPECT_TRUE(moved.isSameQuestion(toolsMenu));
    EXPECT_EQ(moved.cursor(), 0);
    EXPECT_EQ(toolsMenu.cursor(), 1);

    StartupMenu relabelled = toolsMenu;
    relabelled.confirmation->label = QStringLiteral("Done");
    StartupMenu reworded = toolsMenu;
    reworded.words = QStringLiteral("Which servers?");
    StartupMenu shorter = toolsMenu;
    shorter.options.removeLast();
    for (const StartupMenu& other : {relabelled, reworded, shorter, trustMenu}) EXPECT_FALSE(other.isSameQuestion(toolsMenu));

    StartupMenu onConfirm = toolsMenu;
    onConfirm.options[1].isCursor = false;
    onConfirm.confirmation->isCursor = true;
    EXPECT_EQ(onConfirm.cursor(), std::nullopt);
}

TEST(StartupQuestionScreen, ColumnsAndBoxesCountCharacters) {
    const StartupQuestionScreen::Line cursorLine(QStringLiteral("  \u276F   e\u0301t\u00E9"));
    EXPECT_TRUE(cursorLine.isCursor);
    EXPECT_EQ(cursorLine.column, 6);
    EXPECT_EQ(cursorLine.text, QStringLiteral("e\u0301t\u00E9"));
    const StartupQuestionScreen::Line bare(QStringLiteral("   \u276F"));
    EXPECT_TRUE(bare.isCursor);
    EXPECT_EQ(bare.column, 4);
    EXPECT_EQ(bare.text, QString());
    // A mark later in the line is text.
    const StartupQuestionScreen::Line later(QStringLiteral(" a \u276F b"));
    EXPECT_FALSE(later.isCursor);
    EXPECT_EQ(later.text, QStringLiteral("a \u276F b"));

    EXPECT_EQ(StartupQuestionScreen::Box::fromText(QStringLiteral("[ ] \u3000web\t")),
              (StartupQuestionScreen::Box{.ticked = false, .label = QStringLiteral("web")}));
    EXPECT_EQ(StartupQuestionScreen::Box::fromText(QStringLiteral("[ ]web")), std::nullopt);
}
