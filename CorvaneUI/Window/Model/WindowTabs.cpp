/*
 * Sets up the tabs and answers where a session stands among them and the window's rows, and
 * whether it is in front. The answers come from cached lookups: tabLookup indexes the open list,
 * tabsByWriter adds the running executions to it, and rowLookup joins the rows with the tabs.
 * Signals from the list, the browser and the runner drop the part they make stale, and the next
 * question builds it again. A reference to a lookup is therefore good only until such a signal.
 */
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/Model/WindowTabs_p.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

#include <algorithm>

namespace corvane {

// The services are moved into m_services first, and the other members read from there, as the
// parameter has been moved from. This relies on m_services being declared before them.
WindowTabs::WindowTabs(Services services, QObject* parent)
    : Tabs(parent)
    , m_services(std::move(services))
    , m_store(m_services.store)
    , m_clock(m_services.clock)
    , m_windowID(m_services.windowID)
    , m_openSessions(m_services.openSessions)
    , m_browser(m_services.browser)
    , m_lookups(std::make_unique<Lookups>()) {
    keepLookupsFresh();
}

// Defined here because destroying the unique_ptr needs the full Lookups type, which the main
// header only declares.
WindowTabs::~WindowTabs() = default;

bool TabsView::drawsAlike(const SessionSummary& a, const SessionSummary& b) {
    // Equal once b takes a's last prompt, last activity and last opening.
    SessionSummary::Fields fields = b.fields();
    fields.lastQuery = a.lastQuery();
    fields.lastActivityAt = a.lastActivityAt();
    fields.lastOpenedAt = a.lastOpenedAt();
    return SessionSummary(std::move(fields)) == a;
}

std::optional<SessionKey> WindowTabs::executionKey(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    return runner ? runner->heldKey(summary) : std::nullopt;
}

bool WindowTabs::isInFront(const SessionSummary& summary) const {
    // Asked for every row of a redraw: the front is read in place, not copied, and what its writer answers
    // for is kept with the runner's index.
    const std::optional<SessionSummary>& front = m_openSession.value();
    if (!front) return false;
    if (front->key() == summary.key()) return true;
    // Two summaries with different keys are the same thread if both have a conversation
    // identifier, the identifiers match and so do the machines. A missing identifier matches
    // nothing.
    if (front->conversationID() && summary.conversationID() &&
        *front->conversationID() == *summary.conversationID() &&
        front->key().machine() == summary.key().machine())
        return true;
    const SessionRunner* runner = this->runner();
    return runner && runner->index().sharesWriter(*front, summary);
}

// -- lookups over the open list and the rows --

void WindowTabs::keepLookupsFresh() {
    // The row lookup goes too, since it holds positions in the tab list; a change of rows alone
    // leaves the tab lookup standing.
    connect(&m_openSessions, &OpenSessions::sessionsChanged, this, [this] {
        m_lookups->tabs.reset();
        m_lookups->rows.reset();
    });
    connect(&m_browser, &SessionBrowserModel::rowsChanged, this, [this] { m_lookups->rows.reset(); });
    if (SessionRunner* runner = this->runner())
        connect(runner, &SessionRunner::runningChanged, this, [this] {
            // Which tab has which writer is all that a change in the runner makes stale here. The
            // answers kept per row carry the generation of the runner's index instead.
            if (m_lookups->tabs) m_lookups->tabs->byWriter.reset();
        });
}

const WindowTabs::TabLookup& WindowTabs::tabLookup() const {
    if (m_lookups->tabs) return *m_lookups->tabs;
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
        // One holder is kept for each machine. With a conversation at position 0 without a
        // machine, at 3 on a machine and at 5 without one again, the holders are 0 and 3, and 5 is
        // not added.
        if (std::none_of(holders.cbegin(), holders.cend(),
                         [&](const auto& held) { return held.first == machine; }))
            holders.append({machine, i});
    }
    return m_lookups->tabs.emplace(std::move(lookup));
}

const QHash<SessionKey, qsizetype>& WindowTabs::tabsByWriter() const {
    const TabLookup& lookup = tabLookup();
    if (lookup.byWriter) return *lookup.byWriter;
    QHash<SessionKey, qsizetype> byWriter;
    // Without a runner the empty map is cached like any other. With one, the first tab of a writer
    // wins and later tabs of that writer are not entered.
    if (const SessionRunner* runner = this->runner()) {
        const QList<SessionSummary>& sessions = lookup.sessions;
        for (qsizetype i = 0; i < sessions.size(); ++i)
            if (const std::optional<SessionKey> writer = runner->runningKey(sessions[i]);
                writer && !byWriter.contains(*writer))
                byWriter.insert(*writer, i);
    }
    // The tabs lookup is certain to exist here, as tabLookup above has just built or returned it.
    return m_lookups->tabs->byWriter.emplace(std::move(byWriter));
}

qsizetype WindowTabs::threadTab(const TabLookup& lookup, const std::optional<QString>& conversation,
                                const std::optional<MachineID>& machine) {
    if (!conversation) return -1;
    const auto same = lookup.byConversation.constFind(*conversation);
    if (same == lookup.byConversation.cend()) return -1;
    // No machine is a value of its own: it matches a holder without a machine and not one that has
    // one.
    for (const auto& [held, index] : *same)
        if (held == machine) return index;
    return -1;
}

const WindowTabs::RowLookup& WindowTabs::rowLookup() const {
    if (m_lookups->rows) return *m_lookups->rows;
    const TabLookup& tabs = tabLookup();
    RowLookup lookup{.rows = m_browser.rows(), .tabs = tabs.sessions};
    const QList<SessionSummary>& rows = lookup.rows;
    lookup.byKey.reserve(rows.size() + tabs.byKey.size());
    // Tabs go in first, so the loop below can tell by place.tab whether a row's key has a tab.
    for (auto tab = tabs.byKey.cbegin(); tab != tabs.byKey.cend(); ++tab)
        lookup.byKey.insert(tab.key(), RowLookup::Place{.tab = *tab});
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Creates the place when no tab has the key. With tab A and rows B, A, the place of A gets
        // tab 0 and row 1, that of B row 0 and tab -1, and B is then looked up by thread.
        RowLookup::Place& place = lookup.byKey[rows[i].key()];
        // A key that comes up again among the rows keeps its first position.
        if (place.row >= 0) continue;
        place.row = i;
        if (place.tab < 0) place.threadTab = threadTab(tabs, rows[i].conversationID(), rows[i].machine());
    }
    return m_lookups->rows.emplace(std::move(lookup));
}

SessionRunner* WindowTabs::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
