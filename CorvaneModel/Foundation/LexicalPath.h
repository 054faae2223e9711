#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// Paths read by their text alone: no file system is asked, links are not followed, letter case counts.

// The pieces of `path` split at "/": empty and "." pieces dropped, each ".." removing the piece before
// it (nothing above the root).
QStringList lexicalComponents(QStringView path);
// Whether `path` is already its own lexical form: absolute, with no empty, "." or ".." piece and no
// trailing "/" (the root aside).
bool isLexicalPath(QStringView path);
// Those pieces after "/": an absolute path without trailing "/", "/" for the root and for "".
QString lexicalPath(QStringView path);
// The last piece, as a file URL names it: trailing slashes ignored, "/" for the root, "" for "".
QString lastPathComponent(const QString& path);

} // namespace corvane
