/*
 * Applies the user's small edits to a session (name, tags, pin) and commands on the window's
 * terminals (text size, scrollback, attach command). Names and tags go to the store first and are
 * shown after being read back. A pin takes the opposite path: it is shown and saved with the
 * window at once, then written, with a pending mark in m_threads covering the time between. The
 * coroutines here run without being awaited, hold the model by QPointer and take the store and
 * clock by reference, so those two must outlive them.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QClipboard>
#include <QGuiApplication>

#include <cmath>

namespace corvane {

namespace {

// Works on a copy of the fields, so the summary passed in keeps its old pin state until the caller
// puts the new one in its place.
SessionSummary withPinned(const SessionSummary& summary, bool pinned) {
    SessionSummary::Fields fields = summary.fields();
    fields.isPinned = pinned;
    return SessionSummary(std::move(fields));
}

// Whole points, halves away from zero, within the terminals' range.
double wholeTextSize(double size) {
    // Rounding comes before the limits: 12.4 gives 12 and 12.5 gives 13, provided both lie in the
    // range, and anything beyond an end becomes that end.
    return std::clamp(std::round(size), AppModel::minimumTerminalFontSize, AppModel::maximumTerminalFontSize);
}

} // namespace

// -- edits through the store --

void AppModel::rename(const SessionSummary& summary, const std::optional<QString>& name) {
    // Renaming ends before the write begins, so a failed write doesn't bring the name field back.
    m_renamingSession = std::nullopt;
    // The store trims the name and keeps none when nothing is left.
    edit(summary.key(), [name](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        // The captured name lives in the closure, not in this coroutine's frame. It stays valid
        // across the await because edit keeps the closure in its own frame until the change is
        // done.
        auto setting = store.setUserName(name, std::move(key));
        co_await std::move(setting);
    });
}

void AppModel::setTags(const QStringList& tags, const SessionSummary& summary) {
    edit(summary.key(), [tags](SessionStore& store, SessionKey key) -> QCoro::Task<> {
        auto setting = store.setTags(tags, std::move(key));
        co_await std::move(setting);
    });
}

// Runs a change of the session's data in the store, then shows the session as the store has it now.
// A failure changes nothing on screen.
void AppModel::edit(const SessionKey& key, std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) {
    // The lambda captures nothing on purpose: its closure is gone once this statement ends, while
    // parameters are copied into the coroutine's frame and last through the awaits. The store is
    // the exception, being held by reference.
    [](QPointer<AppModel> self, SessionStore& store, SessionKey key,
       std::function<QCoro::Task<>(SessionStore&, SessionKey)> change) -> QCoro::Task<> {
        // No one awaits this task, so an exception has to be caught and logged here or it would go
        // unnoticed.
        try {
            auto changing = change(store, key);
            co_await std::move(changing);
            // Reads the session back rather than patching the old summary, since the store may
            // keep something other than what was asked, such as a trimmed name.
            auto reading = store.session(key);
            const std::optional<SessionSummary> fresh = co_await std::move(reading);
            // The model may have gone during the awaits, and the store may no longer have the
            // session. In either case there is nothing to refresh.
            if (self && fresh) self->m_threads->refresh(*fresh);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "a session edit failed: %s",
                       qUtf8Printable(Log::privateText(error.what())));
        }
    }(QPointer<AppModel>(this), m_store, key, std::move(change));
}

// -- pins --

void AppModel::setPinned(bool pinned, const SessionSummary& summary) {
    pinInList(pinned, summary);
    writePins(pinned, {summary.key()});
}

// Sessions already in the wanted state are left out. Pinning A, B and C when A is pinned touches B
// and C, with one store write for the two, so they also succeed or fail together.
void AppModel::setPinned(bool pinned, const QList<SessionSummary>& summaries) {
    QList<SessionKey> keys;
    for (const SessionSummary& summary : summaries) {
        if (summary.isPinned() == pinned) continue;
        pinInList(pinned, summary);
        keys.append(summary.key());
    }
    if (!keys.isEmpty()) writePins(pinned, keys);
}

// Shows the pin before the store has it. The session may be listed under its own key, listed under
// another key, or not listed, and in the last case only pinning a session that isn't archived adds
// it.
void AppModel::pinInList(bool pinned, const SessionSummary& summary) {
    const std::optional<SessionSummary> listed = m_tabs->listedEntry(summary);
    if (listed && listed->key() == summary.key()) {
        m_openSessions.refresh(withPinned(*listed, pinned));
    } else if (listed) {
        // The entry found goes by another key, so the given summary takes its place. The use order
        // must follow, or it would name a key no longer listed: with B replaced by D, A B C
        // becomes A D C and the position is kept.
        m_openSessions.replace(listed->key(), withPinned(summary, pinned));
        QList<SessionKey> order = m_tabs->useOrder();
        std::replace(order.begin(), order.end(), listed->key(), summary.key());
        m_tabs->setUseOrder(order);
    } else if (pinned && !summary.isArchived()) {
        m_openSessions.add(withPinned(summary, true));
    }

    // The front session is a separate copy and needs the new state too. It is also compared with
    // the key the entry had before the replacement above.
    if (const std::optional<SessionSummary> front = m_tabs->openSession()) {
        if (front->key() == summary.key())
            m_tabs->setOpenSession(withPinned(*front, pinned));
        else if (listed && front->key() == listed->key())
            m_tabs->setOpenSession(withPinned(summary, pinned));
    }
    // Comes after the list and the front session are up to date and before the save, so the saved
    // state includes whatever this drops.
    if (!pinned) m_tabs->pruneIfClosed(summary.key());
    saveWindowState();
}

// Marks the keys as pending with no settling time, then writes. Success gives the marks a time to
// settle, and failure removes them and reconciles with the browser's rows.
void AppModel::writePins(bool pinned, const QList<SessionKey>& keys) {
    for (const SessionKey& key : keys)
        m_threads->setPendingPin(key,
                                 ThreadFollower::PendingPin{.pinned = pinned, .settlesAt = std::nullopt});
    [](QPointer<AppModel> self, SessionStore& store, WallClock& clock, bool pinned,
       QList<SessionKey> keys) -> QCoro::Task<> {
        std::optional<QString> failure;
        try {
            auto writing = store.setPinned(pinned, keys);
            co_await std::move(writing);
            if (!self) co_return;
            // The delay counts from the end of the write, not from the click, so a slow store
            // doesn't use it up.
            const Date settlesAt = clock.now().addingSeconds(double(pinSettleDelay.count()));
            // Read anew after the await, as the marks may have changed meanwhile. A key without a
            // mark gets none, and a mark that is found keeps its pinned value.
            const QHash<SessionKey, ThreadFollower::PendingPin> pending = self->m_threads->pendingPins();
            for (const SessionKey& key : keys)
                if (const auto pin = pending.constFind(key); pin != pending.cend()) {
                    ThreadFollower::PendingPin settling = *pin;
                    settling.settlesAt = settlesAt;
                    self->m_threads->setPendingPin(key, settling);
                }
            for (const SessionKey& key : keys) {
                // Checked in every round, because the await at the end of the previous one may
                // have outlasted the model.
                if (!self) co_return;
                if (!self->m_tabs->holds(key) && !self->m_openSessions.contains(key)) continue;
                auto reading = store.session(key);
                const std::optional<SessionSummary> fresh = co_await std::move(reading);
                if (self && fresh) self->m_threads->refresh(*fresh);
            }
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure) co_return;
        qCCritical(Log::ui(), "a pin failed: %s", qUtf8Printable(Log::privateText(*failure)));
        if (!self) co_return;
        // The marks go before reconcile, so that it runs with no pending pin left for these keys.
        for (const SessionKey& key : keys)
            self->m_threads->setPendingPin(key, std::nullopt);
        self->m_threads->reconcile(self->m_browser->rows());
        self->m_launchFailure = CorvaneError::editNotSaved(*failure);
    }(QPointer<AppModel>(this), m_store, m_clock, pinned, keys);
}

// -- text size --

double AppModel::terminalFontSize() const {
    return m_windowFiles->files().services().textSize();
}

void AppModel::stepTerminalFontSize(double step) {
    m_fontSizeTouched = true;
    setTerminalFontSize(terminalFontSize() + step);
}

void AppModel::resetTerminalFontSize() {
    m_fontSizeTouched = true;
    setTerminalFontSize(TerminalViewRegistry::defaultFontSize());
}

// With a runner, the terminals get the size as asked and the size they report back counts. Without
// one, wholeTextSize decides.
void AppModel::setTerminalFontSize(double size) {
    double result = wholeTextSize(size);
    if (SessionRunner* runner = this->runner()) {
        runner->terminals().setFontSize(size);
        result = runner->terminals().fontSize();
    }
    // At a limit a further step yields the size already set, so neither the editors nor the saved
    // state are touched.
    if (result == terminalFontSize()) return;
    // The editors follow, and the primary window saves its state through the services' callback.
    m_windowFiles->files().services().setTextSize(result);
    saveWindowState();
}

// -- terminals of the front session --

void AppModel::clearScrollback() {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return;
    SessionRunner* runner = this->runner();
    if (!runner) return;
    // A shell beside the session is cleared only if its view has the keyboard. Being visible isn't
    // enough, and the session's own terminal is then cleared instead.
    if (const std::optional<SessionKey> owner = m_shells->frontShellOwner())
        if (const std::optional<SessionShells::Shell> shell = runner->shells().frontShell(*owner))
            if (const CorvaneTerminalView* view = runner->terminals().existingView(shell->id());
                view && view->hasFocus()) {
                runner->terminals().clearScrollback(shell->id());
                return;
            }
    // The process may run under another key than the tab's, so the running key is tried first and
    // the tab's own is the fallback.
    runner->clearScrollback(runner->runningKey(*front).value_or(front->key()));
}

std::optional<QString> AppModel::attachCommand(const SessionSummary& summary) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return std::nullopt;
    const std::optional<SessionKey> writer = runner->runningKey(summary);
    if (!writer) return std::nullopt;
    return runner->attachCommand(*writer);
}

void AppModel::copyAttachCommand(const SessionSummary& summary) const {
    // Without a running process there is no command, and returning here leaves the clipboard's
    // content alone.
    const std::optional<QString> command = attachCommand(summary);
    if (!command) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(*command);
}

bool AppModel::openSessionIsLive() const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    return front && isRunning(*front);
}

} // namespace corvane
