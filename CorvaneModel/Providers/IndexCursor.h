#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QByteArray>
#include <QHashFunctions>

#include <optional>

namespace corvane {

// Where an adapter's next scan of the agent's storage continues. Kept by the index between passes.
struct IndexCursor {
    // The point in time up to which the adapter has looked.
    Date lastSeenAt;
    // The adapter's own state; only the adapter that wrote it reads it. Absent differs from empty.
    std::optional<QByteArray> providerState;

    bool operator==(const IndexCursor&) const = default;
};

size_t qHash(const IndexCursor& cursor, size_t seed = 0) noexcept;

// {"lastSeenAt": seconds, "providerState": base64}; "providerState" left out when absent.
QJsonValue toJson(const IndexCursor& cursor);
template <>
IndexCursor fromJson<IndexCursor>(const QJsonValue& value);

} // namespace corvane
