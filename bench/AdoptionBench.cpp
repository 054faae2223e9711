// A fresh process manager adopting 100 sessions held in a private tmux server, against the work that
// cannot be avoided: one pane listing, one metadata batch and 100 `tmux attach` clients started on
// pseudo-terminals by a plain loop. Prints both times and their ratio, then the time of a
// stop-everything of 20 held sessions.

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchTmux.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ProcessManager.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr int sessionCount = 100;
constexpr int stoppedCount = 20;
constexpr int rounds = 3;

using bench::runEvents;
using Setup = bench::TmuxSetup;

// The unavoidable part of an adoption: what tmux must be asked, and the viewers' clients.
double plainAdoption(Setup& setup) {
    return bench::timeBest(rounds, [&] {
        const auto panes = bench::await(setup.server->panes());
        QStringList sessions;
        for (const TmuxServer::Pane& pane : *panes)
            sessions << pane.session;
        sessions.sort();
        bench::await(setup.server->metadataOfSessions(sessions));
        bench::expectWork("one listing, one metadata batch, clients", sessions.size(), sessionCount, "sessions listed");
        QList<pid_t> clients;
        char environmentTerm[] = "TERM=xterm-256color";
        char* environment[] = {environmentTerm, nullptr};
        for (const QString& session : sessions) {
            // The cheapest start there is: posix_spawn on a new pseudo-terminal, as a terminal does.
            int master = -1;
            int slave = -1;
            ::openpty(&master, &slave, nullptr, nullptr, nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            for (int fd = 0; fd < 3; ++fd)
                posix_spawn_file_actions_adddup2(&actions, slave, fd);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
            QList<QByteArray> words;
            for (const QString& word : setup.server->attachArguments(session))
                words << word.toLocal8Bit();
            std::vector<char*> argv;
            for (QByteArray& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            pid_t pid = 0;
            if (::posix_spawn(&pid, "/usr/bin/tmux", &actions, &attributes, argv.data(), environment) == 0)
                clients << pid;
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            ::close(slave);
            ::close(master);
        }
        bench::expectWork("one listing, one metadata batch, clients", clients.size(), sessionCount, "clients started");
        for (const pid_t pid : clients) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    });
}

double adoption(Setup& setup) {
    double best = 1e100;
    for (int round = 0; round < rounds; ++round) {
        auto manager = setup.manager();
        const auto start = std::chrono::steady_clock::now();
        const HostedSurvey survey = bench::await(manager->adoptHostedSessions(true));
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        bench::expectWork("adopting held sessions", survey.adopted.size(), sessionCount, "sessions adopted");
        best = std::min(best, elapsed.count());
        manager.reset();
        runEvents(300); // the viewers go
    }
    return best;
}

double stopEverything() {
    Setup setup;
    auto manager = setup.manager();
    for (int i = 0; i < stoppedCount; ++i)
        setup.launchSleeper(*manager, ProviderID::codex);
    auto inspector = std::make_shared<SystemProcessInspector>();
    const auto start = std::chrono::steady_clock::now();
    const ProcessSnapshot snapshot = bench::await(manager->snapshotForStoppingEverything(inspector));
    bench::await(manager->stopAll(true, true));
    bench::await([](ProcessManager& manager) -> QCoro::Task<bool> {
        co_await manager.releaseEndedHostedSessions();
        co_return true;
    }(*manager));
    bench::await(manager->endOwnServer());
    bench::await(manager->endLeftovers(snapshot, inspector));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count();
}

void benchmark() {
    double adopting = 0;
    double plain = 0;
    {
        Setup setup;
        auto first = setup.manager();
        for (int i = 0; i < sessionCount; ++i)
            setup.launchSleeper(*first, ProviderID::codex);
        first.reset();
        runEvents(500);
        plain = plainAdoption(setup);
        adopting = adoption(setup);
    }
    std::printf("adopting %d held sessions:                   %8.1f ms\n", sessionCount, adopting * 1000);
    std::printf("one listing, one metadata batch, %d clients: %8.1f ms\n", sessionCount, plain * 1000);
    std::printf("ratio:                                        %8.2f (goal: at most 1.5)\n",
                adopting / plain);
    std::printf("stopping everything with %d held sessions:    %8.1f ms\n", stoppedCount,
                stopEverything() * 1000);
    QCoreApplication::exit(bench::goalStatus(bench::printed(adopting / plain, 2) <= 1.5));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    return bench::runOnLoop(app, benchmark);
}
