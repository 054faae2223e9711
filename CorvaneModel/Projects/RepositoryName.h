#pragma once

#include <QString>

#include <optional>

namespace corvane::RepositoryName {

// The repository's name from its common git folder: the folder above "<name>/.git", or the bare
// repository's folder without a final ".git". None when nothing is left or a bare name begins with ".".
std::optional<QString> ofCommonGitDirectory(const QString& path);

} // namespace corvane::RepositoryName
