// Walks 6 and 8: a running agent's terminal under hostile output, and a session stopped from its menu and
// resumed in the same tab.
#include "Walks/support/Walk.h"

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
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("Scripted claude")); }));
    const qint64 before = residentBytes();

    person.type(QStringLiteral("stress\n"));
    ASSERT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("stress done")); },
                        std::chrono::seconds(60)));
    pause(std::chrono::seconds(1));
    look(QStringLiteral("after-stress"));
    EXPECT_LT(residentBytes() - before, 64LL << 20) << "memory grew by " << (residentBytes() - before) / 1024 << " KiB";

    // A key typed afterwards is echoed within a second.
    person.type(QStringLiteral("after\n"));
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("said: after")); },
                        std::chrono::seconds(1)));
}

TEST_F(Terminal, StopAndResume) {
    WALK_UNTIL("a repair not filed yet: Resume on the stop notice",
               "Resume on the stop notice reads the notice that dismissing it has freed: heap use after free, "
               "AppModel::resumeStopped (AppModel+Resuming.cpp:198) called from StopNoticeView.cpp:49");
    makeHome(WalkHome::Agents::both).placeTranscripts();
    ASSERT_TRUE(startProgram());
    const QString folder = home().folder(QStringLiteral("work/orchard"));
    const QString name = QStringLiteral("Work on the parser: tokens");
    ASSERT_TRUE(resumeByMouse(name, folder));
    look(QStringLiteral("running"));

    // The session's menu in Open Sessions: Stop Process…, then the question's Stop Process.
    const auto row = [&]() -> QWidget* {
        for (QWidget* widget : visibleWidgets())
            if (widget->objectName() == u"openSessionRow" && widget->accessibleName().contains(name)) return widget;
        return nullptr;
    };
    ASSERT_TRUE(row());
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
    look(QStringLiteral("stopped"));
    QWidget* resume = showing(QStringLiteral("Resume"));
    ASSERT_TRUE(resume);
    person.click(resume);
    EXPECT_TRUE(waitFor([&] { return home().capturePane(folder, false).contains(QStringLiteral("resumed a1000000")); },
                        std::chrono::seconds(20)))
        << home().panes().join(u'|').toStdString();
    EXPECT_TRUE(waitFor([] { return terminal() != nullptr; }));
    int tabs = 0;
    for (QWidget* widget : visibleWidgets())
        if (widget->inherits("corvane::SessionTab") && widget->accessibleName().contains(name)) ++tabs;
    EXPECT_EQ(tabs, 1) << "the session runs again in one tab";
    look(QStringLiteral("resumed"));
}

} // namespace
} // namespace corvane::test
