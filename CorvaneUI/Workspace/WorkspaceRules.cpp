/*
 * Decides what the workspace shows, in functions that keep no state of their own. The choices take
 * plain values and return a plain result; where live state is needed, a function given the window
 * model reads it, as `facts` does for `arrangement`. The chains of conditions are ordered and the
 * first match wins, so moving a test changes what is shown.
 */
#include "CorvaneUI/Workspace/WorkspaceRules.h"
#include "CorvaneUI/Lists/OpenSessions.h"

#include "CorvaneUI/AppServices/IndexStatus.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Menus/CommandKeys.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"

#include <QKeySequence>

namespace corvane::WorkspaceRules {

namespace {

} // namespace

// Strip and body are settled apart. With the sidebar hidden, a session open but none in front, and
// the overview on, `showsStrip` is true and the body is the overview. The welcome state counts
// only once a front session and the overview are both ruled out.
Arrangement arrangement(const Facts& facts) {
    Arrangement made{.showsStrip = !facts.sidebarVisible && facts.anyOpen};
    if (facts.hasFront)
        made.body = Body::session;
    else if (facts.showsOverview)
        made.body = Body::overview;
    else
        switch (facts.welcomePane) {
        case WindowWelcome::WelcomePane::waiting:
            made.body = Body::waiting;
            break;
        case WindowWelcome::WelcomePane::welcome:
            made.body = Body::welcome;
            break;
        case WindowWelcome::WelcomePane::none:
            made.body = Body::empty;
            break;
        }
    return made;
}

Facts facts(const WorkspaceModel& app) {
    return {
        .sidebarVisible = app.layout.sidebarVisible(),
        .anyOpen = !app.openSessions.sessions().isEmpty(),
        .hasFront = app.tabs.openSession().has_value(),
        .showsOverview = app.previewing.isShowingOverview(),
        .welcomePane = app.welcoming.welcomePane(),
    };
}

// Something to pick from outranks the state of the index: with groups listed, the first text is
// used even while reading goes on. With no groups, nothing open and a settled index, the short
// text is used.
QString emptyAdvice(bool listHasGroups, bool anyOpen, bool indexSettled) {
    const QString newSession = CommandKeys::text(CommandKeys::newSession());
    if (listHasGroups || anyOpen)
        return QStringLiteral("Pick one from the list, press %1, or start one with %2.")
            .arg(CommandKeys::text(CommandKeys::switcher()), newSession);
    if (indexSettled) return QStringLiteral("Start one with %1.").arg(newSession);
    return QStringLiteral("Your sessions appear in the list as they are read, or start one with %1.")
        .arg(newSession);
}

QString emptyAdvice(const WorkspaceModel& app) {
    return emptyAdvice(!app.browser.groups().isEmpty(), !app.openSessions.sessions().isEmpty(),
                       app.indexStatus.hasSettled());
}

// With a runner the colours are those it gives for this session; the palette's serve only without
// one.
TerminalColors terminalColors(const WorkspaceModel& app, const SessionSummary& summary,
                              const QPalette& palette) {
    if (const SessionRunner* runner = app.runner()) {
        const TerminalAppearance appearance = runner->terminalAppearance(summary);
        return {appearance.background, appearance.foreground};
    }
    return {palette.color(QPalette::Base), palette.color(QPalette::Text)};
}

// A held terminal hides everything else, and an overlay hides the starting state: false, true,
// true gives `overlay`, and three times false gives `preview`.
Content content(bool holdsTerminal, bool hasOverlay, bool isStarting) {
    if (holdsTerminal) return Content::terminal;
    if (hasOverlay) return Content::overlay;
    return isStarting ? Content::starting : Content::preview;
}

// The runner may hold the session under another key than its summary carries. Without a runner, or
// when it holds none, the summary's key stands.
SessionKey heldKey(const WorkspaceModel& app, const SessionSummary& summary) {
    if (const SessionRunner* runner = app.runner())
        if (std::optional<SessionKey> held = runner->heldKey(summary)) return *held;
    return summary.key();
}

bool showsShells(bool hasOwner, bool hasRunner, bool isShowing) {
    return hasOwner && hasRunner && isShowing;
}

QString startingText(bool restarting, ProviderID provider) {
    return QStringLiteral("%1 %2…").arg(
        restarting ? QStringLiteral("Restarting") : QStringLiteral("Resuming"), displayName(provider));
}

QString startingLabel(bool restarting, const QString& displayName) {
    return (restarting ? QStringLiteral("Restarting ") : QStringLiteral("Resuming ")) + displayName;
}

// Restarting comes first, so the old exit is no longer reported. A dropped connection is tested
// before `hasConversation` and so offers its button either way. An ordinary end without a
// conversation sets no button, and `resumeBlocked` plays no part in it.
Banner endedBanner(const ExitStatus& exit, bool restarting, const std::optional<QString>& resumeBlocked,
                   const QString& droppedSentence, bool hasConversation) {
    if (restarting) return {.form = Banner::Form::restarting, .text = QStringLiteral("Restarting…")};
    if (exit.kind() == ExitStatus::Kind::connectionDropped)
        return {
            .form = Banner::Form::dropped,
            .symbol = QStringLiteral("bolt.horizontal.circle"),
            .tint = Banner::Tint::orange,
            .text = droppedSentence,
            .button = QStringLiteral("Resume…"),
            .buttonEnabled = !resumeBlocked,
            .buttonHelp = resumeBlocked.value_or(QString()),
        };
    const bool failed = exit.isUnexpected();
    if (!hasConversation)
        return {
            .form = Banner::Form::ended,
            .symbol = failed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("stop.circle"),
            .tint = failed ? Banner::Tint::red : Banner::Tint::primary,
            .text = SessionWording::endedSentence(exit) +
                    QStringLiteral(" It ended before any conversation began, so there is none to resume."),
        };
    return {
        .form = Banner::Form::ended,
        .symbol = failed ? QStringLiteral("xmark.circle.fill") : QStringLiteral("stop.circle"),
        .tint = failed ? Banner::Tint::red : Banner::Tint::primary,
        .text = SessionWording::endedSentence(exit) + QStringLiteral(" The conversation is still there."),
        .button = QStringLiteral("Resume"),
        .buttonEnabled = !resumeBlocked,
    };
}

// A blocked resume outranks a missing folder, and having no project does not count as missing.
// `showsUnwatched` is set at the start because it applies to all three forms.
ResumeBar resumeBar(const std::optional<QString>& resumeBlocked, const std::optional<ProjectRef>& project,
                    bool findTargetsSession, bool endedUnwatched) {
    ResumeBar made{.showsUnwatched = endedUnwatched};
    if (resumeBlocked) {
        made.form = ResumeBar::Form::blocked;
        made.blockedReason = *resumeBlocked;
    } else if (project && project->isMissing) {
        made.form = ResumeBar::Form::folderMissing;
    } else {
        // While find searches this session, Return does not resume and the hint is hidden. With
        // find elsewhere and `endedUnwatched` true, Return resumes but the hint still stays
        // hidden.
        made.returnResumes = !findTargetsSession;
        made.showsHint = !findTargetsSession && !endedUnwatched;
    }
    return made;
}

} // namespace corvane::WorkspaceRules
