#include "CorvaneUI/Workspace/TabStrip.h"

#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace corvane {

Date TabStrip::rowDate(Date now, bool fades) {
    if (!fades) return now;
    const double unix = now.secondsSince1970();
    return Date::fromUnix(std::floor(unix / 60) * 60);
}

std::chrono::milliseconds TabStrip::untilNextMinute(Date now) {
    const double unix = now.secondsSince1970();
    const double next = (std::floor(unix / 60) + 1) * 60;
    return std::chrono::milliseconds(std::max<qint64>(1, qint64(std::ceil((next - unix) * 1000))));
}

TabStrip::TabStrip(const WorkspaceModel& model, QWidget* parent, Parts parts)
    : QWidget(parent)
    , m_model(model)
    , m_parts(std::move(parts)) {
    setFixedHeight(stripHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_row = new QWidget(m_scroll);
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(8, 4, 8, 4);
    m_rowLayout->setSpacing(4);
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_row);
    outer->addWidget(m_scroll);

    m_minute.setSingleShot(true);
    connect(&m_minute, &QTimer::timeout, this, [this] {
        m_everyTabPending = true;
        rebuild();
    });

    OpenSessions& open = m_model.openSessions;
    // A tab's state reads its own session and what the window and the runner say; a change of the list alone
    // touches only the tabs whose session or place changed.
    connect(&open, &OpenSessions::sessionsChanged, this, [this] { scheduleRebuild(false); });
    for (auto signal : {&OpenSessions::ordersByActivityChanged, &OpenSessions::movesChanged,
                        &OpenSessions::shownInChanged})
        connect(&open, signal, this, [this] { scheduleRebuild(); });
    for (auto signal : {&TabsView::openSessionChanged, &TabsView::tabSelectionChanged})
        connect(&m_model.tabs, signal, this, [this] { scheduleRebuild(); });
    m_model.windowsChanged(this, [this] { scheduleRebuild(); });
    for (auto signal : {&WindowActions::resumeRequestedChanged, &WindowActions::restartingChanged})
        connect(&m_model.actions, signal, this, [this] { scheduleRebuild(); });
    connect(&m_model.list, &ListPresentation::machinesChanged, this, [this] { scheduleRebuild(); });
    connect(&m_model.tabs, &TabsView::openSessionChanged, this, [this] {
        const std::optional<SessionSummary> front = m_model.tabs.openSession();
        const std::optional<SessionKey> key = front ? std::optional(front->key()) : std::nullopt;
        if (key == m_front) return;
        m_front = key;
        if (!key || !m_shownOnce) return;
        // After the rebuild, which may be what this change set off; never inside a tab's own click.
        m_revealPending = true;
        scheduleRebuild();
    });
    if (SessionRunner* runner = m_model.runner()) {
        for (auto signal : {&SessionRunner::runningChanged, &SessionRunner::reportsChanged,
                            &SessionRunner::unreadTurnsChanged, &SessionRunner::answeredAtChanged,
                            &SessionRunner::answeredMachinesChanged, &SessionRunner::listedMachinesChanged,
                            &SessionRunner::runningElsewhereChanged})
            connect(runner, signal, this, [this] { scheduleRebuild(); });
    }
    if (AppSettings* settings = m_model.settings)
        connect(settings, &AppSettings::fadesIdleOpenSessionsChanged, this, [this] { scheduleRebuild(); });
    if (const std::optional<SessionSummary> front = m_model.tabs.openSession()) m_front = front->key();
    rebuild();
}

TabStrip::~TabStrip() {
    if (m_hovering) m_model.list.pointerOverOpenSessions(false, OpenSessions::Rendering::strip);
}

QList<SessionTab*> TabStrip::tabs() const {
    return m_tabs;
}

SessionTab* TabStrip::tab(const SessionKey& key) const {
    return m_byKey.value(key);
}

void TabStrip::scheduleRebuild(bool everyTab) {
    m_everyTabPending = m_everyTabPending || everyTab;
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_rebuildPending) rebuild();
    }, Qt::QueuedConnection);
}

void TabStrip::rebuildNow() {
    m_everyTabPending = true;
    rebuild();
}

namespace {

// Whether a change of the open list can change the state of tabs other than those whose session changed:
// a window's front tab is read by the others (how idle they look).
bool touchesFronts(const OpenSessions& open, const QSet<SessionKey>& keys) {
    return std::any_of(keys.cbegin(), keys.cend(), [&](const SessionKey& key) { return open.window(key).has_value(); });
}

} // namespace

void TabStrip::rebuild() {
    m_rebuildPending = false;
    ++m_rebuilds;
    const bool fades = m_model.list.fadesIdleSessions();
    const Date now = m_model.clock.now();
    const Date at = rowDate(now, fades);
    const QList<SessionSummary> sessions = m_model.openSessions.sessions();

    // The tabs whose session changed, came or went; every tab when more than the list changed. A tab that
    // only moved keeps its state.
    bool everyTab = m_everyTabPending || !m_builtAt || (fades && *m_builtAt != at);
    QSet<SessionKey> touched;
    if (!everyTab) {
        QSet<SessionKey> present;
        present.reserve(sessions.size());
        for (const SessionSummary& session : sessions) {
            present.insert(session.key());
            const SessionTab* held = m_byKey.value(session.key());
            if (!held || !(held->inputs().session == session)) touched.insert(session.key());
        }
        for (auto held = m_byKey.cbegin(); held != m_byKey.cend(); ++held)
            if (!present.contains(held.key())) touched.insert(held.key());
        everyTab = touchesFronts(m_model.openSessions, touched);
    }
    m_everyTabPending = false;
    if (everyTab) m_builtAt = at;

    QList<SessionTab*> ordered;
    QHash<SessionKey, SessionTab*> byKey;
    ordered.reserve(sessions.size());
    for (int index = 0; index < sessions.size(); ++index) {
        const SessionSummary& session = sessions[index];
        SessionTab* tab = m_byKey.take(session.key());
        const bool keepsState = tab && !everyTab && !touched.contains(session.key());
        SessionTab::Inputs inputs{
            .session = session,
            .index = index,
            .state = keepsState ? tab->inputs().state
                                : m_model.list.openSessionState(session, at, OpenSessions::Rendering::strip),
        };
        if (tab) {
            tab->setInputs(inputs);
        } else {
            tab = new SessionTab(m_model, std::move(inputs), m_row);
            tab->setMenuFactory(m_parts.contextMenu);
        }
        ordered.append(tab);
        byKey.insert(session.key(), tab);
    }
    // A tab may be going from inside its own click or drop.
    for (SessionTab* gone : std::as_const(m_byKey)) {
        gone->hide();
        gone->deleteLater();
    }
    // Only a changed order touches the layout.
    if (ordered != m_tabs) {
        for (SessionTab* tab : std::as_const(ordered))
            m_rowLayout->removeWidget(tab);
        for (int i = 0; i < ordered.size(); ++i)
            m_rowLayout->insertWidget(i, ordered[i], 0, Qt::AlignVCenter);
        for (SessionTab* tab : std::as_const(ordered))
            tab->show();
    }
    m_tabs = std::move(ordered);
    m_byKey = std::move(byKey);
    armMinute();
    if (m_revealPending) {
        m_revealPending = false;
        reveal(m_front);
    }
}

void TabStrip::armMinute() {
    if (!m_model.list.fadesIdleSessions()) {
        m_minute.stop();
        return;
    }
    m_minute.start(untilNextMinute(m_model.clock.now()));
}

void TabStrip::reveal(const std::optional<SessionKey>& key) {
    if (!key) return;
    SessionTab* shown = tab(*key);
    if (!shown) return;
    m_row->layout()->activate();
    m_scroll->ensureWidgetVisible(shown, 0, 0);
}

void TabStrip::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    m_model.list.pointerOverOpenSessions(true, OpenSessions::Rendering::strip);
    QWidget::enterEvent(event);
}

void TabStrip::leaveEvent(QEvent* event) {
    m_hovering = false;
    m_model.list.pointerOverOpenSessions(false, OpenSessions::Rendering::strip);
    QWidget::leaveEvent(event);
}

void TabStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownOnce) return;
    m_shownOnce = true;
    reveal(m_front);
}

} // namespace corvane
