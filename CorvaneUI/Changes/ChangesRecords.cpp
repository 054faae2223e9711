/*
 * Gives the panel's rows and enums their raw text, hash, diff side and protection test. Each toRaw
 * holds the spellings, and fromRaw tries the values against it, so both directions share one
 * table. Nothing here keeps state.
 */
#include "CorvaneUI/Changes/ChangesRecords.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

QString toRaw(ChangesGroup group) {
    switch (group) {
    case ChangesGroup::conflicts:
        return QStringLiteral("conflicts");
    case ChangesGroup::staged:
        return QStringLiteral("staged");
    case ChangesGroup::unstaged:
        return QStringLiteral("unstaged");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<ChangesGroup> fromRaw<ChangesGroup>(const QString& raw) {
    // A new group must also be added to allChangesGroups, or its text is not read back. Unknown
    // text gives nullopt.
    for (ChangesGroup group : allChangesGroups)
        if (raw == toRaw(group)) return group;
    return std::nullopt;
}

QString toRaw(ChangesLetter letter) {
    switch (letter) {
    case ChangesLetter::modified:
        return QStringLiteral("M");
    case ChangesLetter::added:
        return QStringLiteral("A");
    case ChangesLetter::deleted:
        return QStringLiteral("D");
    case ChangesLetter::typeChanged:
        return QStringLiteral("T");
    case ChangesLetter::untracked:
        return QStringLiteral("U");
    case ChangesLetter::conflicted:
        return QStringLiteral("C");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<ChangesLetter> fromRaw<ChangesLetter>(const QString& raw) {
    // This list is written out by hand: a new letter has to join it as well as toRaw.
    for (ChangesLetter letter :
         {ChangesLetter::modified, ChangesLetter::added, ChangesLetter::deleted, ChangesLetter::typeChanged,
          ChangesLetter::untracked, ChangesLetter::conflicted})
        if (raw == toRaw(letter)) return letter;
    return std::nullopt;
}

std::optional<GitDiffSide> ChangesRow::side() const {
    switch (group) {
    case ChangesGroup::staged:
        return GitDiffSide::staged;
    case ChangesGroup::unstaged:
        if (!change.isUntracked) return GitDiffSide::unstaged;
        // "gen/" is a whole folder and has no diff, while "gen/a.txt" has the untracked one.
        if (change.path.endsWith(u'/')) return std::nullopt;
        return GitDiffSide::untracked;
    case ChangesGroup::conflicts:
        return std::nullopt;
    }
    return std::nullopt;
}

size_t qHash(const ChangesRow& row, size_t seed) noexcept {
    // Hashing has_value too keeps a missing folder apart from an empty one, which value_or makes
    // equal.
    return qHashMulti(seed, toRaw(row.group), row.change, row.letter, row.name,
                      row.folder.value_or(QString()), row.folder.has_value());
}

bool ChangesProtection::covers(const ChangesRow& row) const {
    if (inside.isEmpty()) return false;
    QString path = row.change.path;
    const bool isFolder = row.isUntrackedFolder();
    if (isFolder) path = FilePathText::trimmed(path);
    // The entries are lower-cased already, so only the row's path needs folding.
    if (foldsCase) path = path.toLower();
    const bool folderLike = row.change.isSubmodule || isFolder;
    for (const QString& entry : inside) {
        // With "tools/agent" protected, "tools/agent/x" matches here. The untracked folder
        // "tools/" matches only in the swapped test below.
        if (FilePathText::relative(path, entry)) return true;
        // A folder-like row would take the protected folder with it.
        if (folderLike && FilePathText::relative(entry, path)) return true;
    }
    return false;
}

} // namespace corvane
