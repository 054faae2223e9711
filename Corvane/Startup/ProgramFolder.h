#pragma once

#include <QString>

namespace corvane {

// Where the program's auxiliary programs ("corvane-hook", "tmux") are looked for: the folder the person
// started the program from, as they installed it (a link in ~/.local/bin to a build, say), when the helper
// is there beside it; else the folder of the program's own file, links followed. What start-up hands the
// console's tool configuration is named from here, so it outlives the build folder it came from.
namespace ProgramFolder {

inline const QString helperName = QStringLiteral("corvane-hook");

// `invokedAs`: the program's first argument, as it was started; `searchPath`: the PATH it was found on when
// that holds no "/"; `workingFolder`: the folder it was started in; `resolved`: its own file's folder.
QString of(const QString& invokedAs, const QString& searchPath, const QString& workingFolder,
           const QString& resolved);
// The same for this process.
QString current();

} // namespace ProgramFolder

} // namespace corvane
