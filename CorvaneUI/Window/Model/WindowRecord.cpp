#include "CorvaneUI/Window/Model/WindowRecord.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

namespace corvane {

WindowRecord::WindowRecord(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {
    connect(&m_services.layout, &WindowLayout::saveAsked, this, &WindowRecord::save);
}

// A debounced write that waits keeps its own hold on its cancellation, so that it still writes.
WindowRecord::~WindowRecord() = default;

QString WindowRecord::stateKey(const WindowID& window) {
    if (window.isPrimary()) return QString(windowStateKey);
    return QStringLiteral("window.") + window.idText();
}

WindowState WindowRecord::currentState() const {
    const bool primary = m_services.windowID.isPrimary();
    const QList<SessionSummary> sessions = m_services.openSessions.sessions();

    WindowState state;
    if (const std::optional<SessionSummary> front = m_services.tabs.front())
        state.openSession = front->key().rawValue();
    if (primary)
        for (const SessionSummary& entry : sessions)
            state.recent.append(entry.key().rawValue());
    const WindowLayout::Saved layout = m_services.layout.saved();
    state.sidebarVisible = layout.sidebarVisible;
    state.sidebarWidth = layout.sidebarWidth;
    state.overviewCardSize = layout.overviewCardSize;
    state.frame = m_services.layout.frame();
    state.files = layout.files;
    state.shells = layout.shells;
    m_services.presentation.save(state);

    if (primary) {
        m_services.fontSize.save(state);
        m_services.foreignViews.save(state);
        QList<WindowState::Unended> unended;
        for (const SessionSummary& entry : sessions)
            if (const std::optional<WindowState::Unended> noted = m_services.tabs.unended(entry))
                unended.append(*noted);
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
    m_services.presentation.apply(state);
}

} // namespace corvane
