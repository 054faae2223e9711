// Walk 1: the first start of a person who has installed neither agent.
#include "Walks/support/Walk.h"

#include "support/screen/Screenshots.h"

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

TEST_F(FirstStart, NeitherAgentInstalled) {
    WALK_UNTIL("Repairs IV: the workspace, sheets, menus and `make run` as a person meets them; Repairs IV: a sidebar a "
               "person can use: folders, rows, help, projects",
               "the New Session sheet is drawn without a frame or a veil over the window; the empty list names "
               "Ctrl+N, which no menu item has");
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
    static const QRegularExpression named(QStringLiteral("\\b((?:Ctrl|Shift|Alt)\\+(?:[A-Za-z0-9]+\\+)*[A-Za-z0-9])\\b"));
    for (auto it = named.globalMatch(welcome); it.hasNext();) {
        const QString key = it.next().captured(1);
        EXPECT_TRUE(keys.contains(key)) << "the window names " << key.toStdString() << ", which no menu item has";
    }

    // Ctrl+Shift+N opens the New Session sheet over a veil, with its frame, naming the missing agent.
    person.press(QStringLiteral("ctrl+shift+n"));
    ASSERT_TRUE(waitFor([this] { return sheet() && showing(QStringLiteral("Start Session")); }));
    QWidget* newSession = sheet();
    const QImage over = look(QStringLiteral("sheet"));
    EXPECT_TRUE(showing(QStringLiteral("Claude Code was not found"), true)) << visibleText().toStdString();
    const QRect inWindow(newSession->geometry().topLeft() - window()->geometry().topLeft(), newSession->size());
    EXPECT_TRUE(framed(over, inWindow)) << "the sheet has a frame";
    const QPoint aside(window()->width() - 20, window()->height() - 20);
    EXPECT_FALSE(sameColor(colorAt(before, aside), colorAt(over, aside), 6)) << "a veil lies over the window";
    // Choosing the other agent names it missing too.
    QWidget* codex = showing(QStringLiteral("Codex"));
    ASSERT_TRUE(codex);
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
