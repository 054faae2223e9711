#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What a window's menu bar may do right now: enabled, ticked, and the lists it shows. A plain value the
// window model rebuilds after every change of what it read.
struct MenuState {
    // Where a pane sits beside the session's terminal (the window model's `Placement`).
    enum class Placement { below, beside };

    struct Files {
        bool hasFolder = false;
        bool panelVisible = false;
        bool showsHiddenFiles = true;
        Placement placement = Placement::below;
        bool hasEditor = false;
        bool hasText = false;
        bool canPreview = false;
        bool showsPreview = false;
        bool canSave = false;
        bool isDirty = false;
        bool editorHasKeyboard = false;
        bool sessionTakesMentions = false;
        bool canMention = false;
        bool operator==(const Files&) const = default;
    };
    struct Shells {
        bool canOpen = false;
        bool canToggle = false;
        bool showing = false;
        Placement placement = Placement::below;
        bool operator==(const Shells&) const = default;
    };
    struct Overview {
        bool canShow = false;
        bool showing = false;
        bool asked = false;
        bool canGoBack = false;
        bool canLeave = false;
        bool operator==(const Overview&) const = default;
    };
    struct Changes {
        bool isPresent = false;
        bool isShown = false;
        bool canCommit = false;
        bool operator==(const Changes&) const = default;
    };
    struct Find {
        bool canFind = false;
        bool canFindAgain = false;
        bool operator==(const Find&) const = default;
    };

    bool hasRunner = false;
    // A terminal of the window holds the keyboard: its program takes the plain Ctrl keys, so the menus show
    // the keys that act there. The menu bar fills it from its window's focus.
    bool terminalHasKeyboard = false;
    bool sidebarVisible = true;
    bool canGrowTerminalFont = false;
    bool canShrinkTerminalFont = false;
    bool isDefaultTerminalFontSize = true;
    QStringList recentNames;
    QList<SessionKey> recentKeys;
    QStringList closedNames;
    QList<SessionKey> closedKeys;
    std::optional<SessionSummary> openSession;
    bool openSessionIsLive = false;
    bool canStopOpenSession = false;
    bool canRestartOpenSession = false;
    bool canCopyAttachCommand = false;
    bool hasSessionWaitingForPerson = false;
    int gridTargetCount = 0;
    Files files;
    Shells shells;
    Overview overview;
    Changes changes;
    Find find;

    // The front session counts only by what the menus show of it: key, pin, archive, project folder, worktree
    // parent and conversation; a rename alone leaves two snapshots equal.
    bool operator==(const MenuState& other) const;
};

} // namespace corvane
