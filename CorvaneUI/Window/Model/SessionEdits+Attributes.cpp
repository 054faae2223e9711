/*
 * Carries out what is asked for a window's sessions and terminals: names, tags, pins, text size,
 * scrollback and the attach command. Names and tags reach the store first, and the window then
 * shows what the store reads back. Pins go the other way round: the list and the front change at
 * once, a pending pin is noted with the thread follower, and a failed write ends in a reconcile
 * with the browser's rows. Store work runs on in coroutines that hold the model through a
 * QPointer, so it is tested again after a wait before it is used.
 */
#include "CorvaneUI/Window/Model/SessionEdits.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include <cmath>

namespace corvane {

namespace {

SessionSummary withPinned(const SessionSummary& summary, bool pinned) {
    SessionSummary::Fields fields = summary.fields();
    fields.isPinned = pinned;
    return SessionSummary(std::move(fields));
}

// Whole points, halves away from zero, within the terminals' range.
double wholeTextSize(double size) {
    // 12.5 becomes 13, 7.4 rounds to 7 and is raised to 8, and 40 is cut to 32.
    return std::clamp(std::round(size), SessionEdits::minimumTerminalFontSize,
                      SessionEdits::maximumTerminalFontSize);
}

} // namespace

// -- edits through the store --

void SessionEdits::rename(const SessionSummary& summary, const std::optional<QString>& name) {
    // Cleared before the store is asked, so the renaming state ends whether or not the write
    // succeeds.
    m_renamingSession = std::nullopt;
    // The store trims the name and keeps none when nothing is left.
    edit(summary.key(), [name](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        auto setting = store.setUserName(name, std::move(key));
        co_await std::move(setting);
    });
}

void SessionEdits::setTags(const QStringList& tags, const SessionSummary& summary) {
    edit(summary.key(), [tags](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        auto setting = store.setTags(tags, std::move(key));
        co_await std::move(setting);
    });
}

void SessionEdits::edit(const SessionKey& key,
                        std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) {
    // The lambda captures nothing: its closure is gone once this statement ends, while parameters
    // live in the coroutine's frame until it finishes. Holding `change` there also keeps alive
    // what it captured, such as the name or the tags, while its own coroutine is suspended.
    [](QPointer<SessionEdits> self, SessionStore& store, SessionKey key,
       std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) -> QCoro::Task<> {
        try {
            // Passes a copy of the key, because the same key is read back below.
            auto changing = change(store, key);
            co_await std::move(changing);
            // The store may go at quit soon after the window; a change landing for a window that went is not
            // read back.
            if (!self) co_return;
            auto reading = store.session(key);
            const std::optional<SessionSummary> fresh = co_await std::move(reading);
            if (self && fresh) self->m_threads.refresh(*fresh);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "a session edit failed: %s",
                       qUtf8Printable(Log::privateText(error.what())));
        }
    }(QPointer<SessionEdits>(this), m_store, key, std::move(change));
}

QCoro::Task<> SessionEdits::refreshShown(QPointer<SessionEdits> self, SessionStore& store,
                                         QList<SessionKey> keys) {
    for (const SessionKey& key : keys) {
        // Tested for each key, since the window may have gone during the previous read. Keys are
        // read one after another, and one that is neither in front nor listed costs no read.
        if (!self) co_return;
        if (!self->m_tabs.holds(key) && !self->m_openSessions.contains(key)) continue;
        auto reading = store.session(key);
        const std::optional<SessionSummary> fresh = co_await std::move(reading);
        if (self && fresh) self->m_threads.refresh(*fresh);
    }
}

// -- pins --

void SessionEdits::setPinned(bool pinned, const SessionSummary& summary) {
    pinInList(pinned, summary);
    writePins(pinned, {summary.key()});
}

// Pinning three sessions of which one is already pinned changes two in the list and writes both
// keys in one store call; when none differs, nothing is written or saved.
void SessionEdits::setPinned(bool pinned, const QList<SessionSummary>& summaries) {
    QList<SessionKey> keys;
    for (const SessionSummary& summary : summaries) {
        if (summary.isPinned() == pinned) continue;
        pinInList(pinned, summary);
        keys.append(summary.key());
    }
    if (!keys.isEmpty()) writePins(pinned, keys);
}

void SessionEdits::pinInList(bool pinned, const SessionSummary& summary) {
    // Stored as an optional, which copies the record: the entry found in place may not outlive the
    // list changes below, and its key is still needed for the front session.
    const std::optional<SessionSummary> listed = m_tabs.listedEntry(summary);
    if (listed && listed->key() == summary.key()) {
        m_openSessions.refresh(withPinned(*listed, pinned));
    } else if (listed) {
        // The entry stands for the same conversation under another key, so the given summary takes
        // its place. The use order has to swap the key too, or it would go on naming an entry that
        // is no longer listed.
        m_openSessions.replace(listed->key(), withPinned(summary, pinned));
        QList<SessionKey> order = m_tabs.useOrder();
        std::replace(order.begin(), order.end(), listed->key(), summary.key());
        m_tabs.setUseOrder(order);
    } else if (pinned && !summary.isArchived()) {
        m_openSessions.add(withPinned(summary, true));
    }

    // A front under the session's own key keeps its own record and only changes its pin; a front
    // under the replaced entry's key moves to the given summary, in step with the list.
    if (const std::optional<SessionSummary> front = m_tabs.openSession()) {
        if (front->key() == summary.key())
            m_tabs.setOpenSession(withPinned(*front, pinned));
        else if (listed && front->key() == listed->key())
            m_tabs.setOpenSession(withPinned(summary, pinned));
    }
    // Comes last because a pin is one of the things that keep a tab: the list and the front must
    // have lost it by now.
    if (!pinned) m_tabs.pruneIfClosed(summary.key());
    Q_EMIT saveAsked();
}

void SessionEdits::writePins(bool pinned, const QList<SessionKey>& keys) {
    // Noted before the write starts and without a settling time, which is known only once the
    // store has answered.
    for (const SessionKey& key : keys)
        m_threads.setPendingPin(key, ThreadFollower::PendingPin{.pinned = pinned, .settlesAt = std::nullopt});
    [](QPointer<SessionEdits> self, SessionStore& store, WallClock& clock, bool pinned,
       QList<SessionKey> keys) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto writing = store.setPinned(pinned, keys);
            co_await std::move(writing);
            if (!self) co_return;
            const Date settlesAt = clock.now().addingSeconds(double(pinSettleDelay.count()));
            // Looked up again after the wait, since a pending pin may have been removed or changed
            // meanwhile. Only keys still pending get the time two seconds from now, and each keeps
            // the pinned value it holds at this moment.
            const QHash<SessionKey, ThreadFollower::PendingPin> pending = self->m_threads.pendingPins();
            for (const SessionKey& key : keys)
                if (const auto pin = pending.constFind(key); pin != pending.cend()) {
                    ThreadFollower::PendingPin settling = *pin;
                    settling.settlesAt = settlesAt;
                    self->m_threads.setPendingPin(key, settling);
                }
            auto refreshing = refreshShown(self, store, keys);
            co_await std::move(refreshing);
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure) co_return;
        qCCritical(Log::ui(), "a pin failed: %s", qUtf8Printable(Log::privateText(*failure)));
        if (!self) co_return;
        // The pending pins are removed before the reconcile, so that it works from the browser's
        // rows without them.
        for (const SessionKey& key : keys)
            self->m_threads.setPendingPin(key, std::nullopt);
        self->m_threads.reconcile(self->m_services.browser.rows());
        Q_EMIT self->failed(CorvaneError::editNotSaved(*failure));
    }(QPointer<SessionEdits>(this), m_store, m_clock, pinned, keys);
}

// -- text size --

double SessionEdits::terminalFontSize() const {
    return m_services.fileServices.textSize();
}

void SessionEdits::stepTerminalFontSize(double step) {
    // Set even when the size cannot move: a step of 1 at 32 changes and saves nothing, yet a saved
    // size applied later is ignored.
    m_fontSizeTouched = true;
    setTerminalFontSize(terminalFontSize() + step);
}

void SessionEdits::resetTerminalFontSize() {
    m_fontSizeTouched = true;
    setTerminalFontSize(TerminalViewRegistry::defaultFontSize());
}

void SessionEdits::setTerminalFontSize(double size) {
    double result = wholeTextSize(size);
    if (SessionRunner* runner = this->runner()) {
        // With a runner its terminals take the size as given and decide the result, which is read
        // back; the local rounding counts only without one.
        runner->terminals().setFontSize(size);
        result = runner->terminals().fontSize();
    }
    // An unchanged size stops here, so the editors are not told and no save is asked for.
    if (result == terminalFontSize()) return;
    // The editors follow, and the primary window saves its state through the services' callback.
    m_services.fileServices.setTextSize(result);
    Q_EMIT saveAsked();
}

void SessionEdits::saveFontSize(WindowState& state) const {
    state.terminalFontSize = terminalFontSize();
}

void SessionEdits::applyFontSize(const WindowState& state) {
    // Does not mark the size as touched, so a later record can still apply its own.
    if (state.terminalFontSize && !m_fontSizeTouched) setTerminalFontSize(*state.terminalFontSize);
}

// -- terminals of the front session --

void SessionEdits::clearScrollback() {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    if (!front) return;
    SessionRunner* runner = this->runner();
    if (!runner) return;
    // A shell beside the session is cleared only if its view exists and has the keyboard; failing
    // any of these tests, the session's own terminal is cleared.
    if (const std::optional<SessionKey> owner = m_services.shells.frontShellOwner())
        if (const std::optional<SessionShells::Shell> shell = runner->shells().frontShell(*owner))
            if (const CorvaneTerminalView* view = runner->terminals().existingView(shell->id());
                view && view->hasFocus()) {
                runner->terminals().clearScrollback(shell->id());
                return;
            }
    // The live execution may run under another key than the front session's; without one, the
    // front's key is used.
    runner->clearScrollback(runner->runningKey(*front).value_or(front->key()));
}

std::optional<QString> SessionEdits::attachCommand(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    const std::optional<SessionKey> writer = runner->runningKey(summary);
    if (!writer) return std::nullopt;
    return runner->attachCommand(*writer);
}

void SessionEdits::copyAttachCommand(const SessionSummary& summary) const {
    const std::optional<QString> command = attachCommand(summary);
    // Without a runner or a live execution there is no command, and the clipboard keeps its
    // content.
    if (!command) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*command);
}

bool SessionEdits::openSessionIsLive() const {
    const std::optional<SessionSummary> front = m_tabs.openSession();
    return front && RunnerAnswers::isRunning(runner(), *front);
}

} // namespace corvane
