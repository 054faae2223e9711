#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Claude Code files each transcript in a folder under "projects" named by an encoding of the
// session's working folder. The encoding cannot be reversed, so a project folder is found by
// encoding the working folder and its ancestors.
namespace ClaudeProjectFolder {

inline constexpr qsizetype maximumPlainLength = 200;

// Every UTF-16 unit that is not an ASCII letter or digit becomes "-"; a name longer than 200
// characters is cut and followed by "-" and a base-36 hash of the path.
QString name(const QString& path);

// The nearest folder, `folder` itself or an ancestor, whose encoded name is `projectFolderName`;
// written with a trailing "/". None when no folder up to "/" matches.
std::optional<QString> home(const QString& folder, const QString& projectFolderName);

} // namespace ClaudeProjectFolder

} // namespace corvane
