#pragma once

// The character classes and comparisons that every console text rule shares: what a blank, a line
// break and white space are, how a text is trimmed, collapsed and lowercased, how words are compared
// and how characters are counted. All pure and locale-independent.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace corvane::ConsoleText {

// The tab and every space separator (Zs).
bool isBlank(char32_t c);
// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t c);
// Blanks and line breaks: the Unicode White_Space property.
bool isWhiteSpace(char32_t c);
// General categories Pc, Pd, Ps, Pe, Pi, Pf and Po.
bool isPunctuation(char32_t c);

// Without the scalars that `drop` accepts at either end.
QString trimmedWhere(QStringView text, bool (*drop)(char32_t));
// Without blanks at either end.
QString trimmed(QStringView text);
// Without blanks and line breaks at either end.
QString trimmedOfWhiteSpace(QStringView text);
// The pieces between runs of white space, joined by one space; letter case kept.
QString collapsed(QStringView text);
// The full Unicode lowercase mapping, the same in every locale.
QString lowercased(QStringView text);
// Split at every line break (CR LF counts as one); an empty text is one empty line.
QStringList lines(QStringView text);
// Canonically equivalent (both compared in composed form).
bool sameText(QStringView a, QStringView b);
// User-perceived characters (extended grapheme clusters).
qsizetype characterCount(QStringView text);

// The code point at `index` (a UTF-16 position) and after the one before it, for walking a text by scalar.
char32_t scalarAt(QStringView text, qsizetype index);
char32_t scalarBefore(QStringView text, qsizetype end);

} // namespace corvane::ConsoleText
