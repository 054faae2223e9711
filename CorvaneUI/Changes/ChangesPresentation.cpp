/*
 * Builds strings from rows, names and counts and keeps no state between calls. Small helpers do
 * the wording that recurs, such as quoting a name, counting files and folders or joining a list,
 * and the larger functions pick a sentence by count, group or verdict and fill it with those
 * pieces. The largest, discardQuestion, sorts its rows first, words the title and button from the
 * result, then gathers one paragraph per warning through leftOutLines, line and unsaved. The words
 * for a row's state come from change, which both help and spoken use, so the two describe a row
 * alike.
 */
#include "CorvaneUI/Changes/ChangesPresentation.h"

#include <QSet>

namespace corvane::ChangesPresentation {

const QString spokenList = QStringLiteral("Git changes");

namespace {

QString quotedName(const QString& name) {
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

// There is no default case, so a compiler that warns about unhandled enum values can point at a
// letter added later. The empty string is left for a value outside the enum.
QString letterWord(ChangesLetter letter) {
    switch (letter) {
    case ChangesLetter::modified:
        return QStringLiteral("Modified");
    case ChangesLetter::added:
        return QStringLiteral("Added");
    case ChangesLetter::deleted:
        return QStringLiteral("Deleted");
    case ChangesLetter::typeChanged:
        return QStringLiteral("Type changed");
    case ChangesLetter::untracked:
        return QStringLiteral("Untracked");
    case ChangesLetter::conflicted:
        return QStringLiteral("Conflicted");
    }
    return {};
}

// Works on its own copy. Repeated slashes all go, so "gen//" becomes "gen", but a lone "/" stays,
// because the loop stops at one character.
QString withoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

// Counts distinct paths, not rows: a file that is both staged and unstaged has two rows but is
// still one file, so its two rows give its quoted name. Rows with two different paths give "2
// files", and no rows give "0 files".
QString failureTitle(ChangesVerb verb, const QList<ChangesRow>& rows) {
    QSet<QString> paths;
    for (const ChangesRow& row : rows)
        paths.insert(row.change.path);
    const QString subject = paths.size() == 1 && !rows.isEmpty()
                                ? quotedName(rows.first().name)
                                : QStringLiteral("%1 files").arg(paths.size());
    switch (verb) {
    case ChangesVerb::stage:
        return QStringLiteral("Couldn\u2019t stage %1").arg(subject);
    case ChangesVerb::unstage:
        return QStringLiteral("Couldn\u2019t unstage %1").arg(subject);
    case ChangesVerb::discard:
        return QStringLiteral("Couldn\u2019t discard the changes to %1").arg(subject);
    }
    return {};
}

// A zero part is left out: 2 and 1 give "2 files and 1 folder", 0 and 3 give "3 folders". Folders
// are tested first, so two zeros give "0 files" and the result is never empty.
QString amount(qsizetype files, qsizetype folders) {
    const QString filePart = files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(files);
    const QString folderPart =
        folders == 1 ? QStringLiteral("1 folder") : QStringLiteral("%1 folders").arg(folders);
    if (folders == 0) return filePart;
    if (files == 0) return folderPart;
    return filePart + QStringLiteral(" and ") + folderPart;
}

// Three names come out as “a”, “b” and “c”: the last is taken off before the join so that "and"
// can stand in front of it. An empty list gives an empty string.
QString listed(const QStringList& names) {
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(quotedName(name));
    if (quoted.isEmpty()) return {};
    if (quoted.size() == 1) return quoted.first();
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// The clauses `one` and `many` come without a full stop, since the sentence adds it. `names` must
// not be empty, or the sentence has no subject. Up to five names are listed; six or more become a
// count, always worded as folders: "6 folders are left out: …".
QString line(const QStringList& names, const QString& one, const QString& many) {
    // Both values go into one arg call, which fills the places together. With two chained calls, a
    // name that itself contains "%2" would be taken for a place to fill.
    if (names.size() == 1) return QStringLiteral("%1 is left out: %2.").arg(quotedName(names.first()), one);
    const QString subject = names.size() > 5 ? QStringLiteral("%1 folders").arg(names.size()) : listed(names);
    return QStringLiteral("%1 are left out: %2.").arg(subject, many);
}

// Sorts the entries by verdict into at most three sentences, always in the order repositories, too
// big, unsure. A list that stays empty adds no sentence, which also keeps line from being called
// without names.
QStringList leftOutLines(const QList<LeftOut>& entries) {
    QStringList repositories;
    bool holds = false;
    QStringList tooBig;
    QStringList unsure;
    for (const auto& [path, verdict] : entries) {
        switch (verdict) {
        case FolderVerdict::repository:
            repositories.append(path);
            break;
        // Shares a sentence with the folders that are repositories themselves. One such entry is
        // enough to turn the verb for the whole sentence from "is" to "holds".
        case FolderVerdict::holdsRepository:
            repositories.append(path);
            holds = true;
            break;
        case FolderVerdict::tooBig:
            tooBig.append(path);
            break;
        case FolderVerdict::unknown:
        case FolderVerdict::plain:
            unsure.append(path);
            break;
        }
    }
    QStringList lines;
    if (!repositories.isEmpty()) {
        const QString verb = holds ? QStringLiteral("holds") : QStringLiteral("is");
        lines.append(line(repositories, QStringLiteral("it %1 a repository of its own").arg(verb),
                          QStringLiteral("each %1 a repository of its own").arg(verb)));
    }
    if (!tooBig.isEmpty())
        lines.append(line(tooBig,
                          QStringLiteral("it is too big to make sure it holds no repository of its own"),
                          QStringLiteral("each is too big to make sure it holds no repository of its own")));
    if (!unsure.isEmpty())
        lines.append(
            line(unsure, QStringLiteral("Corvane could not make sure it holds no repository of its own"),
                 QStringLiteral("Corvane could not make sure they hold no repository of their own")));
    return lines;
}

// Nothing comes back for an empty list, so the caller can append the result only when there is
// one. `clause` tells what becomes of the unsaved edits. Unlike line, this names every file,
// however many there are.
std::optional<QString> unsaved(const QStringList& names, const QString& clause) {
    if (names.isEmpty()) return std::nullopt;
    if (names.size() == 1)
        return QStringLiteral("%1 has unsaved changes in the editor, %2.")
            .arg(quotedName(names.first()), clause);
    QStringList quoted;
    for (const QString& name : names)
        quoted.append(quotedName(name));
    // The count is turned into a string first so that all three values fit the arg overload that
    // fills its places in one go, which leaves a "%" in a file name alone.
    return QStringLiteral("%1 files have unsaved changes in the editor, %2: %3.")
        .arg(QString::number(names.size()), clause, quoted.join(QStringLiteral(", ")));
}

// Three cases decide title and button. Any tracked row makes it a "Discard", even with untracked
// rows beside it. With untracked rows only, it is "Delete" when `machineName` is set, where
// nothing can be brought back, and "Move to Trash" otherwise. The paragraphs about folders, left
// out entries, protected paths and unsaved files follow in the same order in every case.
Question discardQuestion(const QList<ChangesRow>& rows, const std::optional<QString>& machineName,
                         const QStringList& unsavedTracked, const QStringList& unsavedUntracked,
                         const QList<LeftOut>& leftOut, const QStringList& protectedPaths) {
    QList<ChangesRow> tracked;
    QList<ChangesRow> untracked;
    QStringList folders;
    for (const ChangesRow& row : rows) {
        if (row.change.isUntracked) {
            untracked.append(row);
            // An untracked folder is known only by the "/" at the end of its path. The slash is
            // removed here because these paths are shown to the user.
            if (row.change.path.endsWith(u'/')) folders.append(withoutTrailingSlash(row.change.path));
        } else {
            tracked.append(row);
        }
    }
    // `k` counts the untracked folders alone, so `n - k` is everything else, tracked or not. Three
    // tracked files, one untracked file and two untracked folders give n = 6 and k = 2, worded "4
    // files and 2 folders".
    const qsizetype n = rows.size();
    const qsizetype k = folders.size();

    QString subject;
    if (!tracked.isEmpty()) {
        subject = n == 1 ? quotedName(tracked.first().name) : amount(n - k, k);
    } else if (n == 1) {
        // A single folder is named by its path, not by the row's name: "src/gen/" is shown as
        // “src/gen”. A single file is named by the row's name.
        subject = k == 1 ? QStringLiteral("the folder %1").arg(quotedName(folders.first()))
                         : quotedName(untracked.first().name);
    } else {
        subject = amount(n - k, k);
    }

    Question question;
    QStringList lines;
    if (!tracked.isEmpty()) {
        question.title = machineName && !untracked.isEmpty()
                             ? QStringLiteral("Discard the changes to %1 on %2?").arg(subject, *machineName)
                             : QStringLiteral("Discard the changes to %1?").arg(subject);
        lines.append(QStringLiteral("They cannot be brought back."));
        // Only a mixed selection needs this sentence, because the title speaks of discarding
        // changes while the untracked entries are removed altogether. With untracked rows only,
        // the title says it already.
        const qsizetype u = untracked.size();
        if (u == 1)
            lines.append(machineName ? QStringLiteral("The untracked one is deleted on %1.").arg(*machineName)
                                     : QStringLiteral("The untracked one goes to the Trash."));
        else if (u > 1)
            lines.append(machineName ? QStringLiteral("The %1 untracked ones are deleted on %2.")
                                           .arg(QString::number(u), *machineName)
                                     : QStringLiteral("The %1 untracked ones go to the Trash.").arg(u));
        question.button = QStringLiteral("Discard");
    } else if (machineName) {
        question.title = QStringLiteral("Delete %1 on %2?").arg(subject, *machineName);
        lines.append(n == 1 ? QStringLiteral("It cannot be brought back.")
                            : QStringLiteral("They cannot be brought back."));
        question.button = QStringLiteral("Delete");
    } else {
        question.title = QStringLiteral("Move %1 to the Trash?").arg(subject);
        lines.append(QStringLiteral("What goes to the Trash can be put back from there."));
        question.button = QStringLiteral("Move to Trash");
    }

    // When the folder is the only row, the title has named it and "it" is enough. Among other rows
    // it has to be named: two to five folders are listed and six or more are counted, the same
    // limit as in line.
    if (k == 1 && n == 1)
        lines.append(QStringLiteral("Everything in it goes with it."));
    else if (k == 1)
        lines.append(
            QStringLiteral("The folder %1 goes with everything in it.").arg(quotedName(folders.first())));
    else if (k >= 2 && k <= 5)
        lines.append(QStringLiteral("The folders %1 go with everything in them.").arg(listed(folders)));
    else if (k >= 6)
        lines.append(QStringLiteral("The %1 folders go with everything in them.").arg(k));

    lines += leftOutLines(leftOut);
    if (!protectedPaths.isEmpty())
        lines.append(
            line(protectedPaths,
                 QStringLiteral("it is part of an agent\u2019s own data, which Corvane never changes"),
                 QStringLiteral("they are part of an agent\u2019s own data, which Corvane never changes")));
    // Unsaved edits to tracked files stay in the editor, while those to untracked files are lost,
    // hence two lists with their own clauses.
    if (auto said = unsaved(unsavedTracked, QStringLiteral("which stay there"))) lines.append(*said);
    if (auto said = unsaved(unsavedUntracked, QStringLiteral("which will be lost"))) lines.append(*said);
    question.message = lines.join(QStringLiteral("\n\n"));
    return question;
}

QString submodulesLeftOut(const QStringList& paths) {
    return line(paths, QStringLiteral("its changes are inside its own repository"),
                QStringLiteral("their changes are inside their own repositories"));
}

QString unnamedLeftOut(const QStringList& names) {
    // The open place takes "it" or "they". File names go into other strings that are joined with
    // +, so a "%1" inside a name is never filled by this call.
    const QString why = QStringLiteral("valid UTF-8, so %1 can\u2019t be named to git from here.");
    if (names.size() == 1)
        return QStringLiteral("%1 is left out: its name isn\u2019t ").arg(quotedName(names.first())) +
               why.arg(QStringLiteral("it"));
    // A long list names the first few and counts the rest.
    constexpr qsizetype named = 5;
    QString subject;
    // Five names are all listed. With seven, the first five are joined by commas and followed by
    // "and 2 more"; the loop can index up to `named` because the list is longer than that here.
    if (names.size() <= named) {
        subject = listed(names);
    } else {
        QStringList quoted;
        for (qsizetype at = 0; at < named; ++at)
            quoted.append(quotedName(names[at]));
        subject =
            quoted.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(names.size() - named);
    }
    return QStringLiteral("%1 are left out: their names aren\u2019t ").arg(subject) +
           why.arg(QStringLiteral("they"));
}

// Takes folders before files, the other way round from amount, so the arguments swap in the call
// below. One folder or one file alone gets a sentence without a digit; one of each gives "1 file
// and 1 folder were not staged".
QString notAllStagedTitle(qsizetype folders, qsizetype files) {
    if (files == 0) {
        if (folders == 1) return QStringLiteral("A folder was not staged");
        return QStringLiteral("%1 folders were not staged").arg(folders);
    }
    if (folders == 0 && files == 1) return QStringLiteral("A file was not staged");
    return amount(files, folders) + QStringLiteral(" were not staged");
}

QString leftAloneTitle(qsizetype count) {
    if (count == 1) return QStringLiteral("A folder was left alone");
    return QStringLiteral("%1 folders were left alone").arg(count);
}

// `count` is finished text, not a number, and may carry words: "at least 500" gives "Git, at least
// 500 changes". The singular therefore depends on the text being exactly "1". Without a count only
// "Git" is spoken.
QString spokenHeader(const std::optional<QString>& count) {
    if (!count) return QStringLiteral("Git");
    if (*count == u"1") return QStringLiteral("Git, 1 change");
    return QStringLiteral("Git, %1 changes").arg(*count);
}

// The keys are the two-letter codes git status gives unmerged paths, our side first and theirs
// second. A code that is not in the table is returned as it came, so the user still sees
// something.
QString conflict(const QString& code) {
    static const QHash<QString, QString> words{
        {QStringLiteral("UU"), QStringLiteral("both modified")},
        {QStringLiteral("AA"), QStringLiteral("both added")},
        {QStringLiteral("DD"), QStringLiteral("both deleted")},
        {QStringLiteral("AU"), QStringLiteral("added by us")},
        {QStringLiteral("UA"), QStringLiteral("added by them")},
        {QStringLiteral("DU"), QStringLiteral("deleted by us")},
        {QStringLiteral("UD"), QStringLiteral("deleted by them")},
    };
    return words.value(code, code);
}

QString change(const ChangesRow& row) {
    switch (row.group) {
    case ChangesGroup::conflicts:
        // A conflict row without a code is worded like "UU", as "both modified".
        return QStringLiteral("Conflicted: ") + conflict(row.change.conflict.value_or(QStringLiteral("UU")));
    case ChangesGroup::staged:
        return letterWord(row.letter) + QStringLiteral(", staged");
    case ChangesGroup::unstaged:
        // Tested before the letter is looked at, so an untracked row reads "Untracked" or
        // "Untracked folder" without ", not staged".
        if (row.change.isUntracked)
            return row.change.path.endsWith(u'/') ? QStringLiteral("Untracked folder")
                                                  : QStringLiteral("Untracked");
        return letterWord(row.letter) + QStringLiteral(", not staged");
    }
    return {};
}

// The path and the state come first on every row; each later line appears only when its condition
// holds. Remarks about Discard are added whether or not others are, so one row can carry several.
QString help(const ChangesRow& row, const std::optional<FolderVerdict>& verdict, bool isProtected) {
    QStringList lines{row.change.path, change(row)};
    if (row.change.isSubmodule) lines.append(QStringLiteral("A submodule"));
    if (row.isChangedOnlyInside())
        lines.append(QStringLiteral("Its changes are inside its own repository"));
    else if (row.group == ChangesGroup::unstaged && row.change.isSubmodule && !row.change.isUntracked)
        lines.append(QStringLiteral("At a new commit, which Stage records; Discard leaves its checkout alone"));
    if (isProtected && row.group == ChangesGroup::unstaged)
        lines.append(QStringLiteral(
            "Part of an agent\u2019s own data, which Corvane never changes, so it has no Discard"));
    // No verdict and a plain verdict both add nothing; the other four each explain what Discard
    // does or why it is not offered.
    if (verdict) {
        switch (*verdict) {
        case FolderVerdict::repository:
            lines.append(
                QStringLiteral("A repository of its own, which Discard leaves alone, as git clean does"));
            break;
        case FolderVerdict::holdsRepository:
            lines.append(QStringLiteral(
                "It holds a repository of its own, which Discard leaves alone, as git clean does"));
            break;
        case FolderVerdict::tooBig:
            lines.append(QStringLiteral(
                "Too big to make sure it holds no repository of its own, so it has no Discard"));
            break;
        case FolderVerdict::unknown:
            lines.append(QStringLiteral(
                "Corvane could not make sure it holds no repository of its own, so it has no Discard"));
            break;
        case FolderVerdict::plain:
            break;
        }
    }
    if (!row.change.isExactName)
        lines.append(
            QStringLiteral("Its name isn\u2019t valid UTF-8, so it can\u2019t be named to git from here."));
    return lines.join(u'\n');
}

// Puts the state before the name: a staged change to main.cpp in src is spoken as "Modified,
// staged, main.cpp, in src". An entry at the top of the worktree has no folder part.
QString spoken(const ChangesRow& row) {
    QStringList parts{change(row), row.name};
    if (row.folder) parts.append(QStringLiteral("in ") + *row.folder);
    return parts.join(QStringLiteral(", "));
}

QString note(const ChangesNote& note) {
    switch (note.kind) {
    case ChangesNote::Kind::committed:
        // The short name may be empty, and then the word stands alone without a trailing space.
        return note.text.isEmpty() ? QStringLiteral("Committed") : QStringLiteral("Committed ") + note.text;
    case ChangesNote::Kind::stagedChanged:
        return QStringLiteral("The staged files changed \u2014 check them and commit again");
    case ChangesNote::Kind::headMoved:
        return QStringLiteral("The branch moved \u2014 check the list and commit again");
    }
    return {};
}

QString workingHelp(const QList<SessionSummary>& sessions) {
    QStringList names;
    for (const SessionSummary& session : sessions)
        names.append(session.displayName());
    return QStringLiteral("Working here: ") + names.join(QStringLiteral(", "));
}

} // namespace corvane::ChangesPresentation
