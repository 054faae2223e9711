/*
 * Maps a session's state to a colour, shape and opacity, then paints the result in a fixed 8 by 8
 * widget. The mapping is a static function free of widget state; painting runs it on the stored
 * state with the appearance of that moment. Setting an equal state causes no repaint.
 */
#include "CorvaneUI/SessionRows/LiveDot.h"

#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/SessionRows/SessionWording.h"
#include "CorvaneUI/SessionRows/StateDot.h"

#include <QPainter>

namespace corvane {

LiveDot::Look LiveDot::look(const State& state, const Appearance& appearance) {
    std::optional<ReportedActivity> shown;
    // An unknown state outweighs isRunning and leaves `shown` empty, which gives the secondary
    // colour. Running without a report counts as plain running.
    if (state.isRunning && !state.isUnknown)
        shown = state.activity.value_or(ReportedActivity{.state = SessionState::running()});
    const bool isRead = shown && !shown->attention && shown->state.kind() == SessionState::Kind::waitingForInput &&
                        !state.hasUnreadTurn;
    Look result;
    result.color = shown ? SessionWording::indicatorColor(*shown) : NamedColor::secondary();
    if (appearance.differentiateWithoutColor)
        result.symbol = shown ? SessionWording::indicatorSymbol(*shown, isRead) : QStringLiteral("circle");
    else
        result.isRing = isRead || state.isUnknown;
    // Only a session known not to run is faded.
    result.opacity = state.isRunning || state.isUnknown ? 1 : 0.25;
    return result;
}

LiveDot::LiveDot(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(8, 8);
}

void LiveDot::setState(const State& state) {
    if (state == m_state) return;
    m_state = state;
    update();
}

void LiveDot::paintEvent(QPaintEvent*) {
    const Look drawn = look(m_state, Appearance::current());
    QPainter painter(this);
    painter.setOpacity(drawn.opacity);
    const QColor color = drawn.color.resolved(palette());
    if (drawn.symbol)
        SymbolIcons::paint(painter, QRectF(0, 0, 8, 8), *drawn.symbol, color);
    else
        StateDot::paint(painter, rect(), color, drawn.isRing, 6);
}

} // namespace corvane
