#pragma once

#include "BenchAwait.h"
#include "BenchStores.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QApplication>
#include <QClipboard>
#include <QTemporaryDir>

#include <memory>

namespace corvane::bench {

// What every window of the program shares, standing still: no settings behind the welcome and first-stop
// state, an index that has settled. The members and archived-probe lists are made only by `shareLists`.
struct WindowServices {
    OpenSessions open;
    IndexStatus index{true};
    WelcomeState welcome{nullptr};
    FirstStop firstStop{nullptr};
    std::unique_ptr<SessionBrowserModel> members;
    std::unique_ptr<SessionBrowserModel> archived;

    // The lists start-up makes once and hands every window, as the program does.
    void shareLists(SessionStore& store) {
        members = AppModel::projectMembersList(store);
        archived = AppModel::archivedProbeList(store);
    }

    // A window's services over `store`; the caller adds the runner or readers its bench needs.
    AppModel::Services over(SessionStore& store, WallClock& clock, WindowID window = WindowID::primary()) {
        return AppModel::Services{.store = store,
                                  .clock = clock,
                                  .windowID = window,
                                  .openSessions = open,
                                  .indexStatus = index,
                                  .welcome = welcome,
                                  .firstStop = firstStop,
                                  .projectMembers = members.get(),
                                  .archivedProbe = archived.get()};
    }
};

// Launcher calls whose survey finds nothing live and which are asked nothing else.
inline SessionRunner::LauncherCalls surveyingNothing() {
    SessionRunner::LauncherCalls calls;
    calls.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
    return calls;
}

// A session runner on a still clock over a process manager that launches nothing and holds no tmux server:
// what is measured is the runner's and the window's own work.
struct SilentRunner {
    explicit SilentRunner(SessionRunner::LauncherCalls calls = surveyingNothing())
        : runner({.launcher = std::move(calls),
                  .processes = &processes,
                  .terminals = &terminals,
                  .inspector = std::make_shared<SystemProcessInspector>(),
                  .clock = clock}) {}

    QTemporaryDir support;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    ProcessManager processes{clock, std::make_shared<ShellEnvironment>(std::make_shared<Silent>(), "/bin/sh"),
                             CoreConfiguration::standard(support.path()), std::nullopt};
    TerminalViewRegistry terminals{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *clock};
    SessionRunner runner;
};

// `count` listed sessions in `folders` folders, one a second, two in three in a conversation of their own.
inline QList<SessionSummary> threadedRows(int count, int folders) {
    QList<SessionSummary> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(SessionSummary({.key = SessionKey::session(ProviderID::claudeCode,
                                                               ProviderSessionID(QStringLiteral("s-%1").arg(i))),
                                    .displayName = QStringLiteral("Session %1").arg(i),
                                    .project = ProjectRef{.path = QStringLiteral("/home/p/work/p-%1").arg(i % folders)},
                                    .firstQuery = QStringLiteral("a prompt"),
                                    .lastActivityAt = Date(750'000'000.0 + i),
                                    .conversationID = i % 3 ? std::optional(QStringLiteral("thread-%1").arg(i))
                                                            : std::nullopt}));
    return rows;
}

// A runner's entry under a launch key for an execution held in tmux, launched at `i` seconds; `ended` gives
// it an exit.
inline SessionRunner::Running heldEntry(int i, bool ended) {
    Execution execution;
    execution.launchedAt = Date(i);
    execution.host = ExecutionHost::tmux("/tmp/s", QString::number(i));
    if (ended) execution.exit = ExitStatus::exited(0);
    return SessionRunner::Running{.session = SessionKey::launch(execution.id), .execution = execution};
}

// Starts the window's session list, waits until it holds `rows` rows, then restores the window.
inline void loadWindow(AppModel& model, qsizetype rows) {
    model.browser().start();
    while (model.browser().rows().size() < rows)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    await(model.record().restore());
}

} // namespace corvane::bench
