#include "CorvaneModel/Identity/SessionKey.h"

#include <QTextBoundaryFinder>

namespace corvane {

namespace {
constexpr qsizetype qualifierLength = 1 + MachineID::length;
} // namespace

std::optional<qsizetype> SessionKey::qualifierIndex(QStringView text) {
    // The qualifier is "@" and 12 ASCII digits, so its 13 characters are 13 UTF-16 units; the text
    // needs at least one more byte in front of it.
    if (text.size() <= qualifierLength) return std::nullopt;
    const qsizetype at = text.size() - qualifierLength;
    if (text.at(at) != u'@' || !MachineID::isValid(text.sliced(at + 1))) return std::nullopt;
    // The "@" must be a character of its own: a preceding prepended mark would join it into one
    // grapheme cluster, and then the 13th character from the end is not "@". No such mark lies below
    // U+0600, so the common key needs no boundary search.
    if (text.at(at - 1).unicode() < 0x0600) return at;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(at);
    if (!finder.isAtBoundary()) return std::nullopt;
    return at;
}

std::optional<SessionKey> SessionKey::fromRaw(const QString& rawValue) {
    QStringView unqualified(rawValue);
    if (const auto at = qualifierIndex(unqualified)) unqualified = unqualified.first(*at);
    const qsizetype colon = unqualified.indexOf(u':');
    if (colon < 0 || colon + 1 == unqualified.size()) return std::nullopt;
    const QStringView prefix = unqualified.first(colon);
    // Read in place: a list reads a key in every row.
    if (prefix != launchPrefix && !providerFromRaw(prefix)) return std::nullopt;
    return SessionKey(rawValue);
}

SessionKey SessionKey::session(ProviderID provider, const ProviderSessionID& id) {
    return SessionKey(toRaw(provider) + u':' + id.rawValue);
}

SessionKey SessionKey::session(const ProviderInstance& instance, const ProviderSessionID& id) {
    return session(instance.provider, id).qualifiedBy(instance.machine);
}

SessionKey SessionKey::launch(const ExecutionID& execution, const std::optional<MachineID>& on) {
    return SessionKey(launchPrefix + u':' + execution.description()).qualifiedBy(on);
}

QStringView SessionKey::unqualifiedText() const {
    QStringView text(m_rawValue);
    if (const auto at = qualifierIndex(text)) return text.first(*at);
    return text;
}

SessionKey SessionKey::qualifiedBy(const std::optional<MachineID>& machine) const {
    QString text = unqualifiedText().toString();
    if (machine) text += u'@' + machine->rawValue();
    return SessionKey(std::move(text));
}

SessionKey SessionKey::unqualified() const {
    return SessionKey(unqualifiedText().toString());
}

std::optional<MachineID> SessionKey::machine() const {
    const auto at = qualifierIndex(m_rawValue);
    if (!at) return std::nullopt;
    return MachineID::fromRaw(m_rawValue.sliced(*at + 1));
}

QString SessionKey::prefix() const {
    const QStringView text = unqualifiedText();
    const qsizetype colon = text.indexOf(u':');
    return (colon < 0 ? text : text.first(colon)).toString();
}

QString SessionKey::identifier() const {
    const QStringView text = unqualifiedText();
    const qsizetype colon = text.indexOf(u':');
    return colon < 0 ? QString() : text.sliced(colon + 1).toString();
}

std::optional<ProviderID> SessionKey::provider() const {
    return corvane::fromRaw<ProviderID>(prefix());
}

bool SessionKey::isProvisional() const {
    return !provider().has_value();
}

std::optional<ProviderSessionID> SessionKey::providerSessionID() const {
    if (isProvisional()) return std::nullopt;
    return ProviderSessionID(identifier());
}

std::optional<ProviderInstance> SessionKey::instance() const {
    const auto provider = this->provider();
    if (!provider) return std::nullopt;
    return ProviderInstance{machine(), *provider};
}

QJsonValue toJson(const SessionKey& key) {
    return key.rawValue();
}

template <>
SessionKey fromJson<SessionKey>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto key = SessionKey::fromRaw(raw)) return *key;
    throw DecodingError::corrupted(QStringLiteral("invalid session key \"%1\"").arg(raw));
}

} // namespace corvane
