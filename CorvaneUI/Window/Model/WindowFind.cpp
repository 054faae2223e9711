/*
 * Sends find commands either to the editor or to the search in the front session's conversation.
 * findTarget chooses from the keyboard, the selected tab, the front session and the action, and
 * changes nothing; performFind asks it on each command, then passes the action on or shows and
 * steps the search. hideFind and findFollowsFront close the search again.
 */
#include "CorvaneUI/Window/Model/WindowFind.h"

#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"

namespace corvane {

// m_services is declared before the other members, so the moved services are in place when the
// references and the search are made from them.
WindowFind::WindowFind(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_files(m_services.files)
    , m_tabs(m_services.tabs)
    , m_find(std::make_unique<SessionFind>(m_services.transcripts)) {}

WindowFind::~WindowFind() = default;

// The editor takes the window's find actions by their raw values.
static_assert(int(WindowFind::FindAction::showFind) == int(WorkspaceFiles::FindAction::showFindInterface));
static_assert(int(WindowFind::FindAction::nextMatch) == int(WorkspaceFiles::FindAction::nextMatch));
static_assert(int(WindowFind::FindAction::previousMatch) == int(WorkspaceFiles::FindAction::previousMatch));
static_assert(int(WindowFind::FindAction::useSelection) == int(WorkspaceFiles::FindAction::setSearchString));
static_assert(int(WindowFind::FindAction::showReplace) ==
              int(WorkspaceFiles::FindAction::showReplaceInterface));

std::optional<WindowFind::FindTarget> WindowFind::findTarget(FindAction action) const {
    // The editor takes a command when its selected tab shows text.
    const std::optional<WorkspaceFiles::Editor> editor = m_files.editor();
    // Stays empty for a tab without text, so each return of editorTarget below may also mean that
    // nothing takes the command.
    const std::optional<FindTarget> editorTarget =
        editor && editor->content.kind() == WorkspaceFiles::EditorContent::Kind::text
            ? std::optional<FindTarget>(FindTarget::editor)
            : std::nullopt;
    // An editor that has the keyboard or shows its go-to-line field keeps the command from the
    // session, even when its tab shows no text.
    if (editor && (m_files.editorHoldsKeyboard() || m_files.isGoToLineVisible())) return editorTarget;
    const std::optional<SessionSummary> front = m_tabs.openSession();
    if (!front || !canSearch(*front)) return editorTarget;
    switch (action) {
    case FindAction::nextMatch:
    case FindAction::previousMatch:
        // Stepping needs a search to continue: one open on this session, or a query left from
        // earlier. With neither, the command falls to the editor.
        if (m_find->isShowing(front->key()) || !m_find->query().isEmpty()) return FindTarget::session;
        return editorTarget;
    case FindAction::showFind:
        return FindTarget::session;
    // The conversation search takes neither of these, so they go to the editor or nowhere.
    case FindAction::useSelection:
    case FindAction::showReplace:
        break;
    }
    return editorTarget;
}

// A terminal held by the runner is enough. It is looked up under the key the runner holds for the
// session, which can differ from the summary's own.
bool WindowFind::canSearch(const SessionSummary& summary) const {
    if (const SessionRunner* runner = this->runner())
        if (runner->hasTerminal(runner->heldKey(summary).value_or(summary.key()))) return true;
    // A conversation on a computer that is not connected cannot be read from here.
    const std::optional<MachineID> machine = summary.machine();
    if (!machine) return true;
    // Without a machines model, no conversation of another computer counts as readable.
    return m_services.machines && m_services.machines->isConnected(*machine);
}

void WindowFind::performFind(FindAction action) {
    const std::optional<FindTarget> target = findTarget(action);
    if (target == FindTarget::editor) {
        // Both enumerations carry the text finder's raw values.
        m_files.performFind(WorkspaceFiles::FindAction(int(action)));
        return;
    }
    if (target != FindTarget::session) return;
    const std::optional<SessionSummary> front = m_tabs.openSession();
    if (!front) return;
    // The terminal must not take the keyboard back from the find field.
    m_tabs.setTerminalToFocus(std::nullopt);
    const QList<ConversationTurn> seed =
        m_services.preview.findSeed(*front).value_or(QList<ConversationTurn>());
    switch (action) {
    case FindAction::previousMatch:
        // Shown only when not already open on this session, so a repeated command steps on in the
        // search under way.
        if (!m_find->isShowing(front->key())) m_find->show(front->key(), seed);
        m_find->showNewer();
        break;
    case FindAction::nextMatch:
        // The search runs from the newest turn back: the next match is an older one.
        if (!m_find->isShowing(front->key())) m_find->show(front->key(), seed);
        m_find->showOlder();
        break;
    default:
        m_find->show(front->key(), seed);
        break;
    }
}

void WindowFind::hideFind() {
    // With no search open, the keyboard stays where it is.
    if (!m_find->isShowing()) return;
    m_find->hide();
    const std::optional<SessionSummary> front = m_tabs.openSession();
    const SessionRunner* runner = this->runner();
    if (front && runner && runner->runningKey(*front)) Q_EMIT focusTerminalAsked();
}

void WindowFind::findFollowsFront(const std::optional<SessionKey>& front) {
    // An absent front differs from every shown key, so the search also closes when no session is
    // in front.
    const std::optional<SessionKey>& shown = m_find->session();
    if (shown && shown != front) m_find->hide();
}

SessionRunner* WindowFind::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
