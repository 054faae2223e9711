#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <initializer_list>

namespace corvane {

// What an installed agent program can do, as a set of flags. Bits without a name are kept.
class ProviderCapabilities {
public:
    constexpr ProviderCapabilities() = default;
    constexpr explicit ProviderCapabilities(qint64 rawValue)
        : m_raw(rawValue) {}
    constexpr ProviderCapabilities(std::initializer_list<ProviderCapabilities> members) {
        for (ProviderCapabilities member : members)
            m_raw |= member.m_raw;
    }

    // Resume an earlier session by its identifier.
    static const ProviderCapabilities resume;
    // Give a new session its identifier at launch.
    static const ProviderCapabilities presetSessionID;
    // Hand hook settings to a single launch.
    static const ProviderCapabilities perLaunchHooks;
    // The agent titles its sessions itself.
    static const ProviderCapabilities providerTitles;
    // A running session can be matched to its transcript through its open files.
    static const ProviderCapabilities descriptorIdentity;
    static const ProviderCapabilities remoteControl;
    // The session runs inside the launched process rather than in a background service.
    static const ProviderCapabilities embeddedSession;
    // The agent accepts "--no-chrome".
    static const ProviderCapabilities chromeSwitch;
    // The agent offers the "dontAsk" permission mode.
    static const ProviderCapabilities denyUnapproved;

    constexpr qint64 rawValue() const { return m_raw; }
    constexpr bool isEmpty() const { return m_raw == 0; }
    // True when every bit of `members` is set.
    constexpr bool contains(ProviderCapabilities members) const {
        return (m_raw & members.m_raw) == members.m_raw;
    }
    constexpr bool isSubset(ProviderCapabilities of) const { return (m_raw & ~of.m_raw) == 0; }
    constexpr bool isDisjoint(ProviderCapabilities with) const { return (m_raw & with.m_raw) == 0; }

    constexpr ProviderCapabilities unioned(ProviderCapabilities other) const {
        return ProviderCapabilities(m_raw | other.m_raw);
    }
    constexpr ProviderCapabilities intersection(ProviderCapabilities other) const {
        return ProviderCapabilities(m_raw & other.m_raw);
    }
    constexpr ProviderCapabilities symmetricDifference(ProviderCapabilities other) const {
        return ProviderCapabilities(m_raw ^ other.m_raw);
    }
    constexpr ProviderCapabilities subtracting(ProviderCapabilities other) const {
        return ProviderCapabilities(m_raw & ~other.m_raw);
    }
    constexpr void insert(ProviderCapabilities members) { m_raw |= members.m_raw; }
    constexpr void remove(ProviderCapabilities members) { m_raw &= ~members.m_raw; }
    constexpr void update(ProviderCapabilities members) { m_raw |= members.m_raw; }

    constexpr ProviderCapabilities operator|(ProviderCapabilities other) const { return unioned(other); }
    constexpr ProviderCapabilities operator&(ProviderCapabilities other) const { return intersection(other); }
    constexpr ProviderCapabilities operator^(ProviderCapabilities other) const {
        return symmetricDifference(other);
    }
    constexpr ProviderCapabilities operator-(ProviderCapabilities other) const { return subtracting(other); }
    constexpr ProviderCapabilities& operator|=(ProviderCapabilities other) {
        m_raw |= other.m_raw;
        return *this;
    }
    constexpr ProviderCapabilities& operator&=(ProviderCapabilities other) {
        m_raw &= other.m_raw;
        return *this;
    }
    constexpr ProviderCapabilities& operator^=(ProviderCapabilities other) {
        m_raw ^= other.m_raw;
        return *this;
    }
    constexpr ProviderCapabilities& operator-=(ProviderCapabilities other) {
        m_raw &= ~other.m_raw;
        return *this;
    }

    constexpr bool operator==(const ProviderCapabilities&) const = default;

private:
    qint64 m_raw = 0;
};

inline constexpr ProviderCapabilities ProviderCapabilities::resume(qint64(1));
inline constexpr ProviderCapabilities ProviderCapabilities::presetSessionID(qint64(2));
inline constexpr ProviderCapabilities ProviderCapabilities::perLaunchHooks(qint64(4));
inline constexpr ProviderCapabilities ProviderCapabilities::providerTitles(qint64(8));
inline constexpr ProviderCapabilities ProviderCapabilities::descriptorIdentity(qint64(16));
inline constexpr ProviderCapabilities ProviderCapabilities::remoteControl(qint64(32));
inline constexpr ProviderCapabilities ProviderCapabilities::embeddedSession(qint64(64));
inline constexpr ProviderCapabilities ProviderCapabilities::chromeSwitch(qint64(128));
inline constexpr ProviderCapabilities ProviderCapabilities::denyUnapproved(qint64(256));

inline size_t qHash(ProviderCapabilities capabilities, size_t seed = 0) noexcept {
    return ::qHash(capabilities.rawValue(), seed);
}

} // namespace corvane
