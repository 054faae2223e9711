/*
 * Turns Qt key, input method, mouse, wheel and focus events into calls on the terminal engine, or
 * into local actions such as selecting, scrolling and opening links. Keys and committed text go
 * through the same refusal check, bring the view back to the live screen and then reach the
 * engine. A mouse press goes either to the program, when it tracks the mouse, or to the view's own
 * selection; m_reportingPress and m_selecting carry that choice through to the release. Positions
 * come in two forms: screen cells for the program, and engine rows, negative in the scrollback,
 * for the selection.
 */
#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/KeyTranslation.h"
#include "CorvaneUI/Terminal/SafeText.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace corvane {

namespace {

// Qt's button values are bit flags (right is 2, middle is 4), so they are mapped, not cast. 0
// means a button the program is not told about.
int buttonNumber(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    case Qt::RightButton:
        return 3;
    default:
        return 0;
    }
}

} // namespace

// Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press, so a menu or
// window shortcut does not take it first.
bool CorvaneTerminalView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (keys::terminalTakesShortcut(key->key(), key->modifiers())) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void CorvaneTerminalView::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (keys::isCopy(event->key(), event->modifiers())) {
        copySelection();
        return;
    }
    if (keys::isPaste(event->key(), event->modifiers())) {
        pasteFromClipboard();
        return;
    }
    // Read and cleared in one step, so the flag counts for one translated key and not for the
    // next.
    const bool meta = std::exchange(m_optionIsMetaForKey, false);
    const auto key = keys::translate(*event, meta);
    // Comes before the refusal check, so a key with no translation stays silent where a refused
    // one beeps.
    if (!key) return;
    if (m_refusesKeys || m_refusesInput) {
        beep::play();
        return;
    }
    scrollBackTo(0);
    // Printable text is what the echo most likely draws.
    const char32_t typed = event->text().isEmpty() ? 0 : event->text().toUcs4().value(0);
    // Control characters, DEL and Ctrl combinations draw no glyph of their own, so they are not
    // kept for prepareForEcho() to warm up.
    if (typed >= 0x20 && typed != 0x7f && !event->modifiers().testFlag(Qt::ControlModifier))
        m_typedCharacter = typed;
    m_engine.sendKey(*key);
    // After the key's bytes have gone on their way, which is queued too.
    QMetaObject::invokeMethod(
        this, [this] { prepareForEcho(); }, Qt::QueuedConnection);
}

void CorvaneTerminalView::inputMethodEvent(QInputMethodEvent* event) {
    event->accept();
    const QString preedit = event->preeditString();
    // Without a Cursor attribute the caret sits at the end of the preedit.
    int preeditCursor = preedit.size();
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditCursor = std::clamp<int>(attribute.start, 0, preedit.size());
    }
    if (preedit != m_preedit || preeditCursor != m_preeditCursor) {
        m_preedit = preedit;
        m_preeditCursor = preeditCursor;
        // Composing, like typing, brings the view back to the caret.
        if (!preedit.isEmpty()) scrollBackTo(0);
        viewport()->update();
    }
    if (event->commitString().isEmpty()) return;
    // The preedit above is updated even when input is refused; just the committed text is dropped.
    if (m_refusesKeys || m_refusesInput) {
        beep::play();
        return;
    }
    // Typed, not pasted: no brackets, but nothing in it may act as a control.
    const QString text = safeTerminalText(event->commitString());
    if (text.isEmpty()) return;
    scrollBackTo(0);
    m_engine.sendKey(KeyStroke(text.toUtf8()));
}

QVariant CorvaneTerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
    // Nothing is offered as selected text, so anchor and cursor share one rectangle.
    case Qt::ImAnchorRectangle:
        return caretRect().toAlignedRect();
    case Qt::ImFont:
        return m_metrics.font;
    case Qt::ImHints:
        // A terminal's input is commands: nothing guessed, corrected or capitalised.
        return static_cast<int>(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLatin);
    // Position 0 agrees with the empty surrounding text returned below.
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        return 0;
    case Qt::ImSurroundingText:
    case Qt::ImCurrentSelection:
    case Qt::ImTextBeforeCursor:
    case Qt::ImTextAfterCursor:
        return QString();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// In this widget's coordinates, hence the viewport's origin, because input method queries are put
// to the widget. With 8-pixel cells, column 10 and 16 pixels of preedit before its cursor, x is
// the origin plus 96.
QRectF CorvaneTerminalView::caretRect() const {
    const QSizeF cell = m_metrics.cell;
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    const QFontMetricsF metrics(m_metrics.font);
    const qreal into = metrics.horizontalAdvance(m_preedit.left(m_preeditCursor));
    const QPointF origin = viewport()->geometry().topLeft();
    return QRectF(origin.x() + cursor.column * cell.width() + into,
                  origin.y() + (cursor.row - topRow()) * cell.height(), cell.width(), cell.height());
}

// In viewport coordinates, unlike caretRect(). paintEvent() calls it after the cells are drawn, so
// the background is filled first to hide the glyphs underneath.
void CorvaneTerminalView::paintPreedit(QPainter& painter) const {
    const QSizeF cell = m_metrics.cell;
    const TerminalEngine::Cursor cursor = m_engine.cursor();
    const QFontMetricsF metrics(m_metrics.font);
    const QPointF at(cursor.column * cell.width(), (cursor.row - topRow()) * cell.height());
    const QRectF area(at,
                      QSizeF(std::max(metrics.horizontalAdvance(m_preedit), cell.width()), cell.height()));
    painter.fillRect(area, m_palette.background);
    painter.setFont(m_metrics.font);
    painter.setPen(m_palette.foreground);
    painter.drawText(QPointF(at.x(), at.y() + m_metrics.ascent), m_preedit);
    // Underlined, as composing text is everywhere, with a thin caret where the method's cursor is.
    const qreal baseline = at.y() + cell.height() - 1;
    painter.drawLine(QPointF(area.left(), baseline), QPointF(area.right(), baseline));
    const qreal caretX = at.x() + metrics.horizontalAdvance(m_preedit.left(m_preeditCursor));
    painter.fillRect(QRectF(caretX, at.y(), 1, cell.height()), m_palette.foreground);
}

void CorvaneTerminalView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    m_engine.focusChanged(true);
    // paintEvent() passes hasFocus() to the painter, so a focus change needs a repaint.
    viewport()->update();
}

void CorvaneTerminalView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    m_engine.focusChanged(false);
    viewport()->update();
}

// Shift keeps the mouse for the view, so text can be selected while a program tracks it.
bool CorvaneTerminalView::reportsMouse(Qt::KeyboardModifiers modifiers) const {
    return m_engine.tracksMouse() && !modifiers.testFlag(Qt::ShiftModifier);
}

QPoint CorvaneTerminalView::engineCell(QPointF at) const {
    const QPoint screen = cell(at);
    return QPoint(screen.x(), screen.y() + topRow());
}

void CorvaneTerminalView::mousePressEvent(QMouseEvent* event) {
    m_draggedSincePress = false;
    m_clickCount = 1;
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (reportsMouse(modifiers) && buttonNumber(event->button()) > 0) {
        const QPoint at = cell(event->position());
        const bool control = modifiers.testFlag(Qt::ControlModifier);
        const bool meta = modifiers.testFlag(Qt::AltModifier);
        // mouseButton() takes no position, so the move has to come first.
        m_engine.mouseMove(at.y(), at.x(), false, control, meta);
        m_engine.mouseButton(buttonNumber(event->button()), true, false, control, meta);
        // Held until the release, so the program gets the rest of the drag even if Shift goes down
        // or tracking ends meanwhile.
        m_reportingPress = true;
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_selection.begin(engineCell(event->position()));
        m_selecting = true;
        viewport()->update();
    }
}

void CorvaneTerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
    // Set after mousePressEvent(), which resets the count to 1.
    m_clickCount = 2;
}

void CorvaneTerminalView::mouseMoveEvent(QMouseEvent* event) {
    // There is no threshold: the slightest move with a button down stops the release from counting
    // as a plain click.
    if (event->buttons() != Qt::NoButton) m_draggedSincePress = true;
    if (m_reportingPress || (reportsMouse(event->modifiers()) && event->buttons() == Qt::NoButton)) {
        const QPoint at = cell(event->position());
        m_engine.mouseMove(at.y(), at.x(), false, event->modifiers().testFlag(Qt::ControlModifier),
                           event->modifiers().testFlag(Qt::AltModifier));
        return;
    }
    if (m_selecting && event->buttons().testFlag(Qt::LeftButton)) {
        m_selection.extend(engineCell(event->position()));
        viewport()->update();
    }
}

void CorvaneTerminalView::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before the delegate is asked, so an earlier click's value cannot hold back the file
    // name check below.
    linkWasRequested = false;
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const bool plainClick = control && m_clickCount == 1 && !m_draggedSincePress;
    if (m_reportingPress) {
        m_reportingPress = false;
        const QPoint at = cell(event->position());
        m_engine.mouseMove(at.y(), at.x(), false, control, event->modifiers().testFlag(Qt::AltModifier));
        m_engine.mouseButton(std::max(buttonNumber(event->button()), 1), false, false, control,
                             event->modifiers().testFlag(Qt::AltModifier));
    } else {
        m_selecting = false;
        // A link the engine recognises under a Ctrl+click: a URL.
        if (plainClick && event->button() == Qt::LeftButton && m_delegate) {
            if (const auto link = word(event->position()); link && FileLink::isURL(*link))
                m_delegate->requestOpenLink(*this, *link);
        }
    }
    // Runs for reported presses too, so Ctrl+click opens a file name even while the program tracks
    // the mouse.
    if (plainClick && event->button() == Qt::LeftButton && !linkWasRequested && openLink) {
        if (const auto name = word(event->position()); name && FileLink::looksLikeFileName(*name))
            openLink(*name);
    }
}

void CorvaneTerminalView::wheelEvent(QWheelEvent* event) {
    event->accept();
    scrollWheel(WheelInput::from(*event, event->position()));
}

void CorvaneTerminalView::scrollWheel(const WheelInput& wheel) {
    double lines = wheel.hasPreciseDeltas() ? wheel.pixelDelta.y() / m_metrics.cell.height()
                                            : wheel.angleDelta.y() / 120.0 * QApplication::wheelScrollLines();
    // Fractions add up across events: at 3 lines a notch, an angle delta of 30 is 0.75 lines, so
    // the first event scrolls nothing and the second makes 1.5, scrolling 1 and keeping 0.5.
    // Truncating toward zero treats both directions alike.
    m_wheelRemainder += lines;
    const int whole = static_cast<int>(std::trunc(m_wheelRemainder));
    m_wheelRemainder -= whole;
    if (whole == 0) return;
    if (reportsMouse(wheel.modifiers)) {
        const QPoint at = cell(wheel.position);
        const bool control = wheel.modifiers.testFlag(Qt::ControlModifier);
        const bool meta = wheel.modifiers.testFlag(Qt::AltModifier);
        m_engine.mouseMove(at.y(), at.x(), false, control, meta);
        // One press of button 4 (up) or 5 (down) per line, with no release.
        for (int step = 0; step < std::abs(whole); ++step)
            m_engine.mouseButton(whole > 0 ? 4 : 5, true, false, control, meta);
        return;
    }
    // setHosted() gives a hosted engine a scrollback capacity of 0, so there are no lines to move
    // through here.
    if (m_isHosted) return;
    // -topRow() is the current offset: 5 lines back and 3 more up asks for 8, which scrollBackTo()
    // clamps to the lines kept.
    scrollBackTo(-topRow() + whole);
}

} // namespace corvane
