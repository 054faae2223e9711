/*
 * Chooses the sentence for a save cue by its kind.
 */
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
        // A cue without an error is worded as a failure with an empty argument.
        return notSaved(name, cue.error.value_or(ProjectFileError::failed({})), state);
    case Kind::checking:
        return checkingSave(name);
    case Kind::didNotLand:
        return saveDidNotLand(name);
    case Kind::changedSince:
        // Leaves the switch for the return below, so the function ends in a return whatever the
        // kind.
        break;
    }
    return saveAnswerLostAndChanged(name);
}

} // namespace corvane
