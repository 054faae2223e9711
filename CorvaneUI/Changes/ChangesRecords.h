#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace corvane {

// The small records the changes panel passes around: its rows with their group and letter, and the
// records of its writes, discards, folder verdicts and protection. `ChangesModel` names each of them
// as a nested type.

// The sections of the list, in their order.
enum class ChangesGroup { conflicts, staged, unstaged };

QString toRaw(ChangesGroup group);
template <>
std::optional<ChangesGroup> fromRaw<ChangesGroup>(const QString& raw);
inline size_t qHash(ChangesGroup group, size_t seed = 0) noexcept {
    return qHash(toRaw(group), seed);
}
inline constexpr ChangesGroup allChangesGroups[] = {ChangesGroup::conflicts, ChangesGroup::staged,
                                                    ChangesGroup::unstaged};

// The letter a row shows; an untracked entry is "U", a conflict "C".
enum class ChangesLetter { modified, added, deleted, typeChanged, untracked, conflicted };

QString toRaw(ChangesLetter letter);
template <>
std::optional<ChangesLetter> fromRaw<ChangesLetter>(const QString& raw);
inline size_t qHash(ChangesLetter letter, size_t seed = 0) noexcept {
    return qHashEnum(letter, seed);
}

// A row by its group and path: a path both staged and unstaged has two.
struct ChangesRowID {
    ChangesGroup group = ChangesGroup::unstaged;
    QString path;

    bool operator==(const ChangesRowID&) const = default;
};

inline size_t qHash(const ChangesRowID& id, size_t seed = 0) noexcept {
    return qHashMulti(seed, toRaw(id.group), id.path);
}

// One line of the changes list.
struct ChangesRow {
    ChangesGroup group = ChangesGroup::unstaged;
    GitChange change;
    ChangesLetter letter = ChangesLetter::modified;
    // The entry's own name; an untracked folder's ends in "/".
    QString name;
    // The folder holding the entry, relative to the worktree, without leading or trailing "/"; none at
    // the top.
    std::optional<QString> folder;

    ChangesRowID id() const { return {group, change.path}; }
    // Which diff the row shows: none for a conflict and for an untracked folder.
    std::optional<GitDiffSide> side() const;
    bool isUntrackedFolder() const { return change.isFolder(); }
    // An unstaged submodule whose changes are all inside its own repository: staging it records nothing
    // and discarding it changes nothing here.
    bool isChangedOnlyInside() const {
        return group == ChangesGroup::unstaged && change.isSubmodule && !change.isUntracked &&
               !change.hasNewSubmoduleCommit;
    }

    bool operator==(const ChangesRow&) const = default;
};

size_t qHash(const ChangesRow& row, size_t seed = 0) noexcept;

// What a write of the panel does; it chooses the title of a failed one.
enum class ChangesVerb { stage, unstage, discard };

// What a look into an untracked folder found.
enum class FolderVerdict {
    // Walked to the end without meeting ".git".
    plain,
    // The folder itself holds ".git".
    repository,
    // A folder below it holds ".git".
    holdsRepository,
    // The walk passed a limit.
    tooBig,
    // The folder could not be examined to the end.
    unknown,
};

inline size_t qHash(FolderVerdict verdict, size_t seed = 0) noexcept {
    return qHashEnum(verdict, seed);
}

// What of a worktree lies in the agents' own data.
struct ChangesProtection {
    // The worktree, its git folder or its common git folder lies in a protected root.
    bool wholeWorktree = false;
    // The protected roots strictly inside the worktree, relative to it, without trailing "/", lower-cased
    // when `foldsCase`; sorted, each once.
    QStringList inside;
    bool foldsCase = false;

    // A protected path inside the worktree is the row, lies under it, or (for a folder-like row) lies in
    // it. `wholeWorktree` is the caller's to check.
    bool covers(const ChangesRow& row) const;

    bool operator==(const ChangesProtection&) const = default;
};

// The question asked before a discard.
struct DiscardQuestion {
    QUuid id;
    FileLocation worktree;
    // Where git runs: the worktree root of the status the question was built from.
    QString root;
    QList<ChangesRow> rows;
    QString title;
    QString message;
    QString button;

    bool operator==(const DiscardQuestion&) const = default;
};

// What the failure sheet shows.
struct ChangesFailure {
    QUuid id;
    QString title;
    // git's own words; may be empty.
    QString words;
    std::optional<QString> explanation;

    bool operator==(const ChangesFailure&) const = default;
};

// The remark under the commit box after a commit.
struct ChangesNote {
    enum class Kind { committed, stagedChanged, headMoved };
    Kind kind = Kind::committed;
    // The short name of a `committed` commit; may be empty.
    QString text;

    static ChangesNote committed(QString shortName) { return {Kind::committed, std::move(shortName)}; }
    static ChangesNote stagedChanged() { return {Kind::stagedChanged, {}}; }
    static ChangesNote headMoved() { return {Kind::headMoved, {}}; }

    bool operator==(const ChangesNote&) const = default;
};

} // namespace corvane
