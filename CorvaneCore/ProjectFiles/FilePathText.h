#pragma once

#include <QString>

namespace corvane {

// Rules for path texts ("/"-separated, absolute, not percent-encoded).
namespace FilePathText {

// Without trailing "/" characters, while more than one character is left: "/" and "" stay, "///" is "/",
// "a//" is "a".
QString trimmed(const QString& path);

} // namespace FilePathText

} // namespace corvane
