// The New Session sheet in a real window (its own Xvfb when DISPLAY is unset), for a person with 60 projects
// (200 folder rules, 150 of the folders on disk, 40 of them git worktrees of one repository) and 400 recent
// folders. It prints, each the best of several rounds: the time from the request to the first painted sheet,
// against a plain QDialog with a QComboBox of the same 350 entries and 60 QCheckBoxes (goal: ratio at most
// 1.5); the time from picking a worktree folder to the painted projects field once its common git folder is
// read; and the longest main-thread stall while the sheet opens, loads and reads (goal: under 16 ms, the
// disk reads being on a worker), after the first opening, whose stall is printed apart.
//
//   NewSessionBench [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/NewSession/NewSessionChoices.h"
#include "CorvaneUI/NewSession/NewSessionSheet.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::FirstPaint;
using bench::ms;
using bench::settle;

// The longest gap between turns of the main thread's event loop while it runs.
class StallWatch : public QObject {
public:
    StallWatch() {
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
    }
    void start() {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

class BenchWindow final : public NewSessionWindow {
public:
    BenchWindow(UserProjects& projects, NewSessionProjectLists lists)
        : m_projects(projects)
        , m_lists(std::move(lists)) {
        m_agents.availability.insert(ProviderInstance::local(ProviderID::claudeCode),
                                     ProviderAvailability::installed(QStringLiteral("/usr/bin/claude"),
                                                                     QStringLiteral("1"), {}));
    }
    std::optional<UserProjectID> newSessionProject() const override { return std::nullopt; }
    const UserProjects& userProjects() const override { return m_projects; }
    std::optional<AgentAvailability> agentAvailability() const override { return m_agents; }
    const NewSessionMachines* machines() const override { return nullptr; }
    QString machineName(const MachineID&) const override { return QStringLiteral("another computer"); }
    std::optional<ProjectRef> knownProject(const QString&, const std::optional<MachineID>&) const override {
        return std::nullopt;
    }
    QCoro::Task<NewSessionProjectLists> newSessionProjects(std::optional<MachineID>) override {
        co_return NewSessionProjectLists(m_lists);
    }
    void startSession(const QString&, const ProviderInstance&, const QList<UserProjectID>&,
                      const QList<UserProjectID>&) override {}
    void noteLastFolder(const ProjectKey&, const UserProjectID&) override {}

private:
    UserProjects& m_projects;
    NewSessionProjectLists m_lists;
    AgentAvailability m_agents;
};

bool git(const QString& folder, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int failed = 0;
    int listed = 0;
    {
        QApplication app(argc, argv);
        QTemporaryDir disk;
        const QString root = QDir(disk.path()).canonicalPath();

        // One repository with 40 worktrees, and 110 plain folders: 150 folders on disk.
        const QString repository = root + QStringLiteral("/repo");
        QDir().mkpath(repository);
        if (!git(repository, {"init", "-q"}) ||
            !git(repository, {"-c", "user.name=b", "-c", "user.email=b@b", "commit", "-q", "--allow-empty", "-m", "x"})) {
            std::fprintf(stderr, "git could not make the repository\n");
            return 2;
        }
        QStringList onDisk;
        for (int i = 0; i < 40; ++i) {
            const QString tree = root + QStringLiteral("/trees/wt%1").arg(i);
            if (!git(repository, {"worktree", "add", "-q", "--detach", tree})) {
                std::fprintf(stderr, "git could not add a worktree\n");
                return 2;
            }
            onDisk.append(tree);
        }
        for (int i = 0; i < 110; ++i) {
            const QString folder = root + QStringLiteral("/plain/folder%1").arg(i);
            QDir().mkpath(folder);
            onDisk.append(folder);
        }

        auto clock = std::make_shared<SystemWallClock>();
        SQLiteSessionStore store(bench::await(CorvaneDatabase::open(root + QStringLiteral("/index.db"))), clock);
        // 60 projects, 200 rules: the 150 folders on disk and 50 that are gone. The first project takes in
        // every worktree of the repository.
        int rule = 0;
        for (int p = 0; p < 60; ++p) {
            UserProject project;
            project.id = UserProjectID{QStringLiteral("project-%1").arg(p)};
            project.name = QStringLiteral("Project %1").arg(p);
            project.createdAt = Date::fromUnix(1000 + p);
            const int rules = p < 20 ? 4 : 3;
            for (int r = 0; r < rules && rule < 200; ++r, ++rule) {
                const QString folder = rule < onDisk.size() ? onDisk[rule]
                                                            : root + QStringLiteral("/gone/folder%1").arg(rule);
                project.folders.append(ProjectFolderRule{
                    .folder = ProjectKey(std::nullopt, folder),
                    .commonGitDirectory = p == 0 && r == 0 ? std::optional(repository + QStringLiteral("/.git"))
                                                           : std::nullopt,
                    .includedAt = ProjectFolderRule::includesExisting});
            }
            bench::await(store.saveUserProject(project));
        }
        UserProjects projects(store);
        bench::await(projects.reload());

        // 400 recent folders: the plain folders again and others of their own.
        NewSessionProjectLists lists;
        for (int i = 0; i < 400; ++i) {
            const QString folder = i < 110 ? onDisk[40 + i] : root + QStringLiteral("/recent/r%1").arg(i);
            if (i >= 110 && i < 200) QDir().mkpath(folder);
            lists.recents.append(ProjectRef{.path = folder});
        }
        BenchWindow window(projects, lists);

        QWidget host;
        host.resize(900, 700);
        host.show();
        settle();

        StallWatch stalls;
        Clock::duration bestSheet = Clock::duration::max();
        Clock::duration bestPlain = Clock::duration::max();
        Clock::duration bestPick = Clock::duration::max();
        qint64 longestStall = 0;
        // The first opening in the process also loads fonts, the icon theme and image plugins once.
        qint64 coldStall = 0;
        for (int round = 0; round < rounds; ++round) {
            stalls.start();
            {
                const auto start = Clock::now();
                NewSessionSheet sheet(window, {}, &host);
                FirstPaint painted(&sheet);
                painted.arm();
                sheet.show();
                bench::waitForPaint(painted);
                bestSheet = std::min(bestSheet, painted.when() - start);
                // Let the lists and existence tests land before the pick.
                for (int i = 0; i < 100 && sheet.model().projects().all().size() < 300; ++i)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (sheet.model().projects().all().size() >= 300) ++listed;
                settle();

                const QString picked = onDisk[1 + round % 39];
                FirstPaint field(sheet.form().projectsCell());
                const auto pick = Clock::now();
                sheet.model().setDirectory(picked);
                field.arm();
                while (!sheet.model().bindableRepositories().value().contains(picked) || !field.painted() ||
                       field.when() < pick)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                bestPick = std::min(bestPick, field.when() - pick);
                const auto shown = sheet.model().projectsField();
                if (!shown || shown->entries.isEmpty()) ++failed;
                settle();
            }
            if (round == 0)
                coldStall = stalls.stop();
            else
                longestStall = std::max(longestStall, stalls.stop());
            {
                const auto start = Clock::now();
                QDialog plain(&host);
                auto* layout = new QVBoxLayout(&plain);
                auto* menu = new QComboBox(&plain);
                for (int i = 0; i < 350; ++i)
                    menu->addItem(QStringLiteral("folder %1").arg(i));
                layout->addWidget(menu);
                for (int i = 0; i < 60; ++i)
                    layout->addWidget(new QCheckBox(QStringLiteral("Project %1").arg(i), &plain));
                FirstPaint painted(&plain);
                painted.arm();
                plain.show();
                bench::waitForPaint(painted);
                bestPlain = std::min(bestPlain, painted.when() - start);
                settle();
            }
        }
        std::printf("request to the painted sheet: %.1f ms\n", ms(bestSheet));
        std::printf("plain QDialog with a QComboBox of 350 entries and 60 QCheckBoxes: %.1f ms\n", ms(bestPlain));
        std::printf("ratio: %.2f (goal: at most 1.5)\n", ms(bestSheet) / ms(bestPlain));
        std::printf("worktree folder picked to the painted projects field: %.1f ms%s\n", ms(bestPick),
                    failed ? " (the field missed the worktree's project)" : "");
        std::printf("longest main-thread stall while the sheet opened, loaded and read: %lld ms (goal: under 16)\n",
                    static_cast<long long>(rounds > 1 ? longestStall : coldStall));
        std::printf("the same at the first opening in the process: %lld ms\n", static_cast<long long>(coldStall));
        bench::expectWork("request to the painted sheet", listed, rounds, "sheets with their lists loaded");
        bench::expectWork("worktree folder picked", rounds - failed, rounds, "fields showing the worktree's project");
    }
    return bench::workStatus();
}
