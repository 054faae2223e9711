#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <optional>

namespace corvane {

// Which diff of a path a tab shows.
enum class GitDiffSide {
    // HEAD against the index.
    staged,
    // The index against the working tree.
    unstaged,
    // An untracked file shown whole.
    untracked,
};

QString toRaw(GitDiffSide side);
template <>
std::optional<GitDiffSide> fromRaw<GitDiffSide>(const QString& raw);
inline size_t qHash(GitDiffSide side, size_t seed = 0) noexcept {
    return qHashEnum(side, seed);
}
QJsonValue toJson(GitDiffSide side);
template <>
GitDiffSide fromJson<GitDiffSide>(const QJsonValue& value);

// What a diff tab shows: one path of a working tree, on one side.
struct GitDiffTarget {
    // The working tree's top folder, with its computer.
    FileLocation worktree;
    // The path inside the working tree.
    QString path;
    GitDiffSide side = GitDiffSide::unstaged;

    bool operator==(const GitDiffTarget&) const = default;
};

size_t qHash(const GitDiffTarget& target, size_t seed = 0) noexcept;

QJsonValue toJson(const GitDiffTarget& target);
template <>
GitDiffTarget fromJson<GitDiffTarget>(const QJsonValue& value);

} // namespace corvane
