#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QString>
#include <QUuid>

namespace corvane {

// The identity of one launch, drawn before its process starts.
class ExecutionID {
public:
    // A new random identity.
    ExecutionID();
    explicit ExecutionID(const QUuid& rawValue)
        : m_rawValue(rawValue) {}

    const QUuid& rawValue() const { return m_rawValue; }
    // Lower-case UUID text (8-4-4-4-12): the form written into keys, headers and the environment.
    QString description() const;

    bool operator==(const ExecutionID&) const = default;

private:
    QUuid m_rawValue;
};

inline size_t qHash(const ExecutionID& id, size_t seed = 0) noexcept {
    return qHash(id.rawValue(), seed);
}

// {"rawValue": "<UPPER-CASE UUID>"}; decoding accepts either case.
QJsonValue toJson(const ExecutionID& id);
template <>
ExecutionID fromJson<ExecutionID>(const QJsonValue& value);

} // namespace corvane
