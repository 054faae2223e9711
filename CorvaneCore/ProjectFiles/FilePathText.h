#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Rules for path texts, on this computer or another, that touch no disk. Comparison is exact
// (case-sensitive); nothing collapses repeated slashes or removes "." and ".." unless it says so.
namespace FilePathText {

// Drops trailing "/" while the text is longer than one character: "/" and "" stay, "///" is "/".
QString trimmed(const QString& path);
// The first text trimmed, "/", the second (not trimmed); the root joined with x is "/x", and so is
// the empty text joined with x.
QString joined(const QString& folder, const QString& name);
// Everything before the trimmed text's last "/": "." when it has none, "/" when it is the first
// character.
QString parent(const QString& path);
// Everything after the trimmed text's last "/"; the name of "/" is empty.
QString name(const QString& path);
// The path below `base` without the "/" between; empty when both are the same; none when the path is
// not below the base.
std::optional<QString> relative(const QString& path, const QString& base);
// False for "", ".", "..", and any text that holds "/" or NUL.
bool isPlainName(const QString& name);
// The text in double quotes, with double quotes, backslashes and control characters escaped by a
// backslash, as error texts show names.
QString quoted(const QString& text);
// Like `quoted`, with single quotes escaped too and every other character that does not print written as
// \u{H}: the form in which a refused path is shown whole, whatever it holds.
QString literal(const QString& text);

} // namespace FilePathText

} // namespace corvane
