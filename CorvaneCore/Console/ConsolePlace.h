#pragma once

// A place where a session can start, and which places the person's words name.

#include "CorvaneCore/Console/ConsoleListing.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <type_traits>
#include <variant>

namespace corvane {

struct ConsolePlace {
    ConsoleScope scope;
    // The project's or the folder's name as the person sees it.
    QString name;
    // The other computer's name; none for this computer.
    std::optional<QString> machine;

    // The name, or the name, " on " and the computer: what listings show and words are matched against.
    QString label() const;
    bool isProject() const { return scope.isProject(); }

    bool operator==(const ConsolePlace&) const = default;
};

size_t qHash(const ConsolePlace& place, size_t seed = 0) noexcept;

class ConsolePlaceMatch {
public:
    // The words name exactly this place.
    struct One {
        ConsolePlace place;
        bool operator==(const One&) const = default;
    };
    // The words name each of these exactly (two or more).
    struct Several {
        QList<ConsolePlace> places;
        bool operator==(const Several&) const = default;
    };
    // Nothing is named exactly, but the words are part of these labels.
    struct Near {
        QList<ConsolePlace> places;
        bool operator==(const Near&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    using Case = std::variant<One, Several, Near, None>;

    template <class C>
    requires std::is_constructible_v<Case, C> ConsolePlaceMatch(C value)
        : m_case(std::move(value)) {}

    const Case& value() const { return m_case; }
    template <class C>
    const C* as() const {
        return std::get_if<C>(&m_case);
    }

    // Compared collapsed and folded (case, diacritics, width); a project named exactly wins over
    // folders of the same name. Result lists keep the order of `places`.
    static ConsolePlaceMatch match(QStringView words, const QList<ConsolePlace>& places);

    bool operator==(const ConsolePlaceMatch&) const = default;

private:
    Case m_case;
};

} // namespace corvane
