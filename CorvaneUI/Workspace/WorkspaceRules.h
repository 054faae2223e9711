#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QColor>
#include <QPalette>
#include <QString>

#include <optional>

namespace corvane {

// What the workspace shows, decided over plain values so that tests read the rules as tables; each rule has a
// form that reads the window model.
namespace WorkspaceRules {

// -- the whole workspace --
enum class Body { session, overview, waiting, welcome, empty };
struct Facts {
    bool sidebarVisible = true;
    // The open-session list every window shares holds a tab.
    bool anyOpen = false;
    bool hasFront = false;
    bool showsOverview = false;
    WindowWelcome::WelcomePane welcomePane = WindowWelcome::WelcomePane::none;
    bool operator==(const Facts&) const = default;
};
struct Arrangement {
    // The tab strip and the divider under it.
    bool showsStrip = false;
    Body body = Body::empty;
    bool operator==(const Arrangement&) const = default;
};
Arrangement arrangement(const Facts& facts);
Facts facts(const WorkspaceModel& app);

inline const QString emptyTitle = QStringLiteral("No session open");
// The key texts are written as this desktop writes them.
QString emptyAdvice(bool listHasGroups, bool anyOpen, bool indexSettled);
QString emptyAdvice(const WorkspaceModel& app);

// The colours of the session's terminal, for what is drawn beside or over it; the palette's text colours
// without a runner.
struct TerminalColors {
    QColor background;
    QColor foreground;
    bool operator==(const TerminalColors&) const = default;
};
TerminalColors terminalColors(const WorkspaceModel& app, const SessionSummary& summary,
                              const QPalette& palette);

// -- the front session's side --
enum class Content { terminal, overlay, preview, starting };
// A held terminal first, then a card for a computer out of reach, then the preview unless a resume or restart
// is under way.
Content content(bool holdsTerminal, bool hasOverlay, bool isStarting);
// The key the runner acts on for the session: its held key, else its own.
SessionKey heldKey(const WorkspaceModel& app, const SessionSummary& summary);

// The shells pane: beside the front session's terminal only for an owner the runner shows shells for.
bool showsShells(bool hasOwner, bool hasRunner, bool isShowing);
inline constexpr int shellsMinimumWidth = 280;

// "Resuming Codex…", "Restarting Claude Code…".
QString startingText(bool restarting, ProviderID provider);
// "Resuming " and the display name.
QString startingLabel(bool restarting, const QString& displayName);

// -- the banner over an ended terminal --
struct Banner {
    enum class Form { restarting, dropped, ended };
    enum class Tint { primary, red, orange };
    Form form = Form::ended;
    // None while restarting.
    QString symbol;
    Tint tint = Tint::primary;
    QString text;
    // "Resume" or "Resume…"; none while restarting.
    QString button;
    bool buttonEnabled = true;
    QString buttonHelp;
    bool operator==(const Banner&) const = default;
};
// A session that ended before any prompt has no conversation: the banner says so and offers no Resume.
Banner endedBanner(const ExitStatus& exit, bool restarting, const std::optional<QString>& resumeBlocked,
                   const QString& droppedSentence, bool hasConversation = true);

// -- the resume bar under a preview --
struct ResumeBar {
    enum class Form { blocked, resume, folderMissing };
    Form form = Form::resume;
    QString blockedReason;
    // Return presses "Resume".
    bool returnResumes = false;
    bool showsHint = false;
    bool showsUnwatched = false;
    bool operator==(const ResumeBar&) const = default;
};
ResumeBar resumeBar(const std::optional<QString>& resumeBlocked, const std::optional<ProjectRef>& project,
                    bool findTargetsSession, bool endedUnwatched);

inline const QString resumeHint =
    QStringLiteral("⏎ to resume · double-click a row to resume it straight away");
inline const QString unwatchedNote = QStringLiteral("Its process ended while Corvane wasn’t watching.");
inline const QString missingFolderNote =
    QStringLiteral("The folder this session ran in is not there any more.");

} // namespace WorkspaceRules

} // namespace corvane
