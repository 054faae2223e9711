#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Overview/SessionFind.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

namespace {

// The editor's answer to a find command. The window has no text editor yet, so it takes none.
std::optional<AppModel::FindTarget> editorFindTarget() {
    return std::nullopt;
}

} // namespace

std::optional<AppModel::FindTarget> AppModel::findTarget(FindAction action) const {
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front || !canSearch(*front)) return editorFindTarget();
    switch (action) {
    case FindAction::nextMatch:
    case FindAction::previousMatch:
        if (m_find->isShowing(front->key()) || !m_find->query().isEmpty()) return FindTarget::session;
        return editorFindTarget();
    case FindAction::showFind:
        return FindTarget::session;
    case FindAction::useSelection:
    case FindAction::showReplace:
        break;
    }
    return editorFindTarget();
}

bool AppModel::canSearch(const SessionSummary& summary) const {
    if (const SessionRunner* runner = this->runner())
        if (runner->hasTerminal(runner->heldKey(summary).value_or(summary.key()))) return true;
    // A conversation on a computer that is not connected cannot be read from here.
    const std::optional<MachineID> machine = summary.machine();
    if (!machine) return true;
    return m_machines && m_machines->isConnected(*machine);
}

void AppModel::performFind(FindAction action) {
    const std::optional<FindTarget> target = findTarget(action);
    if (target != FindTarget::session) return;
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return;
    // The terminal must not take the keyboard back from the find field.
    m_tabs->setTerminalToFocus(std::nullopt);
    const QList<ConversationTurn> seed = m_previewing->findSeed(*front).value_or(QList<ConversationTurn>());
    switch (action) {
    case FindAction::previousMatch:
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

void AppModel::hideFind() {
    if (!m_find->isShowing()) return;
    m_find->hide();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    const SessionRunner* runner = this->runner();
    if (front && runner && runner->runningKey(*front)) focusTerminal();
}

void AppModel::findFollowsFront(const std::optional<SessionKey>& front) {
    const std::optional<SessionKey>& shown = m_find->session();
    if (shown && shown != front) m_find->hide();
}

} // namespace corvane
