#include "CorvaneCore/Mirror/FetchGate.h"

#include <QByteArray>

#include <algorithm>

namespace corvane {

namespace {

double gateSeconds(std::chrono::nanoseconds span) {
    return std::chrono::duration<double>(span).count();
}

// Fewer, larger steps: a limit goes out once it has moved on by a quarter of the window.
constexpr qint64 smallestStep = 16 * 1024;

class NotingSink final : public CommandOutputSink {
public:
    NotingSink(std::shared_ptr<FetchGate> gate, std::shared_ptr<CommandOutputSink> sink)
        : m_gate(std::move(gate))
        , m_sink(std::move(sink)) {}
    void take(QByteArrayView bytes) override {
        m_sink->take(bytes);
        m_gate->received(bytes.size(), FetchGate::Clock::now());
    }

private:
    const std::shared_ptr<FetchGate> m_gate;
    const std::shared_ptr<CommandOutputSink> m_sink;
};

} // namespace

qint64 FetchGate::firstLimit(std::optional<double> rate) {
    if (!rate || !(*rate > 0)) return smallestWindow;
    return std::clamp<qint64>(qint64(std::min(*rate * gateSeconds(ahead), double(largestWindow))),
                              smallestWindow, largestWindow);
}

std::shared_ptr<CommandOutputSink> FetchGate::noting(std::shared_ptr<FetchGate> gate,
                                                     std::shared_ptr<CommandOutputSink> sink) {
    return std::make_shared<NotingSink>(std::move(gate), std::move(sink));
}

FetchGate::FetchGate(qint64 first, std::chrono::milliseconds stall)
    : m_first(std::max<qint64>(first, 1))
    , m_stall(stall)
    , m_limit(m_first) {}

void FetchGate::received(qint64 bytes, Clock::time_point at) {
    if (bytes <= 0) return;
    {
        const std::lock_guard lock(m_lock);
        if (m_arrivals.empty()) m_arrivals.emplace_back(at, m_received);
        m_received += bytes;
        m_arrivals.emplace_back(at, m_received);
        while (m_arrivals.size() > 2 && at - m_arrivals[1].first >= ahead)
            m_arrivals.pop_front();
        // Until a rate can be told, the window the fetch began with.
        qint64 window = std::max(m_first, smallestWindow);
        if (const auto span = at - m_arrivals.front().first; span >= ahead / 4) {
            const double rate = double(m_received - m_arrivals.front().second) / gateSeconds(span);
            window = std::clamp<qint64>(qint64(std::min(rate * gateSeconds(ahead), double(largestWindow))),
                                        smallestWindow, largestWindow);
        }
        const qint64 next = m_received + window;
        if (next - m_limit < std::max(window / 4, smallestStep)) return;
        m_limit = next;
        m_pending = true;
    }
    m_changed.notify_all();
}

qint64 FetchGate::limit() const {
    const std::lock_guard lock(m_lock);
    return m_limit;
}

bool FetchGate::feed(const std::function<bool(QByteArrayView)>& write) {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stopped || m_pending; });
        if (m_stopped) return true;
        m_pending = false;
        const QByteArray line = QByteArray::number(m_limit) + '\n';
        lock.unlock();
        // The command ended, or stopped taking its input: the runner tells which.
        if (!write(line)) return true;
        lock.lock();
    }
}

void FetchGate::stop() {
    {
        const std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_changed.notify_all();
}

} // namespace corvane
