#pragma once

// The mirror's decisions over plain values: loading and checking a state with its copies, the published
// progress of a state, what one file needs, and the keys copies are told apart by.

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Mirror/MirrorLayout.h"
#include "CorvaneCore/Mirror/MirrorState.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <optional>
#include <variant>

namespace corvane {

class Mirror {
public:
    struct Need {
        struct Touch {
            double listedModified = 0;
            bool operator==(const Touch&) const = default;
        };
        struct Append {
            qint64 copyBytes = 0;
            bool operator==(const Append&) const = default;
        };
        struct ContinueIncoming {
            MirrorState::Incoming incoming;
            bool operator==(const ContinueIncoming&) const = default;
        };
        struct Promote {
            MirrorState::Incoming incoming;
            bool operator==(const Promote&) const = default;
        };
        struct Nothing {
            bool operator==(const Nothing&) const = default;
        };
        struct CreateEmpty {
            bool operator==(const CreateEmpty&) const = default;
        };
        struct StartIncoming {
            bool operator==(const StartIncoming&) const = default;
        };
        std::variant<Touch, Append, ContinueIncoming, Promote, Nothing, CreateEmpty, StartIncoming> value;
        bool operator==(const Need&) const = default;
    };

    // The state of "mirror-state.json" in the machine's folder with every copy checked and the mirror folder
    // cleared of what no entry accounts for; a fresh state (and no copies) when the file is missing or does
    // not count. Never fails.
    static MirrorState load(const MachineID& machine, const QString& folder, const QString& mirrorFolder);
    // Writes "mirror-state.json" (0600) into the machine's folder (made 0700 with its missing parents),
    // replacing the old file in one rename; the error's text when it could not.
    static std::optional<QString> writeState(const MirrorState& state, const QString& folder);
    static MirrorProgress progress(const MirrorState& state);
    static Need need(const MirrorState::Entry& entry);
    // A transcript of the "claude" agent: an append-only pattern below a folder of its root.
    static bool isTranscript(const MirrorLayout::Match& match);
    // The folder's components, NUL, and the name lowercased: copies that differ only in the name's case meet.
    static QString copyNameKey(const QString& path);

    static inline const QString stateFileName = QStringLiteral("mirror-state.json");
};

} // namespace corvane
