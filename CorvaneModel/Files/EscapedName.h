#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvane::EscapedName {

// A name that is not valid UTF-8, as `ls -b` writes it: each byte that is not part of a valid UTF-8 sequence
// as a backslash and three octal digits ("caf\351.txt"), control and format characters as C escapes ("\n") or
// the octal of their bytes, and a backslash doubled, so that two names never read the same. Other characters,
// spaces among them, stay as they are.
QString of(QByteArrayView raw);

} // namespace corvane::EscapedName
