/*
 * Builds one MenuState value from the window's models and announces it only when it differs from
 * the last. Signals from those models do not build directly: they ask for a rebuild, which runs
 * once from the event loop after the changes that came together. Each build also renews the watch
 * on the current editor buffer, since that buffer can change from one build to the next, and
 * places the close shortcut. The state is a snapshot, so it stays current only as far as the
 * signals cover what makeMenuState reads.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowFind.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include <QTimer>

namespace corvane {

namespace {

// The two enums are separate types, so the value is translated by name and not cast.
MenuState::Placement menuPlacement(WindowLayout::Placement placement) {
    return placement == WindowLayout::Placement::beside ? MenuState::Placement::beside
                                                        : MenuState::Placement::below;
}

// The limits are exclusive for the flags: at 32 the text can still shrink but not grow, and at 8
// it can only grow.
constexpr double smallestTextSize = 8;
constexpr double largestTextSize = 32;

// The files, changes and find parts of a build.
MenuState::Files filesMenuState(const WorkspaceFiles& files) {
    // Fields not set below keep the defaults of MenuState::Files, which is what a window without
    // an editor, a text buffer or a mention target gets.
    MenuState::Files state;
    state.hasFolder = files.rootLocation().has_value() && files.hasRootFileSystem();
    state.panelVisible = files.isPanelVisible();
    state.showsHiddenFiles = files.services().showsHiddenFiles();
    state.placement = files.placement() == WorkspaceFiles::Placement::beside ? MenuState::Placement::beside
                                                                             : MenuState::Placement::below;
    const std::optional<WorkspaceFiles::Editor> editor = files.editor();
    state.hasEditor = editor.has_value();
    // An editor may have no text buffer, so this is empty both without an editor and with one that
    // shows no text.
    if (const std::shared_ptr<EditorBuffer> buffer = editor ? editor->buffer() : nullptr) {
        state.hasText = true;
        state.canSave = !buffer->readOnlyReason().has_value();
        state.isDirty = buffer->isDirty();
    }
    state.canPreview = files.canPreview();
    // The editor is read only when canPreview holds, so canPreview must stay false while no editor
    // is open.
    state.showsPreview = state.canPreview && editor->showsPreview;
    // The go-to-line field counts as the editor's keyboard, so the flag holds while a line number
    // is typed.
    state.editorHasKeyboard = editor && (files.editorHasKeyboard() || files.isGoToLineVisible());
    // The hook is optional and is called only when set. The files are asked for last, once a
    // session is known to take mentions.
    if (files.mentionTarget) {
        state.sessionTakesMentions = files.mentionTarget().has_value();
        state.canMention =
            state.sessionTakesMentions && !files.filesToMention(files.panelHasKeyboard()).isEmpty();
    }
    return state;
}

MenuState::Changes changesMenuState(const ChangesModel& changes) {
    MenuState::Changes state;
    state.isPresent = changes.isPresent();
    state.isShown = changes.isShown();
    // Three things must hold together: the keyboard is in the message, the changes are shown, and
    // nothing blocks the commit.
    state.canCommit = changes.messageHasKeyboard() && state.isShown && !changes.commitBlock();
    return state;
}

// Asks the same findTarget that answers find commands, so the menu items follow its rules; only
// whether there is a target matters here, not which one.
MenuState::Find findMenuState(const WindowFind& finding) {
    return {.canFind = finding.findTarget(WindowFind::FindAction::showFind).has_value(),
            .canFindAgain = finding.findTarget(WindowFind::FindAction::nextMatch).has_value()};
}

} // namespace

// Reads the models and changes nothing, so it can run at any time after they are set up. The
// runner may be missing, and each use of it checks for that.
MenuState AppModel::makeMenuState() const {
    const SessionRunner* runner = m_runner.data();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    const double textSize = m_windowFiles->files().services().textSize();

    MenuState state;
    state.hasRunner = runner != nullptr;
    state.sidebarVisible = m_layout->sidebarVisible();
    state.canGrowTerminalFont = textSize < largestTextSize;
    state.canShrinkTerminalFont = textSize > smallestTextSize;
    state.isDefaultTerminalFontSize = textSize == TerminalViewRegistry::defaultFontSize();
    // Names and keys are appended in pairs, so the same index in both lists means the same
    // session. The closed sessions below follow the same rule.
    for (const SessionSummary& session : m_openSessions.sessions()) {
        state.recentNames.append(session.displayName());
        state.recentKeys.append(session.key());
    }
    for (const SessionSummary& session : m_openSessions.closed()) {
        state.closedNames.append(session.displayName());
        state.closedKeys.append(session.key());
    }
    state.openSession = front;
    // Without a front session these flags keep their defaults, so nothing carries over from the
    // session shown before.
    if (front) {
        state.openSessionIsLive = m_running->isRunning(*front);
        state.canStopOpenSession = m_actions->canStop(*front);
        state.canRestartOpenSession = runner && runner->restartableKey(*front);
        // The attach command is looked up by the running key, which can differ from the front's
        // own key.
        if (runner)
            if (const std::optional<SessionKey> live = runner->runningKey(*front))
                state.canCopyAttachCommand = runner->attachCommand(*live).has_value();
    }
    state.hasSessionWaitingForPerson = runner && runner->hasSessionWaitingForPerson();
    state.gridTargetCount = int(m_tabs->gridTargetsForMenu().size());

    state.shells.canOpen = front && m_shells->canOpenShell(*front);
    state.shells.canToggle = m_shells->canToggleShells();
    state.shells.showing = m_shells->showsShells();
    state.shells.placement = menuPlacement(m_layout->shellPlacement());

    state.overview.canShow = !m_openSessions.sessions().isEmpty();
    state.overview.showing = m_previewing->isShowingOverview();
    state.overview.asked = m_previewing->overviewAsked();
    state.overview.canGoBack = m_previewing->overviewReturnTarget().has_value();
    state.overview.canLeave = m_previewing->canLeaveOverview();

    state.files = filesMenuState(m_windowFiles->files());
    state.changes = changesMenuState(m_windowFiles->changes());
    state.find = findMenuState(*m_finding);
    return state;
}

void AppModel::trackMenuState() {
    // Counts builds, including those whose result turns out equal.
    ++m_menuStateBuilds;
    MenuState built = makeMenuState();
    if (!(built == m_menuState)) {
        // Stored before the signal goes out, so that a listener reading the state gets the new
        // one.
        m_menuState = std::move(built);
        Q_EMIT menuStateChanged();
    }
    // Both calls run even when the state is equal: another buffer can give the same flags and must
    // still be watched.
    watchMenuBuffer();
    placeCloseShortcut();
}

void AppModel::watchMenuBuffer() {
    const std::shared_ptr<EditorBuffer> buffer = m_windowFiles->files().buffer();
    // The same buffer keeps its connections; connecting again would ask for a rebuild several
    // times per change.
    if (buffer && buffer.get() == m_menuBuffer.data()) return;
    // Connections to the earlier buffer are cut before the new ones are made, or a buffer no
    // longer shown would go on asking for rebuilds.
    for (const QMetaObject::Connection& connection : std::as_const(m_menuBufferWatch))
        disconnect(connection);
    m_menuBufferWatch.clear();
    m_menuBuffer = buffer.get();
    // With no buffer the watch is left empty, and the next build that finds one connects it.
    if (!buffer) return;
    // What a build reads of the buffer: its dirty state, its read-only reasons, whether it is Markdown.
    for (auto signal : {&EditorBuffer::isDirtyChanged, &EditorBuffer::readOnlyCauseChanged,
                        &EditorBuffer::protectedReasonChanged, &EditorBuffer::isProtectedThereChanged,
                        &EditorBuffer::formatReasonChanged, &EditorBuffer::isMarkdownChanged})
        m_menuBufferWatch.append(connect(buffer.get(), signal, this, [this] { rebuildMenuStateLater(); }));
}

void AppModel::rebuildMenuStateLater() {
    // While a rebuild waits, further requests are dropped: five signals in one turn of the event
    // loop give one build, which reads the state after all five.
    if (m_menuRebuildPending) return;
    m_menuRebuildPending = true;
    // Tied to this model: a closed window's pending rebuild never runs.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the build, so a change that the build itself sets off can queue another.
        m_menuRebuildPending = false;
        trackMenuState();
    });
}

// What a build reads, as signals: a change of any of them rebuilds once, after the change.
void AppModel::watchMenuInputs() {
    // Each connection names this model as its context, so it ends with the model. A new input to
    // makeMenuState needs its signal in this method, or the menu keeps the old value until
    // something else changes.
    const auto later = [this] { rebuildMenuStateLater(); };
    for (auto signal : {&AppModel::touchedChanged, &AppModel::hasRestoredChanged})
        connect(this, signal, this, later);
    connect(m_edits.get(), &SessionEdits::touchedChanged, this, later);
    for (auto signal : {&TabsView::openSessionChanged, &TabsView::tabSelectionChanged})
        connect(m_tabs.get(), signal, this, later);
    for (auto signal : {&WindowPreview::overviewAskedChanged, &WindowPreview::overviewReturnChanged})
        connect(m_previewing.get(), signal, this, later);
    for (auto signal : {&WindowLayout::sidebarVisibleChanged, &WindowLayout::touchedChanged,
                        &WindowLayout::shellPlacementChanged})
        connect(m_layout.get(), signal, this, later);
    // The recent and closed lists in the menu come from here, and so does whether the overview can
    // be shown.
    for (auto signal :
         {&OpenSessions::sessionsChanged, &OpenSessions::closedChanged, &OpenSessions::shownInChanged,
          &OpenSessions::lostProcessChanged, &OpenSessions::awaitingServerChanged})
        connect(&m_openSessions, signal, this, later);
    // Whether find can go on depends on what the find model shows and holds.
    for (auto signal : {&SessionFind::sessionChanged, &SessionFind::queryChanged})
        connect(&m_finding->find(), signal, this, later);
    // The buffer's own signals are not among these: a change of editors leads to a build, and that
    // build moves the buffer watch.
    for (auto signal : {&WorkspaceFiles::rootLocationChanged, &WorkspaceFiles::hasRootFileSystemChanged,
                        &WorkspaceFiles::isPanelVisibleChanged, &WorkspaceFiles::placementChanged,
                        &WorkspaceFiles::editorsChanged, &WorkspaceFiles::editorHasKeyboardChanged,
                        &WorkspaceFiles::isGoToLineVisibleChanged, &WorkspaceFiles::panelHasKeyboardChanged,
                        &WorkspaceFiles::panelSelectedFilesChanged})
        connect(&m_windowFiles->files(), signal, this, later);
    // Shared by every window: a size set in another window changes this one's font flags too.
    for (auto signal : {&FileServices::showsHiddenFilesChanged, &FileServices::textSizeChanged})
        connect(&m_windowFiles->files().services(), signal, this, later);
    // Commit's block reads the worktree, its list, the writer, the protection and the message.
    for (auto signal :
         {&ChangesModel::isPresentChanged, &ChangesModel::isShownChanged,
          &ChangesModel::messageHasKeyboardChanged, &ChangesModel::worktreeChanged,
          &ChangesModel::readingStateChanged, &ChangesModel::groupedListChanged, &ChangesModel::statusChanged,
          &ChangesModel::hasWriterChanged, &ChangesModel::protectionChanged, &ChangesModel::messageChanged})
        connect(&m_windowFiles->changes(), signal, this, later);
    // The runner and its shells are connected last because they are optional; the runner must be
    // in place before this call for its signals to count.
    SessionRunner* runner = m_runner.data();
    if (!runner) return;
    for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                        &SessionRunner::runningElsewhereChanged, &SessionRunner::answeredMachinesChanged})
        connect(runner, signal, this, later);
    SessionShells& shells = runner->shells();
    for (auto signal :
         {&SessionShells::shellsChanged, &SessionShells::hiddenChanged, &SessionShells::launchesChanged})
        connect(&shells, signal, this, later);
}

} // namespace corvane
