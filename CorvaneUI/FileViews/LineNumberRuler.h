#pragma once

#include <QList>
#include <QString>

namespace corvane::LineNumberRuler {

// The UTF-16 offsets at which the lines of a text start, beginning with 0: after every line feed and every
// LINE SEPARATOR (U+2028), the breaks the editor's layout shows; NEL is text. A text that ends with a break
// has a last, empty line at its length.
QList<qint64> lineStarts(const QString& text);

} // namespace corvane::LineNumberRuler
