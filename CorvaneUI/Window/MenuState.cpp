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

    explicit Shown(const SessionSummary& summary)
        : key(summary.key())
        , isPinned(summary.isPinned())
        , isArchived(summary.isArchived())
        , project(summary.project() ? std::optional(summary.project()->path) : std::nullopt)
        , worktreeParent(summary.project() ? summary.project()->worktreeParent() : std::nullopt)
        , conversationID(summary.conversationID()) {}
    bool operator==(const Shown&) const = default;
};

bool sameFront(const std::optional<SessionSummary>& a, const std::optional<SessionSummary>& b) {
    if (!a || !b) return a.has_value() == b.has_value();
    return Shown(*a) == Shown(*b);
}

} // namespace

bool MenuState::operator==(const MenuState& other) const {
    return hasRunner == other.hasRunner && sidebarVisible == other.sidebarVisible &&
           canGrowTerminalFont == other.canGrowTerminalFont && canShrinkTerminalFont == other.canShrinkTerminalFont &&
           isDefaultTerminalFontSize == other.isDefaultTerminalFontSize && recentNames == other.recentNames &&
           recentKeys == other.recentKeys && closedNames == other.closedNames && closedKeys == other.closedKeys &&
           sameFront(openSession, other.openSession) && openSessionIsLive == other.openSessionIsLive &&
           canStopOpenSession == other.canStopOpenSession && canRestartOpenSession == other.canRestartOpenSession &&
           canCopyAttachCommand == other.canCopyAttachCommand &&
           hasSessionWaitingForPerson == other.hasSessionWaitingForPerson &&
           gridTargetCount == other.gridTargetCount && files == other.files && shells == other.shells &&
           overview == other.overview && changes == other.changes && find == other.find;
}

} // namespace corvane
