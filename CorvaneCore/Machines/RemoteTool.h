#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// One agent program on another computer.
struct RemoteTool {
    std::optional<QString> path;
    std::optional<QString> version;
    // The path is the one the person set for this computer.
    bool isOverride = false;
    // The agent there runs its sessions in a background service of its own.
    bool runsInBackgroundService = false;

    bool operator==(const RemoteTool&) const = default;
};

// The verdict on a computer's tmux for holding sessions.
struct RemoteTmuxSupport {
    // What a tmux older than 3.4 lacks, in declaration order.
    enum class TmuxLoss { links, themeQueries, deadPaneLine };

    struct Holds {
        QString version;
        QString path;
        QList<TmuxLoss> losses;
        bool operator==(const Holds&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };
    struct TooOld {
        QString version;
        bool operator==(const TooOld&) const = default;
    };
    struct Unusable {
        QString version;
        QString reason;
        bool operator==(const Unusable&) const = default;
    };
    std::variant<Holds, Missing, TooOld, Unusable> value;

    bool operator==(const RemoteTmuxSupport&) const = default;
};

// The verdict on a computer's awk, which reads what its watch loop finds: its transcripts and the folders watched
// there.
struct RemoteAwkSupport {
    struct Works {
        QString path;
        QString version;
        bool operator==(const Works&) const = default;
    };
    // No awk there answered as one: a sentence naming each that was asked and what it answered.
    struct Unusable {
        QString reason;
        bool operator==(const Unusable&) const = default;
    };
    std::variant<Works, Unusable> value;

    bool operator==(const RemoteAwkSupport&) const = default;
};

// One edit the person makes to an added computer.
struct MachineChange {
    struct Name {
        QString name;
        bool operator==(const Name&) const = default;
    };
    struct Icon {
        QString icon;
        bool operator==(const Icon&) const = default;
    };
    struct Destination {
        QString destination;
        bool operator==(const Destination&) const = default;
    };
    struct AutoConnect {
        bool autoConnect = false;
        bool operator==(const AutoConnect&) const = default;
    };
    // Absent, or blank once trimmed, removes the person's path so that the one found there is used again.
    struct Executable {
        ProviderID provider = ProviderID::claudeCode;
        std::optional<QString> path;
        bool operator==(const Executable&) const = default;
    };
    std::variant<Name, Icon, Destination, AutoConnect, Executable> value;

    bool operator==(const MachineChange&) const = default;
};

// Whether an agent program is at a given path on a computer.
struct RemoteExecutableCheck {
    struct Found {
        RemoteTool tool;
        bool operator==(const Found&) const = default;
    };
    struct NotThere {
        bool operator==(const NotThere&) const = default;
    };
    struct Unknown {
        QString reason;
        bool operator==(const Unknown&) const = default;
    };
    std::variant<Found, NotThere, Unknown> value;

    bool operator==(const RemoteExecutableCheck&) const = default;
};

} // namespace corvane
