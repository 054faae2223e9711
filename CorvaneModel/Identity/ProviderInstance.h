#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One agent kind on one computer; an absent machine is this computer.
struct ProviderInstance {
    std::optional<MachineID> machine;
    ProviderID provider = ProviderID::claudeCode;

    static ProviderInstance local(ProviderID provider) { return {std::nullopt, provider}; }
    // claudeCode, then codex, both on this computer.
    static QList<ProviderInstance> allLocal();
    // Parses the text form: "codex", or "claude@" and a machine id; splits at the last "@".
    static std::optional<ProviderInstance> fromText(const QString& text);

    bool isLocal() const { return !machine.has_value(); }
    // The provider's raw text, followed by "@" and the machine for another computer.
    QString description() const;

    bool operator==(const ProviderInstance&) const = default;
};

size_t qHash(const ProviderInstance& instance, size_t seed = 0) noexcept;

QJsonValue toJson(const ProviderInstance& instance);
template <>
ProviderInstance fromJson<ProviderInstance>(const QJsonValue& value);

} // namespace corvane
