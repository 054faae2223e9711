#pragma once

#include "CorvaneModel/Files/SaveLoss.h"

#include <QByteArray>

#include <optional>
#include <variant>

namespace corvane {

// What a save requires to find on disk: the bytes the caller last read, or (no bytes) no file at all.
// A save whose expectation does not hold writes nothing and reports changedOnDisk.
class SaveExpectation {
public:
    static SaveExpectation contents(std::optional<QByteArray> bytes) {
        return SaveExpectation(std::move(bytes));
    }

    // The expected bytes; none when the file is expected not to exist yet.
    const std::optional<QByteArray>& bytes() const { return m_bytes; }

    bool operator==(const SaveExpectation&) const = default;

private:
    explicit SaveExpectation(std::optional<QByteArray> bytes)
        : m_bytes(std::move(bytes)) {}
    std::optional<QByteArray> m_bytes;
};

size_t qHash(const SaveExpectation& expectation, size_t seed = 0) noexcept;

// What came of a save.
class SaveOutcome {
public:
    enum class Kind { saved, changedOnDisk, splitsHardLink, asksAboutACL, unknown };

    // The new content is on disk; `lost` says what the file lost on the way.
    static SaveOutcome saved(SaveLoss lost) { return SaveOutcome(Saved{lost}); }
    // Nothing was written: the file no longer matches the expectation. `current` is its present
    // content when it was brought back; none when the file is gone or its content was not brought.
    static SaveOutcome changedOnDisk(std::optional<QByteArray> current) {
        return SaveOutcome(ChangedOnDisk{std::move(current)});
    }
    // Nothing was written: the file has `linkCount` (2 or more) hard links that saving would cut.
    static SaveOutcome splitsHardLink(qint64 linkCount) { return SaveOutcome(SplitsHardLink{linkCount}); }
    // Nothing was written: saving would drop the file's access-control list.
    static SaveOutcome asksAboutACL() { return SaveOutcome(AsksAboutACL{}); }
    // The save's answer never came; whether the content landed is not known.
    static SaveOutcome unknown() { return SaveOutcome(Unknown{}); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The loss of `saved`; none for the other cases.
    std::optional<SaveLoss> lost() const;
    // The content of `changedOnDisk`; none for the other cases, and when it was not brought back.
    std::optional<QByteArray> current() const;
    std::optional<qint64> linkCount() const;

    bool operator==(const SaveOutcome&) const = default;

private:
    struct Saved {
        SaveLoss lost;
        bool operator==(const Saved&) const = default;
    };
    struct ChangedOnDisk {
        std::optional<QByteArray> current;
        bool operator==(const ChangedOnDisk&) const = default;
    };
    struct SplitsHardLink {
        qint64 linkCount;
        bool operator==(const SplitsHardLink&) const = default;
    };
    struct AsksAboutACL {
        bool operator==(const AsksAboutACL&) const = default;
    };
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    using Value = std::variant<Saved, ChangedOnDisk, SplitsHardLink, AsksAboutACL, Unknown>;
    explicit SaveOutcome(Value value)
        : m_value(std::move(value)) {}
    Value m_value;
};

size_t qHash(const SaveOutcome& outcome, size_t seed = 0) noexcept;

} // namespace corvane
