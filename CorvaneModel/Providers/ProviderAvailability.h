#pragma once

#include "CorvaneModel/Providers/ProviderCapabilities.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// Whether an agent program can be used: installed (with its path, version and capabilities),
// found but unusable (with the reason shown to the person), or not found at all.
class ProviderAvailability {
public:
    enum class Kind { installed, unusable, notInstalled };

    static ProviderAvailability installed(QString executable, std::optional<QString> version,
                                          ProviderCapabilities capabilities) {
        return ProviderAvailability(Kind::installed, std::move(executable), std::move(version), capabilities);
    }
    static ProviderAvailability unusable(QString reason) {
        return ProviderAvailability(Kind::unusable, std::move(reason), std::nullopt, {});
    }
    static ProviderAvailability notInstalled() {
        return ProviderAvailability(Kind::notInstalled, {}, std::nullopt, {});
    }

    Kind kind() const { return m_kind; }
    bool isInstalled() const { return m_kind == Kind::installed; }
    // The program's path; only when installed.
    std::optional<QString> executable() const {
        return isInstalled() ? std::optional<QString>(m_text) : std::nullopt;
    }
    // The version the program reports; only when installed, and absent when it does not say.
    const std::optional<QString>& version() const { return m_version; }
    // Empty unless installed.
    ProviderCapabilities capabilities() const { return m_capabilities; }
    // Why the program cannot be used; only when unusable.
    std::optional<QString> reason() const {
        return m_kind == Kind::unusable ? std::optional<QString>(m_text) : std::nullopt;
    }

    bool operator==(const ProviderAvailability&) const = default;

private:
    ProviderAvailability(Kind kind, QString text, std::optional<QString> version,
                         ProviderCapabilities capabilities)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_version(std::move(version))
        , m_capabilities(capabilities) {}

    Kind m_kind;
    QString m_text; // the executable when installed, the reason when unusable
    std::optional<QString> m_version;
    ProviderCapabilities m_capabilities;
};

size_t qHash(const ProviderAvailability& availability, size_t seed = 0) noexcept;

} // namespace corvane
