#pragma once

#include <QtGlobal>

namespace corvane {

// A stretch of editor text in UTF-16 code units.
struct EditorRange {
    qint64 location = 0;
    qint64 length = 0;

    qint64 end() const { return location + length; }
    bool operator==(const EditorRange&) const = default;
};

} // namespace corvane
