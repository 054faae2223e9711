/*
 * Keeps the window's stored record in step with its current state. save() takes a snapshot and
 * starts a delayed write, flush() sends the waiting snapshot at once, saveForQuit() writes a fresh
 * one its caller can await, and discard() clears the row. They share m_pendingState, the snapshot
 * still to be written, and m_writtenState, the last one known to be stored; an empty
 * m_writtenState means the stored content is not known.
 */
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

void WindowRecord::save() {
    // Until the restore is over a snapshot would overwrite the saved record with a half-filled
    // one, so the request is only noted.
    if (!m_hasRestored || m_isRestoring) {
        m_saveHeldOff = true;
        return;
    }
    if (!ownsItsRow()) return;
    const QString key = stateKey(m_services.windowID);
    WindowState state = currentState();
    if (m_pendingState.value() == state) return;
    // The written state counts only when nothing waits. With A stored and B pending, a return to A
    // must queue A again, or B would be what ends up stored.
    if (!m_pendingState.value() && m_writtenState == state) return;
    m_pendingState = state;
    startSaver(std::move(state), key);
}

void WindowRecord::startSaver(WindowState state, QString key) {
    // Each new snapshot restarts the delay, so a burst of changes ends in one write of the last.
    if (m_stateSaver) m_stateSaver->cancel();
    m_stateSaver = std::make_shared<CancellationSource>();
    // The task holds what it writes: a model that goes meanwhile still has its record written.
    [](QPointer<WindowRecord> self, WallClock& clock, SessionStore& store, WindowState state, QString key,
       std::shared_ptr<CancellationSource> saver) -> QCoro::Task<> {
        const CancellationToken cancelled = saver->token();
        auto sleeping = clock.sleep(saveDelay, cancelled);
        const bool slept = co_await std::move(sleeping);
        // A cancel that comes after the sleep has finished is caught here; once the write has
        // begun, cancelling no longer stops it.
        if (!slept || cancelled.isCancelled()) co_return;
        auto writing = write(state, key, store);
        const bool written = co_await std::move(writing);
        if (!self) co_return;
        if (written) self->m_writtenState = state;
        // A save() during the write may have put a newer snapshot here, which must stay pending.
        if (self->m_pendingState.value() == state) self->m_pendingState = std::nullopt;
    }(QPointer<WindowRecord>(this), m_services.clock, m_services.store, std::move(state), std::move(key),
                                                  m_stateSaver);
}

void WindowRecord::flush() {
    if (m_stateSaver) m_stateSaver->cancel();
    if (!m_pendingState.value()) return;
    WindowState state = *m_pendingState.value();
    m_pendingState = std::nullopt;
    // Emptied until the write succeeds, so that a save() of the same state meanwhile, or after a
    // failure, is not skipped as already stored.
    m_writtenState = std::nullopt;
    [](QPointer<WindowRecord> self, SessionStore& store, WindowState state, QString key) -> QCoro::Task<> {
        auto writing = write(state, key, store);
        const bool written = co_await std::move(writing);
        if (written && self && !self->m_pendingState.value()) self->m_writtenState = state;
    }(QPointer<WindowRecord>(this), m_services.store, std::move(state), stateKey(m_services.windowID));
}

void WindowRecord::discard() {
    if (m_stateSaver) m_stateSaver->cancel();
    m_pendingState = std::nullopt;
    m_writtenState = std::nullopt;
    if (!ownsItsRow()) return;
    [](SessionStore& store, QString key) -> QCoro::Task<> {
        try {
            auto removing = store.setUIState(std::nullopt, key);
            co_await std::move(removing);
        } catch (const std::exception& error) {
            qCCritical(Log::ui(), "a closed window's state could not be removed: %s",
                       qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        }
    }(m_services.store, stateKey(m_services.windowID));
}

QCoro::Task<> WindowRecord::saveForQuit() {
    if (!m_hasRestored || m_isRestoring || !ownsItsRow()) co_return;
    if (m_stateSaver) m_stateSaver->cancel();
    // The fresh snapshot below replaces whatever was waiting.
    m_pendingState = std::nullopt;
    const WindowState state = currentState();
    const QPointer<WindowRecord> self(this);
    auto writing = write(state, stateKey(m_services.windowID), m_services.store);
    const bool written = co_await std::move(writing);
    if (!self) co_return;
    m_writtenState = written ? std::optional<WindowState>(state) : std::nullopt;
}

// Takes state and key by value, so the coroutine has its own copies while suspended. A failure to
// encode or to store is logged and returned as false.
QCoro::Task<bool> WindowRecord::write(WindowState state, QString key, SessionStore& store) {
    QByteArray json;
    try {
        json = encode(state);
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "the window state could not be saved: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        co_return false;
    }
    try {
        auto storing = store.setUIState(json, key);
        co_await std::move(storing);
    } catch (const std::exception& error) {
        qCCritical(Log::ui(), "the window state could not be saved: %s",
                   qUtf8Printable(Log::privateText(QString::fromUtf8(error.what()))));
        co_return false;
    }
    co_return true;
}

} // namespace corvane
