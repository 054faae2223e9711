#include "CorvaneModel/Identity/ProjectKey.h"

#include "CorvaneModel/Foundation/LexicalPath.h"

namespace corvane {

ProjectKey::ProjectKey(std::optional<MachineID> machine, const QString& folder)
    : m_machine(std::move(machine))
    , m_path(m_machine ? canonicalOnAnotherMachine(folder) : canonical(folder)) {}

ProjectKey ProjectKey::withCanonicalPath(std::optional<MachineID> machine, QString canonicalPath) {
    return ProjectKey(std::move(machine), std::move(canonicalPath), true);
}

std::optional<ProjectKey> ProjectKey::fromRaw(const QString& rawValue) {
    if (rawValue.startsWith(u'/')) return ProjectKey(std::nullopt, rawValue, true);
    const qsizetype colon = rawValue.indexOf(u':');
    if (colon < 0) return std::nullopt;
    const std::optional<MachineID> machine = MachineID::fromRaw(rawValue.left(colon));
    const QString path = rawValue.mid(colon + 1);
    if (!machine || !path.startsWith(u'/')) return std::nullopt;
    return ProjectKey(machine, path, true);
}

QString ProjectKey::canonical(const QString& path) {
    // A path in its canonical form already is shared, not copied.
    return isLexicalPath(path) ? path : lexicalPath(path);
}

QString ProjectKey::canonicalOnAnotherMachine(const QString& path) {
    return isLexicalPath(path) ? path : lexicalPath(path);
}

QString ProjectKey::rawValue() const {
    if (!m_machine) return m_path;
    return m_machine->rawValue() + u':' + m_path;
}

std::strong_ordering ProjectKey::operator<=>(const ProjectKey& other) const {
    return QString::compare(rawValue(), other.rawValue(), Qt::CaseSensitive) <=> 0;
}

size_t qHash(const ProjectKey& key, size_t seed) noexcept {
    // Without writing the text form out (an allocation for every key of another computer): equal keys
    // have equal paths, but for a key of this computer whose path reads "machine:/path", which equals that
    // computer's key for the path; the part after its first ":" is what both hash.
    const QString& path = key.path();
    if (key.isLocal() && !path.startsWith(u'/'))
        if (const qsizetype colon = path.indexOf(u':'); colon >= 0)
            return qHash(QStringView(path).mid(colon + 1), seed);
    return qHash(path, seed);
}

QJsonValue toJson(const ProjectKey& key) {
    return key.rawValue();
}

template <>
ProjectKey fromJson<ProjectKey>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto key = ProjectKey::fromRaw(raw)) return *key;
    throw DecodingError::corrupted(QStringLiteral("invalid project key \"%1\"").arg(raw));
}

} // namespace corvane
