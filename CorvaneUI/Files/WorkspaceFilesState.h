#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A window's files part of its saved state.
namespace workspacefiles {

// Where the editor sits against the terminal.
enum class Placement { below, beside };

// A folder on another computer in the saved state.
struct RemoteRootState {
    MachineID machine;
    QString root;
    std::optional<QStringList> openTabs;
    std::optional<QStringList> previewTabs;
    std::optional<QStringList> expandedFolders;
    std::optional<QString> openFile;
    bool operator==(const RemoteRootState&) const = default;
};

// The window's files part of its saved state; every field optional, keys in this order.
struct SavedState {
    std::optional<bool> panelVisible;
    std::optional<double> panelWidth;
    std::optional<Placement> placement;
    std::optional<double> editorFraction;
    std::optional<QHash<QString, QString>> openFiles;
    std::optional<QHash<QString, QStringList>> openTabs;
    std::optional<QHash<QString, QStringList>> expandedFolders;
    std::optional<QHash<QString, QStringList>> previewTabs;
    std::optional<QList<RemoteRootState>> remoteRoots;
    std::optional<double> changesFraction;
    std::optional<bool> changesFolded;
    std::optional<QStringList> foldedChangeGroups;
    bool operator==(const SavedState&) const = default;
};

} // namespace workspacefiles
} // namespace corvane
