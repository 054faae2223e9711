#pragma once

#include "CorvaneModel/Processes/ExitStatus.h"

#include <QString>

#include <optional>

namespace corvane {

// Why a session needs the person.
class AttentionReason {
public:
    enum class Kind { permissionRequested, waitingForInput, exitedUnexpectedly };

    static AttentionReason permissionRequested() {
        return AttentionReason(Kind::permissionRequested, std::nullopt);
    }
    static AttentionReason waitingForInput() { return AttentionReason(Kind::waitingForInput, std::nullopt); }
    static AttentionReason exitedUnexpectedly(ExitStatus status) {
        return AttentionReason(Kind::exitedUnexpectedly, std::move(status));
    }

    Kind kind() const { return m_kind; }
    // The status of `exitedUnexpectedly`; none for the other cases.
    const std::optional<ExitStatus>& exitStatus() const { return m_exitStatus; }
    // "Needs permission", "Needs an answer" or "Exited unexpectedly".
    QString summary() const;

    bool operator==(const AttentionReason&) const = default;

private:
    AttentionReason(Kind kind, std::optional<ExitStatus> status)
        : m_kind(kind)
        , m_exitStatus(std::move(status)) {}
    Kind m_kind;
    std::optional<ExitStatus> m_exitStatus;
};

size_t qHash(const AttentionReason& reason, size_t seed = 0) noexcept;

} // namespace corvane
