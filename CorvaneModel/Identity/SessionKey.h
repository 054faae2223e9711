#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/TextHash.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace corvane {

// The key of one agent session in the index:
//   "<provider>:<identifier>" or "launch:<lower-case execution UUID>",
// optionally followed by "@<machine id>" for a session on another computer. The identifier may
// itself hold ":" and "@". Every accessor works on the text; nothing is cached.
class SessionKey {
public:
    static constexpr QLatin1StringView launchPrefix{"launch"};

    // Checks the grammar; none when the text breaks it.
    static std::optional<SessionKey> fromRaw(const QString& rawValue);

    // The builders below join texts without checking them.
    static SessionKey session(ProviderID provider, const ProviderSessionID& id);
    // Drops a trailing machine qualifier from the identifier, then qualifies by the instance's machine.
    static SessionKey session(const ProviderInstance& instance, const ProviderSessionID& id);
    static SessionKey launch(const ExecutionID& execution, const std::optional<MachineID>& on = std::nullopt);

    // Position of the "@" that starts the machine qualifier, if the text ends in one.
    static std::optional<qsizetype> qualifierIndex(QStringView text);

    // The unqualified key, then "@" and the machine when one is given.
    SessionKey qualifiedBy(const std::optional<MachineID>& machine) const;
    SessionKey unqualified() const;
    std::optional<MachineID> machine() const;
    QString prefix() const;
    QString identifier() const;
    std::optional<ProviderID> provider() const;
    bool isProvisional() const;
    std::optional<ProviderSessionID> providerSessionID() const;
    std::optional<ProviderInstance> instance() const;

    const QString& rawValue() const { return m_rawValue; }
    const QString& description() const { return m_rawValue; }

    bool operator==(const SessionKey&) const = default;

private:
    explicit SessionKey(QString rawValue)
        : m_rawValue(std::move(rawValue)) {}
    QStringView unqualifiedText() const;

    QString m_rawValue;
};

// Equal keys are equal texts.
inline size_t qHash(const SessionKey& key, size_t seed = 0) noexcept {
    return hashText(key.rawValue(), seed);
}

QJsonValue toJson(const SessionKey& key);
template <>
SessionKey fromJson<SessionKey>(const QJsonValue& value);

} // namespace corvane
