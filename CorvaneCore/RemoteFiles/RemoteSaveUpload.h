/*
 * Holds back a save's input until the remote script asks for it, then writes it in paced pieces.
 * feed() blocks its caller, so the output and any stop must arrive on another thread; they wake it
 * through the shared condition variable. The first decision taken from the output stands.
 */
#pragma once

#include "CorvaneModel/Processes/Command.h"
#include "CorvaneCore/RemoteFiles/OutputPacing.h"
#include "CorvaneModel/Processes/OutputPace.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// Writes a streamed save's base64 once the script there has said "send" on the line after its start mark, at the
// mirror's pace; gives up when the script answers without asking or the run ends.
class SaveUpload final : public CommandInputFeed, public CommandOutputSink {
public:
    SaveUpload(QByteArray bytes, const QString& startMark, std::shared_ptr<OutputPace> pace)
        : m_bytes(std::move(bytes))
        , m_mark(startMark.toUtf8() + '\n')
        , m_pace(std::move(pace)) {}

    bool feed(const std::function<bool(QByteArrayView)>& write) override {
        {
            std::unique_lock lock(m_lock);
            // Running out of time is a failure; an answer other than "send", or a stop, ends the
            // feed without one.
            if (!m_changed.wait_for(lock, stallLimit(), [this] { return m_asked || m_answered || m_stopped; }))
                return false;
            if (!m_asked || m_stopped) return true;
        }
        QByteArrayView rest(m_bytes);
        qint64 sent = 0;
        while (!rest.isEmpty()) {
            if (m_stopped) return true;
            // Offers at most 1 MiB a step; the pacing sets the actual count or a wait.
            const OutputPacing::Step step = m_pacing.next(m_pace, sent, std::min<qsizetype>(rest.size(), 1 << 20));
            if (step.wait > 0) {
                std::unique_lock lock(m_lock);
                m_changed.wait_for(lock, std::chrono::duration<double>(step.wait), [this] { return bool(m_stopped); });
                continue;
            }
            // Written without the lock, so take() and stop() are not held up by a slow write.
            if (!write(rest.first(step.count))) return false;
            sent += step.count;
            rest = rest.sliced(step.count);
        }
        return true;
    }

    void stop() override {
        // Although the flag is atomic, the lock is needed: a wake-up between a waiter's check and
        // its sleep would be lost.
        const std::lock_guard lock(m_lock);
        m_stopped = true;
        m_changed.notify_all();
    }

    std::chrono::milliseconds stallLimit() const override { return std::chrono::milliseconds(60000); }

    void take(QByteArrayView bytes) override {
        const std::lock_guard lock(m_lock);
        if (m_asked || m_answered) return;
        // Collected, since the mark may be split over two calls.
        m_seen += bytes;
        const qsizetype at = m_seen.indexOf(m_mark);
        if (at >= 0) {
            const QByteArrayView after = QByteArrayView(m_seen).sliced(at + m_mark.size());
            // "sen" is still open and waits for more; "ok\n" is decided by its line feed.
            if (after.size() >= 5 || after.contains('\n')) {
                m_asked = after.startsWith("send\n");
                m_answered = !m_asked;
                m_seen.clear();
            }
        } else if (m_seen.size() > 4 * m_mark.size() + 65536) {
            // Only the tail can still begin the mark.
            m_seen.remove(0, m_seen.size() - m_mark.size());
        }
        m_changed.notify_all();
    }

private:
    const QByteArray m_bytes;
    const QByteArray m_mark;
    const std::shared_ptr<OutputPace> m_pace;
    std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_seen;
    bool m_asked = false;
    bool m_answered = false;
    // Atomic because the sending loop reads it without the lock.
    std::atomic<bool> m_stopped = false;
    OutputPacing m_pacing;
};

} // namespace corvane
