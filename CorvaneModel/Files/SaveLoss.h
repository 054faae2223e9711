#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <initializer_list>

namespace corvane {

// What a saved file failed to carry over from the old one, as a set of flags in one byte.
class SaveLoss {
public:
    using RawValue = quint8;

    constexpr SaveLoss() = default;
    // Any byte is accepted.
    constexpr explicit SaveLoss(RawValue rawValue)
        : m_rawValue(rawValue) {}
    constexpr SaveLoss(std::initializer_list<SaveLoss> members) {
        for (SaveLoss member : members)
            m_rawValue |= member.m_rawValue;
    }

    // The saved file did not keep the old file's group.
    static const SaveLoss group;
    // Some special permission bits, extended attributes or the access-control list were not kept.
    static const SaveLoss attributes;
    // The saved file did not keep the old file's owner: it belongs to the user who saved it.
    static const SaveLoss owner;

    constexpr RawValue rawValue() const { return m_rawValue; }
    constexpr bool isEmpty() const { return m_rawValue == 0; }
    constexpr bool contains(SaveLoss other) const {
        return (m_rawValue & other.m_rawValue) == other.m_rawValue;
    }
    constexpr bool isSubset(SaveLoss other) const { return other.contains(*this); }
    constexpr bool isSuperset(SaveLoss other) const { return contains(other); }
    constexpr bool isDisjoint(SaveLoss other) const { return (m_rawValue & other.m_rawValue) == 0; }

    constexpr SaveLoss unionWith(SaveLoss other) const { return SaveLoss(m_rawValue | other.m_rawValue); }
    constexpr SaveLoss intersection(SaveLoss other) const { return SaveLoss(m_rawValue & other.m_rawValue); }
    constexpr SaveLoss symmetricDifference(SaveLoss other) const {
        return SaveLoss(m_rawValue ^ other.m_rawValue);
    }
    constexpr SaveLoss subtracting(SaveLoss other) const {
        return SaveLoss(static_cast<RawValue>(m_rawValue & ~other.m_rawValue));
    }

    constexpr SaveLoss operator|(SaveLoss other) const { return unionWith(other); }
    constexpr SaveLoss operator&(SaveLoss other) const { return intersection(other); }
    constexpr SaveLoss operator^(SaveLoss other) const { return symmetricDifference(other); }
    constexpr SaveLoss operator-(SaveLoss other) const { return subtracting(other); }
    constexpr SaveLoss& operator|=(SaveLoss other) { return *this = unionWith(other); }

    constexpr bool operator==(const SaveLoss&) const = default;

private:
    RawValue m_rawValue = 0;
};

inline constexpr SaveLoss SaveLoss::group{RawValue{1}};
inline constexpr SaveLoss SaveLoss::attributes{RawValue{2}};
inline constexpr SaveLoss SaveLoss::owner{RawValue{4}};

inline size_t qHash(SaveLoss loss, size_t seed = 0) noexcept {
    return ::qHash(loss.rawValue(), seed);
}

// Codes as the raw byte, a bare number.
QJsonValue toJson(SaveLoss loss);
template <>
SaveLoss fromJson<SaveLoss>(const QJsonValue& value);

} // namespace corvane
