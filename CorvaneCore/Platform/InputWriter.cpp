/*
 * Feeds a byte array to a descriptor from the event loop, one bounded write for each writable
 * notification. The notifier triggers a write, which first asks the pace how much may go out; when
 * the answer is nothing, the notifier is switched off and a one-shot timer switches it on again.
 * Stopping, whether at the end, on an error or by request, goes through one routine that drops the
 * notifier and closes the descriptor, and a descriptor of -1 marks the finished state.
 */
#include "CorvaneCore/Platform/InputWriter.h"

#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// At 10,000 bytes a second a fiftieth is only 200 bytes, so this floor applies and the writes come
// further apart instead of becoming tiny.
constexpr qint64 minimumBurst = 4096;

double secondsSince(MonotonicInstant since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

InputWriter::InputWriter(int fd, QByteArray data, QObject* context, std::shared_ptr<OutputPace> pace)
    : m_fd(fd)
    , m_data(std::move(data))
    , m_pace(std::move(pace)) {
    // With O_NONBLOCK added to the existing flags, a full pipe returns EAGAIN instead of stalling
    // the event loop.
    if (const int flags = ::fcntl(m_fd, F_GETFL); flags >= 0) ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    if (m_data.isEmpty()) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    Q_ASSERT(context->thread() == QThread::currentThread());
    Q_UNUSED(context);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Write);
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { writeSome(); });
    m_holdTimer = new QTimer;
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_holdTimer, &QTimer::timeout, m_holdTimer, [this] {
        // stop() clears the flag, so a timeout that arrives after it changes nothing.
        if (!m_isHeld) return;
        m_isHeld = false;
        if (m_notifier) m_notifier->setEnabled(true);
    });
}

InputWriter::~InputWriter() {
    stop();
    delete m_holdTimer;
}

void InputWriter::stop() {
    m_isHeld = false;
    if (m_holdTimer) m_holdTimer->stop();
    if (m_notifier) {
        // Possibly inside the notifier's own signal: let the event loop delete it.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    // The notifier is disabled before this, so the event loop is not watching a descriptor number
    // that may be reused once closed.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void InputWriter::writeSome() {
    if (m_fd < 0) return;
    const auto allowed = allowedNow();
    if (!allowed) return;
    const qint64 remaining = m_data.size() - m_offset;
    const qint64 count = std::min(*allowed, remaining);
    const ssize_t n = ::write(m_fd, m_data.constData() + m_offset, static_cast<size_t>(count));
    // Nothing was written and the offset stands; the notifier is still enabled, so the same bytes
    // are tried again at the next activation.
    if (n == 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) return;
    if (n < 0) {
        stop();
        return;
    }
    m_offset += n;
    if (m_offset >= m_data.size()) stop();
}

std::optional<qint64> InputWriter::allowedNow() {
    const qint64 remaining = m_data.size() - m_offset;
    if (!m_pace) return remaining;
    const qint64 allowance = m_pace->allowance();
    // The first bytes, up to the allowance, go unpaced: with an allowance of 10,000 and 6,000
    // written, up to 4,000 more may go now.
    if (m_offset < allowance) return std::min(allowance - m_offset, remaining);
    const auto rate = m_pace->rate();
    if (!rate || *rate <= 0) {
        m_pacedRate.reset();
        return remaining;
    }
    // A new rate starts its own account from the current offset, so bytes sent under the old rate
    // are not charged to it.
    if (!m_pacedRate || *m_pacedRate != *rate) {
        m_pacedRate = *rate;
        m_pacedSince = std::chrono::steady_clock::now();
        m_pacedFrom = m_offset;
    }
    // About 20 milliseconds' worth per write, never less than 4 KiB.
    const qint64 burst = std::max(minimumBurst, static_cast<qint64>(*rate / 50));
    qint64 sent = m_offset - m_pacedFrom;
    double elapsed = secondsSince(m_pacedSince);
    if (elapsed * *rate > static_cast<double>(sent + burst)) {
        // The writer fell idle; credit from an idle spell would allow a burst above the rate.
        m_pacedSince = std::chrono::steady_clock::now();
        m_pacedFrom = m_offset;
        sent = 0;
        elapsed = 0;
    }
    const qint64 allowed = burst + static_cast<qint64>(elapsed * *rate) - sent;
    if (allowed > 0) return std::min({allowed, remaining, burst});
    // Waits until the next full burst, or the smaller rest, is earned. At 1,000,000 bytes a second
    // the burst is 20,000; with 20,000 sent and no time elapsed, allowed is 0 and the wait is 20
    // ms, or 5 ms if just 5,000 bytes remain.
    const double wait = static_cast<double>(sent + std::min(remaining, burst) - burst) / *rate - elapsed;
    hold(std::max(0.001, wait));
    return std::nullopt;
}

void InputWriter::hold(double seconds) {
    if (m_isHeld || !m_notifier) return;
    m_isHeld = true;
    m_notifier->setEnabled(false);
    // Rounded up to whole milliseconds, so the timer does not fire before the credit is there.
    m_holdTimer->start(std::chrono::milliseconds(static_cast<qint64>(std::ceil(seconds * 1000))));
}

} // namespace corvane
