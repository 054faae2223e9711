/*
 * Gathers the window's state from its layout, list, filter, files and tabs into one WindowState,
 * and hands the saved parts back to their models. currentState() and apply() mirror each other for
 * layout, list, filter and files, so a field added to one usually needs its counterpart in the
 * other. Tabs, unended records and closed sessions are gathered for the primary window alone, and
 * apply() does not put them back.
 */
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"
#include "CorvaneUI/Window/Model/WindowShells.h"

#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <algorithm>

namespace corvane {

namespace {

// Set order is not fixed, and save() compares whole states: unsorted, the same folds could look
// like a change and cause a needless write.
QStringList sorted(QStringList texts) {
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

WindowRecord::WindowRecord(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    connect(&m_services.layout, &WindowLayout::saveAsked, this, &WindowRecord::save);
}

// A debounced write that waits keeps its own hold on its cancellation, so that it still writes.
WindowRecord::~WindowRecord() = default;

// The primary window has one fixed key; another window's key comes from its id, so an id text of
// "7" gives "window.7".
QString WindowRecord::stateKey(const WindowID& window) {
    if (window.isPrimary()) return QString(windowStateKey);
    return QStringLiteral("window.") + window.idText();
}

WindowState WindowRecord::currentState() const {
    const bool primary = m_services.windowID.isPrimary();
    const QList<SessionSummary> sessions = m_services.openSessions.sessions();

    WindowState state;
    if (const std::optional<SessionSummary> front = m_services.tabs.openSession())
        state.openSession = front->key().rawValue();
    // The order of the open sessions is kept, as the rebuild at restore places tabs in the order
    // of this list.
    if (primary)
        for (const SessionSummary& entry : sessions)
            state.recent.append(entry.key().rawValue());
    const WindowLayout::Saved layout = m_services.layout.saved();
    state.sidebarVisible = layout.sidebarVisible;
    state.sidebarWidth = layout.sidebarWidth;
    state.overviewCardSize = layout.overviewCardSize;
    state.frame = m_services.layout.frame();
    m_services.files.saveFiles(state);
    state.shells = layout.shells;
    const ListPresentation::Saved list = m_services.list.saved();
    QStringList collapsed;
    QStringList expanded;
    const ListPresentation::GroupFolds folds = list.groupFolds.value_or(ListPresentation::GroupFolds());
    for (auto fold = folds.cbegin(); fold != folds.cend(); ++fold)
        (fold.value() ? expanded : collapsed).append(fold.key().rawValue());
    state.collapsedGroups = sorted(collapsed);
    state.expandedGroups = sorted(expanded);
    QStringList earlier;
    for (const ProjectKey& key : list.openEarlier.value_or(QSet<ProjectKey>()))
        earlier.append(key.rawValue());
    state.openEarlier = sorted(earlier);
    state.earlierProjectsOpen = list.earlierProjectsOpen;
    m_services.filter.save(state);

    if (primary) {
        m_services.edits.saveFontSize(state);
        m_services.threads.saveForeignViews(state);
        QList<WindowState::Unended> unended;
        for (const SessionSummary& entry : sessions)
            if (const std::optional<WindowState::Unended> noted = m_services.threads.unendedEntry(entry))
                unended.append(*noted);
        // Set even when the list is empty, so a primary window's state differs from one where the
        // field was never filled.
        state.unended = unended;
        QStringList closed;
        for (const SessionSummary& entry : m_services.openSessions.closed())
            closed.append(entry.key().rawValue());
        state.closed = closed;
    }
    return state;
}

void WindowRecord::apply(const WindowState& state) {
    m_services.layout.apply({.sidebarVisible = state.sidebarVisible,
                             .sidebarWidth = state.sidebarWidth,
                             .overviewCardSize = state.overviewCardSize,
                             .files = state.files,
                             .shells = state.shells});
    ListPresentation::Saved list{.earlierProjectsOpen = state.earlierProjectsOpen};
    // One list is enough to set the folds; with neither, groupFolds stays unset, which is not the
    // same as an empty set of folds. Texts that give no key are skipped.
    if (state.collapsedGroups || state.expandedGroups) {
        ListPresentation::GroupFolds& folds = list.groupFolds.emplace();
        for (const QString& text : state.collapsedGroups.value_or(QStringList()))
            if (const std::optional<ProjectKey> key = WindowState::groupKey(text)) folds.insert(*key, false);
        // Runs after the collapsed groups, so a group named in both lists ends up expanded.
        for (const QString& text : state.expandedGroups.value_or(QStringList()))
            if (const std::optional<ProjectKey> key = WindowState::groupKey(text)) folds.insert(*key, true);
    }
    if (state.openEarlier) {
        QSet<ProjectKey>& open = list.openEarlier.emplace();
        for (const QString& text : *state.openEarlier)
            if (const std::optional<ProjectKey> key = WindowState::groupKey(text)) open.insert(*key);
    }
    m_services.list.apply(list);
    m_services.filter.apply(state);
    m_services.files.applyFiles(state);
}

// May be null, and the runner may go while a coroutine is suspended, so callers check the result
// and ask again after a co_await.
SessionRunner* WindowRecord::runner() const {
    return m_services.runner.data();
}

} // namespace corvane
