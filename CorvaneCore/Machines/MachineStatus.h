#pragma once

#include "CorvaneCore/Machines/MachineCheck.h"
#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Projects/Machine.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <QStringList>

#include <optional>

namespace corvane {

// What a connected computer is, made from its connect report each time it connects.
struct MachineFacts {
    // "linux" or "darwin", else the system's own name as reported.
    QString system;
    // The system's own name and release; empty when the report gave none.
    QString systemName;
    // Empty when unknown.
    QString user;
    // Without a trailing "/"; empty when unknown.
    QString home;
    RemoteTmuxSupport tmux;
    QMap<ProviderID, RemoteTool> tools;
    std::optional<QString> gitPath;
    // Its clock minus this computer's at connect time, in seconds; 0 when the report gave no time.
    double clockSkew = 0;
    // By the machines service's clock.
    Date connectedAt;

    bool operator==(const MachineFacts&) const = default;
};

// How far a computer's transcript mirror is.
struct MirrorProgress {
    int filesTotal = 0;
    int filesDone = 0;
    // Size of the copy on this computer.
    qint64 bytesOnDisk = 0;
    bool hasCompleteListing = false;
    // The first complete copy has finished.
    bool isFirstSyncDone = false;
    // Why copying stopped, in the person's words, while it is stopped: it goes on by itself once the cause is gone
    // or at the next connect.
    std::optional<QString> stopped;

    bool operator==(const MirrorProgress&) const = default;
};

// What the machines service publishes about one computer.
struct MachineStatus {
    Machine machine;
    MachineState state;
    // Until it has connected once or its kept facts were read.
    std::optional<MachineFacts> facts;
    QList<MachineCheck> checklist;
    MirrorProgress mirror;
    // The index has settled over its mirrored transcripts.
    bool hasIndexSettled = false;

    bool operator==(const MachineStatus&) const = default;
};

// What removing a computer would affect, shown before the person confirms.
struct MachineRemoval {
    // Its sessions that leave the list.
    int sessionCount = 0;
    // The size of its transcript copy here, which is deleted.
    qint64 mirrorBytes = 0;
    // Its sessions running now, which end.
    QList<SessionKey> running;
    // It can be reached now, so the system's folder there can be deleted.
    bool isReachable = false;
    MachineState state;
    // The programs running in shell terminals on it, which removal ends.
    QStringList busyShells;

    bool operator==(const MachineRemoval&) const = default;
};

} // namespace corvane
