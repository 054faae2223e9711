// Walks 6 and 8: a running agent's terminal under hostile output, and a session stopped from its menu and
// resumed in the same tab.
#include "Walks/support/Walk.h"

#include <QLabel>
#include <QMainWindow>
#include <QMenu>

namespace corvane::test {
namespace {

class Terminal : public Walk {};

TEST_F(Terminal, HostileOutput) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    ASSERT_TRUE(resumeByMouse(QStringLiteral("Work on the parser: tokens"), folder));
    person.click(terminal());
    ASSERT_TRUE(waitFor(
        [&] { return home().capturePane(folder, false).contains(QStringLiteral("Scripted claude")); }));
    const qint64 before = residentBytes();

    person.type(QStringLiteral("stress\n"));
    ASSERT_TRUE(
        waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("stress done")); },
                std::chrono::seconds(60)));
    // The view survived it and draws the screen tmux holds, cell for cell.
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("after-stress"), std::chrono::seconds(20)));
    EXPECT_LT(residentBytes() - before, 64LL << 20)
        << "memory grew by " << (residentBytes() - before) / 1024 << " KiB";

    // A key typed afterwards is echoed within a second.
    person.type(QStringLiteral("after\n"));
    EXPECT_TRUE(
        waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("said: after")); },
                std::chrono::seconds(1)));
    // And drawn: the terminal shows the echo as tmux holds it.
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("after")));
}

TEST_F(Terminal, StopAndResume) {
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(name, folder));
    // The running agent's screen is drawn as tmux holds it.
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed")); }));
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("running")));

    // The session's tabs a person sees: its rows in the sidebar's Open Sessions, or, with the sidebar hidden,
    // its tabs in the strip above the workspace.
    const auto tabs = [&] {
        QList<QWidget*> seen;
        for (QWidget* widget : visibleWidgets())
            if ((widget->objectName() == u"openSessionRow" || widget->inherits("corvane::SessionTab")) &&
                widget->accessibleName().contains(name))
                seen << widget;
        return seen;
    };
    const auto row = [&]() -> QWidget* { return tabs().value(0); };
    ASSERT_EQ(tabs().size(), 1);
    const QRect place(row()->mapToGlobal(QPoint(0, 0)), row()->size());

    // The session's menu in Open Sessions: Stop Process…, then the question's Stop Process.
    ASSERT_TRUE(pickFromMenu(row()->mapToGlobal(row()->rect().center()), QStringLiteral("Stop Process…")));
    ASSERT_TRUE(waitFor([] { return showing(QStringLiteral("Stop Process")) != nullptr; }))
        << visibleText().toStdString();
    look(QStringLiteral("question"));
    person.click(showing(QStringLiteral("Stop Process")));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder).isEmpty(); }, std::chrono::seconds(10)))
        << "the agent has ended";
    // What shows says which session stopped and offers Resume; Resume runs it again, in one tab.
    const QString stopped = QStringLiteral("Stopped \u201c") + name + QStringLiteral("\u201d");
    ASSERT_TRUE(waitFor([&] { return showing(stopped, true) != nullptr; })) << visibleText().toStdString();
    if (const auto* words = qobject_cast<const QLabel*>(showing(stopped, true))) {
        EXPECT_LE(words->heightForWidth(words->width()), words->height()) << "its lines are drawn whole";
    }
    look(QStringLiteral("stopped"));
    QWidget* resume = showing(QStringLiteral("Resume"));
    ASSERT_TRUE(resume);
    person.click(resume);
    EXPECT_TRUE(waitFor(
        [&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed a1000000")); },
        std::chrono::seconds(20)))
        << home().panes().join(u'|').toStdString();
    EXPECT_TRUE(waitFor([] { return terminal() != nullptr; }));
    // The terminal draws the resumed agent's screen, not the stopped one's.
    EXPECT_TRUE(terminalShowsPane(folder, QStringLiteral("resumed-screen")));
    EXPECT_TRUE(waitFor([&] { return tabs().size() == 1; })) << "the session runs again in one tab";
    pause(std::chrono::milliseconds(500));
    EXPECT_EQ(tabs().size(), 1) << "and stays in one";
    if (row()) {
        EXPECT_EQ(QRect(row()->mapToGlobal(QPoint(0, 0)), row()->size()), place) << "where its tab was";
    }
    look(QStringLiteral("resumed"));
}

} // namespace
} // namespace corvane::test
