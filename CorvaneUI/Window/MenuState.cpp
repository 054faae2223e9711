/*
 * Decides whether two menu snapshots would look the same. The main comparison stops at the first
 * difference, sends lists of names and keys through helpers that try shared buffers first, and
 * reduces the front session to the few fields in Shown. It is written out by hand, so a field
 * added to MenuState counts only once it is added here too; the nested structs compare all their
 * members by default.
 */
#include "CorvaneUI/Window/MenuState.h"

namespace corvane {

namespace {

// The part of a front session that counts for equality.
struct Shown {
    SessionKey key;
    bool isPinned = false;
    bool isArchived = false;
    std::optional<QString> project;
    std::optional<QString> worktreeParent;
    std::optional<QString> conversationID;

    // A session without a project leaves both project and worktreeParent empty. Of a project,
    // nothing but its path and worktree parent is kept, so its other changes go unnoticed.
    explicit Shown(const SessionSummary& summary)
        : key(summary.key())
        , isPinned(summary.isPinned())
        , isArchived(summary.isArchived())
        , project(summary.project() ? std::optional(summary.project()->path) : std::nullopt)
        , worktreeParent(summary.project() ? summary.project()->worktreeParent() : std::nullopt)
        , conversationID(summary.conversationID()) {}
    bool operator==(const Shown&) const = default;
};

// A snapshot's names and keys are those of the session summaries it was made from, so two snapshots mostly
// share each text: telling that by its address first spares a call per row of every comparison.
bool sameText(const QString& a, const QString& b) {
    // Different addresses prove nothing, so equal texts in separate buffers still reach the
    // comparison by value.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool sameTexts(const QStringList& a, const QStringList& b) {
    // Also keeps the index into b within range below.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameText(a[i], b[i])) return false;
    return true;
}

bool sameKeys(const QList<SessionKey>& a, const QList<SessionKey>& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameText(a[i].rawValue(), b[i].rawValue())) return false;
    return true;
}

bool sameFront(const std::optional<SessionSummary>& a, const std::optional<SessionSummary>& b) {
    // Two absent sessions are equal, one absent is a difference; past this line both can be
    // dereferenced.
    if (!a || !b) return a.has_value() == b.has_value();
    return Shown(*a) == Shown(*b);
}

} // namespace

bool MenuState::operator==(const MenuState& other) const {
    return hasRunner == other.hasRunner && terminalHasKeyboard == other.terminalHasKeyboard &&
           sidebarVisible == other.sidebarVisible &&
           canGrowTerminalFont == other.canGrowTerminalFont && canShrinkTerminalFont == other.canShrinkTerminalFont &&
           isDefaultTerminalFontSize == other.isDefaultTerminalFontSize && sameTexts(recentNames, other.recentNames) &&
           sameKeys(recentKeys, other.recentKeys) && sameTexts(closedNames, other.closedNames) &&
           sameKeys(closedKeys, other.closedKeys) &&
           sameFront(openSession, other.openSession) && openSessionIsLive == other.openSessionIsLive &&
           canStopOpenSession == other.canStopOpenSession && canRestartOpenSession == other.canRestartOpenSession &&
           canCopyAttachCommand == other.canCopyAttachCommand &&
           hasSessionWaitingForPerson == other.hasSessionWaitingForPerson &&
           gridTargetCount == other.gridTargetCount && files == other.files && shells == other.shells &&
           overview == other.overview && changes == other.changes && find == other.find;
}

} // namespace corvane
