/*
 * A small round button that draws a stop or a close symbol and passes a click with its session to
 * the window model's closeOrStop action. The constructor and setInputs store the session and
 * running state, from which applyTexts derives the name and help and paintEvent the symbol.
 */
#include "CorvaneUI/Workspace/CloseOrStopButton.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace corvane {

CloseOrStopButton::Content CloseOrStopButton::content(const WorkspaceModel& model,
                                                      const SessionSummary& session, bool isRunning) {
    return {
        .symbol = isRunning ? QStringLiteral("stop.circle.fill") : QStringLiteral("xmark.circle.fill"),
        .accessibleName = isRunning ? model.remoteCovers.stopLabel(session)
                                    : QStringLiteral("Close ") + session.displayName(),
        .help = model.remoteCovers.closeButtonHelp(session),
    };
}

// The returned function holds a copy of the model, and each button it makes copies it again, so
// neither refers back to the argument.
CloseOrStopButton::Factory CloseOrStopButton::factory(const WorkspaceModel& model) {
    return [model](const SessionSummary& session, bool isRunning, QWidget* parent) -> QWidget* {
        return new CloseOrStopButton(model, session, isRunning, parent);
    };
}

CloseOrStopButton::CloseOrStopButton(const WorkspaceModel& model, SessionSummary session, bool isRunning,
                                     QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
    , m_session(std::move(session))
    , m_isRunning(isRunning) {
    setFocusPolicy(Qt::NoFocus);
    // paintEvent draws by whether the pointer is over the button, so entering and leaving must
    // each cause a repaint.
    setAttribute(Qt::WA_Hover);
    setFixedSize(side, side);
    // The session is read at the click, so one given later through setInputs is the one acted on.
    connect(this, &QAbstractButton::clicked, this, [this] { m_model.actions.closeOrStop(m_session); });
    applyTexts();
}

void CloseOrStopButton::setInputs(const SessionSummary& session, bool isRunning) {
    if (session == m_session && isRunning == m_isRunning) return;
    m_session = session;
    m_isRunning = isRunning;
    applyTexts();
    update();
}

void CloseOrStopButton::applyTexts() {
    const Content shown = content(m_model, m_session, m_isRunning);
    setAccessibleName(shown.accessibleName);
    setToolTip(PlainText::toolTip(shown.help));
}

bool CloseOrStopButton::event(QEvent* event) {
    // The help reads the window model at the moment it shows, like the rest of the button's drawing.
    if (event->type() == QEvent::ToolTip) applyTexts();
    return QAbstractButton::event(event);
}

void CloseOrStopButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const bool hovering = underMouse();
    QColor ink = palette().color(QPalette::WindowText);
    if (!hovering) ink.setAlphaF(0.55);
    // One pixel is left free on each side: 14 by 14 leaves 12 by 12 for the symbol, at 55 percent
    // opacity unless hovered.
    SymbolIcons::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1),
                       m_isRunning ? QStringLiteral("stop.circle.fill") : QStringLiteral("xmark.circle.fill"),
                       ink);
}

} // namespace corvane
