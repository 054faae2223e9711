/*
 * Reads the payload out of a save's result and hashes results and expectations. Each accessor
 * answers none unless its own alternative is held, so asksAboutACL and unknown yield none from all
 * three.
 */
#include "CorvaneModel/Files/SaveOutcome.h"

namespace corvane {

size_t qHash(const SaveExpectation& e, size_t seed) noexcept {
    // The flag keeps "no file expected" distinct from "an empty file expected", since both supply
    // empty bytes here.
    return qHashMulti(seed, e.bytes().has_value(), e.bytes().value_or(QByteArray()));
}

std::optional<SaveLoss> SaveOutcome::lost() const {
    if (const auto* saved = std::get_if<Saved>(&m_value)) return saved->lost;
    return std::nullopt;
}

std::optional<QByteArray> SaveOutcome::current() const {
    if (const auto* changed = std::get_if<ChangedOnDisk>(&m_value)) return changed->current;
    return std::nullopt;
}

std::optional<qint64> SaveOutcome::linkCount() const {
    if (const auto* split = std::get_if<SplitsHardLink>(&m_value)) return split->linkCount;
    return std::nullopt;
}

size_t qHash(const SaveOutcome& o, size_t seed) noexcept {
    const std::optional<QByteArray> current = o.current();
    return qHashMulti(seed, static_cast<int>(o.kind()), o.lost().value_or(SaveLoss()), current.has_value(),
                      current.value_or(QByteArray()), o.linkCount().value_or(0));
}

} // namespace corvane
