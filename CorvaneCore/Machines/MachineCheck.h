#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <variant>

namespace corvane {

// One line of a computer's checklist, while a destination is checked before it is added or for a connected
// computer.
struct MachineCheck {
    // The checklist's items; `allCases` holds every one, in the order the checklist shows them.
    enum class Item {
        reachable,
        system,
        thisMac,
        alreadyAdded,
        tmux,
        files,
        awk,
        claudeCode,
        codex,
        clock,
        runtimeFolder
    };
    static constexpr std::array<Item, 11> allCases{
        Item::reachable, Item::system, Item::thisMac, Item::alreadyAdded, Item::tmux,         Item::files,
        Item::awk,       Item::claudeCode, Item::codex, Item::clock,      Item::runtimeFolder};

    // The line for this item is not known yet.
    struct Pending {
        Item item = Item::reachable;
        bool operator==(const Pending&) const = default;
    };
    // ssh reached the computer as this user in this time.
    struct Reachable {
        QString user;
        std::chrono::nanoseconds elapsed{0};
        std::optional<QString> home;
        bool operator==(const Reachable&) const = default;
    };
    struct Unreachable {
        // The last line of ssh's error output.
        QString lastLine;
        // The cause is that it needs an interactive sign-in.
        bool needsSignIn = false;
        bool operator==(const Unreachable&) const = default;
    };
    // A supported system, "linux" or "darwin", and its name.
    struct System {
        QString system;
        QString systemName;
        bool operator==(const System&) const = default;
    };
    struct UnsupportedSystem {
        // The system's own word.
        QString os;
        // The cause is that its tools are BusyBox's.
        bool busybox = false;
        bool operator==(const UnsupportedSystem&) const = default;
    };
    struct NotThisMac {
        bool operator==(const NotThisMac&) const = default;
    };
    // The destination reaches this computer itself.
    struct IsThisMac {
        bool operator==(const IsThisMac&) const = default;
    };
    struct ThisMacUnknown {
        QString reason;
        bool operator==(const ThisMacUnknown&) const = default;
    };
    // No added computer has the same identity.
    struct NotAddedYet {
        bool operator==(const NotAddedYet&) const = default;
    };
    struct AlreadyAdded {
        MachineID machine;
        bool operator==(const AlreadyAdded&) const = default;
    };
    struct Tmux {
        RemoteTmuxSupport support;
        bool operator==(const Tmux&) const = default;
    };
    struct Files {
        RemoteFileSupport support;
        bool operator==(const Files&) const = default;
    };
    struct Awk {
        RemoteAwkSupport support;
        bool operator==(const Awk&) const = default;
    };
    struct Tool {
        ProviderID provider = ProviderID::claudeCode;
        RemoteTool tool;
        bool operator==(const Tool&) const = default;
    };
    // Its clock minus this computer's, in seconds; positive when it is ahead.
    struct Clock {
        double skew = 0;
        bool operator==(const Clock&) const = default;
    };
    struct RuntimeFolder {
        QString path;
        // False when the path holds a ' or \, so that sessions there can be listed but not opened live.
        bool terminalSafe = false;
        bool operator==(const RuntimeFolder&) const = default;
    };

    std::variant<Pending, Reachable, Unreachable, System, UnsupportedSystem, NotThisMac, IsThisMac,
                 ThisMacUnknown, NotAddedYet, AlreadyAdded, Tmux, Files, Awk, Tool, Clock, RuntimeFolder>
        value;

    // The item the line belongs to; a later line of the same item takes an earlier one's place.
    Item item() const;

    bool operator==(const MachineCheck&) const = default;
};

// One event of the stream that checks a destination.
struct MachineCheckEvent {
    // A checklist line, new or in place of the earlier line of its item. A check begins with `pending` for
    // every item, in the order of `MachineCheck::allCases`.
    struct Line {
        MachineCheck check;
        bool operator==(const Line&) const = default;
    };
    // The check can't go on until the person signs in.
    struct NeedsSignIn {
        QString lastLine;
        bool operator==(const NeedsSignIn&) const = default;
    };
    struct Finished {
        bool canAdd = false;
        // When it was read.
        std::optional<QString> identity;
        QString suggestedName;
        bool operator==(const Finished&) const = default;
    };
    std::variant<Line, NeedsSignIn, Finished> value;

    bool operator==(const MachineCheckEvent&) const = default;
};

} // namespace corvane
