// A real store of 10,000 sessions in 200 folders, 40 of the person's projects and 10,000 membership rows. It
// prints:
// - one read of every project section as the Projects section's redraw makes it (`projectSections` and
//   `sessions` of each), against one pass that buckets the same member rows by project in a QHash (goal:
//   ratio at most 2);
// - a drop of 200 selected sessions on a project row, from the drop to the notice, against the same store
//   calls made directly one after another: two snapshots, the membership write, the project list's reload
//   (goal: ratio at most 1.2, medians).
//
//   ProjectsBench [sessions] [projects] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSessions.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"


#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;

namespace {

volatile size_t sink = 0;

using bench::drive;
using bench::median;
using bench::since;

SessionKey benchKey(int i) {
    return *SessionKey::fromRaw(QStringLiteral("claude:bench-%1").arg(i));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sessionCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int projectCount = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 15;
    constexpr int dropped = 200;

    auto wall = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(bench::await(CorvaneDatabase::inMemory()), wall);
    bench::insertSessions(store, sessionCount, 200, false);

    // Every session in one project by hand: as many membership rows as sessions.
    QList<UserProjectID> ids;
    for (int p = 0; p < projectCount; ++p) {
        const UserProject project{.id = UserProjectID::make(),
                                  .name = QStringLiteral("Project %1").arg(p),
                                  .createdAt = wall->now(),
                                  .foldsOlderSessions = true};
        drive(store.saveUserProject(project));
        QList<SessionKey> keys;
        for (int i = p; i < sessionCount; i += projectCount)
            keys.append(benchKey(i));
        drive(store.setMembership(true, keys, project.id, wall->now()));
        ids.append(project.id);
    }

    bench::WindowServices shared;
    AppModel model(shared.over(store, *wall));
    model.start();
    bench::waitUntil([&] {
        return model.projectMembers().rows().size() == sessionCount && model.browser().rows().size() == sessionCount &&
               model.userProjects().all().size() == projectCount;
    });

    // The redraw's reads against one bucketing pass.
    size_t sectionRows = 0;
    const double redraw = bench::timeBest(rounds, [&] {
        size_t total = 0;
        for (const WindowProjects::ProjectSection& section : model.projects().projectSections()) {
            const WindowProjects::ProjectSessions split = model.projects().sessions(section);
            total += split.current.size() + split.earlier.size();
        }
        sink = sink + total;
        sectionRows = total;
    });
    const double bucketing = bench::timeBest(rounds, [&] {
        QHash<UserProjectID, QList<SessionSummary>> buckets;
        for (const SessionSummary& row : model.projectMembers().rows())
            for (const UserProjectID& id : row.userProjects())
                buckets[id].append(row);
        sink = sink + buckets.size();
    });
    std::printf("sections of %d projects over %d member rows: %.3f ms, one bucketing pass %.3f ms, ratio %.2f "
                "(goal at most 2)\n",
                projectCount, sessionCount, redraw * 1e3, bucketing * 1e3, redraw / bucketing);
    // Each session is a member of one project, so the sections hold every row once.
    bench::expectWork("sections of the projects", qint64(sectionRows), sessionCount, "rows");
    qint64 droppedRows = 0;
    int dropRounds = 0;

    // A drop of 200 selected sessions, each round on the next project, from the drop to the notice.
    std::vector<double> drops;
    std::vector<double> direct;
    for (int round = 0; round < std::min(rounds, projectCount / 2); ++round) {
        const UserProjectID target = ids[round];
        QSet<SessionKey> selection;
        for (int i = 0; i < dropped; ++i)
            selection.insert(benchKey((round + 1 + i * projectCount) % sessionCount));
        model.tabs().setListSelection(selection);
        const SessionKey grabbed = *selection.cbegin();
        model.projects().dismissProjectNotice();
        const auto start = std::chrono::steady_clock::now();
        const auto carried = model.sessionsForDrop(grabbed);
        droppedRows += carried.size();
        ++dropRounds;
        model.projects().setMembership(true, carried, target, &model.undoStack());
        bench::waitUntil([&] { return model.projects().projectNotice().has_value(); });
        drops.push_back(since(start));
        bench::waitUntil([&] { return model.projects().projectChangesUnderWay() == 0; });

        // The same store calls for another project, one after another.
        const UserProjectID other = ids[projectCount - 1 - round];
        QList<SessionKey> keys;
        for (int i = 0; i < dropped; ++i)
            keys.append(benchKey((round + 2 + i * projectCount) % sessionCount));
        const auto plain = std::chrono::steady_clock::now();
        drive(store.snapshot(other));
        drive(store.setMembership(true, keys, other, wall->now()));
        drive(store.snapshot(other));
        drive(model.userProjects().reload());
        direct.push_back(since(plain));
    }
    std::printf("dropping %d sessions on a project: %.3f ms to the notice, the store calls alone %.3f ms "
                "(medians)\n",
                dropped, median(drops) * 1e3, median(direct) * 1e3);
    bench::figure("dropping sessions against the store calls alone", median(drops) / median(direct), "",
                  bench::atMost(1.2));
    bench::expectWork("dropping sessions on a project", droppedRows, qint64(dropRounds) * dropped, "sessions dropped");
    model.stop();
    return bench::workStatus();
}
