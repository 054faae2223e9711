#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>
#include <QString>

class QMenu;

namespace corvane {

class AppModel;
struct OpenSessionsParts;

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
    static QList<Item> items(const AppModel& app, const SessionSummary& session, bool hasGridOpener);
    // Fills a menu with the items and their actions.
    static void fill(QMenu& menu, AppModel& app, const SessionSummary& session,
                     const OpenSessionsParts& parts);
};

} // namespace corvane
