#include "CorvaneModel/Processes/OutputPace.h"

#include "CorvaneModel/Foundation/Log.h"

#include <limits>

namespace corvane {

OutputPace::OutputPace(std::optional<double> rate, qint64 allowance)
    : m_current(rate)
    , m_everPaced(rate.has_value())
    , m_allowance(allowance < 0 ? 0 : allowance) {}

std::optional<double> OutputPace::rate() const {
    std::lock_guard guard(m_lock);
    return m_current;
}

void OutputPace::setRate(std::optional<double> rate) {
    std::lock_guard guard(m_lock);
    m_current = rate;
    if (rate) m_everPaced = true;
}

bool OutputPace::hasPaced() const {
    std::lock_guard guard(m_lock);
    return m_everPaced;
}

void OutputPace::noteUnpaced(qint64 bytes, MonotonicInstant instant) {
    bool saturated = false;
    {
        std::lock_guard guard(m_lock);
        if (m_everPaced) return;
        qint64 sum = 0;
        if (qAddOverflow(m_headBytes, bytes, &sum)) {
            sum = bytes < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
            saturated = true;
        }
        m_headBytes = sum;
        if (!m_headFirst) m_headFirst = instant;
        m_headLast = instant;
    }
    // Logged after the lock is released: nothing is called out while holding it.
    if (saturated) qCWarning(Log::process, "the unpaced byte count overflowed and was held at its limit");
}

std::optional<OutputPace::UnpacedHead> OutputPace::unpacedHead() const {
    std::lock_guard guard(m_lock);
    if (!m_headFirst || !m_headLast || m_headBytes <= 0) return std::nullopt;
    const std::chrono::duration<double> span = *m_headLast - *m_headFirst;
    return UnpacedHead{m_headBytes, span.count()};
}

} // namespace corvane
