#include "CorvaneUI/Editors/SaveCueWording.h"

#include "CorvaneUI/Machines/MachineWording.h"

namespace corvane {

QString MachineWording::saveCue(const EditorBuffer::SaveCue& cue, const QString& name,
                                const std::optional<MachineState>& state) {
    using Kind = EditorBuffer::SaveCue::Kind;
    switch (cue.kind) {
    case Kind::saved:
        return saved(name, cue.newlyLost);
    case Kind::notSaved:
        return QStringLiteral("Not saved: ") +
               cantBeAsked(cue.error.value_or(ProjectFileError::failed({})), name, state) +
               QStringLiteral(". Your edits are kept.");
    case Kind::checking:
        return name + QStringLiteral(" didn't answer; checking whether the save landed");
    case Kind::didNotLand:
        return name + QStringLiteral("'s file is as it was before the save. Your edits are kept.");
    case Kind::changedSince:
        break;
    }
    return QStringLiteral("The save's answer never came, and ") + name +
           QStringLiteral("'s file has changed since. Your edits are kept.");
}

} // namespace corvane
