// Two figures of the shells and themes beside sessions, each against the bare work in the same run:
//
// 1. 64 shells started directly on pseudo-terminals through the process manager, half with `sleep` in the
//    foreground: `busyProgramsEndingWithTheApp` on the main thread against a bare loop that reads the same
//    64 /proc/<pid>/stat files and the foreground programs' comm files (goals: ratio at most 1.5, the call
//    under 16 ms).
// 2. The theme of 10,000 listed sessions (200 custom themes; session, user-project and folder assignments)
//    against 10,000 QHash lookups of the same keys (goal: ratio at most 4).
//
//   ShellsBench [shells] [sessions]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Shells/ShellProcesses.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace corvane;

namespace {

int sink = 0;

using bench::runEvents;

// The bare reads: each shell's stat, and the comm of its terminal's foreground group when it is not the
// shell's.
int bareBusyCount(const QList<qint32>& pids) {
    int busy = 0;
    char buffer[1024];
    for (const qint32 pid : pids) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        const int file = ::open(path, O_RDONLY | O_CLOEXEC);
        if (file < 0) continue;
        const ssize_t read = ::read(file, buffer, sizeof buffer - 1);
        ::close(file);
        if (read <= 0) continue;
        buffer[read] = 0;
        const char* fields = std::strrchr(buffer, ')');
        if (!fields) continue;
        long group = 0, foreground = 0;
        if (std::sscanf(fields + 2, "%*c %*d %ld %*d %*d %ld", &group, &foreground) != 2) continue;
        if (foreground <= 0 || foreground == group) continue;
        std::snprintf(path, sizeof path, "/proc/%ld/comm", foreground);
        const int comm = ::open(path, O_RDONLY | O_CLOEXEC);
        if (comm < 0) continue;
        busy += ::read(comm, buffer, sizeof buffer) > 0 ? 1 : 0;
        ::close(comm);
    }
    return busy;
}

bool shells(int count) {
    QTemporaryDir support;
    auto clock = std::make_shared<SystemWallClock>();
    auto runner = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    CoreConfiguration configuration = CoreConfiguration::standard(support.path());
    configuration.setShellCommand(QStringList{"/bin/bash", "--noprofile", "--norc", "-i"});
    ProcessManager manager(clock, std::make_shared<ShellEnvironment>(runner, QStringLiteral("/bin/sh")),
                           configuration, std::nullopt);
    TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *clock);
    SessionShells model(std::make_shared<ProcessManagerShells>(manager), registry);

    QList<ExecutionID> ids;
    for (int i = 0; i < count; ++i) {
        const auto key = *SessionKey::fromRaw(QStringLiteral("claude:bench-%1").arg(i % 8));
        const auto opened = bench::await(model.open(key, ProviderID::claudeCode, support.path()));
        if (opened) ids.append(*opened);
    }
    if (!bench::expectWork("busy programs of direct shells", ids.size(), count, "shells started")) return false;
    // Typed until the shell shows it in front: what is typed before a shell has set its terminal up is lost.
    for (int i = 0; i < count; i += 2) {
        for (int attempt = 0; attempt < 50 && !model.busyProgram(ids[i]); ++attempt) {
            bench::await([](std::shared_ptr<ExecutionIO> io) -> QCoro::Task<bool> {
                co_await io->send("sleep 300\n");
                co_return true;
            }(manager.io(ids[i])));
            runEvents(200);
        }
    }
    QList<qint32> pids;
    for (const auto& id : ids)
        pids.append(*manager.execution(id)->pid->localPID());

    const int rounds = 200;
    int named = 0;
    const double call =
        bench::timeBest(rounds, [&] { named = int(model.busyProgramsEndingWithTheApp().size()); });
    int bareBusy = 0;
    const double bare = bench::timeBest(rounds, [&] { sink += bareBusy = bareBusyCount(pids); });
    // Half the shells run `sleep` in front: each side must name them all, or it timed a shorter walk.
    bench::expectWork("busy programs of direct shells", named, count / 2, "busy shells named");
    bench::expectWork("bare /proc reads", bareBusy, count / 2, "busy shells found");
    std::printf("busy programs of %d direct shells (%d busy):   %8.3f ms\n", count, named, call * 1000);
    std::printf("bare /proc reads of the same shells:          %8.3f ms\n", bare * 1000);
    std::printf(
        "ratio:                                        %8.2f (goal: at most 1.5; the call under 16 ms)\n",
        call / bare);

    for (const auto& id : ids)
        bench::await([](ProcessManager& manager, ExecutionID id) -> QCoro::Task<bool> {
            co_await manager.stop(id, StopMode::kill);
            co_return true;
        }(manager, id));
    runEvents(500);
    return bench::printed(call / bare, 2) <= 1.5 && call < 0.016;
}

bool themes(int sessions) {
    ThemeLibrary library;
    for (int i = 0; i < 200; ++i) {
        TerminalTheme theme = TerminalTheme::nord();
        theme.setId(ThemeID::custom());
        theme.setName(QStringLiteral("Theme %1").arg(i));
        theme.setBackground(ThemeColor(i, 0x20, 0x30));
        library.custom.append(theme);
    }
    QList<SessionSummary> summaries;
    QList<SessionKey> keys;
    for (int i = 0; i < sessions; ++i) {
        const auto key = *SessionKey::fromRaw(QStringLiteral("claude:session-%1").arg(i));
        const UserProjectID userProject{QStringLiteral("project-%1").arg(i % 50)};
        const ProjectRef folder{.path = QStringLiteral("/home/me/src/app-%1").arg(i % 400)};
        const ThemeID& theme = library.custom[i % 200].id();
        switch (i % 3) {
        case 0:
            library.sessions.insert(key, theme);
            break;
        case 1:
            library.userProjects.insert(userProject, theme);
            break;
        default:
            library.setTheme(theme, folder.key());
            break;
        }
        summaries.append(SessionSummary(
            SessionSummary::Fields{.key = key, .project = folder, .userProjects = {userProject}}));
        keys.append(key);
    }
    ThemeModel model(nullptr, library, nullptr, nullptr);
    // Every session has a custom theme by one of the three roads; the custom backgrounds are (i, 0x20, 0x30).
    int custom = 0;
    for (const auto& summary : summaries) {
        const ThemeColor background = model.theme(summary).background();
        custom += background.green == 0x20 && background.blue == 0x30;
    }
    bench::expectWork("themes of listed sessions", custom, sessions, "custom themes resolved");

    const int rounds = 20;
    const double resolving = bench::timeBest(rounds, [&] {
        for (const auto& summary : summaries)
            sink += model.theme(summary).background().red;
    });
    const double lookups = bench::timeBest(rounds, [&] {
        for (const auto& key : keys)
            sink += int(library.sessions.value(key).rawValue.size());
    });
    std::printf("themes of %d listed sessions:              %8.3f ms\n", sessions, resolving * 1000);
    std::printf("%d QHash lookups of the same keys:         %8.3f ms\n", sessions, lookups * 1000);
    std::printf("ratio:                                        %8.2f (goal: at most 4)\n",
                resolving / lookups);
    return bench::printed(resolving / lookups, 2) <= 4;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 64;
    const int sessions = argc > 2 ? std::atoi(argv[2]) : 10'000;
    const bool shellsMet = shells(count);
    const bool themesMet = themes(sessions);
    std::printf("sink %d\n", sink % 2);
    return bench::goalStatus(shellsMet && themesMet);
}
