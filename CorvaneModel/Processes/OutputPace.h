#pragma once

#include "CorvaneModel/Foundation/MonotonicInstant.h"

#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <optional>

namespace corvane {

// How fast a command's output may be read (or its input written), shared between the thread that
// moves the bytes and the controllers that slow it down. The mover notes what passed before any
// slowing, so a controller can learn how fast the connection carried output unslowed.
//
// A shared object: hold it by std::shared_ptr and compare by identity. Every operation takes the
// object's own lock for its duration only, and calls nothing while holding it.
class OutputPace {
public:
    // The bytes noted as passed unpaced and the seconds between the first and the last note.
    struct UnpacedHead {
        qint64 bytes = 0;
        double seconds = 0;
        bool operator==(const UnpacedHead&) const = default;
    };

    // `rate` in bytes per second (absent: unpaced); `allowance` bytes pass before the rate applies
    // (a negative allowance counts as 0).
    explicit OutputPace(std::optional<double> rate, qint64 allowance = 0);

    OutputPace(const OutputPace&) = delete;
    OutputPace& operator=(const OutputPace&) = delete;

    std::optional<double> rate() const;
    // Setting a rate marks the pace as paced for good; clearing it does not undo that.
    void setRate(std::optional<double> rate);
    // Whether a rate was ever present, at construction or later.
    bool hasPaced() const;
    qint64 allowance() const { return m_allowance; }

    // Notes `bytes` passed unpaced at `instant`; ignored once the pace has ever been paced.
    // The count saturates at the largest value rather than wrapping.
    void noteUnpaced(qint64 bytes, MonotonicInstant instant);

    // Nothing until some positive byte count was noted.
    std::optional<UnpacedHead> unpacedHead() const;

private:
    mutable std::mutex m_lock;
    std::optional<double> m_current;
    bool m_everPaced = false;
    const qint64 m_allowance;
    qint64 m_headBytes = 0;
    std::optional<MonotonicInstant> m_headFirst;
    std::optional<MonotonicInstant> m_headLast;
};

} // namespace corvane
