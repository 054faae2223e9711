#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/IdentityEvidence.h"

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
