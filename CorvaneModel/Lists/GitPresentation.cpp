/*
 * Turns git state into plain English text through functions that keep nothing between calls.
 * `detail` builds the fullest text and takes its lines on changes and upstream from `changes` and
 * `upstream`. `line` and `transcriptLine` share one short shape, the first from a git status, the
 * second from what a session recorded. `label` covers the observations that have no repository to
 * describe.
 */
#include "CorvaneModel/Lists/GitPresentation.h"

#include <QFileInfo>
#include <QStringList>

namespace corvane::GitPresentation {

namespace {

// Trailing slashes go first because QFileInfo gives an empty file name for a path that ends in
// one: "/src/app/" is cut to "/src/app" and gives "app". The size test keeps a lone "/" from being
// cut to nothing.
QString lastComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

// Names the counts above zero in a fixed order: 2 staged and 1 untracked give "2 staged, 1
// untracked".
QString countsSentence(const GitChangeCounts& counts) {
    QStringList parts;
    const auto add = [&](qint64 count, const char* word) {
        if (count > 0) parts.append(QString::number(count) + u' ' + QLatin1String(word));
    };
    add(counts.staged, "staged");
    add(counts.unstaged, "not staged");
    add(counts.untracked, "untracked");
    add(counts.conflicted, "conflicted");
    // `changes` comes here for any dirty state, even one that holds no counts, so a list without
    // entries must still say that there are changes.
    const QString sentence = parts.isEmpty() ? QStringLiteral("Uncommitted changes") : parts.join(QStringLiteral(", "));
    if (counts.isComplete) return sentence;
    return QStringLiteral("At least ") + sentence + QStringLiteral(" — git listed more than Corvane reads");
}

} // namespace

QString changes(const ChangeState& state) {
    switch (state.kind()) {
    case ChangeState::Kind::clean:
        return QStringLiteral("No uncommitted changes");
    case ChangeState::Kind::checking:
        return QStringLiteral("Checking for changes…");
    case ChangeState::Kind::dirty:
        return countsSentence(state.counts().value_or(GitChangeCounts{}));
    case ChangeState::Kind::notChecked:
        break;
    }
    // Only the unchecked state gets past the switch. One that carries no reason is worded as a
    // time-out.
    const GitNotCheckedReason reason = state.notCheckedReason().value_or(GitNotCheckedReason::timedOut());
    switch (reason.kind()) {
    case GitNotCheckedReason::Kind::timedOut:
        return QStringLiteral("Changes not checked: git status took too long and was stopped.");
    case GitNotCheckedReason::Kind::tooSlow:
        return QStringLiteral(
            "Changes not checked: git status is too slow here, so it runs when you come back to this window.");
    case GitNotCheckedReason::Kind::failed:
        break;
    }
    // A failed check has no fixed wording; the reason's own text ends the sentence.
    return QStringLiteral("Changes not checked: ") + reason.text();
}

std::optional<Label> label(const GitObservation& observation, bool folderIsMissing) {
    switch (observation.kind()) {
    case GitObservation::Kind::refused:
        return Label{QStringLiteral("Git refused this repository"), observation.text()};
    case GitObservation::Kind::unavailable:
        return Label{QStringLiteral("Git unavailable"), observation.text()};
    case GitObservation::Kind::repository:
        return std::nullopt;
    case GitObservation::Kind::notARepository:
        if (folderIsMissing) return std::nullopt;
        return Label{QStringLiteral("No Git repository"), std::nullopt};
    case GitObservation::Kind::gitNotFound:
        return Label{QStringLiteral("Git not found"), QStringLiteral("No git was found on your login shell's PATH.")};
    }
    return std::nullopt;
}

// A comparison needs both counts, so when either is absent only the name is given. With 3 ahead
// and 2 behind, "origin/main" reads "3 ahead of and 2 behind origin/main".
QString upstream(const GitUpstream& upstream) {
    if (!upstream.ahead || !upstream.behind) return QStringLiteral("Tracking ") + upstream.name;
    const qint64 ahead = *upstream.ahead;
    const qint64 behind = *upstream.behind;
    if (ahead == 0 && behind == 0) return QStringLiteral("Up to date with ") + upstream.name;
    if (ahead != 0 && behind != 0)
        return QString::number(ahead) + QStringLiteral(" ahead of and ") + QString::number(behind) +
               QStringLiteral(" behind ") + upstream.name;
    if (behind != 0) return QString::number(behind) + QStringLiteral(" behind ") + upstream.name;
    // The returns above leave one case here: behind is zero and ahead is not.
    return QString::number(ahead) + QStringLiteral(" ahead of ") + upstream.name;
}

QString line(const GitStatus& status, bool showsChanges) {
    const QString head = status.isDetachedHead() ? QStringLiteral("detached at ") + status.head.text()
                                                 : status.head.text();
    QString text = status.repositoryName + QStringLiteral(" · ") + head;
    // The star must be added before the worktree mark so that it touches the head: "app · main* ·
    // worktree".
    if (showsChanges && status.changes.isDirty()) text += u'*';
    if (status.isLinkedWorktree()) text += QStringLiteral(" · worktree");
    return text;
}

std::optional<QString> transcriptLine(const SessionSummary& session) {
    const std::optional<QString>& branch = session.gitBranch();
    if (!branch || branch->isEmpty()) return std::nullopt;
    // The name comes from the first source that has one: the project's repository name, then the
    // last part of its repository root, then that of its path. The working directory counts only
    // for a session without a project. With no source at all, the branch stands alone.
    std::optional<QString> name;
    if (const std::optional<ProjectRef>& project = session.project()) {
        if (const std::optional<QString> repository = project->repositoryName())
            name = *repository;
        else
            name = lastComponent(project->repositoryRoot.value_or(project->path));
    } else if (session.workingDirectory()) {
        name = lastComponent(*session.workingDirectory());
    }
    QString text = name ? *name + QStringLiteral(" · ") + *branch : *branch;
    if (session.project() && session.project()->isLinkedWorktree()) text += QStringLiteral(" · worktree");
    return text;
}

// The head and the changes always give one line each, in that order; the lines after them appear
// only when they apply. The text has no line break at its end.
QString detail(const GitStatus& status) {
    QStringList lines;
    switch (status.head.kind()) {
    case GitHead::Kind::branch:
        lines.append(QStringLiteral("On branch ") + status.head.text());
        break;
    case GitHead::Kind::unborn:
        lines.append(QStringLiteral("On branch ") + status.head.text() + QStringLiteral(", with no commits yet"));
        break;
    case GitHead::Kind::detached:
        lines.append(QStringLiteral("HEAD detached at ") + status.head.text());
        break;
    }
    lines.append(changes(status.changes));
    if (status.upstream) lines.append(upstream(*status.upstream));
    if (status.isLinkedWorktree()) lines.append(QStringLiteral("A linked worktree of ") + status.repositoryName);
    if (!status.watchesWorkingTree)
        lines.append(QStringLiteral("Changes to this folder are checked when you come back to this window."));
    return lines.join(u'\n');
}

} // namespace corvane::GitPresentation
