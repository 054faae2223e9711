#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <atomic>
#include <map>
#include <utility>

namespace corvane {

namespace detail {

struct CancellationState {
    // Read by work on other threads; everything else stays on the owner's thread.
    std::atomic<bool> cancelled = false;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks; // keyed in registration order
};

} // namespace detail

namespace {

// Callbacks may register or unregister others, or drop the last source, while this runs: each is
// taken out before it runs, and the caller keeps the state alive.
void cancelState(const std::shared_ptr<detail::CancellationState>& state) {
    if (!state || state->cancelled) return;
    state->cancelled = true;
    while (!state->callbacks.empty()) {
        auto first = state->callbacks.begin();
        std::function<void()> callback = std::move(first->second);
        state->callbacks.erase(first);
        if (callback) callback();
    }
}

} // namespace

bool CancellationToken::isCancelled() const {
    return m_state && m_state->cancelled;
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!m_state) return {};
    if (m_state->cancelled) {
        if (callback) callback();
        return {};
    }
    const std::uint64_t id = m_state->nextId++;
    m_state->callbacks.emplace(id, std::move(callback));
    return CancellationRegistration(m_state, id);
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state))
    , m_id(std::exchange(other.m_id, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        m_state = std::move(other.m_state);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    reset();
}

void CancellationRegistration::reset() {
    if (auto state = m_state.lock()) state->callbacks.erase(m_id);
    m_state.reset();
    m_id = 0;
}

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent)
    : CancellationSource() {
    m_parent = parent.onCancel([weak = std::weak_ptr(m_state)] { cancelState(weak.lock()); });
}

CancellationSource& CancellationSource::operator=(CancellationSource&& other) noexcept {
    if (this != &other) {
        cancel();
        m_parent = std::move(other.m_parent);
        m_state = std::move(other.m_state);
    }
    return *this;
}

CancellationSource::~CancellationSource() {
    cancel();
}

bool CancellationSource::isCancelled() const {
    return m_state && m_state->cancelled;
}

void CancellationSource::cancel() {
    // A copy: a callback may destroy this source.
    const auto state = m_state;
    cancelState(state);
}

} // namespace corvane
