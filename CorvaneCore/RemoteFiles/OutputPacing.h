#pragma once

#include "CorvaneModel/Processes/OutputPace.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// How much of an upload may go now at an output pace: all that is asked until the pace's allowance is spent,
// then about 20 milliseconds' worth at a time, or a wait until the rate allows more. A change of rate starts
// the reckoning again.
class OutputPacing {
public:
    struct Step {
        qsizetype count = 0;
        // Seconds to wait before asking again; count is 0 then.
        double wait = 0;
    };

    Step next(const std::shared_ptr<OutputPace>& pace, qint64 sent, qsizetype wanted) {
        const auto rate = pace ? pace->rate() : std::nullopt;
        if (!rate || *rate <= 0 || sent < pace->allowance()) {
            m_rate.reset();
            return {wanted, 0};
        }
        const auto now = std::chrono::steady_clock::now();
        if (!m_rate || *m_rate != *rate) {
            m_rate = rate;
            m_since = now;
            m_from = sent;
        }
        const double due = double(sent - m_from) / *rate - std::chrono::duration<double>(now - m_since).count();
        if (due > 0.001) return {0, due};
        return {std::min<qsizetype>(wanted, std::max<qsizetype>(4096, qsizetype(*rate / 50))), 0};
    }

private:
    std::optional<double> m_rate;
    std::chrono::steady_clock::time_point m_since{};
    qint64 m_from = 0;
};

} // namespace corvane
