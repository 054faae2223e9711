/*
 * Keeps actions behind a one-way flag and runs them when it turns true.
 */
#include "CorvaneUI/AppServices/IndexStatus.h"

namespace corvane {

IndexStatus::IndexStatus(bool hasSettled, QObject* parent)
    : QObject(parent) {
    m_hasSettled.setValue(hasSettled);
}

void IndexStatus::whenSettled(std::function<void()> action) {
    if (m_hasSettled.value()) return;
    m_waiting.append(std::move(action));
}

void IndexStatus::settled() {
    if (m_hasSettled.value()) return;
    m_hasSettled = true;
    // The member list is emptied before the loop, so an action may call this object again.
    for (const std::function<void()>& action : std::exchange(m_waiting, {}))
        action();
}

} // namespace corvane
