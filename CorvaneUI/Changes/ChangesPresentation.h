#pragma once

#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Changes/ChangesRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace corvane {

// Every text the changes panel shows or speaks, built from plain values: the same input always gives the
// same text. English, names in “ ”, ’ as apostrophe, — as dash, counts as plain digits.
namespace ChangesPresentation {

// The spoken name of the changes list.
extern const QString spokenList;

// The commit box's placeholder; the box shortens `name` first when the whole does not fit.
struct Placeholder {
    QString lead;
    QString name;
    QString tail;

    bool operator==(const Placeholder&) const = default;
};

struct Question {
    QString title;
    QString message;
    QString button;

    bool operator==(const Question&) const = default;
};

// A folder a discard leaves alone: its path without trailing "/" and its verdict.
using LeftOut = std::pair<QString, FolderVerdict>;

QString failureTitle(ChangesVerb verb, const QList<ChangesRow>& rows);
QString amount(qsizetype files, qsizetype folders);
QString listed(const QStringList& names);
QString line(const QStringList& names, const QString& one, const QString& many);
QStringList leftOutLines(const QList<LeftOut>& entries);
std::optional<QString> unsaved(const QStringList& names, const QString& clause);
// `machineName`: the other computer holding the worktree; none on this computer.
Question discardQuestion(const QList<ChangesRow>& rows, const std::optional<QString>& machineName,
                         const QStringList& unsavedTracked, const QStringList& unsavedUntracked,
                         const QList<LeftOut>& leftOut, const QStringList& protectedPaths);
// The line naming submodules a write leaves out, whose changes git makes inside them.
QString submodulesLeftOut(const QStringList& paths);
// The line naming changes a stage leaves out because their names are not UTF-8, written as `ls -b` writes
// them.
QString unnamedLeftOut(const QStringList& names);
// A stage that wrote the rest but left some out: `folders` folders and submodules, `files` changes whose
// names are not UTF-8.
QString notAllStagedTitle(qsizetype folders, qsizetype files = 0);
QString leftAloneTitle(qsizetype count);
QString spokenHeader(const std::optional<QString>& count);
QString conflict(const QString& code);
QString change(const ChangesRow& row);
QString help(const ChangesRow& row, const std::optional<FolderVerdict>& verdict, bool isProtected);
QString spoken(const ChangesRow& row);
QString note(const ChangesNote& note);
QString workingHelp(const QList<SessionSummary>& sessions);

} // namespace ChangesPresentation

} // namespace corvane
