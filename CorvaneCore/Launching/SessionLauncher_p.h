#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

class SessionStore;

namespace launcher_detail {

// The stored session; a store error reads as "not known". Touches nothing but the store it holds.
QCoro::Task<std::optional<SessionSummary>> summaryOrNothing(std::shared_ptr<SessionStore> store, SessionKey key);
// Its conversation identifier, by the same rule.
QCoro::Task<std::optional<QString>> threadOrNothing(std::shared_ptr<SessionStore> store, SessionKey key);
// Where its transcript lies; none without a store. A store error reaches the caller.
QCoro::Task<std::optional<QString>> transcriptPathOf(std::shared_ptr<SessionStore> store, SessionKey key);

} // namespace launcher_detail

} // namespace corvane
