#include "CorvaneCore/Console/StartupMenu.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = StartupMenu::Kind;
using Option = StartupMenu::Option;

namespace {

const QString rule = QString(30, QChar(0x2500));
const QString single = QStringLiteral("Enter to confirm \u00B7 Esc to cancel");
const QString boxes = QStringLiteral("Space to select \u00B7 Esc to reject all");

QString screen(const QStringList& lines) {
    return lines.join(u'\n');
}

Option choice(const QString& label, bool cursor = false) {
    return {.label = label, .ticked = std::nullopt, .isCursor = cursor};
}

Option box(const QString& label, bool ticked, bool cursor = false) {
    return {.label = label, .ticked = ticked, .isCursor = cursor};
}

// The folder-trust question as an agent draws it, with a banner above the rule.
const QStringList trustScreen = {
    QStringLiteral("Welcome back!"),
    QStringLiteral(""),
    rule,
    QStringLiteral(" Do you trust the files in this folder?"),
    QStringLiteral(""),
    QStringLiteral(" /home/a/src/notes"),
    QStringLiteral(""),
    QStringLiteral(" \u276F 1. Yes, proceed"),
    QStringLiteral("   2. No, exit"),
    QStringLiteral(""),
    QStringLiteral(" ") + single,
};

const StartupMenu trustMenu{.kind = Kind::singleChoice,
                            .words = QStringLiteral("Do you trust the files in this folder?\n/home/a/src/notes"),
                            .options = {choice(QStringLiteral("1. Yes, proceed"), true),
                                        choice(QStringLiteral("2. No, exit"))},
                            .confirmation = std::nullopt};

const QStringList toolsScreen = {
    rule,
    QStringLiteral("Which servers should start?"),
    QStringLiteral(""),
    QStringLiteral("  [\u2714] files"),
    QStringLiteral("\u276F [ ]   git  "),
    QStringLiteral("  Confirm"),
    boxes,
};

const StartupMenu toolsMenu{.kind = Kind::checkboxes,
                            .words = QStringLiteral("Which servers should start?"),
                            .options = {box(QStringLiteral("files"), true), box(QStringLiteral("git"), false, true)},
                            .confirmation = choice(QStringLiteral("Confirm"))};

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
        {"single choice with a banner", screen(trustScreen), trustMenu},
        {"CR LF line ends", screen(trustScreen).replace(u'\n', QStringLiteral("\r\n")), trustMenu},
        {"blank lines and spaces after the footer", screen(trustScreen) + QStringLiteral("  \n\n \t\n\u00A0"),
         trustMenu},
        {"checkboxes, a label trimmed after a wide mark", screen(toolsScreen), toolsMenu},
        {"cursor on the confirming line",
         screen(replaced(replaced(toolsScreen, 4, QStringLiteral("  [ ] git")), 5, QStringLiteral("\u276F Confirm"))),
         onConfirm},
        {"confirming line further right than the boxes",
         screen(replaced(toolsScreen, 5, QStringLiteral("      Confirm"))), toolsMenu},
        {"the lower of two rules", screen(replaced(trustScreen, 4, rule)), lowerRule},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = StartupQuestionScreen::read(c.text);
        ASSERT_TRUE(reading.isMenu());
        EXPECT_EQ(*reading.menu, c.menu);
    }

    // With several blank lines in the body the split falls at the last one, and the others leave the words.
    const auto spread = StartupQuestionScreen::read(
        screen({rule, QStringLiteral("First"), QStringLiteral(""), QStringLiteral("Second"), QStringLiteral(""),
                QStringLiteral("\u276F Yes"), QStringLiteral("  No"), single}));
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
        {"footer alone", single},
        {"footer in other words", screen(replaced(trustScreen, 10, QStringLiteral(" Enter to confirm - Esc to cancel")))},
        {"no rule", screen(trustScreen.mid(3))},
        {"nine rule characters", screen(replaced(trustScreen, 2, nineDashes))},
        {"a rule with another character inside", screen(replaced(trustScreen, 2, brokenRule))},
        {"question directly followed by options",
         screen({rule, QStringLiteral("Trust?"), QStringLiteral("\u276F Yes"), QStringLiteral("  No"), single})},
        {"question line beginning with the cursor mark",
         screen({rule, QStringLiteral("\u276F Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  No"), single})},
        {"options at different indentation",
         screen({rule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes, and keep"),
                 QStringLiteral("     going"), QStringLiteral("  No"), single})},
        {"two cursors", screen(replaced(trustScreen, 8, QStringLiteral(" \u276F 2. No, exit")))},
        {"no cursor", screen(replaced(trustScreen, 7, QStringLiteral("   1. Yes, proceed")))},
        {"one option", screen({rule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"), single})},
        {"two equal options",
         screen({rule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  Yes"), single})},
        {"a box among single choices",
         screen({rule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("\u276F Yes"),
                 QStringLiteral("  [ ] No"), single})},
        {"an empty single choice",
         screen({rule, QStringLiteral("Trust?"), QStringLiteral(""), QStringLiteral("  Yes"), QStringLiteral("\u276F"),
                 single})},
        {"checkboxes without a confirming line", screen(replaced(toolsScreen, 5, QStringLiteral("  [ ] web")))},
        {"confirming line left of the boxes", screen(replaced(toolsScreen, 5, QStringLiteral(" Confirm")))},
        {"confirming text equal to a box label", screen(replaced(toolsScreen, 5, QStringLiteral("  files")))},
        {"a line that is no box above the confirming line", screen(replaced(toolsScreen, 3, QStringLiteral("  files")))},
        {"brackets around another character", screen(replaced(toolsScreen, 3, QStringLiteral("  [x] files")))},
        {"a box mark with nothing after it", screen(replaced(toolsScreen, 3, QStringLiteral("  [\u2714]   ")))},
        {"a tick mark joined to a variation selector", screen(replaced(toolsScreen, 3, QStringLiteral("  [\u2714\uFE0F] files")))},
        {"checkbox footer over single choices", screen(replaced(trustScreen, 10, boxes))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StartupQuestionScreen::read(c.text), StartupQuestionScreen::Reading::notAMenu());
    }
}

TEST(StartupMenu, TheSameQuestionIgnoresTicksAndTheCursor) {
    StartupMenu moved = toolsMenu;
    moved.options[0] = box(QStringLiteral("files"), false, true);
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
