// The primary window's rebuild of the shared open tabs at restore: from its saved tabs and their unended
// records, the pinned sessions and what the runner holds running, each tab decided on what is known then.

#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"

#include <algorithm>

namespace corvane {

namespace {

SessionFilter pinnedFilter() {
    SessionFilter filter;
    filter.includeUnlisted = true;
    filter.pinnedOnly = true;
    filter.sort = SessionFilter::Sort::created;
    filter.pinnedFirst = true;
    return filter;
}

// The same session, or the same conversation on the same computer.
bool samePinned(const SessionSummary& pinned, const SessionSummary& summary) {
    if (pinned.key() == summary.key()) return true;
    return pinned.conversationID() && summary.conversationID() &&
           pinned.activityThread() == summary.activityThread();
}

} // namespace

// What one rebuild gathers before it commits. The runner is read at each decision, never kept: it may
// change, or go, while the rebuild waits on the index.
struct WindowRecord::TabRebuild {
    using LostProcess = OpenSessions::LostProcess;

    WindowRecord& record;
    // The saved record of each tab whose process was not seen to end; the first of a tab's records wins.
    QHash<QString, WindowState::Unended> unended;
    QSet<QString> foreignViews;
    QHash<SessionKey, LostProcess> lostMarks;
    QList<SessionSummary> tabs;
    QSet<SessionKey> handled;
    QList<SessionSummary> awaiting;
    QList<SessionSummary> toRemember;
    QList<SessionSummary> pinned;
    // Places in `tabs` kept for running entries that saved tabs stand for under another key (a session
    // restarted in the last run is held under the key of its launch): each gets its row where its tab was.
    QHash<SessionKey, qsizetype> runningPlaces;

    SessionRunner* runner() const { return record.runner(); }

    std::optional<SessionKey> liveKey(const SessionSummary& summary) const {
        const SessionRunner* held = runner();
        return held ? held->runningKey(summary) : std::nullopt;
    }

    std::optional<LostProcess> lostMark(const SessionKey& savedAs, const SessionSummary& summary,
                                        bool waitingForServer) const {
        const auto saved = unended.constFind(savedAs.rawValue());
        if (saved == unended.cend()) return std::nullopt;
        if (!waitingForServer) {
            if (liveKey(summary)) return std::nullopt;
            if (!record.m_services.threads.canTellProcessIsGone(summary, saved->execution))
                return std::nullopt;
        }
        return LostProcess{.execution = saved->execution,
                           .cause = saved->cause.value_or(LostProcess::Cause::unwatched)};
    }

    // No mark takes away one set before.
    void mark(const SessionKey& key, const std::optional<LostProcess>& lost) {
        if (lost)
            lostMarks.insert(key, *lost);
        else
            lostMarks.remove(key);
    }

    // This computer's survey of tmux fell short, so a tab whose process was not seen to end waits for it.
    bool waitsForThisMac(const SessionSummary& summary, const SessionKey& savedAs) const {
        const SessionRunner* held = runner();
        return !summary.machine() && held && held->hostedShortfall() && unended.contains(savedAs.rawValue());
    }

    // A session of another computer that has not answered and listed its sessions yet, and that the
    // machines model shows.
    bool waitsForItsComputer(const SessionSummary& summary) const {
        const std::optional<MachineID> machine = summary.machine();
        const SessionRunner* held = runner();
        if (!machine || !held || !record.m_services.machines) return false;
        if (held->hasAnswered(*machine) && held->hasListed(*machine)) return false;
        return record.m_services.machines->shows(machine);
    }

    void addAwaiting(const SessionSummary& summary, const SessionKey& savedAs) {
        awaiting.append(summary);
        mark(summary.key(), lostMark(savedAs, summary, true));
        tabs.append(summary);
    }

    void placePinned(const SessionSummary& summary, const SessionKey& savedAs) {
        handled.insert(savedAs);
        handled.insert(summary.key());
        if (const std::optional<SessionKey> live = liveKey(summary)) {
            handled.insert(*live);
            tabs.append(summary);
            return;
        }
        if (waitsForItsComputer(summary) || waitsForThisMac(summary, savedAs)) {
            addAwaiting(summary, savedAs);
            return;
        }
        mark(summary.key(), lostMark(savedAs, summary, false));
        tabs.append(summary);
    }

    // One saved tab, found in the index or among the runner's entries.
    void placeSaved(const QString& text, const SessionKey& saved, const SessionSummary& summary) {
        const auto match = std::find_if(pinned.begin(), pinned.end(),
                                        [&](const SessionSummary& row) { return samePinned(row, summary); });
        if (match != pinned.end()) {
            const SessionSummary row = *match;
            pinned.erase(match);
            placePinned(row, saved);
            return;
        }
        const SessionKey key = summary.key();
        const auto take = [&] {
            handled.insert(saved);
            handled.insert(key);
            tabs.append(summary);
        };
        if (SessionRunner* held = runner()) {
            if (const std::optional<SessionKey> live = liveKey(summary); live && !handled.contains(*live)) {
                handled.insert(saved);
                handled.insert(*live);
                tabs.append(summary);
                return;
            }
            if (held->shells().hasShells(saved) && !handled.contains(key)) {
                take();
                if (key != saved) held->shells().move(saved, key);
                mark(key, lostMark(saved, summary, false));
                return;
            }
        }
        if ((waitsForItsComputer(summary) || waitsForThisMac(summary, saved)) && !handled.contains(key)) {
            handled.insert(saved);
            handled.insert(key);
            addAwaiting(summary, saved);
            return;
        }
        if (!handled.contains(key))
            if (const std::optional<LostProcess> lost = lostMark(saved, summary, false)) {
                take();
                lostMarks.insert(key, *lost);
                return;
            }
        // A tab whose recorded process runs under another key keeps its place for that process's row: the
        // order the person saw is the order restored, not the order the processes were launched in.
        if (const auto record = unended.constFind(text); record != unended.cend() && record->execution &&
                                                          !liveKey(summary) && !handled.contains(key))
            if (const SessionRunner* held = runner())
                for (const RunningSession& entry : held->liveSessions())
                    if (entry.id() == *record->execution && !handled.contains(entry.session) &&
                        !runningPlaces.contains(entry.session)) {
                        handled.insert(saved);
                        runningPlaces.insert(entry.session, tabs.size());
                        tabs.append(RunningEntries::summary(entry));
                        return;
                    }
        // The tab does not reopen. One whose process may still run, or that another road brings back,
        // is not offered as recently closed either.
        if (liveKey(summary) || handled.contains(key) || unended.contains(text) ||
            foreignViews.contains(text))
            return;
        const std::optional<MachineID> machine = summary.machine();
        if (!machine || (record.m_services.machines && record.m_services.machines->shows(machine)))
            toRemember.append(summary);
    }
};

QCoro::Task<QList<SessionSummary>> WindowRecord::rebuildTabs(WindowState state) {
    const QPointer<WindowRecord> self(this);
    SessionStore& store = m_services.store;
    OpenSessions& openSessions = m_services.openSessions;
    TabRebuild rebuild{.record = *this};
    for (const WindowState::Unended& entry : state.unended.value_or(QList<WindowState::Unended>()))
        if (!rebuild.unended.contains(entry.tab)) rebuild.unended.insert(entry.tab, entry);
    for (const QString& text : state.foreignViews.value_or(QStringList()))
        rebuild.foreignViews.insert(text);

    try {
        auto querying = store.sessions(pinnedFilter());
        rebuild.pinned = co_await std::move(querying);
    } catch (const std::exception&) {
        rebuild.pinned.clear();
    }
    if (!self) co_return {};

    // Every saved tab in one read of the index; a failure ends the restore before anything is placed.
    QList<std::pair<QString, SessionKey>> saved;
    QList<SessionKey> savedKeys;
    for (const QString& text : state.recent)
        if (const std::optional<SessionKey> key = SessionKey::fromRaw(text)) {
            saved.append({text, *key});
            savedKeys.append(*key);
        }
    QHash<SessionKey, SessionSummary> indexed;
    if (!savedKeys.isEmpty()) {
        auto reading = store.sessionsByKey(savedKeys);
        indexed = co_await std::move(reading);
        if (!self) co_return {};
    }

    for (const auto& [text, key] : saved) {
        if (rebuild.handled.contains(key)) continue;
        std::optional<SessionSummary> summary;
        if (const auto found = indexed.constFind(key); found != indexed.cend())
            summary = *found;
        else if (const SessionRunner* runner = this->runner())
            if (const std::optional<RunningSession> entry = runner->running(key))
                summary = RunningEntries::summary(*entry);
        if (summary) rebuild.placeSaved(text, key, *summary);
    }
    for (const SessionSummary& row : QList<SessionSummary>(rebuild.pinned))
        if (!rebuild.handled.contains(row.key())) rebuild.placePinned(row, row.key());

    // Running sessions no tab stands for come last. The index is asked, once, only for those the
    // window's rows do not have.
    if (const SessionRunner* runner = this->runner()) {
        QSet<SessionKey> rowKeys;
        for (const SessionSummary& row : m_services.browser.rows())
            rowKeys.insert(row.key());
        QList<SessionKey> unlisted;
        for (const RunningSession& entry : runner->liveSessions())
            if (!rowKeys.contains(entry.session)) unlisted.append(entry.session);
        QHash<SessionKey, SessionSummary> running;
        if (!unlisted.isEmpty()) {
            try {
                auto reading = store.sessionsByKey(unlisted);
                running = co_await std::move(reading);
            } catch (const std::exception&) {
                running.clear();
            }
            if (!self) co_return {};
        }
        if (const SessionRunner* now = this->runner()) {
            const Resolver resolving = [now](const SessionSummary& row) { return now->runningKey(row); };
            const QList<SessionSummary> rows = m_services.browser.rows();
            for (const RunningSession& entry : now->liveSessions()) {
                const auto place = rebuild.runningPlaces.constFind(entry.session);
                if (place == rebuild.runningPlaces.cend() &&
                    RunningEntries::listedTab(entry, openSessions.sessions() + rebuild.tabs, resolving))
                    continue;
                std::optional<SessionSummary> summary;
                for (const SessionSummary& row : rows)
                    if (row.key() == entry.session) {
                        summary = row;
                        break;
                    }
                if (!summary && entry.isLive() && !rows.isEmpty())
                    summary = RunningEntries::row(entry, rows, resolving);
                if (!summary)
                    if (const auto found = running.constFind(entry.session); found != running.cend())
                        summary = *found;
                if (place != rebuild.runningPlaces.cend())
                    rebuild.tabs[*place] = summary.value_or(RunningEntries::summary(entry));
                else
                    rebuild.tabs.append(summary.value_or(RunningEntries::summary(entry)));
            }
        }
    }

    QList<SessionSummary> added;
    QSet<SessionKey> adding;
    for (const SessionSummary& tab : rebuild.tabs)
        if (!openSessions.contains(tab.key()) && !adding.contains(tab.key())) {
            adding.insert(tab.key());
            added.append(tab);
        }
    openSessions.append(rebuild.tabs);
    openSessions.markProcessLost(rebuild.lostMarks);
    awaitServers(rebuild.awaiting);
    if (!rebuild.toRemember.isEmpty()) openSessions.remember(rebuild.toRemember);
    save();
    co_return added;
}

void WindowRecord::awaitServers(const QList<SessionSummary>& restored) {
    const SessionRunner* runner = this->runner();
    if (!runner) return;
    const auto serverRead = [runner](const SessionSummary& summary) {
        if (const std::optional<MachineID> machine = summary.machine())
            return runner->hasAnswered(*machine) && runner->hasListed(*machine);
        return !runner->hostedShortfall().has_value();
    };
    QSet<SessionKey> awaiting;
    for (const SessionSummary& summary : restored)
        if (!serverRead(summary)) awaiting.insert(summary.key());
    if (!awaiting.isEmpty()) m_services.openSessions.awaitServer(awaiting);
    for (const SessionSummary& summary : restored)
        if (serverRead(summary)) m_services.tabs.pruneIfClosed(summary.key());
}

} // namespace corvane
