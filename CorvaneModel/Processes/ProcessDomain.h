#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// Whose processes an agent adapter inspects: this computer's, or another computer's, whose
// process-domain text (as the agent's register records it) may be known.
class ProcessDomain {
public:
    static ProcessDomain thisMac() { return ProcessDomain(false, std::nullopt); }
    static ProcessDomain machine(std::optional<QString> expected) {
        return ProcessDomain(true, std::move(expected));
    }

    bool isThisMac() const { return !m_isMachine; }
    // For another computer: the process-domain text its agents record, when known.
    const std::optional<QString>& expected() const { return m_expected; }

    bool operator==(const ProcessDomain&) const = default;

private:
    ProcessDomain(bool isMachine, std::optional<QString> expected)
        : m_isMachine(isMachine)
        , m_expected(std::move(expected)) {}

    bool m_isMachine;
    std::optional<QString> m_expected;
};

inline size_t qHash(const ProcessDomain& domain, size_t seed = 0) noexcept {
    return qHashMulti(seed, domain.isThisMac(), domain.expected().has_value(),
                      domain.expected().value_or(QString()));
}

} // namespace corvane
