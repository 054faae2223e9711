#include "CorvaneModel/Processes/ExitStatus.h"

#include "CorvaneModel/Foundation/RawValue.h"

#include <iterator>
#include <limits>

namespace corvane {

namespace {
constexpr QLatin1StringView caseNames[] = {QLatin1StringView("exited"), QLatin1StringView("signalled"),
                                           QLatin1StringView("unknown"),
                                           QLatin1StringView("connectionDropped"), QLatin1StringView("serverEnded")};

qint32 int32(const QJsonObject& object, QLatin1StringView key) {
    return static_cast<qint32>(coding::integerInRange(object, key, std::numeric_limits<qint32>::min(),
                                                      std::numeric_limits<qint32>::max()));
}
} // namespace

bool ExitStatus::isUnexpected() const {
    switch (m_kind) {
    case Kind::exited:
        return m_value != 0;
    case Kind::signalled:
    case Kind::serverEnded:
        return true;
    case Kind::unknown:
    case Kind::connectionDropped:
        return false;
    }
    return false;
}

size_t qHash(const ExitStatus& status, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(status.kind()), status.code().value_or(status.signal().value_or(0)));
}

QJsonValue toJson(const ExitStatus& status) {
    const QLatin1StringView name = caseNames[static_cast<int>(status.kind())];
    switch (status.kind()) {
    case ExitStatus::Kind::exited:
        return coding::enumCase(name, {{QLatin1StringView("code"), *status.code()}});
    case ExitStatus::Kind::signalled:
        return coding::enumCase(name, {{QLatin1StringView("signal"), *status.signal()}});
    case ExitStatus::Kind::unknown:
    case ExitStatus::Kind::connectionDropped:
    case ExitStatus::Kind::serverEnded:
        break;
    }
    return coding::enumCase(name);
}

template <>
ExitStatus fromJson<ExitStatus>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "an exit status");
    // Unknown keys beside the one case are ignored.
    std::optional<ExitStatus::Kind> found;
    for (int i = 0; i < int(std::size(caseNames)); ++i) {
        if (!object.contains(caseNames[i])) continue;
        if (found)
            throw DecodingError::typeMismatch(QStringLiteral("an exit status holds more than one case"));
        found = static_cast<ExitStatus::Kind>(i);
    }
    if (!found) throw DecodingError::typeMismatch(QStringLiteral("an exit status holds no known case"));
    const QJsonObject payload =
        coding::object(object.value(caseNames[static_cast<int>(*found)]), "an exit status payload");
    switch (*found) {
    case ExitStatus::Kind::exited:
        return ExitStatus::exited(int32(payload, QLatin1StringView("code")));
    case ExitStatus::Kind::signalled:
        return ExitStatus::signalled(int32(payload, QLatin1StringView("signal")));
    case ExitStatus::Kind::unknown:
        return ExitStatus::unknown();
    case ExitStatus::Kind::serverEnded:
        return ExitStatus::serverEnded();
    case ExitStatus::Kind::connectionDropped:
        break;
    }
    return ExitStatus::connectionDropped();
}

} // namespace corvane
