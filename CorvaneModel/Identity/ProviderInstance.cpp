/*
 * Converts an agent-and-computer pair to and from text and JSON. The text form leaves the machine
 * out for this computer, and fromText reads that absence back as local. JSON keeps the two parts
 * under separate keys, so it never goes through the "@" form.
 */
#include "CorvaneModel/Identity/ProviderInstance.h"

namespace corvane {

QList<ProviderInstance> ProviderInstance::allLocal() {
    QList<ProviderInstance> out;
    for (ProviderID provider : allProviderIDs)
        out.append(local(provider));
    return out;
}

std::optional<ProviderInstance> ProviderInstance::fromText(const QString& text) {
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0) {
        const auto provider = fromRaw<ProviderID>(text);
        if (!provider) return std::nullopt;
        return local(*provider);
    }
    const auto provider = fromRaw<ProviderID>(text.first(at));
    // For "codex@0123456789ab", at is 5: the text before it is "codex" and the 12 digits after it
    // are the machine. Both parts must parse, so "codex@" gives none instead of falling back to
    // this computer.
    const auto machine = MachineID::fromRaw(text.sliced(at + 1));
    if (!provider || !machine) return std::nullopt;
    return ProviderInstance{machine, *provider};
}

QString ProviderInstance::description() const {
    if (!machine) return toRaw(provider);
    return toRaw(provider) + u'@' + machine->rawValue();
}

size_t qHash(const ProviderInstance& instance, size_t seed) noexcept {
    // An absent machine hashes as an empty string, which no valid id can be.
    return qHashMulti(seed, instance.machine ? instance.machine->rawValue() : QString(), instance.provider);
}

QJsonValue toJson(const ProviderInstance& instance) {
    QJsonObject object;
    coding::putOptional(object, QLatin1StringView("machine"), instance.machine,
                        [](const MachineID& id) { return toJson(id); });
    object.insert(QLatin1StringView("provider"), toJson(instance.provider));
    return object;
}

template <>
ProviderInstance fromJson<ProviderInstance>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a provider instance");
    return {coding::optional<MachineID>(object, QLatin1StringView("machine")),
            coding::required<ProviderID>(object, QLatin1StringView("provider"))};
}

} // namespace corvane
