#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One line of the checklist a connection to another computer went through.
struct MachineCheck {
    enum class Kind { runtimeFolder, other };

    Kind kind = Kind::other;
    // For `runtimeFolder`: the program's folder on that computer, and whether its path can be used (it cannot
    // when it holds a ' or \).
    QString path;
    bool isUsable = true;

    static MachineCheck runtimeFolder(const QString& path, bool isUsable) {
        return {.kind = Kind::runtimeFolder, .path = path, .isUsable = isUsable};
    }
    bool operator==(const MachineCheck&) const = default;
};

// What the current connection to another computer found out.
struct MachineFacts {
    // When the connection was made.
    Date connectedAt;
    bool operator==(const MachineFacts&) const = default;
};

// How far the copying of a computer's transcripts to this one has come.
struct MirrorProgress {
    // The first full copy has finished.
    bool isFirstSyncDone = false;
    bool operator==(const MirrorProgress&) const = default;
};

// The last word about a computer's connection.
struct MachineStatus {
    QList<MachineCheck> checklist;
    std::optional<MachineFacts> facts;
    MirrorProgress mirror;
    bool operator==(const MachineStatus&) const = default;
};

} // namespace corvane
