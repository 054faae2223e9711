#pragma once

#include "CorvaneModel/Date.h"
#include "CorvaneModel/ExecutionID.h"
#include "CorvaneModel/IdentityEvidence.h"
#include "CorvaneModel/SessionKey.h"

namespace corvane {

// The settled link between an execution and an agent session.
struct ExecutionBinding {
    ExecutionID execution;
    SessionKey session;
    IdentityConfidence confidence = IdentityConfidence::unknown;
    Date since;

    bool operator==(const ExecutionBinding&) const = default;
};

inline size_t qHash(const ExecutionBinding& binding, size_t seed = 0) noexcept {
    return qHashMulti(seed, binding.execution, binding.session, binding.confidence, binding.since);
}

} // namespace corvane
