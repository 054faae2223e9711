// The preview and the overview wired to the window's tabs and list.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"

namespace corvane {

std::unique_ptr<WindowPreview> AppModel::makePreview() {
    auto preview = std::make_unique<WindowPreview>(
        m_clock, m_transcripts, m_machines,
        [this](const SessionSummary& summary) {
            const SessionRunner* runner = this->runner();
            return runner && runner->hasTerminal(runner->runningKey(summary).value_or(summary.key()));
        },
        WindowPreview::Window{
            .openSessions = m_openSessions,
            .runner = [this] { return runner(); },
            .front = [this] { return m_tabs->openSession(); },
            .leaveFront =
                [this] {
                    m_tabs->setTerminalToFocus(std::nullopt);
                    if (m_tabs->openSession()) m_tabs->setOpenSession(std::nullopt);
                    if (!m_tabs->listSelection().isEmpty()) m_tabs->setListSelection(QSet<SessionKey>());
                },
            .hideSwitcher =
                [this] {
                    if (m_newSessions->switcherVisible()) m_newSessions->hideSwitcher();
                },
            .listedEntry = [this](const SessionSummary& summary) { return m_tabs->listedEntry(summary); },
            .session = [this](const SessionKey& key) { return m_tabs->session(key); },
            .isHeldElsewhere = [this](const SessionKey& key) { return m_tabs->isHeldElsewhere(key); },
            .open = [this](const SessionSummary& summary) { m_tabs->open(summary, false); },
            .reveal = [this](const SessionSummary& summary) { m_tabs->reveal(summary); },
            .openTab =
                [this](const SessionSummary& summary) {
                    m_tabs->clickTab(summary, WindowTabs::TabClick::open);
                },
            .releaseIfEnded = [this](const SessionKey& key) { m_running->releaseIfEnded(key); },
            .welcomeOver = [this] { return m_welcoming->welcomePane() == WindowWelcome::WelcomePane::none; },
            .isWindowVisible = [this] { return m_isWindowVisible; },
            .liveFacts =
                [this](const SessionSummary& summary) {
                    const ListPresentation::RowLiveState live = m_list->liveState(summary);
                    return WindowPreview::LiveFacts{.isRunning = live.isRunning,
                                                    .activity = live.activity,
                                                    .hasUnreadTurn = live.hasUnreadTurn,
                                                    .isRunningStateUnknown = live.isRunningStateUnknown};
                },
            .theme = [this](const SessionSummary& summary) { return m_running->theme(summary); },
            .machineBadge =
                [this](const std::optional<MachineID>& machine) { return m_list->machineBadge(machine); },
            .defaultFontSize = SessionEdits::defaultTerminalFontSize,
        });
    connect(preview.get(), &WindowPreview::saveAsked, this, [this] { m_record->save(); });
    return preview;
}

} // namespace corvane
