#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QTimer>

namespace corvane {

namespace {

MenuState::Placement menuPlacement(WindowLayout::Placement placement) {
    return placement == WindowLayout::Placement::beside ? MenuState::Placement::beside : MenuState::Placement::below;
}

constexpr double smallestTextSize = 8;
constexpr double largestTextSize = 32;

} // namespace

bool AppModel::menuCanRestart(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner && runner->restartableKey(summary);
}

MenuState AppModel::makeMenuState() const {
    const SessionRunner* runner = m_runner.data();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    const double textSize = m_terminalFontSize;

    MenuState state;
    state.hasRunner = runner != nullptr;
    state.sidebarVisible = m_layout->sidebarVisible();
    state.canGrowTerminalFont = textSize < largestTextSize;
    state.canShrinkTerminalFont = textSize > smallestTextSize;
    state.isDefaultTerminalFontSize = textSize == TerminalViewRegistry::defaultFontSize();
    for (const SessionSummary& session : m_openSessions.sessions()) {
        state.recentNames.append(session.displayName());
        state.recentKeys.append(session.key());
    }
    for (const SessionSummary& session : m_openSessions.closed()) {
        state.closedNames.append(session.displayName());
        state.closedKeys.append(session.key());
    }
    state.openSession = front;
    if (front) {
        state.openSessionIsLive = isRunning(*front);
        state.canStopOpenSession = canStop(*front);
        state.canRestartOpenSession = menuCanRestart(*front);
        if (runner)
            if (const std::optional<SessionKey> live = runner->runningKey(*front))
                state.canCopyAttachCommand = runner->attachCommand(*live).has_value();
    }
    state.hasSessionWaitingForPerson = runner && runner->hasSessionWaitingForPerson();
    state.gridTargetCount = int(gridTargetsForMenu().size());

    state.shells.canOpen = front && canOpenShell(*front);
    state.shells.canToggle = canToggleShells();
    state.shells.showing = showsShells();
    state.shells.placement = menuPlacement(m_layout->shellPlacement());

    state.overview.canShow = !m_openSessions.sessions().isEmpty();
    state.overview.showing = m_previewing->isShowingOverview();
    state.overview.asked = m_previewing->overviewAsked();
    state.overview.canGoBack = m_previewing->overviewReturnTarget().has_value();
    state.overview.canLeave = m_previewing->canLeaveOverview();

    state.find.canFind = findTarget(FindAction::showFind).has_value();
    state.find.canFindAgain = findTarget(FindAction::nextMatch).has_value();
    return state;
}

void AppModel::trackMenuState() {
    ++m_menuStateBuilds;
    MenuState built = makeMenuState();
    if (!(built == m_menuState)) {
        m_menuState = std::move(built);
        Q_EMIT menuStateChanged();
    }
    placeCloseShortcut();
}

void AppModel::rebuildMenuStateLater() {
    if (m_menuRebuildPending) return;
    m_menuRebuildPending = true;
    // Tied to this model: a closed window's pending rebuild never runs.
    QTimer::singleShot(0, this, [this] {
        m_menuRebuildPending = false;
        trackMenuState();
    });
}

// What a build reads, as signals: a change of any of them rebuilds once, after the change.
void AppModel::watchMenuInputs() {
    const auto later = [this] { rebuildMenuStateLater(); };
    for (auto signal : {&AppModel::touchedChanged, &AppModel::hasRestoredChanged})
        connect(this, signal, this, later);
    for (auto signal : {&WindowTabs::openSessionChanged, &WindowTabs::tabSelectionChanged})
        connect(m_tabs.get(), signal, this, later);
    for (auto signal : {&WindowPreview::overviewAskedChanged, &WindowPreview::overviewReturnChanged})
        connect(m_previewing.get(), signal, this, later);
    for (auto signal : {&WindowLayout::sidebarVisibleChanged, &WindowLayout::touchedChanged,
                        &WindowLayout::shellPlacementChanged})
        connect(m_layout.get(), signal, this, later);
    for (auto signal : {&OpenSessions::sessionsChanged, &OpenSessions::closedChanged, &OpenSessions::shownInChanged,
                        &OpenSessions::lostProcessChanged, &OpenSessions::awaitingServerChanged})
        connect(&m_openSessions, signal, this, later);
    // Whether find can go on depends on what the find model shows and holds.
    for (auto signal : {&SessionFind::sessionChanged, &SessionFind::queryChanged})
        connect(m_find.get(), signal, this, later);
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                        &SessionRunner::runningElsewhereChanged, &SessionRunner::answeredMachinesChanged})
        connect(runner, signal, this, later);
    SessionShells& shells = runner->shells();
    for (auto signal : {&SessionShells::shellsChanged, &SessionShells::hiddenChanged, &SessionShells::launchesChanged})
        connect(&shells, signal, this, later);
}

} // namespace corvane
