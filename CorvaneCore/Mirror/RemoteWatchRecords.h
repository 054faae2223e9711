#pragma once

// The records of the watch stream another computer's watch loop prints: one `RemoteWatchTick` per pass.

#include "CorvaneCore/Machines/RemoteWatchTables.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace corvane {

// True when the text's UTF-8 holds a tab, a line feed or a carriage return: no line-framed remote script or
// answer can carry it.
bool breaksFraming(QStringView text);

// The watched sections, and the sections that answer for the processes.
inline constexpr std::array<RemoteWatchSection, 2> watchedSections{RemoteWatchSection::dir, RemoteWatchSection::files};
inline constexpr std::array<RemoteWatchSection, 4> processSections{RemoteWatchSection::pid, RemoteWatchSection::pane,
                                                                   RemoteWatchSection::agent, RemoteWatchSection::fd};

// The two cases of an item record: new or changed, and gone.
struct RemoteWatchSet {
    RemoteWatchSection section = RemoteWatchSection::file;
    QString key;
    QString value;
    bool operator==(const RemoteWatchSet&) const = default;
};
struct RemoteWatchRemoved {
    RemoteWatchSection section = RemoteWatchSection::file;
    QString key;
    bool operator==(const RemoteWatchRemoved&) const = default;
};

// One item record.
struct RemoteWatchChange {
    using Set = RemoteWatchSet;
    using Removed = RemoteWatchRemoved;

    static RemoteWatchChange set(RemoteWatchSection section, QString key, QString value) {
        return RemoteWatchChange{Set{section, std::move(key), std::move(value)}};
    }
    static RemoteWatchChange removed(RemoteWatchSection section, QString key) {
        return RemoteWatchChange{Removed{section, std::move(key)}};
    }

    RemoteWatchSection section() const {
        return std::visit([](const auto& change) { return change.section; }, change);
    }
    const QString& key() const {
        return std::visit([](const auto& change) -> const QString& { return change.key; }, change);
    }
    // The value of a set; nothing for a removal.
    const Set* asSet() const { return std::get_if<Set>(&change); }
    bool isRemoval() const { return std::holds_alternative<Removed>(change); }

    std::variant<Set, Removed> change;
    bool operator==(const RemoteWatchChange&) const = default;
};

size_t qHash(const RemoteWatchChange& change, size_t seed = 0) noexcept;

// The pace the loop runs at: which written pace, and its tick in seconds.
struct RemoteWatchPace {
    quint64 generation = 0;
    double seconds = 0;
    bool operator==(const RemoteWatchPace&) const = default;
};

size_t qHash(const RemoteWatchPace& pace, size_t seed = 0) noexcept;

// The loop process itself.
struct RemoteWatchLoop {
    qint32 pid = 0;
    QString start;
    bool operator==(const RemoteWatchLoop&) const = default;
};

size_t qHash(const RemoteWatchLoop& loop, size_t seed = 0) noexcept;

// A tick's watch-list records.
struct RemoteWatchedTick {
    quint64 dirsGeneration = 0;
    quint64 filesGeneration = 0;
    QMap<QString, qint64> baselines;
    QMap<QString, qint64> counts;
    // In arrival order, duplicates kept except in `unframed`.
    QStringList missing;
    QStringList deniedFolders;
    QStringList deniedFiles;
    QStringList unwatchedFolders;
    QStringList unwatchedFiles;
    QStringList unframed;

    bool operator==(const RemoteWatchedTick&) const = default;
};

size_t qHash(const RemoteWatchedTick& tick, size_t seed = 0) noexcept;

// One parsed tick.
struct RemoteWatchTick {
    qint64 number = 0;
    bool isFull = false;
    bool isComplete = false;
    qint64 dropped = 0;
    QList<RemoteWatchChange> changes;
    QStringList denied;
    QStringList folders;
    QSet<RemoteWatchSection> failed;
    QMap<QString, QString> resolved;
    std::optional<RemoteWatchedTick> watched;
    std::optional<RemoteWatchPace> pace;
    std::optional<RemoteWatchLoop> loop;

    // Every field but the two that completeness settles.
    struct Parts {
        qint64 number = 0;
        bool isFull = false;
        bool complete = false;
        qint64 dropped = 0;
        QList<RemoteWatchChange> changes;
        QStringList denied;
        QStringList folders;
        // Given: kept, and the tick is complete only when `complete` and it is empty. Absent: empty when
        // `complete`, else every section.
        std::optional<QSet<RemoteWatchSection>> failed;
        QMap<QString, QString> resolved;
        std::optional<RemoteWatchedTick> watched;
        std::optional<RemoteWatchPace> pace;
        std::optional<RemoteWatchLoop> loop;
    };
    static RemoteWatchTick make(Parts parts);
    // Sets `failed` and `isComplete` by the rule of `Parts`.
    void settle(bool complete, std::optional<QSet<RemoteWatchSection>> failed);

    bool processesAreComplete() const;
    bool registerIsComplete() const { return !failed.contains(RemoteWatchSection::small); }
    bool listingIsComplete() const { return !failed.contains(RemoteWatchSection::file); }

    bool operator==(const RemoteWatchTick&) const = default;
};

size_t qHash(const RemoteWatchTick& tick, size_t seed = 0) noexcept;

} // namespace corvane
