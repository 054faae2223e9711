#pragma once

#include <QHashFunctions>
#include <QtGlobal>

#include <initializer_list>

namespace corvane {

// What a watcher knows about a change beyond its path, as a set of flags in one byte.
class FileChangeFlags {
public:
    using RawValue = quint8;

    constexpr FileChangeFlags() = default;
    constexpr explicit FileChangeFlags(RawValue rawValue)
        : m_rawValue(rawValue) {}
    constexpr FileChangeFlags(std::initializer_list<FileChangeFlags> members) {
        for (FileChangeFlags member : members)
            m_rawValue |= member.m_rawValue;
    }

    // The watcher lost or coalesced events below the path: rescan the tree instead of trusting changes.
    static const FileChangeFlags mustRescan;
    // A watched root itself, or a folder above it, was moved, deleted or renamed.
    static const FileChangeFlags rootChanged;
    // Marks the end of replayed history; nothing acts on it.
    static const FileChangeFlags historyDone;
    // Comes with mustRescan: a limit of the system kept the tree below the path from being watched
    // completely, so changes there can go unreported until it is watched anew (a passing loss of events
    // carries mustRescan alone).
    static const FileChangeFlags watchIncomplete;

    constexpr RawValue rawValue() const { return m_rawValue; }
    constexpr bool isEmpty() const { return m_rawValue == 0; }
    constexpr bool contains(FileChangeFlags other) const {
        return (m_rawValue & other.m_rawValue) == other.m_rawValue;
    }
    constexpr bool isSubset(FileChangeFlags other) const { return other.contains(*this); }
    constexpr bool isSuperset(FileChangeFlags other) const { return contains(other); }
    constexpr bool isDisjoint(FileChangeFlags other) const { return (m_rawValue & other.m_rawValue) == 0; }

    constexpr FileChangeFlags unionWith(FileChangeFlags other) const {
        return FileChangeFlags(m_rawValue | other.m_rawValue);
    }
    constexpr FileChangeFlags intersection(FileChangeFlags other) const {
        return FileChangeFlags(m_rawValue & other.m_rawValue);
    }
    constexpr FileChangeFlags symmetricDifference(FileChangeFlags other) const {
        return FileChangeFlags(m_rawValue ^ other.m_rawValue);
    }
    constexpr FileChangeFlags subtracting(FileChangeFlags other) const {
        return FileChangeFlags(static_cast<RawValue>(m_rawValue & ~other.m_rawValue));
    }

    constexpr FileChangeFlags operator|(FileChangeFlags other) const { return unionWith(other); }
    constexpr FileChangeFlags operator&(FileChangeFlags other) const { return intersection(other); }
    constexpr FileChangeFlags operator^(FileChangeFlags other) const { return symmetricDifference(other); }
    constexpr FileChangeFlags operator-(FileChangeFlags other) const { return subtracting(other); }
    constexpr FileChangeFlags& operator|=(FileChangeFlags other) { return *this = unionWith(other); }
    constexpr FileChangeFlags& operator&=(FileChangeFlags other) { return *this = intersection(other); }
    constexpr FileChangeFlags& operator-=(FileChangeFlags other) { return *this = subtracting(other); }

    constexpr bool operator==(const FileChangeFlags&) const = default;

private:
    RawValue m_rawValue = 0;
};

inline constexpr FileChangeFlags FileChangeFlags::mustRescan{RawValue{1}};
inline constexpr FileChangeFlags FileChangeFlags::rootChanged{RawValue{2}};
inline constexpr FileChangeFlags FileChangeFlags::historyDone{RawValue{4}};
inline constexpr FileChangeFlags FileChangeFlags::watchIncomplete{RawValue{8}};

inline size_t qHash(FileChangeFlags flags, size_t seed = 0) noexcept {
    return ::qHash(flags.rawValue(), seed);
}

} // namespace corvane
