// The window's slices of its saved record, for the parts that are still this model's, and the record's
// members the parts' files reach here.

#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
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
        .save = [this](WindowState& state) { state.terminalFontSize = terminalFontSize(); },
        .apply =
            [this](const WindowState& state) {
                if (state.terminalFontSize && !m_fontSizeTouched)
                    setTerminalFontSize(*state.terminalFontSize);
            },
    };
    WindowRecord::Slice foreignViews{
        .save = [this](WindowState& state) { m_threads->saveForeignViews(state); },
        .apply = [this](const WindowState& state) { m_threads->applyForeignViews(state); },
    };
    WindowRecord::Slice files{
        .save = [this](WindowState& state) { saveFiles(state); },
        .apply = [this](const WindowState& state) { applyFiles(state); },
    };
    WindowRecord::Tabs tabs{
        .front = [this] { return m_tabs->openSession(); },
        .setFront = [this](const std::optional<SessionSummary>& summary) { m_tabs->setOpenSession(summary); },
        .setListSelection = [this](const QSet<SessionKey>& keys) { m_tabs->setListSelection(keys); },
        .useOrder = [this] { return m_tabs->useOrder(); },
        .setUseOrder = [this](const QList<SessionKey>& order) { m_tabs->setUseOrder(order); },
        .open = [this](const SessionKey& key) { m_tabs->open(key, true); },
        .isHeldElsewhere = [this](const SessionKey& key) { return m_tabs->isHeldElsewhere(key); },
        .listedEntry = [this](const SessionSummary& summary) { return m_tabs->listedEntry(summary); },
        .unended = [this](const SessionSummary& summary) { return unendedEntry(summary); },
        .canTellProcessIsGone =
            [this](const SessionSummary& summary, const std::optional<ExecutionID>& execution) {
                return canTellProcessIsGone(summary, execution);
            },
        .pruneIfClosed = [this](const SessionKey& key) { m_tabs->pruneIfClosed(key); },
        .listShellTabs = [this] { return m_shells->listShellTabs(); },
        .provisional = [](const RunningSession& entry) { return summary(entry); },
        .listedTab = [](const RunningSession& entry, const QList<SessionSummary>& rows,
                        const Resolver& resolving) { return listedTab(entry, rows, resolving); },
        .row = [](const RunningSession& entry, const QList<SessionSummary>& rows,
                  const Resolver& resolving) { return row(entry, rows, resolving); },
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

QString AppModel::stateKey(const WindowID& window) {
    return WindowRecord::stateKey(window);
}

WindowState AppModel::currentWindowState() const {
    return m_record->currentState();
}

void AppModel::saveWindowState() {
    m_record->save();
}

QCoro::Task<> AppModel::restore() {
    return m_record->restore();
}

bool AppModel::hasRestored() const {
    return m_record->hasRestored();
}

bool AppModel::isRestoring() const {
    return m_record->isRestoring();
}

bool AppModel::saveHeldOff() const {
    return m_record->saveHeldOff();
}

std::optional<WindowID> AppModel::placeTaken() const {
    return m_record->placeTaken();
}

// -- the stop notes and unended records of tabs --

void AppModel::setStoppedAtQuit(std::optional<StopNotes> notes) {
    if (notes == m_stoppedAtQuit) return;
    m_stoppedAtQuit = std::move(notes);
    Q_EMIT stoppedAtQuitChanged();
}

void AppModel::noteStoppingAllToQuit() {
    QHash<SessionKey, WindowState::Unended> notes;
    if (const SessionRunner* runner = m_runner.data()) {
        for (const SessionSummary& entry : m_openSessions.sessions()) {
            const std::optional<SessionKey> live = runner->runningKey(entry);
            const std::optional<RunningSession> running = live ? runner->running(*live) : std::nullopt;
            if (running) {
                // The person's own tmux keeps running; everything the application holds is stopped.
                if (running->execution.host.isOwn())
                    notes.insert(entry.key(), {.tab = entry.key().rawValue(),
                                               .execution = running->id(),
                                               .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
                continue;
            }
            const std::optional<SessionSummary> listed = m_tabs->listedEntry(entry);
            const SessionKey owner = listed ? listed->key() : entry.key();
            if (runner->shells().holds(owner) && !m_openSessions.lostMark(entry.key()))
                notes.insert(entry.key(), {.tab = entry.key().rawValue(),
                                           .cause = OpenSessions::LostProcess::Cause::stoppedAtQuit});
        }
    }
    m_stoppedAtQuit = notes;
    Q_EMIT stoppedAtQuitChanged();
}

bool AppModel::canTellProcessIsGone(const SessionSummary& summary,
                                    const std::optional<ExecutionID>& execution) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return false;
    if (execution && runner->mayStillRun(*execution)) return false;
    if (const std::optional<MachineID> machine = summary.machine())
        return runner->hasAnswered(*machine) && runner->hasListed(*machine);
    return runner->hasSurveyedHostedSessions();
}

std::optional<AppModel::WindowState::Unended> AppModel::unendedEntry(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (runner && runner->isStoppingAllToQuit()) {
        if (m_stoppedAtQuit)
            if (const auto noted = m_stoppedAtQuit->constFind(summary.key());
                noted != m_stoppedAtQuit->cend())
                return *noted;
    } else if (runner) {
        const std::optional<SessionKey> live = runner->runningKey(summary);
        if (const std::optional<RunningSession> entry = live ? runner->running(*live) : std::nullopt) {
            // Only the application's own tmux keeps a process that the next start may find again.
            const ExecutionHost& host = entry->execution.host;
            if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>())
                return WindowState::Unended{.tab = summary.key().rawValue(), .execution = entry->id()};
            return std::nullopt;
        }
    }
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    if (mark && (!runner || !runner->heldKey(summary)))
        return WindowState::Unended{
            .tab = summary.key().rawValue(), .execution = mark->execution, .cause = mark->cause};
    return std::nullopt;
}

} // namespace corvane
