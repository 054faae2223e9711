#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QTimer>

namespace corvane {

namespace {

bool sameThread(const RunningSession& entry, const SessionSummary& row) {
    return entry.conversationID && row.conversationID() && entry.session.machine() == row.key().machine() &&
           *entry.conversationID == *row.conversationID();
}

} // namespace

// -- wiring --

void AppModel::wireRunner() {
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    // The first window fills the slots; a primary window takes them over; later secondary windows leave them.
    if (runner->isHeld && !m_windowID.isPrimary()) return;

    const QPointer<AppModel> self(this);
    const QPointer<SessionRunner> weakRunner(runner);
    runner->isHeld = [self](const RunningSession& entry) { return !self || self->stands(entry); };
    runner->onRecorded = [self](const RunningSession& entry) {
        if (!self) return;
        self->listRecorded(entry);
        self->settleLostMarks();
    };
    runner->onEnded = [self] {
        if (self) self->saveWindowState();
    };
    runner->onQuitting = [self]() -> QCoro::Task<void> {
        if (!self) co_return;
        auto saving = self->record().saveForQuit();
        co_await std::move(saving);
    };
    runner->onStoppingAllToQuit = [self] {
        if (self) self->noteStoppingAllToQuit();
    };
    runner->onWritingChanged = [self] {
        if (!self) return;
        self->bindLaunchedTabs();
        if (self->m_hasRestored) self->listRunningSessions();
        self->settleLostMarks();
        self->followFrontArtifacts();
    };
    runner->onMachineAnswered = [self](const MachineID& machine) {
        if (self) self->machineAnswered(machine);
    };
    runner->onHostedSurveyed = [self] {
        if (self) self->hostedSurveyed();
    };
    runner->isInFront = [self](const RunningSession& entry) { return self && self->isInAnyFront(entry); };
    runner->onAnswered = [self](const RunningSession& entry) {
        if (!self || !self->m_runner || !self->m_openSessions.ordersByActivity()) return;
        SessionRunner* runner = self->m_runner.data();
        const std::optional<SessionKey> tab = listedTab(
            entry, self->m_openSessions.sessions(), [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (tab) self->m_openSessions.moveToTop(*tab);
    };
    runner->shells().setTheme([self, weakRunner](const SessionKey& key) -> TerminalTheme {
        if (self)
            if (const std::optional<SessionSummary> known = self->session(key)) return self->theme(*known);
        if (weakRunner) return weakRunner->theme(key);
        return TerminalTheme::corvaneLight();
    });
    runner->shells().setOnEmptied([self](const SessionKey& key) {
        if (self) self->pruneIfClosed(key);
    });
    m_openSessions.onReplace = [self, weakRunner](const SessionKey& old, const SessionKey& replacement) {
        if (self)
            self->tabReKeyed(old, replacement);
        else if (weakRunner)
            weakRunner->shells().move(old, replacement);
    };
}

// -- which row stands for which execution --

std::optional<SessionKey> AppModel::listedTab(const RunningSession& entry, const QList<ResolvedTab>& rows) {
    for (const ResolvedTab& row : rows) {
        if (row.tab.key() == entry.session) return row.tab.key();
        if (entry.isLive() && row.process == entry.session) return row.tab.key();
        if (sameThread(entry, row.tab) && (!row.process || row.process == entry.session)) return row.tab.key();
    }
    return std::nullopt;
}

std::optional<SessionKey> AppModel::listedTab(const RunningSession& entry, const QList<SessionSummary>& rows,
                                              const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        if (row.key() == entry.session) return row.key();
        // The resolver is asked only when a test needs it, and once per row.
        std::optional<std::optional<SessionKey>> process;
        const auto resolved = [&] {
            if (!process) process = resolving(row);
            return *process;
        };
        if (entry.isLive() && resolved() == entry.session) return row.key();
        if (sameThread(entry, row)) {
            const std::optional<SessionKey> writer = resolved();
            if (!writer || *writer == entry.session) return row.key();
        }
    }
    return std::nullopt;
}

std::optional<SessionSummary> AppModel::row(const RunningSession& entry, const QList<SessionSummary>& rows,
                                            const Resolver& resolving) {
    for (const SessionSummary& row : rows) {
        const bool writes = std::any_of(entry.writing.cbegin(), entry.writing.cend(), [&](const LiveConversation& live) {
            return live.isWriting(row) || live.matches(row);
        });
        if (!writes && !sameThread(entry, row)) continue;
        if (resolving(row) == entry.session) return row;
    }
    return std::nullopt;
}

QList<AppModel::ResolvedTab> AppModel::resolvedTabs() const {
    const SessionRunner* runner = m_runner.data();
    QList<ResolvedTab> tabs;
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    tabs.reserve(sessions.size());
    for (const SessionSummary& tab : sessions)
        tabs.append({.tab = tab, .process = runner ? runner->runningKey(tab) : std::nullopt});
    return tabs;
}

SessionSummary AppModel::listing(const RunningSession& entry) const {
    const QList<SessionSummary> rows = m_browser->rows();
    for (const SessionSummary& row : rows)
        if (row.key() == entry.session) return row;
    // An ended entry is matched by its own key only.
    if (const SessionRunner* runner = m_runner.data(); runner && entry.isLive() && !rows.isEmpty()) {
        const std::optional<SessionSummary> written =
            row(entry, rows, [runner](const SessionSummary& row) { return runner->runningKey(row); });
        if (written) return *written;
    }
    return summary(entry);
}

bool AppModel::isListed(const RunningSession& entry) const {
    const SessionRunner* runner = m_runner.data();
    return listedTab(entry, m_openSessions.sessions(), [runner](const SessionSummary& row) {
               return runner ? runner->runningKey(row) : std::nullopt;
           }).has_value();
}

bool AppModel::stands(const RunningSession& entry) const {
    if (isListed(entry)) return true;
    if (!m_windows) return isShowing(entry.session);
    const QList<AppModel*> models = m_windows->models();
    return std::any_of(models.cbegin(), models.cend(),
                       [&](const AppModel* model) { return model->isShowing(entry.session); });
}

bool AppModel::isShowing(const SessionKey& execution) const {
    const std::optional<SessionSummary>& front = m_openSession.value();
    if (!front) return false;
    if (front->key() == execution) return true;
    const SessionRunner* runner = m_runner.data();
    return runner && runner->runningKey(*front) == execution;
}

void AppModel::listRecorded(const RunningSession& entry) {
    m_welcome.finish();
    if (m_record->isRestoring() || isListed(entry)) return;
    m_openSessions.list({listing(entry)});
}

void AppModel::listRunningSessions() {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return;
    const QList<ResolvedTab> tabs = resolvedTabs();
    QList<SessionSummary> unlisted;
    for (const RunningSession& entry : runner->liveSessions()) {
        if (runner->hangingUp().contains(entry.id()) || listedTab(entry, tabs)) continue;
        unlisted.append(listing(entry));
    }
    if (!unlisted.isEmpty()) m_openSessions.list(unlisted);
}

void AppModel::releaseIfEnded(const SessionKey& key) {
    const SessionRunner* runner = m_runner.data();
    if (!runner || m_openSessions.contains(key) || m_openSessions.window(key)) return;
    const std::optional<RunningSession> entry = runner->running(key);
    if (!entry || entry->isLive()) return;
    forgetLater(key);
}

void AppModel::forgetLater(const SessionKey& key) {
    // After the current change; the runner forgets only an ended execution, and nothing once it has gone.
    if (SessionRunner* runner = m_runner.data())
        QTimer::singleShot(0, runner, [runner, key] { runner->forget(key); });
}

// -- queries through the runner --

std::optional<SessionKey> AppModel::runningKey(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->runningKey(summary) : std::nullopt;
}

std::optional<SessionKey> AppModel::executionKey(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->heldKey(summary) : std::nullopt;
}

bool AppModel::isRunning(const SessionSummary& summary) const {
    return runningKey(summary).has_value();
}

bool AppModel::isRunningElsewhere(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner && runner->isRunningElsewhere(summary);
}

std::optional<ReportedActivity> AppModel::activity(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->activity(summary) : std::nullopt;
}

bool AppModel::hasUnreadTurn(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    return runner && runner->hasUnreadTurn(summary);
}

TerminalTheme AppModel::theme(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return TerminalTheme::corvaneLight();
    if (const std::optional<SessionKey> key = runner->runningKey(summary)) return runner->theme(*key);
    if (const ThemeModel* model = runner->themes()) return model->theme(summary);
    return TerminalTheme::corvaneLight();
}

ThemeModel* AppModel::themes() const {
    const SessionRunner* runner = m_runner.data();
    return runner ? runner->themes() : nullptr;
}

std::optional<MachineBadge> AppModel::machineBadge(const std::optional<MachineID>& machine) const {
    return m_list->machineBadge(machine);
}

std::optional<MachineBadge> AppModel::machineBadge(const SessionSummary& summary) const {
    return m_list->machineBadge(summary);
}

} // namespace corvane

namespace corvane {

// -- lookups over the open list and the rows --

void AppModel::keepLookupsFresh() {
    connect(&m_openSessions, &OpenSessions::sessionsChanged, this, [this] { m_tabLookup.reset(); });
    connect(m_browser.get(), &SessionBrowserModel::rowsChanged, this, [this] { m_rowLookup.reset(); });
    if (SessionRunner* runner = m_runner.data())
        connect(runner, &SessionRunner::runningChanged, this, [this] {
            if (m_tabLookup) m_tabLookup->byWriter.reset();
        });
}

const AppModel::TabLookup& AppModel::tabLookup() const {
    if (m_tabLookup) return *m_tabLookup;
    TabLookup lookup{.sessions = m_openSessions.sessions()};
    const QList<SessionSummary>& sessions = lookup.sessions;
    lookup.byKey.reserve(sessions.size());
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        // The first entry wins, as a walk of the list would find it.
        lookup.byKey.insert(sessions[i].key(), i);
        const std::optional<QString>& conversation = sessions[i].conversationID();
        if (!conversation) continue;
        auto& holders = lookup.byConversation[*conversation];
        const std::optional<MachineID> machine = sessions[i].machine();
        if (std::none_of(holders.cbegin(), holders.cend(), [&](const auto& held) { return held.first == machine; }))
            holders.append({machine, i});
    }
    return m_tabLookup.emplace(std::move(lookup));
}

const QHash<SessionKey, qsizetype>& AppModel::tabsByWriter() const {
    const TabLookup& lookup = tabLookup();
    if (lookup.byWriter) return *lookup.byWriter;
    QHash<SessionKey, qsizetype> byWriter;
    if (const SessionRunner* runner = m_runner.data()) {
        const QList<SessionSummary>& sessions = lookup.sessions;
        for (qsizetype i = 0; i < sessions.size(); ++i)
            if (const std::optional<SessionKey> writer = runner->runningKey(sessions[i]); writer && !byWriter.contains(*writer))
                byWriter.insert(*writer, i);
    }
    return m_tabLookup->byWriter.emplace(std::move(byWriter));
}

const AppModel::RowLookup& AppModel::rowLookup() const {
    if (m_rowLookup) return *m_rowLookup;
    RowLookup lookup{.rows = m_browser->rows()};
    const QList<SessionSummary>& rows = lookup.rows;
    lookup.byKey.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (!lookup.byKey.contains(rows[i].key())) lookup.byKey.insert(rows[i].key(), i);
    return m_rowLookup.emplace(std::move(lookup));
}

} // namespace corvane
