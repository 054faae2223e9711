/*
 * Turns a row into what can be done with it: opening, revealing, copying its path, staging,
 * unstaging or discarding. opening chooses a diff, a file or a folder to reveal, and open hands
 * that to the matching window callback, doing nothing if the callback is unset. The checks on git
 * actions share a gate, a snapshot of the state common to all rows, so a whole list is judged
 * consistently.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"

namespace corvane {

namespace {

// The worktree's path joined with a path inside it, with one "/" under a worktree at "/".
QString joinedPath(const QString& root, const QString& relative) {
    const QString trimmed = FilePathText::trimmed(root);
    return trimmed == u"/" ? u'/' + relative : trimmed + u'/' + relative;
}

QString relativePart(const GitChange& change) {
    return change.isFolder() ? FilePathText::trimmed(change.path) : change.path;
}

} // namespace

QString toRaw(ChangesModel::RowAction action) {
    switch (action) {
    case ChangesModel::RowAction::open:
        return QStringLiteral("open");
    case ChangesModel::RowAction::stage:
        return QStringLiteral("stage");
    case ChangesModel::RowAction::unstage:
        return QStringLiteral("unstage");
    case ChangesModel::RowAction::discard:
        return QStringLiteral("discard");
    }
    return {};
}

// Matching goes through toRaw, so both directions share one set of names. A new action must also
// join this list, or its name will not be read back.
template <>
std::optional<ChangesModel::RowAction> fromRaw<ChangesModel::RowAction>(const QString& raw) {
    using A = ChangesModel::RowAction;
    for (A action : {A::open, A::stage, A::unstage, A::discard})
        if (raw == toRaw(action)) return action;
    return std::nullopt;
}

// Chooses what opening the row shows, or nothing if its name is not exact. Staged rows and tracked
// or untracked files get a diff of the matching side.
std::optional<ChangesModel::Opening> ChangesModel::opening(const Row& row) const {
    const auto worktree = m_worktree.value();
    if (!row.change.isExactName || !worktree) return std::nullopt;
    switch (row.group) {
    case Group::staged:
        return Opening{.kind = Opening::Kind::diff,
                       .target = {*worktree, row.change.path, GitDiffSide::staged}};
    case Group::unstaged:
        if (!row.change.isUntracked)
            return Opening{.kind = Opening::Kind::diff,
                           .target = {*worktree, row.change.path, GitDiffSide::unstaged}};
        if (!row.isUntrackedFolder())
            return Opening{.kind = Opening::Kind::diff,
                           .target = {*worktree, row.change.path, GitDiffSide::untracked}};
        // An untracked folder has no single file to compare, so it is revealed, and only if it
        // lies inside the panel's root.
        if (const auto inPanel = panelLocation(row))
            return Opening{.kind = Opening::Kind::reveal, .location = *inPanel};
        return std::nullopt;
    case Group::conflicts:
        // A conflict is resolved in the editor, never in a diff.
        return Opening{.kind = Opening::Kind::file, .location = location(row)};
    }
    return std::nullopt;
}

void ChangesModel::open(const Row& row, bool focus) {
    const auto shown = opening(row);
    if (!shown) return;
    switch (shown->kind) {
    case Opening::Kind::diff:
        if (m_window.openDiff) m_window.openDiff(shown->target, focus);
        break;
    case Opening::Kind::file:
        if (m_window.open) m_window.open(shown->location, focus);
        break;
    case Opening::Kind::reveal:
        if (m_window.revealFolder) m_window.revealFolder(shown->location);
        break;
    }
}

// The row is opened even if it was already selected, so a second click shows it again.
void ChangesModel::click(const Row& row, bool focus) {
    if (m_selection.value() != row.id()) m_selection = row.id();
    open(row, focus);
}

void ChangesModel::openSelection(bool focus) {
    const auto selected = m_selection.value();
    if (!selected) return;
    // A selection that is not among the visible rows opens nothing.
    for (const Row& row : visibleRows()) {
        if (row.id() == *selected) {
            open(row, focus);
            return;
        }
    }
}

FileLocation ChangesModel::location(const Row& row) const {
    const auto worktree = m_worktree.value();
    // Without a worktree the path is built from "/", so callers that need a real location check
    // for a worktree first.
    const QString root = worktree ? worktree->path : QStringLiteral("/");
    return {worktree ? worktree->machine : std::nullopt, joinedPath(root, relativePart(row.change))};
}

// Finds the row's place under the panel's root, which can differ from the worktree's. With the
// worktree at "/w" and the panel at "/w/src", the row "src/a.cpp" is found as "a.cpp" inside the
// panel, while "docs/b.txt" gives nothing.
std::optional<FileLocation> ChangesModel::panelLocation(const Row& row) const {
    const auto worktree = m_worktree.value();
    const auto root = m_rootLocation.value();
    if (!row.change.isExactName || !worktree || !root || worktree->machine != root->machine)
        return std::nullopt;
    // Both paths go through spelled before they are compared, but the result is built on the
    // root's path as the panel has it.
    const QString item = joinedPath(spelled(worktree->path, worktree->machine), relativePart(row.change));
    const QString panel = spelled(root->path, root->machine);
    const auto inside = FilePathText::relative(item, panel);
    // An empty relative path means the row is the panel's root itself, which is not an item inside
    // it.
    if (!inside || inside->isEmpty()) return std::nullopt;
    return FileLocation{root->machine, joinedPath(root->path, *inside)};
}

// A deleted file has nothing to open, and an untracked folder is not a file. Conflicts pass, as
// they are meant for the editor.
bool ChangesModel::canOpenFile(const Row& row) const {
    return row.change.isExactName && m_worktree.value() && !row.isUntrackedFolder() &&
           row.letter != Letter::deleted;
}

void ChangesModel::openFile(const Row& row) {
    if (!canOpenFile(row) || !m_window.open) return;
    m_window.open(location(row), true);
}

bool ChangesModel::canReveal(const Row& row) const {
    return row.letter != Letter::deleted && panelLocation(row).has_value();
}

void ChangesModel::reveal(const Row& row) {
    if (const auto inPanel = panelLocation(row); inPanel && m_window.revealFolder)
        m_window.revealFolder(*inPanel);
}

void ChangesModel::copyPath(const Row& row) {
    const auto worktree = m_worktree.value();
    if (!worktree) return;
    if (m_window.copyToPasteboard) m_window.copyToPasteboard(location(row).path);
    // Only a path from a worktree with a machine is reported, after the copy.
    if (worktree->machine && m_window.onCopiedPath) m_window.onCopiedPath(worktree->machine);
}

void ChangesModel::focusTerminal() {
    if (m_window.onFocusTerminal) m_window.onFocusTerminal();
}

// Verdicts are taken for the current worktree alone. Without a worktree they stay empty, so no
// untracked folder passes as plain.
ChangesModel::Gate ChangesModel::gate() const {
    Gate taken{.actionsOff = actionsOff(), .protection = currentProtection()};
    if (const auto worktree = m_worktree.value()) taken.verdicts = m_folderVerdicts.value().value(*worktree);
    return taken;
}

bool ChangesModel::canAct(const Row& row, const Gate& gate) const {
    return !gate.actionsOff && row.change.isExactName && !isWriting(row);
}

// A row changed only inside cannot be staged. Conflict rows can, since only the staged group is
// ruled out.
bool ChangesModel::canStage(const Row& row, const Gate& gate) const {
    return row.group != Group::staged && !row.isChangedOnlyInside() && canAct(row, gate);
}

bool ChangesModel::canUnstage(const Row& row, const Gate& gate) const {
    return row.group == Group::staged && canAct(row, gate);
}

// One able row is enough for each answer, so the answers may come from different rows. The loop
// ends early once all four are yes.
ChangesModel::Abilities ChangesModel::abilities(const QList<Row>& rows) const {
    const Gate taken = gate();
    Abilities found;
    for (const Row& row : rows) {
        found.stage = found.stage || canStage(row, taken);
        found.unstage = found.unstage || canUnstage(row, taken);
        found.discard = found.discard || canDiscard(row, taken);
        found.offersDiscard = found.offersDiscard || offersDiscard(row, taken);
        if (found.stage && found.unstage && found.discard && found.offersDiscard) break;
    }
    return found;
}

QList<ChangesModel::RowAction> ChangesModel::actions(const Row& row) const {
    const Gate taken = gate();
    QList<RowAction> made;
    // Opening does not depend on the gate, so it stays available while git actions are off.
    if (opening(row)) made.append(RowAction::open);
    if (row.group == Group::staged) {
        if (canUnstage(row, taken)) made.append(RowAction::unstage);
    } else if (canStage(row, taken)) {
        made.append(RowAction::stage);
    }
    if (canDiscard(row, taken)) made.append(RowAction::discard);
    return made;
}

} // namespace corvane
