#include "CorvaneModel/Processes/Execution.h"

namespace corvane {

namespace {
template <class E, size_t N>
std::optional<E> caseNamed(const QString& raw, const QLatin1StringView (&names)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (raw == names[i]) return static_cast<E>(i);
    return std::nullopt;
}

template <class E, size_t N>
E decodeCase(const QJsonValue& value, const QLatin1StringView (&names)[N], const char* what) {
    const QString raw = coding::toString(value);
    if (const auto e = caseNamed<E>(raw, names)) return *e;
    throw DecodingError::corrupted(QStringLiteral("unknown %1 \"%2\"").arg(QLatin1StringView(what), raw));
}

constexpr QLatin1StringView originNames[] = {QLatin1StringView("corvane"), QLatin1StringView("external")};
constexpr QLatin1StringView roleNames[] = {QLatin1StringView("agent"), QLatin1StringView("shell"),
                                           QLatin1StringView("console")};
} // namespace

QString toRaw(ExecutionOrigin origin) {
    return originNames[static_cast<int>(origin)];
}
template <>
std::optional<ExecutionOrigin> fromRaw<ExecutionOrigin>(const QString& raw) {
    return caseNamed<ExecutionOrigin>(raw, originNames);
}
QJsonValue toJson(ExecutionOrigin origin) {
    return toRaw(origin);
}
template <>
ExecutionOrigin fromJson<ExecutionOrigin>(const QJsonValue& value) {
    return decodeCase<ExecutionOrigin>(value, originNames, "execution origin");
}

QString toRaw(ExecutionRole role) {
    return roleNames[static_cast<int>(role)];
}
template <>
std::optional<ExecutionRole> fromRaw<ExecutionRole>(const QString& raw) {
    return caseNamed<ExecutionRole>(raw, roleNames);
}
QJsonValue toJson(ExecutionRole role) {
    return toRaw(role);
}
template <>
ExecutionRole fromJson<ExecutionRole>(const QJsonValue& value) {
    return decodeCase<ExecutionRole>(value, roleNames, "execution role");
}

Execution Execution::ended(const ExitStatus& status) const {
    Execution copy = *this;
    copy.exit = status;
    return copy;
}

Execution Execution::withPid(const std::optional<ProcessRef>& pid) const {
    Execution copy = *this;
    copy.pid = pid;
    return copy;
}

bool Execution::rejoins(const std::optional<QString>& bridge) const {
    if (!rejoinedEntry) return false;
    return !bridge || *bridge == *rejoinedEntry;
}

std::optional<QString> Execution::listedName(const std::optional<QString>& bridge) const {
    if (!isEntryKnown || rejoins(bridge)) return std::nullopt;
    return remoteControlName;
}

size_t qHash(const Execution& e, size_t seed) noexcept {
    seed = qHashMulti(seed, e.id, e.provider, e.workingDirectory, e.launchedAt, e.origin);
    seed = qHashMulti(seed, e.pid.has_value(), e.pid ? qHash(*e.pid) : 0, e.exit.has_value(),
                      e.exit ? qHash(*e.exit) : 0, e.host, e.role);
    return qHashMulti(seed, e.remoteControlName.value_or(QString()), e.remoteControlName.has_value(),
                      e.rejoinedEntry.value_or(QString()), e.rejoinedEntry.has_value(), e.isEntryKnown);
}

} // namespace corvane
