#pragma once

#include <QString>

namespace corvane::PlainText {

// A tooltip that shows `text` exactly, tags and entities included: Qt would take a text that looks like
// markup for rich text, so the text is escaped inside a rich-text frame that keeps its line breaks.
QString toolTip(const QString& text);

} // namespace corvane::PlainText
