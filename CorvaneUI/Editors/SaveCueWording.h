#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneUI/Editors/EditorBuffer.h"

#include <QString>

#include <optional>

namespace corvane::MachineWording {

// The words the editor shows for a save cue of a file on the named computer.
QString saveCue(const EditorBuffer::SaveCue& cue, const QString& name,
                const std::optional<MachineState>& state);

} // namespace corvane::MachineWording
