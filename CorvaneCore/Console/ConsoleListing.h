#pragma once

// The last numbered listing the console sent: its rows, paged ten at a time, and how a typed row
// number finds one of them while the listing is fresh.

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"

#include <QList>

#include <optional>
#include <variant>

namespace corvane {

// A place by one of the person's projects or by a folder.
class ConsoleScope {
public:
    static ConsoleScope project(UserProjectID id) { return ConsoleScope(std::move(id)); }
    static ConsoleScope folder(ProjectKey key) { return ConsoleScope(std::move(key)); }

    bool isProject() const { return std::holds_alternative<UserProjectID>(m_value); }
    const UserProjectID* projectID() const { return std::get_if<UserProjectID>(&m_value); }
    const ProjectKey* folderKey() const { return std::get_if<ProjectKey>(&m_value); }

    bool operator==(const ConsoleScope&) const = default;

private:
    explicit ConsoleScope(std::variant<UserProjectID, ProjectKey> value)
        : m_value(std::move(value)) {}
    std::variant<UserProjectID, ProjectKey> m_value;
};

size_t qHash(const ConsoleScope& scope, size_t seed = 0) noexcept;

class ConsoleListing {
public:
    // What a pick of a row does: resume the session, start a session in the place, or list the
    // place's sessions.
    class Item {
    public:
        enum class Kind { session, startIn, show };

        static Item session(SessionKey key) { return Item(Kind::session, std::move(key)); }
        static Item startIn(ConsoleScope scope) { return Item(Kind::startIn, std::move(scope)); }
        static Item show(ConsoleScope scope) { return Item(Kind::show, std::move(scope)); }

        Kind kind() const { return m_kind; }
        const SessionKey* sessionKey() const { return std::get_if<SessionKey>(&m_value); }
        const ConsoleScope* scope() const { return std::get_if<ConsoleScope>(&m_value); }

        bool operator==(const Item&) const = default;

    private:
        Item(Kind kind, std::variant<SessionKey, ConsoleScope> value)
            : m_kind(kind)
            , m_value(std::move(value)) {}
        Kind m_kind;
        std::variant<SessionKey, ConsoleScope> m_value;
    };

    // Row indexes from `start` up to, not including, `end`.
    struct Range {
        qsizetype start = 0;
        qsizetype end = 0;
        bool isEmpty() const { return start >= end; }
        bool operator==(const Range&) const = default;
    };

    // What a typed number finds.
    class Lookup {
    public:
        enum class Kind { item, stale, outOfRange };

        static Lookup found(Item item) { return Lookup(Kind::item, std::move(item), 0); }
        static Lookup stale() { return Lookup(Kind::stale, std::nullopt, 0); }
        static Lookup outOfRange(qsizetype shown) { return Lookup(Kind::outOfRange, std::nullopt, shown); }

        Kind kind() const { return m_kind; }
        const std::optional<Item>& item() const { return m_item; }
        // outOfRange: how many rows have been shown.
        qsizetype shown() const { return m_shown; }

        bool operator==(const Lookup&) const = default;

    private:
        Lookup(Kind kind, std::optional<Item> item, qsizetype shown)
            : m_kind(kind)
            , m_item(std::move(item))
            , m_shown(shown) {}
        Kind m_kind;
        std::optional<Item> m_item;
        qsizetype m_shown;
    };

    static constexpr qsizetype pageSize = 10;
    // Seconds after `madeAt` from which the listing is stale.
    static constexpr double lifetime = 1800;
    // A listing counts as fresh this many seconds before it was made (a clock step back).
    static constexpr double earlyTolerance = 60;

    ConsoleListing(QList<Item> items, Date madeAt);

    const QList<Item>& items() const { return m_items; }
    Date madeAt() const { return m_madeAt; }
    qsizetype shown() const { return m_shown; }

    Range firstPage() const { return {0, m_shown}; }
    bool hasMore() const { return m_shown < m_items.size(); }
    bool isFresh(Date at) const;
    // The next page's rows, which then count as shown; none once every row has been shown.
    std::optional<Range> nextPage();

    // `listing` may be absent (nothing was listed yet).
    static Lookup lookup(qsizetype number, const ConsoleListing* listing, Date at);

    bool operator==(const ConsoleListing&) const = default;

private:
    QList<Item> m_items;
    Date m_madeAt;
    qsizetype m_shown = 0;
};

} // namespace corvane
