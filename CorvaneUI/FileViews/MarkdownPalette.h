#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/EditorRange.h"

#include <QList>
#include <QTextFormat>

#include <optional>

namespace corvane {

// What Markdown colouring owns of a text's formats, and the smallest stretch whose colouring changed
// between two span lists, which keeps recolouring after an edit incremental.
namespace MarkdownPalette {

// The format properties colouring sets and clears: foreground, strikethrough, underline style.
QList<int> keys();

// None: recolour the whole text. An empty range: nothing to recolour. Span lists are sorted by location.
std::optional<EditorRange> changedRegion(const QList<MarkdownSpan>& old, const QList<MarkdownSpan>& current,
                                         const EditorBuffer::EditedSince& edited, qint64 oldLength,
                                         qint64 length);

} // namespace MarkdownPalette

} // namespace corvane
