#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/Model/PanePlacement.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What one window keeps across restarts; see `encode` for its stored form.
struct WindowState {
    struct Filters {
        bool showArchived = false;
        Filters() = default;
        explicit Filters(const SessionFilter& filter)
            : showArchived(filter.showArchived) {}
        SessionFilter applied(SessionFilter filter) const {
            filter.showArchived = showArchived;
            return filter;
        }
        bool operator==(const Filters&) const = default;
    };
    // A tab whose process was not seen to end.
    struct Unended {
        QString tab;
        std::optional<ExecutionID> execution;
        std::optional<OpenSessions::LostProcess::Cause> cause;
        bool operator==(const Unended&) const = default;
    };

    std::optional<QString> openSession;
    QStringList recent;
    bool sidebarVisible = true;
    std::optional<double> sidebarWidth;
    std::optional<qint64> overviewCardSize;
    std::optional<double> terminalFontSize;
    std::optional<QStringList> collapsedGroups;
    std::optional<QStringList> expandedGroups;
    std::optional<Filters> filters;
    std::optional<QStringList> foreignViews;
    std::optional<QString> frame;
    // The workspace files' own record, carried whole.
    std::optional<QJsonObject> files;
    std::optional<ShellLayout> shells;
    std::optional<QStringList> openEarlier;
    std::optional<bool> earlierProjectsOpen;
    std::optional<QList<Unended>> unended;
    std::optional<QStringList> closed;

    // A folder group as the record names it; none for a text that names no group.
    static std::optional<ProjectKey> groupKey(const QString& text);

    bool operator==(const WindowState&) const = default;
};

// The stored form: an object whose keys are the field names; absent fields are left out, never null; UUIDs
// upper case. A record without "recent" or "sidebarVisible", or with a field of the wrong type or an unknown
// placement or cause, throws `DecodingError`. A number JSON cannot carry throws `std::domain_error`.
QByteArray encode(const WindowState& state);
WindowState decodeWindowState(const QByteArray& json);

} // namespace corvane
