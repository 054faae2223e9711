#pragma once

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Processes/OutputPace.h"
#include "CorvaneModel/Processes/RemoteRunning.h"
#include "CorvaneModel/Providers/StoragePattern.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// One folder of agent transcripts on another computer that the mirror copies.
struct MirroredRoot {
    ProviderID provider = ProviderID::claudeCode;
    // The folder on the other computer.
    QString path;
    // Which files under it are copied, and how they change.
    QList<StoragePattern> patterns;

    bool operator==(const MirroredRoot&) const = default;
};

size_t qHash(const MirroredRoot& root, size_t seed = 0) noexcept;

// What the mirror is given when its computer connects.
struct MirrorSession {
    // The runner of that computer's connection, shared with everything else that reaches it.
    std::shared_ptr<RemoteRunning> remote;
    RemoteConnectReport report;
    QList<MirroredRoot> roots;
    // The agent programs there by path, with their inode, size and modification date.
    QMap<QString, FileMetadata> executables;
    // As in `MachineFacts`.
    double clockSkew = 0;

    // The runner compares by identity.
    bool operator==(const MirrorSession&) const = default;
};

// The pacing of one mirror transfer.
struct TransferPace {
    // Held by the mirror and the running transfer both; given to the transfer's run as its output pace.
    std::shared_ptr<OutputPace> pace;
    // The rate the transfer is held to while a terminal viewer of that computer is attached.
    std::optional<double> attachedRate;

    // The pace compares by identity.
    bool operator==(const TransferPace&) const = default;
};

} // namespace corvane
