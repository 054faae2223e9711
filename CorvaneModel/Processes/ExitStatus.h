#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QtGlobal>

#include <optional>

namespace corvane {

// How a process ended.
class ExitStatus {
public:
    enum class Kind { exited, signalled, unknown, connectionDropped, serverEnded };

    static ExitStatus exited(qint32 code) { return {Kind::exited, code}; }
    static ExitStatus signalled(qint32 signal) { return {Kind::signalled, signal}; }
    // It ended and the cause is unavailable.
    static ExitStatus unknown() { return {Kind::unknown, 0}; }
    // The connection to the computer that ran it was lost.
    static ExitStatus connectionDropped() { return {Kind::connectionDropped, 0}; }
    // The tmux server that held it ended, and it with the server.
    static ExitStatus serverEnded() { return {Kind::serverEnded, 0}; }

    Kind kind() const { return m_kind; }
    // The exit code of `exited`; none otherwise.
    std::optional<qint32> code() const {
        return m_kind == Kind::exited ? std::optional(m_value) : std::nullopt;
    }
    // The signal of `signalled`; none otherwise.
    std::optional<qint32> signal() const {
        return m_kind == Kind::signalled ? std::optional(m_value) : std::nullopt;
    }

    // A non-zero exit code or any signal.
    bool isUnexpected() const;

    bool operator==(const ExitStatus&) const = default;

private:
    ExitStatus(Kind kind, qint32 value)
        : m_kind(kind)
        , m_value(value) {}
    Kind m_kind;
    qint32 m_value;
};

size_t qHash(const ExitStatus& status, size_t seed = 0) noexcept;

QJsonValue toJson(const ExitStatus& status);
template <>
ExitStatus fromJson<ExitStatus>(const QJsonValue& value);

} // namespace corvane
