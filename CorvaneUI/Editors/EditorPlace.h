#pragma once

#include "CorvaneUI/Editors/EditorRange.h"

namespace corvane {

// Where an editor page stood: its selection and the character at the top edge of its visible area (0 for
// an empty text), so that a tab shows the same place when the person comes back to it.
struct EditorPlace {
    EditorRange selection;
    qint64 top = 0;

    bool operator==(const EditorPlace&) const = default;
};

} // namespace corvane
