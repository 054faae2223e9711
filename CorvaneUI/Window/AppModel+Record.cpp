// The window's slices of its saved record, for the parts that are still this model's, and the record's
// members the parts' files reach here.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

std::unique_ptr<WindowRecord> AppModel::makeRecord() {
    WindowRecord::Slice filter{
        .save = [this](WindowState& state) { state.filters = WindowState::Filters(m_browser->filter()); },
        .apply =
            [this](const WindowState& state) {
                if (state.filters && !m_filterTouched)
                    m_browser->setFilter(state.filters->applied(m_browser->filter()));
            },
    };
    WindowRecord::Slice fontSize{
        .save = [this](WindowState& state) { m_edits->saveFontSize(state); },
        .apply = [this](const WindowState& state) { m_edits->applyFontSize(state); },
    };
    WindowRecord::Slice foreignViews{
        .save = [this](WindowState& state) { m_threads->saveForeignViews(state); },
        .apply = [this](const WindowState& state) { m_threads->applyForeignViews(state); },
    };
    WindowRecord::Slice files{
        .save = [this](WindowState& state) { m_windowFiles->saveFiles(state); },
        .apply = [this](const WindowState& state) { m_windowFiles->applyFiles(state); },
    };
    WindowRecord::Tabs tabs{
        .front = [this] { return m_tabs->openSession(); },
        // A restored front session without a terminal here shows its conversation, as a selected one does.
        .setFront =
            [this](const std::optional<SessionSummary>& summary) {
                m_tabs->setOpenSession(summary);
                m_tabs->showPreviewForOpenSession();
            },
        .setListSelection = [this](const QSet<SessionKey>& keys) { m_tabs->setListSelection(keys); },
        .useOrder = [this] { return m_tabs->useOrder(); },
        .setUseOrder = [this](const QList<SessionKey>& order) { m_tabs->setUseOrder(order); },
        .open = [this](const SessionKey& key) { m_tabs->open(key, true); },
        .isHeldElsewhere = [this](const SessionKey& key) { return m_tabs->isHeldElsewhere(key); },
        .listedEntry = [this](const SessionSummary& summary) { return m_tabs->listedEntry(summary); },
        .unended = [this](const SessionSummary& summary) { return m_threads->unendedEntry(summary); },
        .canTellProcessIsGone =
            [this](const SessionSummary& summary, const std::optional<ExecutionID>& execution) {
                return m_threads->canTellProcessIsGone(summary, execution);
            },
        .pruneIfClosed = [this](const SessionKey& key) { m_tabs->pruneIfClosed(key); },
        .listShellTabs = [this] { return m_shells->listShellTabs(); },
        .provisional = [](const RunningSession& entry) { return RunningSessions::summary(entry); },
        .listedTab =
            [](const RunningSession& entry, const QList<SessionSummary>& rows,
               const RunningSessions::Resolver& resolving) {
                return RunningSessions::listedTab(entry, rows, resolving);
            },
        .row =
            [](const RunningSession& entry, const QList<SessionSummary>& rows,
               const RunningSessions::Resolver& resolving) {
                return RunningSessions::row(entry, rows, resolving);
            },
    };
    return std::make_unique<WindowRecord>(WindowRecord::Services{
        .windowID = m_windowID,
        .store = m_store,
        .clock = m_clock,
        .openSessions = m_openSessions,
        .browser = *m_browser,
        .layout = *m_layout,
        .list = *m_list,
        .machines = m_machines,
        .runner = [this] { return runner(); },
        .filter = std::move(filter),
        .fontSize = std::move(fontSize),
        .foreignViews = std::move(foreignViews),
        .files = std::move(files),
        .tabs = std::move(tabs),
        .reconcile = [this](const QList<SessionSummary>& rows) { m_threads->reconcile(rows); },
    });
}

} // namespace corvane
