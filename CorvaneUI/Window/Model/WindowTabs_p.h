#pragma once

// The tabs' lookups, shared by the tabs' own files only.

#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace corvane {

// Where each key (and conversation, and live writer) stands in the open list and the window's rows; built
// on first use and dropped when the list, the rows or the runner's entries change.
struct WindowTabs::TabLookup {
    // The list the positions are in.
    QList<SessionSummary> sessions;
    QHash<SessionKey, qsizetype> byKey;
    // The first tab of each thread, found by its conversation identifier, then its computer.
    QHash<QString, QList<std::pair<std::optional<MachineID>, qsizetype>>> byConversation;
    std::optional<QHash<SessionKey, qsizetype>> byWriter;
};

// Every key of the tabs and the window's rows, so that a row's questions take one lookup each: dropped
// when either list changes.
struct WindowTabs::RowLookup {
    struct Place {
        // The first tab and the first row of the key.
        qsizetype tab = -1;
        qsizetype row = -1;
        // For a row no tab has by key: the first tab of the row's thread.
        qsizetype threadTab = -1;
        // For the row itself: the tab of the live execution writing it, as found through the runner's index
        // of generation `writerOf` (0: not asked yet). A redraw asks every row again while nothing runs anew.
        mutable qsizetype writerTab = -1;
        mutable quint64 writerOf = 0;
        // The live execution writing the row itself, in the index of generation `runningOf` (0: not asked).
        mutable const SessionKey* running = nullptr;
        mutable quint64 runningOf = 0;
    };
    QList<SessionSummary> rows;
    QList<SessionSummary> tabs;
    QHash<SessionKey, Place> byKey;

    // The place of `key`, or null. The questions of one row come in turn: the last key asked (one the hash
    // holds, living as long as this lookup) answers the next at the cost of a comparison.
    const Place* find(const SessionKey& key) const {
        if (askedKey && *askedKey == key) return askedPlace;
        const auto found = byKey.constFind(key);
        if (found == byKey.cend()) return nullptr;
        askedKey = &found.key();
        askedPlace = &*found;
        return askedPlace;
    }
    mutable const SessionKey* askedKey = nullptr;
    mutable const Place* askedPlace = nullptr;
};

struct WindowTabs::Lookups {
    std::optional<TabLookup> tabs;
    std::optional<RowLookup> rows;
};

} // namespace corvane
