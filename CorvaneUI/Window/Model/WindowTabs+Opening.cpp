#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/Model/WindowTabs_p.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

namespace {

bool countsAsPinned(const SessionSummary& summary) {
    return summary.isPinned() && !summary.isArchived();
}

std::optional<SessionKey> keyOf(const std::optional<SessionSummary>& summary) {
    if (!summary) return std::nullopt;
    return summary->key();
}

} // namespace

void WindowTabs::setOpenSession(const std::optional<SessionSummary>& summary) {
    const std::optional<SessionSummary> old = m_openSession.value();
    m_openSession = summary;
    followOpenSession(old);
}

void WindowTabs::followOpenSession(const std::optional<SessionSummary>& old) {
    Q_EMIT frontLeaving(old);
    m_frontRow = m_openSession.value();
    const std::optional<SessionKey> oldKey = keyOf(old);
    const std::optional<SessionKey> newKey = keyOf(m_openSession.value());
    Q_EMIT frontArrived(newKey);
    if (oldKey == newKey) return;
    Q_EMIT uncoverAsked(m_openSession.value());
    m_openSessions.show(newKey, oldKey, m_windowID);
    // A tab handed to another window keeps its execution there.
    if (oldKey && oldKey != m_handingOver) releaseIfEnded(*oldKey);
}

namespace {

// Texts of one record asked about again share their data: equal at a glance, else compared.
bool sameText(const std::optional<QString>& a, const std::optional<QString>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->constData() == b->constData() && a->size() == b->size()) || *a == *b;
}

// The same text data: equal without a comparison.
bool sharesText(const QString& a, const QString& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

} // namespace

WindowTabs::Found WindowTabs::listedEntry(const SessionSummary& summary) const {
    const TabLookup& lookup = tabLookup();
    // The rows' lookup, once a redraw built it, answers a row's own key and its thread at once.
    const RowLookup::Place* place = m_lookups->rows ? m_lookups->rows->find(summary.key()) : nullptr;
    if (place && place->tab >= 0) return Found(&m_lookups->rows->tabs[place->tab]);
    if (!m_lookups->rows)
        if (const auto own = lookup.byKey.constFind(summary.key()); own != lookup.byKey.cend())
            return Found(&lookup.sessions[*own]);
    // The row as listed: what its thread and its writer lead to is kept with its place.
    const SessionSummary* row = place && place->row >= 0 ? &m_lookups->rows->rows[place->row] : nullptr;
    const bool listed = row && row->provider() == summary.provider() &&
                        sameText(summary.conversationID(), row->conversationID());
    const qsizetype tab = listed ? place->threadTab : threadTab(lookup, summary.conversationID(), summary.machine());
    if (tab >= 0) return Found(&lookup.sessions[tab]);
    // A segment whose live writer runs under another key (a launch's, say) finds the tab of that writer.
    const SessionRunner* runner = this->runner();
    if (!runner) return {};
    const auto& index = runner->index();
    if (listed && place->writerOf == index.generation())
        return place->writerTab >= 0 ? Found(&lookup.sessions[place->writerTab]) : Found();
    qsizetype written = -1;
    if (const SessionKey* writer = index.find(summary)) {
        const QHash<SessionKey, qsizetype>& byWriter = tabsByWriter();
        if (const auto found = byWriter.constFind(*writer); found != byWriter.cend()) written = *found;
    }
    if (listed) {
        place->writerTab = written;
        place->writerOf = index.generation();
    }
    return written >= 0 ? Found(&lookup.sessions[written]) : Found();
}

WindowTabs::Found WindowTabs::session(const SessionKey& key) const {
    const std::optional<SessionSummary>& front = m_frontRow.value();
    if (front && front->key() == key) return Found(&*front);
    // The front row is mostly the open session's own record, whose key was just compared.
    if (const std::optional<SessionSummary>& open = m_openSession.value();
        open && !(front && sharesText(open->key().rawValue(), front->key().rawValue())) && open->key() == key)
        return Found(&*open);
    const RowLookup& lookup = rowLookup();
    const RowLookup::Place* place = lookup.find(key);
    if (!place) return {};
    if (place->tab >= 0) return Found(&lookup.tabs[place->tab]);
    return Found(&lookup.rows[place->row]);
}

const SessionKey* WindowTabs::liveWriter(const SessionSummary& summary, const SessionRunner& runner) const {
    const auto& index = runner.index();
    if (m_lookups->rows)
        if (const RowLookup::Place* place = m_lookups->rows->find(summary.key()); place && place->row >= 0) {
            // The index answers by key, agent and conversation: the row's own answer is the summary's.
            const SessionSummary& row = m_lookups->rows->rows[place->row];
            if (row.provider() == summary.provider() && sameText(summary.conversationID(), row.conversationID())) {
                if (place->runningOf != index.generation()) {
                    place->running = index.find(summary);
                    place->runningOf = index.generation();
                }
                return place->running;
            }
        }
    return index.find(summary);
}

bool WindowTabs::isHeldElsewhere(const SessionKey& key) const {
    const std::optional<WindowID> shower = m_openSessions.window(key);
    return shower && *shower != m_windowID;
}

bool WindowTabs::claimedElsewhere(const SessionKey& key) {
    const std::optional<WindowID> shower = m_openSessions.window(key);
    if (!shower || *shower == m_windowID) return false;
    m_windowToRaise = *shower;
    Q_EMIT keyboardAskedElsewhere(key);
    return true;
}

bool WindowTabs::holds(const SessionKey& key) const {
    return m_openSession.value() && m_openSession.value()->key() == key;
}

void WindowTabs::takeKeyboard(const SessionKey& key) {
    // The running key may be a launch's or another segment's rather than the listed one.
    const SessionRunner* runner = this->runner();
    if (!holds(key) || !runner) return;
    if (const std::optional<SessionKey> running = runner->runningKey(*m_openSession.value()))
        m_terminalToFocus = *running;
}

void WindowTabs::windowRaised(const WindowID& window) {
    if (m_windowToRaise.value() == window) m_windowToRaise = std::nullopt;
}

void WindowTabs::terminalTookFocus(const SessionKey& key) {
    if (m_terminalToFocus.value() == key) m_terminalToFocus = std::nullopt;
}

SessionSummary WindowTabs::freshest(const SessionSummary& summary) const {
    const std::optional<SessionSummary>& front = m_frontRow.value();
    if (front && front->key() == summary.key() && *front != summary &&
        front->lastActivityAt() >= summary.lastActivityAt() && drawsAlike(*front, summary))
        return *front;
    return summary;
}

void WindowTabs::moveToFrontOfUse(const SessionKey& key) {
    QList<SessionKey> order = m_useOrder.value();
    order.removeAll(key);
    order.prepend(key);
    m_useOrder = order;
}

void WindowTabs::open(const SessionSummary& summary, bool recordingOpen) {
    SessionSummary fresh = freshest(summary);
    if (!m_tabSelection.value().isEmpty() && !m_tabSelection.value().contains(fresh.key()))
        m_tabSelection = QSet<SessionKey>();
    if (claimedElsewhere(fresh.key())) return;

    if (const std::optional<SessionSummary> listed = listedEntry(fresh);
        listed && listed->key() != fresh.key()) {
        if (claimedElsewhere(listed->key())) return;
        if (countsAsPinned(*listed) != countsAsPinned(fresh)) {
            open(*listed, recordingOpen);
            return;
        }
        m_openSessions.replace(listed->key(), fresh);
        QList<SessionKey> order = m_useOrder.value();
        order.removeAll(listed->key());
        m_useOrder = order;
    }

    const bool wasOpen = m_openSessions.contains(fresh.key());
    setOpenSession(fresh);
    m_listSelection = QSet<SessionKey>{fresh.key()};
    // The terminal is the live writer's, which may run under its launch's key or another segment's: the
    // workspace shows and focuses it under that key.
    std::optional<SessionKey> writer;
    if (const SessionRunner* runner = this->runner()) writer = runner->runningKey(fresh);
    m_terminalToFocus = writer.value_or(fresh.key());
    Q_EMIT previewAsked(fresh);
    if (wasOpen || isListable(fresh)) {
        m_openSessions.add(fresh);
        moveToFrontOfUse(fresh.key());
    }
    Q_EMIT switcherHideAsked();
    Q_EMIT saveAsked();
    if (recordingOpen) recordOpen(fresh.key());
}

void WindowTabs::recordOpen(const SessionKey& key) {
    // The time is taken now, so that what is recorded does not depend on when the task runs.
    const Date openedAt = m_clock.now();
    [](SessionStore& store, SessionKey key, Date openedAt) -> QCoro::Task<> {
        try {
            auto recording = store.recordOpened(key, openedAt);
            co_await std::move(recording);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "recording an open failed: %s",
                       qUtf8Printable(Log::privateText(error.what())));
        }
    }(m_store, key, openedAt);
}

void WindowTabs::reveal(const SessionSummary& summary) {
    if (isHeldElsewhere(summary.key())) {
        m_listSelection = QSet<SessionKey>{summary.key()};
        return;
    }
    setOpenSession(summary);
    m_listSelection = QSet<SessionKey>{summary.key()};
    m_revealTarget = std::nullopt;
    m_terminalToFocus = std::nullopt;
    Q_EMIT previewAsked(summary);
    Q_EMIT saveAsked();
}

} // namespace corvane
