/*
 * Turns clicks, Enter and selection changes in the session list into a shown session, a terminal
 * to focus or a request to resume. Showing goes through reveal or open, while a resume is only
 * asked for, through the resumeAsked signal. m_listSelection holds the selected keys and is also
 * written here, and m_terminalToFocus names the running execution whose terminal should take
 * focus.
 */
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include "CorvaneUI/Runner/SessionRunner.h"

namespace corvane {

void WindowTabs::revealByClick(const SessionSummary& summary) {
    if (claimedElsewhere(summary.key())) {
        // With the session claimed elsewhere the row is still selected, but nothing is revealed
        // and no terminal is named.
        m_listSelection = QSet<SessionKey>{summary.key()};
        return;
    }
    reveal(summary);
    if (SessionRunner* runner = this->runner())
        if (const std::optional<SessionKey> running = runner->runningKey(summary))
            m_terminalToFocus = running;
}

void WindowTabs::choose(const SessionSummary& summary, bool resuming) {
    Q_EMIT switcherHideAsked();
    revealByClick(summary);
    if (resuming) openAndResume(summary);
}

void WindowTabs::openAndResume(const SessionSummary& summary) {
    SessionRunner* runner = this->runner();
    if (runner) {
        if (const std::optional<SessionKey> running = runner->runningKey(summary)) {
            open(summary, true);
            m_terminalToFocus = running;
            return;
        }
    }
    // A session the runner cannot resume now, or whose folder is gone with nowhere else to go, is only shown.
    const bool blocked = runner && runner->resumeBlockedReason(summary);
    // Without a runner blocked is false, so a resume is still asked for unless the folder check
    // stops it.
    if (!blocked && !hasNowhereToResume(summary)) {
        Q_EMIT resumeAsked(summary);
        return;
    }
    if (!claimedElsewhere(summary.key())) reveal(summary);
}

bool WindowTabs::enterSelection() {
    const QSet<SessionKey> selected = m_listSelection.value();
    // Enter acts on exactly one row: none or several give false, as does a key with no record.
    if (selected.size() != 1) return false;
    const std::optional<SessionSummary> record = session(*selected.cbegin());
    if (!record) return false;
    if (SessionRunner* runner = this->runner())
        if (const std::optional<SessionKey> running = runner->runningKey(*record)) {
            m_terminalToFocus = running;
            return true;
        }
    openAndResume(*record);
    return true;
}

void WindowTabs::selectionChanged() {
    const QSet<SessionKey> selected = m_listSelection.value();
    if (selected.size() != 1) return;
    const SessionKey key = *selected.cbegin();
    // Ends here for a key already held, so selecting its row does not reveal it a second time.
    if (holds(key)) return;
    if (const std::optional<SessionSummary> record = session(key)) reveal(*record);
}

void WindowTabs::showPreviewForOpenSession() {
    const std::optional<SessionSummary> front = m_openSession.value();
    if (!front) {
        Q_EMIT previewCleared();
        m_listSelection = QSet<SessionKey>();
        return;
    }
    m_listSelection = QSet<SessionKey>{front->key()};
    Q_EMIT previewAsked(*front);
}

} // namespace corvane
