// One of the person's projects holding 2,000 sessions (by default), over a real store and window model, with the
// sidebar's Projects section and its session list shown side by side (offscreen). It prints one redraw of the
// Projects section (`ProjectsSection::refresh`, its block and rows placed and laid out) against one redraw of
// the session list over the same rows (`SessionListView::refresh`, laid out), each the best of several
// rounds in the same run (goal: ratio at most 2); then the same two redraws after one session was renamed
// (goal: ratio at most 2). Both redraw what they already show: the list builds its lines
// from the model and compares them with those shown, the section reads its projects and compares each row.
//
//   ProjectsSectionBench [sessions] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSessions.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/ProjectBlock.h"
#include "CorvaneUI/Sidebar/ProjectsSection.h"
#include "CorvaneUI/Sidebar/SessionListModel.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QApplication>
#include <QLabel>
#include <QListView>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

SessionKey benchKey(int i) {
    return *SessionKey::fromRaw(QStringLiteral("claude:bench-%1").arg(i));
}

// Runs the layout the redraw asked for, so that its cost is in the figure as the next frame would pay it.
void laidOut() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sessionCount = argc > 1 ? std::atoi(argv[1]) : 2'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;

    auto wall = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(bench::await(CorvaneDatabase::inMemory()), wall);
    bench::insertSessions(store, sessionCount, 20, true);
    const UserProject project{.id = UserProjectID::make(),
                              .name = QStringLiteral("Big project"),
                              .createdAt = wall->now(),
                              .foldsOlderSessions = false};
    bench::drive(store.saveUserProject(project));
    QList<SessionKey> keys;
    for (int i = 0; i < sessionCount; ++i)
        keys.append(benchKey(i));
    bench::drive(store.setMembership(true, keys, project.id, wall->now()));

    bench::WindowServices shared;
    AppModel model(shared.over(store, *wall));
    model.start();
    bench::waitUntil([&] {
        return model.projectMembers().rows().size() == sessionCount &&
               model.browser().rows().size() == sessionCount && model.userProjects().all().size() == 1;
    });

    // Unfolded, with its earlier sessions open: every member has its row, as in the project.
    model.projects().setProjectsExpanded(true);
    if (!model.projects().isExpanded(project.id)) model.projects().toggleExpansion(project.id);
    model.projects().setEarlierOpen(true, project.id);

    QWidget sidebar;
    sidebar.resize(320, 900);
    auto* list = new SessionListView(sidebarModel(model), {}, &sidebar);
    auto* section = new ProjectsSection(sidebarModel(model), {}, &sidebar);
    list->setGeometry(0, 0, 320, 900);
    section->setGeometry(0, 0, 320, 900);
    sidebar.show();
    bench::settle();

    qint64 sectionRows = 0;
    const double projects = bench::timeBest(rounds, [&] {
        section->refresh();
        laidOut();
        sectionRows = 0;
        for (ProjectBlock* block : section->blocks())
            sectionRows += qint64(block->sessionRows().size());
    });
    qint64 listRows = 0;
    // The anchor is honest only while each refresh builds its lines anew from the model, as the section
    // reads its rows anew: a new first line each round says it did.
    int listBuilds = 0;
    int listRounds = 0;
    const double sessions = bench::timeBest(rounds, [&] {
        const SessionListItem* before = list->listModel().item(0);
        list->refresh();
        laidOut();
        listRows = list->listModel().rowCount();
        ++listRounds;
        if (list->listModel().item(0) != before) ++listBuilds;
    });
    // (2) One session renamed, as the person does: both views redraw what changed. Their own queued
    // redraws are held back while the rows arrive, so that each is timed as one call.
    struct HoldRedraws : QObject {
        bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::MetaCall; }
    } hold;
    section->installEventFilter(&hold);
    list->installEventFilter(&hold);
    const auto shows = [&](const SessionBrowserModel& rows, const QString& name) {
        for (const SessionSummary& row : rows.rows())
            if (row.displayName() == name) return true;
        return false;
    };
    int renamedRounds = 0;
    int sectionShowed = 0;
    int listShowed = 0;
    double sectionChange = 1e100;
    double listChange = 1e100;
    for (int round = 0; round < rounds; ++round) {
        const QString name = QStringLiteral("Renamed %1").arg(round);
        bench::drive(store.setUserName(name, benchKey((round * 131) % sessionCount)));
        bench::waitUntil([&] { return shows(model.projectMembers(), name) && shows(model.browser(), name); });
        ++renamedRounds;
        sectionChange = std::min(sectionChange, bench::seconds([&] {
                                     section->refresh();
                                     laidOut();
                                 }));
        listChange = std::min(listChange, bench::seconds([&] {
                                  list->refresh();
                                  laidOut();
                              }));
        for (ProjectBlock* block : section->blocks())
            for (const auto& [key, row] : block->sessionRows())
                if (static_cast<QLabel*>(row)->text().contains(name)) ++sectionShowed;
        for (int line = 0; line < list->listModel().rowCount(); ++line)
            if (list->listModel().index(line).data().toString() == name) ++listShowed;
    }
    section->removeEventFilter(&hold);
    list->removeEventFilter(&hold);

    std::printf("a project of %d sessions: the Projects section's redraw %.3f ms, the session list's over the same "
                "rows %.3f ms, ratio %.2f (goal at most 2)\n",
                sessionCount, projects * 1e3, sessions * 1e3, projects / sessions);
    bench::figure("Projects section redraw against the session list's", projects / sessions, "",
                  bench::atMost(2));
    std::printf("one session renamed: the Projects section's redraw %.3f ms, the session list's %.3f ms, ratio "
                "%.2f (goal at most 2)\n",
                sectionChange * 1e3, listChange * 1e3, sectionChange / listChange);
    bench::figure("Projects section redraw of a rename against the session list's", sectionChange / listChange,
                  "", bench::atMost(2));
    bench::expectWork("the Projects section's redraw", sectionRows, sessionCount, "session rows placed");
    // The list's lines are its sessions and the headers of their 20 folders.
    bench::expectWork("the session list's redraw", listRows >= sessionCount ? sessionCount : listRows,
                      sessionCount, "session lines");
    bench::expectWork("the session list's redraw", listBuilds, listRounds, "rounds that built their lines anew");
    bench::expectWork("the Projects section's redraw of a rename", sectionShowed, renamedRounds, "renamed rows shown");
    bench::expectWork("the session list's redraw of a rename", listShowed, renamedRounds, "renamed lines shown");
    model.stop();
    return bench::workStatus();
}
