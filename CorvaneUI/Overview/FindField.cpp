#include "CorvaneUI/Overview/FindField.h"

#include <QKeyEvent>
#include <QTimer>

namespace corvane {

FindField::FindField(SessionFind& find, std::function<void()> onClose, QWidget* parent)
    : QLineEdit(parent)
    , m_find(&find)
    , m_onClose(std::move(onClose)) {
    setPlaceholderText(QStringLiteral("Find in prompts and answers"));
    setAccessibleName(QStringLiteral("Find in conversation"));
    setClearButtonEnabled(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 11.0 / 13.0 + 1);
    setFont(small);
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setText(find.query());
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_find && m_find->query() != text) m_find->setQuery(text);
    });
    connect(&find, &SessionFind::queryChanged, this, &FindField::refresh);
    connect(&find, &SessionFind::focusRequestChanged, this, &FindField::refresh);
    refresh();
}

void FindField::refresh() {
    if (!m_find) return;
    if (text() != m_find->query() && !hasFocus()) setText(m_find->query());
    if (m_find->focusRequest() != m_find->focusAnswered()) {
        m_find->setFocusAnswered(m_find->focusRequest());
        takeKeyboard();
    }
}

QSize FindField::sizeHint() const {
    return {idealWidth, QLineEdit::sizeHint().height()};
}

void FindField::takeKeyboard() {
    m_wantsKeyboard = true;
    // At once when the field is already shown; typing in between goes to the query meanwhile.
    if (isVisible()) return focusIfWanted();
    QTimer::singleShot(0, this, &FindField::focusIfWanted);
}

void FindField::focusIfWanted() {
    // Not in a shown window yet: the request waits for one.
    if (!m_wantsKeyboard || !isVisible()) return;
    m_wantsKeyboard = false;
    if (!hasFocus()) setFocus(Qt::OtherFocusReason);
    if (!m_find) return selectAll();
    // A word typed while find opened went to the query: it stays, and typing goes on after it.
    if (text() != m_find->query()) setText(m_find->query());
    if (m_find->typedSinceOpening())
        end(false);
    else
        selectAll();
    m_find->keyboardTaken();
}

void FindField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    if (m_wantsKeyboard) QTimer::singleShot(0, this, &FindField::focusIfWanted);
}

bool FindField::event(QEvent* event) {
    // Return and Enter step through the matches here, before any shortcut of the window on them (the
    // preview's Return resumes).
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && others == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    // Tab and Shift+Tab leave the keyboard in the field.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void FindField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_find) {
            if (event->modifiers() & Qt::ShiftModifier)
                m_find->showNewer();
            else
                m_find->showOlder();
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        if (m_composing) break;
        if (m_onClose) m_onClose();
        event->accept();
        return;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

void FindField::inputMethodEvent(QInputMethodEvent* event) {
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
}

} // namespace corvane
