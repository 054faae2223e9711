#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// A prompt queued in a running agent that it has not taken up yet.
struct QueuedPrompt {
    // After this many seconds in the queue a prompt counts as abandoned (four hours).
    static constexpr double abandonedAfter = 14400;

    // Its place in the queue; also its identity.
    qint64 position = 0;
    QString text;
    // When it was queued, where known.
    std::optional<Date> queuedAt;

    qint64 id() const { return position; }
    // A prompt without a queued time, or queued in the future, is always waiting.
    bool isWaiting(Date now) const;

    bool operator==(const QueuedPrompt&) const = default;
};

size_t qHash(const QueuedPrompt& prompt, size_t seed = 0) noexcept;

} // namespace corvane
