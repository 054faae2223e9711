/*
 * Wires one window's list to its browser and answers for its fold state, running counts and
 * machine badges. Browser signals draw or drop the first page. Folds leave through `saved` and
 * return through `apply`, where the touched flags decide what may be overwritten. Counts come from
 * the weakly held runner and are zero once it is gone.
 */
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

// `m_services` is declared after the members read from `services`, so the move comes last; keep
// that order.
ListPresentation::ListPresentation(Services services, QObject* parent)
    : QObject(parent)
    , m_store(services.store)
    , m_clock(services.clock)
    , m_windowID(services.windowID)
    , m_openSessions(services.openSessions)
    , m_indexStatus(services.indexStatus)
    , m_welcome(services.welcome)
    , m_browser(services.browser)
    , m_archivedProbe(services.archivedProbe)
    , m_runner(services.runner)
    , m_machines(services.machines)
    , m_settings(services.settings)
    , m_services(std::move(services)) {
    connect(&m_browser, &SessionBrowserModel::pageChanged, this, [this] { drawPageWhenReady(); });
    connect(&m_browser, &SessionBrowserModel::failureChanged, this, [this] {
        if (m_browser.failure()) dropPage();
    });
}

ListPresentation::~ListPresentation() = default;

// -- the saved slice --

ListPresentation::Saved ListPresentation::saved() const {
    // Both fold collections are present even when empty, so applying them replaces untouched folds
    // with none; `earlierProjectsOpen` can stay unset, which `apply` skips.
    return {.groupFolds = m_groupFolds.value(),
            .openEarlier = m_openEarlier.value(),
            .earlierProjectsOpen = m_earlierProjectsOpen.value()};
}

void ListPresentation::apply(const Saved& saved) {
    if (saved.groupFolds && !m_foldsTouched) m_groupFolds = *saved.groupFolds;
    // Comes after the group folds because the two flags are independent: touched Earlier folds
    // block only the two parts below.
    if (m_earlierFoldsTouched) return;
    if (saved.openEarlier) m_openEarlier = *saved.openEarlier;
    if (saved.earlierProjectsOpen) m_earlierProjectsOpen = saved.earlierProjectsOpen;
}

// -- running counts --

int ListPresentation::runningTotal() const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return 0;
    int live = 0;
    // Counts entries, not list rows: three entries with one no longer live give 2.
    for (const RunningSession& entry : runner->running())
        if (entry.isLive()) ++live;
    return live;
}

int ListPresentation::runningCount(const ProjectGroup& group) const {
    // Asked for every group header of a redraw, some twice: the count is kept with the runner's index.
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->index().runningCount(group.sessions) : 0;
}

bool ListPresentation::hasRunningSession(const ProjectGroup& group) const {
    return runningCount(group) > 0;
}

// -- badges --

std::optional<MachineBadge> ListPresentation::machineBadge(const std::optional<MachineID>& machine) const {
    return RunnerAnswers::machineBadge(m_machines, machine);
}

std::optional<MachineBadge> ListPresentation::machineBadge(const SessionSummary& summary) const {
    return machineBadge(summary.machine());
}

} // namespace corvane
