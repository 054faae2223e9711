#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>
#include <QString>

class QMenu;

namespace corvane {

struct OpenSessionsParts;
struct SidebarModel;

// The context menu of an open session's row: for the session alone, or for the selected tabs when the
// session is one of them.
struct OpenSessionMenu {
    enum class Action {
        closeTab,
        closeOtherTabs,
        newTerminal,
        divider,
        sessionActions,
        openInGrid,
        pinTargets,
        unpinTargets,
        closeTargets
    };
    struct Item {
        Action action;
        QString title;
        bool enabled = true;
        bool operator==(const Item&) const = default;
    };

    // The items for the session's targets, in order.
    static QList<Item> items(const SidebarModel& model, const SessionSummary& session, bool hasGridOpener);
    // Fills a menu with the items and their actions.
    static void fill(QMenu& menu, const SidebarModel& model, const SessionSummary& session,
                     const OpenSessionsParts& parts);
};

} // namespace corvane
