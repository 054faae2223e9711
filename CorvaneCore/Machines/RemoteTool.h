#pragma once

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

} // namespace corvane
