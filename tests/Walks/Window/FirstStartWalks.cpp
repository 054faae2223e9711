// Walk 1: the first start of a person who has installed neither agent.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace corvane::test {
namespace {

class FirstStart : public Walk {};

// The window shortcuts of the menu bar, as its items show them.
QStringList menuKeys(QMainWindow& window) {
    QStringList keys;
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            for (const QKeySequence& key : action->shortcuts())
                keys << key.toString(QKeySequence::NativeText);
    return keys;
}

// The visible button of the sheet with these words: the welcome behind the sheet may show the same words.
QAbstractButton* buttonIn(QWidget* sheet, const QString& text) {
    for (QAbstractButton* button : sheet->findChildren<QAbstractButton*>())
        if (button->isVisible() && QString(button->text()).remove(u'&') == text) return button;
    return nullptr;
}

TEST_F(FirstStart, NeitherAgentInstalled) {
    makeHome(WalkHome::Agents::none);
    ASSERT_TRUE(startProgram());

    // The welcome says that neither agent was found and names both.
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("found neither"), true) != nullptr; }))
        << visibleText().toStdString();
    const QString welcome = visibleText();
    EXPECT_TRUE(welcome.contains(QStringLiteral("Install Claude Code"))) << welcome.toStdString();
    EXPECT_TRUE(welcome.contains(QStringLiteral("Install Codex"))) << welcome.toStdString();
    const QImage before = look(QStringLiteral("welcome"));

    // Every key the window's words name is one that its menus answer to.
    const QStringList keys = menuKeys(*window());
    static const QRegularExpression named(
        QStringLiteral("\\b((?:Ctrl|Shift|Alt)\\+(?:[A-Za-z0-9]+\\+)*[A-Za-z0-9])\\b"));
    for (auto it = named.globalMatch(welcome); it.hasNext();) {
        const QString key = it.next().captured(1);
        EXPECT_TRUE(keys.contains(key))
            << "the window names " << key.toStdString() << ", which no menu item has";
    }

    // Ctrl+Shift+N opens the New Session sheet over a veil, with its frame, naming the missing agent.
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() && showing(QStringLiteral("Start Session")); }));
    QWidget* newSession = sheet();
    const QImage over = look(QStringLiteral("sheet"));
    EXPECT_TRUE(showing(QStringLiteral("Claude Code was not found"), true)) << visibleText().toStdString();
    const QRect sheetBox(newSession->geometry().topLeft() - window()->geometry().topLeft(),
                         newSession->size());
    EXPECT_TRUE(framed(over, sheetBox)) << "the sheet has a frame";
    // The veil shows where the window has ink: the empty list's words beside the sheet fade under it.
    QWidget* emptyList = showing(QStringLiteral("No sessions yet"), true);
    ASSERT_TRUE(emptyList) << visibleText().toStdString();
    const QRect words = inWindow(QRect(emptyList->mapToGlobal(QPoint(0, 0)), emptyList->size()));
    ASSERT_FALSE(words.intersects(sheetBox.adjusted(-24, -24, 24, 24)))
        << "the words lie clear of the sheet's shadow";
    EXPECT_GT(darkest(over, words), darkest(before, words) + 60)
        << "a veil lies over the window: the words beside the sheet stay at " << darkest(over, words);
    // Choosing the other agent names it missing too.
    QAbstractButton* codex = buttonIn(newSession, QStringLiteral("Codex"));
    ASSERT_TRUE(codex) << visibleText().toStdString();
    person.click(codex);
    EXPECT_TRUE(waitFor([] { return showing(QStringLiteral("Codex was not found"), true) != nullptr; }))
        << visibleText().toStdString();

    // Escape closes it; the program stays up and answers keys.
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return sheet() == nullptr; }));
    person.press(QStringLiteral("ctrl+shift+n"));
    EXPECT_TRUE(waitFor([this] { return sheet() != nullptr; })) << "the program still answers";
    person.press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitFor([this] { return sheet() == nullptr; }));
}

} // namespace
} // namespace corvane::test
