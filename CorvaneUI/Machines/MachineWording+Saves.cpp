/*
 * Builds the sentences shown about files and Git state on a named machine: saving, quitting with
 * unsaved edits, conflicts, deletion, browsing and repository details. The functions keep no
 * state; they join fixed text with the caller's machine name, file name, error or connection
 * state. Shared helpers supply the variable clauses, so one clause can stand at the start, in the
 * middle or inside brackets of several messages. Git text is layered: the kept-reading form takes
 * the full detail text and adds its age and reason.
 */
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneModel/Lists/GitPresentation.h"
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QKeySequence>

namespace corvane {

QString MachineWording::saveRefusedRecovery() { return QStringLiteral("Your changes are still in the editor."); }

QString MachineWording::protectedThere(const QString& name) {
    return QStringLiteral("This file is part of an agent’s own data on ") + name +
           QStringLiteral(", which Corvane never changes. It is open read-only.");
}

// The reason from cantBeAsked lands mid-sentence, between "Not saved: " and a full stop added
// here, so it has to be a clause without its own closing punctuation. quitSaveRefused relies on
// the same shape.
QString MachineWording::notSaved(const QString& name, const ProjectFileError& error,
                                 const std::optional<MachineState>& state) {
    return QStringLiteral("Not saved: ") + cantBeAsked(error, name, state) + QStringLiteral(". Your edits are kept.");
}

// Progress text for a save whose answer was lost. saveDidNotLand and saveAnswerLostAndChanged word
// two results of that check: file unchanged, or file different since.
QString MachineWording::checkingSave(const QString& name) {
    return name + QStringLiteral(" didn't answer; checking whether the save landed");
}

QString MachineWording::saveDidNotLand(const QString& name) {
    return name + QStringLiteral("'s file is as it was before the save. Your edits are kept.");
}

QString MachineWording::saveAnswerLostAndChanged(const QString& name) {
    return QStringLiteral("The save's answer never came, and ") + name +
           QStringLiteral("'s file has changed since. Your edits are kept.");
}

// The file comes first and the machine second, as in the other messages taking both. Both are
// plain QStrings, so swapped arguments would compile and only show up in the wording.
QString MachineWording::quitSaveChangedThere(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” changed on ") + name +
           QStringLiteral(" since it was opened. Save it from its editor, where you can choose which version to "
                          "keep.");
}

QString MachineWording::quitSaveAsksAboutAccessList(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” on ") + name +
           QStringLiteral(" has an access list that saving would drop. Save it from its editor, which asks first.");
}

QString MachineWording::quitSaveUnknown(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” may not have been saved: ") + name +
           QStringLiteral(" didn't answer. Your edits are kept.");
}

QString MachineWording::quitSaveRefused(const QString& file, const QString& name, const ProjectFileError& error,
                                        const std::optional<MachineState>& state) {
    return u'“' + file + QStringLiteral("” wasn't saved: ") + cantBeAsked(error, name, state) +
           QStringLiteral(". Your edits are kept.");
}

// A bare fragment without quotes or full stop: "notes.txt" and "box" give "notes.txt on box".
QString MachineWording::unsavedFile(const QString& file, const QString& name) {
    return file + QStringLiteral(" on ") + name;
}

QString MachineWording::quitTitle(const QString& unsaveable, const QString& name) {
    return u'“' + unsaveable + QStringLiteral("” on ") + name + QStringLiteral(" has unsaved changes.");
}

// Here notConnectedClause opens the sentence, while cantBeSaved puts it in brackets and
// cantBeReadWhileAway puts it after "while". A change to that clause has to read well in all three
// places.
QString MachineWording::quitBody(const QString& name, const std::optional<MachineState>& state) {
    return notConnectedClause(name, state) +
           QStringLiteral(", so it can't be saved. Your changes will be lost if you quit.");
}

QString MachineWording::cantBeSaved(const QString& name, const std::optional<MachineState>& state) {
    return u'(' + notConnectedClause(name, state) + QStringLiteral(", so it can't be saved)");
}

QString MachineWording::quitNoneCanBeSaved() {
    return QStringLiteral("None of them can be saved now. Your changes will be lost if you quit.");
}

// Names the button by its label, so this text and saveOthers() have to change together.
QString MachineWording::quitSomeCantBeSaved() {
    return QStringLiteral("Save Others saves the rest. Changes to files that can't be saved will be lost if you "
                          "quit.");
}

QString MachineWording::saveOthers() { return QStringLiteral("Save Others"); }

QString MachineWording::changedThere(const QString& name) {
    return QStringLiteral("This file changed on ") + name + u'.';
}

QString MachineWording::changedQuestion(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” changed on ") + name + u'.';
}

// Promises a question before the file is replaced, as keepMineHelp does. Both texts hold only
// while saving after this choice still asks.
QString MachineWording::keepingYours(const QString& name) {
    return QStringLiteral("Keeping your version. Saving will ask before replacing the file on ") + name + u'.';
}

QString MachineWording::deletedThere(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” was deleted on ") + name + QStringLiteral(". Saving writes it again.");
}

// Promises that undo restores the replaced edits, so the reload has to stay an undoable step in
// the editor. With "box" and Ctrl+Z as the undo key, the text ends "on box. Ctrl+Z brings them
// back."
QString MachineWording::reloadHelp(const QString& name) {
    // The undo key as this system writes it.
    return QStringLiteral("Replace your edits with the version on ") + name + QStringLiteral(". ") +
           QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText) +
           QStringLiteral(" brings them back.");
}

QString MachineWording::keepMineHelp(const QString& name) {
    return QStringLiteral("Keep editing your version. Saving will ask before replacing the file on ") + name +
           u'.';
}

QString MachineWording::compareHelp(const QString& name) {
    return QStringLiteral("See what differs between your version and the one on ") + name + u'.';
}

QString MachineWording::compareSide(const QString& name) { return QStringLiteral("on ") + name; }

// The same condition as in quitSaveAsksAboutAccessList, but worded as a question to answer here;
// the quit text sends the user to the editor instead.
QString MachineWording::accessListQuestion(const QString& file, const QString& name) {
    return u'“' + file + QStringLiteral("” on ") + name +
           QStringLiteral(" has an access list that saving would drop. Save anyway?");
}

QString MachineWording::accessListExplanation() {
    return QStringLiteral("An access list decides who can read the file, and saving without it changes that.");
}

QString MachineWording::deleteForGood(const QString& name) {
    return QStringLiteral("It is deleted for good: ") + name + QStringLiteral(" has no Trash, so this can’t be undone.");
}

QString MachineWording::replacedForGood(const QString& name) {
    return QStringLiteral("What is replaced is deleted for good: ") + name +
           QStringLiteral(" has no Trash, so this can’t be undone.");
}

QString MachineWording::panelRootHelp(const QString& path, const QString& name) {
    return name + QStringLiteral(": ") + FilePathText::trimmed(path);
}

QString MachineWording::folderCantBeRead(const QString& reason, const QString& name) {
    return QStringLiteral("Can't be read: ") + refusal(reason) + QStringLiteral(" on ") + name + u'.';
}

// The state goes through unanswered() before the clause is built, as in cantBeReadWhileAway. The
// quit messages pass the state to notConnectedClause unchanged.
QString MachineWording::filesAsLastSeen(const QString& name, const std::optional<MachineState>& state) {
    return notConnectedClause(name, unanswered(state)) + QStringLiteral(" · files as last seen");
}

QString MachineWording::cantBeReadWhileAway(const QString& name, const std::optional<MachineState>& state) {
    return QStringLiteral("Can't be read while ") + notConnectedClause(name, unanswered(state)) + u'.';
}

QString MachineWording::tooManyTerminals(const QString& name) {
    return name + QStringLiteral(" has too many open terminals for its files to be read; close one.");
}

QString MachineWording::openFilePrompt(const QString& name) {
    return QStringLiteral("Open a file on ") + name + QStringLiteral("…");
}

QString MachineWording::listingFiles(const QString& name) {
    return QStringLiteral("Listing files on ") + name + QStringLiteral("…");
}

// The first line is always machine, head and changes; up to three further lines follow in a fixed
// order. A clean branch "main" on "box", with no upstream and no linked worktree, gives just "On
// box · main · no uncommitted changes".
QString MachineWording::gitDetail(const GitStatus& status, const QString& name) {
    QString head;
    switch (status.head.kind()) {
    case GitHead::Kind::branch:
        head = status.head.text();
        break;
    case GitHead::Kind::unborn:
        head = status.head.text() + QStringLiteral(", with no commits yet");
        break;
    case GitHead::Kind::detached:
        head = QStringLiteral("detached at ") + status.head.text();
        break;
    }
    QString changes;
    const ChangeState::Kind kind = status.changes.kind();
    // Neither switch has a default, so a compiler with switch warnings on can point out a newly
    // added kind. Unhandled, it would leave an empty part between the separators.
    switch (kind) {
    case ChangeState::Kind::dirty:
        changes = QStringLiteral("changes in the working tree");
        break;
    case ChangeState::Kind::notChecked:
        changes = QStringLiteral("changes not checked");
        break;
    case ChangeState::Kind::clean:
        changes = QStringLiteral("no uncommitted changes");
        break;
    case ChangeState::Kind::checking:
        changes = QStringLiteral("checking for changes");
        break;
    }
    QStringList lines{QStringLiteral("On ") + name + QStringLiteral(" · ") + head + QStringLiteral(" · ") + changes};
    // Only these two kinds get a second line from GitPresentation; for clean and checking, the
    // first line already says everything.
    if (kind == ChangeState::Kind::dirty || kind == ChangeState::Kind::notChecked)
        lines << GitPresentation::changes(status.changes);
    // The upstream is optional and is dereferenced only after this test; without one the line is
    // left out rather than shown blank.
    if (status.upstream) lines << GitPresentation::upstream(*status.upstream);
    if (status.isLinkedWorktree())
        lines << QStringLiteral("A linked worktree of ") + status.repositoryName;
    // join puts breaks only between lines, not after the last, which is why gitKept starts its
    // addition with its own "\n".
    return lines.join(u'\n');
}

// The age is measured against the caller's now, not a clock read here, so texts built with one now
// agree with each other. The reason is appended as it stands, with no full stop after it.
QString MachineWording::gitKept(const GitKeptReading& kept, const QString& name, Date now) {
    return gitDetail(kept.status, name) + QStringLiteral("\nlast read ") +
           PlanUsagePresentation::age(kept.lastReadAt, now) + QStringLiteral(" · ") + kept.reason;
}

} // namespace corvane
