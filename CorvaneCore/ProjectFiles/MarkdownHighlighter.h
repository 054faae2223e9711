#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"

#include <QList>
#include <QSet>
#include <QString>

namespace corvane {

// The syntax spans of Markdown files, as the editor colours them.
namespace MarkdownHighlighter {

// The longest text, in UTF-16 units, whose spans the editor asks for.
inline constexpr qsizetype sizeLimit = 262144;

// Lower-case file name extensions of Markdown files.
const QSet<QString>& markdownExtensions();

bool isMarkdown(const QString& path);

// The spans in the order the walk finds them, a node's own before those inside it; they nest and may
// overlap. Parses the whole text: run it away from the main thread.
QList<MarkdownSpan> spans(const QString& text);

} // namespace MarkdownHighlighter

} // namespace corvane
