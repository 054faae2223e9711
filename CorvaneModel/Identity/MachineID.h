#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/TextHash.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

namespace corvane {

// The short, stable identifier of another computer: 12 lower-case hexadecimal digits. An absent
// machine always means this computer. No invalid id can be made.
class MachineID {
public:
    static constexpr int length = 12;

    // The id when `rawValue` is valid, else none.
    static std::optional<MachineID> fromRaw(const QString& rawValue);
    // The first 6 bytes of the SHA-256 digest of the identity's UTF-8 bytes, in hexadecimal.
    static MachineID fromIdentity(const QString& identity);

    // Exactly 12 bytes in UTF-8, each one of 0-9 or a-f.
    static bool isValid(QStringView text);
    static bool isValid(QByteArrayView utf8);

    const QString& rawValue() const { return m_rawValue; }
    const QString& description() const { return m_rawValue; }

    bool operator==(const MachineID&) const = default;
    std::strong_ordering operator<=>(const MachineID& other) const;

private:
    explicit MachineID(QString rawValue)
        : m_rawValue(std::move(rawValue)) {}
    QString m_rawValue;
};

inline size_t qHash(const MachineID& id, size_t seed = 0) noexcept {
    return hashText(id.rawValue(), seed);
}

QJsonValue toJson(const MachineID& id);
template <>
MachineID fromJson<MachineID>(const QJsonValue& value);

} // namespace corvane
