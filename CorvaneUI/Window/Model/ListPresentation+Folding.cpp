/*
 * Answers which parts of the list are folded and records the folds the person sets. isCollapsed()
 * is a chain in which the first rule that applies wins, and setExpanded() writes the stored fold
 * that sits second in it. Stepping between groups opens them through a separate set that outranks
 * the stored folds, and leaves those as they were.
 */
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"

#include <algorithm>

namespace corvane {

bool ListPresentation::isSessionListExpanded() const {
    const bool hasOpen = !m_openSessions.sessions().isEmpty();
    // A fold holds only while the list is in the situation it was set in. Expanded with no session
    // open, it no longer matches once one opens, and the default below gives collapsed.
    if (const std::optional<SessionListFold> fold = m_sessionListFold.value();
        fold && fold->withSessionsOpen == hasOpen)
        return fold->isExpanded;
    return !hasOpen && m_hasRestored;
}

void ListPresentation::setSessionListExpanded(bool expanded) {
    setSessionListFold(
        SessionListFold{.isExpanded = expanded, .withSessionsOpen = !m_openSessions.sessions().isEmpty()});
}

bool ListPresentation::isCollapsed(const ProjectGroup& group) const {
    if (m_openedByNavigation.value().contains(group.id)) return false;
    const GroupFolds& folds = m_groupFolds.value();
    // The map stores whether the group is expanded, hence the negation.
    if (const auto fold = folds.constFind(group.id); fold != folds.cend()) return !*fold;
    if (m_welcomeOpenedGroups.contains(group.id)) return false;
    if (hasRunningSession(group)) return false;
    if (const SessionRunner* runner = m_runner.data()) {
        const RunningElsewhere& elsewhere = runner->runningElsewhere();
        if (!elsewhere.identities.isEmpty() &&
            std::any_of(group.sessions.cbegin(), group.sessions.cend(),
                        [&](const SessionSummary& session) { return elsewhere.contains(session); }))
            return false;
    }
    const std::optional<SessionSummary>& front = m_services.tabs.openSession();
    // With no rule left, only the group holding the front session is open.
    if (!front || group.sessions.isEmpty()) return true;
    return std::none_of(group.sessions.cbegin(), group.sessions.cend(),
                        [&](const SessionSummary& session) { return session.key() == front->key(); });
}

void ListPresentation::setExpanded(bool expanded, const ProjectGroup& group) {
    // Equal to "already as asked": expanded true with isCollapsed() false returns here, so nothing
    // is marked as touched or saved.
    if (expanded != isCollapsed(group)) return;
    m_foldsTouched = true;
    if (!expanded) {
        // An entry left here would win over the fold stored below, and the group would stay open.
        QSet<ProjectKey> opened = m_openedByNavigation.value();
        if (opened.remove(group.id)) m_openedByNavigation = opened;
    }
    GroupFolds folds = m_groupFolds.value();
    folds.insert(group.id, expanded);
    m_groupFolds = folds;
    Q_EMIT saveAsked();
}

void ListPresentation::toggleCollapsed(const ProjectGroup& group) {
    // A collapsed group gives true, which is the wanted expanded value.
    setExpanded(isCollapsed(group), group);
}

// Returns a key only when the step leaves a group at its edge and enters a folded neighbour; in
// every other case the result is empty and nothing changes.
std::optional<SessionKey> ListPresentation::stepAcrossGroups(int direction) {
    const QSet<SessionKey> selection = m_services.tabs.listSelection();
    if (selection.size() != 1) return std::nullopt;
    const SessionKey key = *selection.cbegin();
    const QList<ProjectGroup> drawn = drawnGroups(listLayout());

    qsizetype current = -1;
    qsizetype position = -1;
    for (qsizetype g = 0; g < drawn.size() && current < 0; ++g) {
        const QList<SessionSummary>& rows = drawn[g].sessions;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].key() == key) {
                current = g;
                position = i;
                break;
            }
    }
    if (current < 0) return std::nullopt;
    const bool up = direction < 1;
    // In a group of three rows, up acts only from position 0 and down only from position 2.
    if (up ? position != 0 : position != drawn[current].sessions.size() - 1) return std::nullopt;
    const qsizetype target = current + (up ? -1 : 1);
    if (target < 0 || target >= drawn.size()) return std::nullopt;

    const ProjectGroup& neighbour = drawn[target];
    // The fold is decided on the whole group, all of whose sessions count.
    const QList<ProjectGroup> whole = m_browser.groups();
    const QString neighbourText = neighbour.id.rawValue();
    const auto full = std::find_if(whole.cbegin(), whole.cend(), [&](const ProjectGroup& group) {
        return group.id.rawValue() == neighbourText;
    });
    if (!isCollapsed(full != whole.cend() ? *full : neighbour)) return std::nullopt;
    if (neighbour.sessions.isEmpty()) return std::nullopt;
    const SessionSummary row = up ? neighbour.sessions.last() : neighbour.sessions.first();

    QSet<ProjectKey> opened = m_openedByNavigation.value();
    opened.insert(neighbour.id);
    // The group being left may be open only because it holds the front session; without this it
    // could fold as soon as the front moves on.
    opened.insert(drawn[current].id);
    m_openedByNavigation = opened;
    m_services.tabs.reveal(row);
    m_services.tabs.setRevealTarget(row.key());
    return row.key();
}

} // namespace corvane
