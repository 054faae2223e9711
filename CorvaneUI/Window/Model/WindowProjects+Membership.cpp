/*
 * Puts folders and single sessions into a user's project, takes them out again, and sets whether
 * its older sessions are folded. The changing methods look the project up in the window's list,
 * then pass changeProject a coroutine that writes to the store and returns the notice text, if
 * there is one. A folder is a rule inside the stored project, while sessions are written as
 * memberships by their keys, so the two go through different store calls. Removing a folder
 * therefore touches the rule alone.
 */
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Themes/ThemeModel.h"

namespace corvane {

namespace {

QString membershipCount(qint64 count) {
    return count == 1 ? QStringLiteral("1 session") : QString::number(count) + QStringLiteral(" sessions");
}

bool holdsProject(const SessionSummary& session, const UserProjectID& id) {
    for (const UserProjectID& member : session.userProjects())
        if (member.rawValue == id.rawValue) return true;
    return false;
}

// Returns the notice in one of two forms. With includeExisting and 3 matches it names the 3
// sessions; without it, or with no match, it speaks only of new sessions.
QCoro::Task<std::optional<QString>> includeStored(SessionStore& store, UserProjectID id,
                                                  ProjectFolderRule rule, bool includeExisting,
                                                  QString folder, QString project) {
    int count = 0;
    if (includeExisting) {
        // Counted before anything is written, so that a failed count leaves the project as it was.
        auto counting = store.folderMatchCount({rule}, id);
        count = co_await std::move(counting);
    }
    auto updating = store.updateUserProject(id, [rule](UserProject& stored) {
        const QString key = rule.folder.rawValue();
        // Any rule for the same folder goes first, so a folder has one rule at most; adding it
        // again replaces the old rule and moves it to the end.
        stored.folders.removeIf(
            [&key](const ProjectFolderRule& old) { return old.folder.rawValue() == key; });
        stored.folders.append(rule);
    });
    co_await std::move(updating);
    if (count <= 0)
        co_return QStringLiteral("New sessions started in ") + folder + QStringLiteral(" will join ") +
            project;
    co_return folder + QStringLiteral(" is now in ") + project + QStringLiteral(": ") +
        membershipCount(count) + QStringLiteral(", and new ones started there");
}

QCoro::Task<std::optional<QString>> removeStored(SessionStore& store, UserProjectID id, QString key,
                                                 QString text) {
    // The folder is looked up by key in the stored project, whose rules may have changed since the
    // request.
    auto updating = store.updateUserProject(id, [key](UserProject& stored) {
        stored.folders.removeIf(
            [&key](const ProjectFolderRule& old) { return old.folder.rawValue() == key; });
    });
    co_await std::move(updating);
    co_return text;
}

QCoro::Task<std::optional<QString>> membershipStored(SessionStore& store, bool isMember,
                                                     QList<SessionKey> keys, UserProjectID id, Date now,
                                                     QString text) {
    auto writing = store.setMembership(isMember, std::move(keys), std::move(id), now);
    co_await std::move(writing);
    co_return text;
}

QCoro::Task<std::optional<QString>> foldingStored(SessionStore& store, UserProjectID id, bool folds) {
    auto updating =
        store.updateUserProject(id, [folds](UserProject& stored) { stored.foldsOlderSessions = folds; });
    co_await std::move(updating);
    co_return std::nullopt;
}

} // namespace

void WindowProjects::includeFolder(const ProjectFolderCandidate& candidate, const UserProjectID& id,
                                   bool includeExisting, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project) return;
    // includesExisting takes the place of a start date when older sessions are to count; otherwise
    // the rule starts now, at the request.
    const ProjectFolderRule rule =
        candidate.rule(includeExisting ? ProjectFolderRule::includesExisting : m_clock.now());
    changeProject(
        id, QStringLiteral("Add Folder"), undo, ProjectNotice::ShowProject{.id = id},
        [id, rule, includeExisting, folder = candidate.name, name = project->name](SessionStore& store) {
            return includeStored(store, id, rule, includeExisting, folder, name);
        });
}

void WindowProjects::removeFolder(const ProjectKey& folder, const UserProjectID& id, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project) return;
    const QString key = folder.rawValue();
    // Without this check, a folder with no rule would still give an undo command and a notice.
    if (std::none_of(project->folders.cbegin(), project->folders.cend(),
                     [&key](const ProjectFolderRule& rule) { return rule.folder.rawValue() == key; }))
        return;
    const QString text = QStringLiteral("New sessions started in ") + folderName(folder) +
                         QStringLiteral(" no longer join ") + project->name +
                         QStringLiteral(". Those already in it stay");
    changeProject(id, QStringLiteral("Remove Folder"), undo, ProjectNotice::ShowProject{.id = id},
                  [id, key, text](SessionStore& store) { return removeStored(store, id, key, text); });
}

// Writes only the sessions whose membership differs from isMember. Adding 5 sessions of which 2
// are members changes 3, and the notice says 3.
void WindowProjects::setMembership(bool isMember, const QList<SessionSummary>& sessions,
                                   const UserProjectID& id, QUndoStack* undo) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project) return;
    QList<SessionSummary> changing;
    for (const SessionSummary& session : sessions)
        if (holdsProject(session, id) != isMember) changing.append(session);
    if (changing.isEmpty()) return;
    QList<SessionKey> keys;
    for (const SessionSummary& session : changing)
        keys.append(session.key());
    const Date now = m_clock.now();

    const bool one = changing.size() == 1;
    const QString subject =
        one ? u'\u201C' + changing.first().displayName() + u'\u201D' : membershipCount(changing.size());
    const QString verb = one ? QStringLiteral("is") : QStringLiteral("are");
    QString text;
    std::optional<ProjectNotice::Show> show;
    QString actionName;
    if (isMember) {
        text = subject + u' ' + verb + QStringLiteral(" now in ") + project->name;
        // A session wears the colours of its first project with a theme, so it keeps those of one it was in.
        if (const ThemeModel* themes = this->themes()) {
            const ThemeLibrary library = themes->library();
            // The note is added only if this project is in the theme library as well. The sessions
            // in changing are not yet members, so a theme found for one comes from another
            // project. The first session with such a theme ends the loop, and the note names only
            // that project.
            if (library.userProjects.contains(id))
                for (const SessionSummary& session : changing)
                    if (const auto themed = library.userProjectTheme(session.userProjects())) {
                        if (const std::optional<UserProject> keeping = m_userProjects.project(themed->first))
                            text += QStringLiteral(" \u00B7 Keeps ") + keeping->name +
                                    QStringLiteral("'s colours");
                        break;
                    }
        }
        show = ProjectNotice::ShowProject{.id = id};
        actionName = QStringLiteral("Add to Project");
    } else {
        text = subject + u' ' + verb + QStringLiteral(" no longer in ") + project->name;
        // Several removed sessions have no single place to show, so show stays empty for them.
        if (one) show = ProjectNotice::ShowSession{.session = changing.first()};
        actionName = QStringLiteral("Remove from Project");
    }
    // The captured keys, not the summaries, reach the store; text and now stay as they were at the
    // request even if the change waits its turn.
    changeProject(id, actionName, undo, show, [isMember, keys, id, now, text](SessionStore& store) {
        return membershipStored(store, isMember, keys, id, now, text);
    });
}

// An empty list gives none, because zero members is tested before the comparison with the size,
// which would also hold.
WindowProjects::MembershipMark WindowProjects::membership(const QList<SessionSummary>& sessions,
                                                          const UserProjectID& id) {
    const qsizetype members = std::count_if(sessions.cbegin(), sessions.cend(),
                                            [&id](const SessionSummary& s) { return holdsProject(s, id); });
    if (members == 0) return MembershipMark::none;
    return members == sessions.size() ? MembershipMark::all : MembershipMark::some;
}

// Some counts as not all: with 2 of 5 in the project the first toggle adds the other 3, and the
// next, once the summaries show that, removes all 5. An empty list asks for adding, and
// setMembership returns without a change.
void WindowProjects::toggleMembership(const QList<SessionSummary>& sessions, const UserProjectID& id,
                                      QUndoStack* undo) {
    setMembership(membership(sessions, id) != MembershipMark::all, sessions, id, undo);
}

// Passes no undo stack and no show, and foldingStored gives no text, so this change leaves neither
// an undo command nor a notice.
void WindowProjects::setFoldsOlderSessions(bool folds, const UserProjectID& id) {
    const std::optional<UserProject> project = m_userProjects.project(id);
    if (!project || project->foldsOlderSessions == folds) return;
    changeProject(id, folds ? QStringLiteral("Fold Older Sessions") : QStringLiteral("Show All Sessions"),
                  nullptr, std::nullopt,
                  [id, folds](SessionStore& store) { return foldingStored(store, id, folds); });
}

} // namespace corvane
