#include "CorvaneUI/FileViews/TextFindBar.h"

#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace corvane {

TextFindBar::TextFindBar(QTextEdit& text, QWidget* parent)
    : TextFindBar(
          &text, text.document(), [&text] { return text.textCursor(); },
          [&text](const QTextCursor& cursor) {
              text.setTextCursor(cursor);
              text.ensureCursorVisible();
          },
          parent) {}

TextFindBar::TextFindBar(QPlainTextEdit& text, QWidget* parent)
    : TextFindBar(
          &text, text.document(), [&text] { return text.textCursor(); },
          [&text](const QTextCursor& cursor) {
              text.setTextCursor(cursor);
              text.ensureCursorVisible();
          },
          parent) {}

TextFindBar::TextFindBar(QWidget* text, QTextDocument* document, std::function<QTextCursor()> cursor,
                         std::function<void(const QTextCursor&)> select, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_document(document)
    , m_cursor(std::move(cursor))
    , m_select(std::move(select))
    , m_field(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 3, 6, 3);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setAccessibleName(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    m_previous->setText(QStringLiteral("\u2039"));
    m_previous->setToolTip(QStringLiteral("Previous"));
    m_previous->setAccessibleName(QStringLiteral("Previous"));
    m_next->setText(QStringLiteral("\u203A"));
    m_next->setToolTip(QStringLiteral("Next"));
    m_next->setAccessibleName(QStringLiteral("Next"));
    row->addWidget(m_field, 1);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    connect(m_field, &QLineEdit::textEdited, this, &TextFindBar::searchAsTyped);
    connect(m_previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(m_next, &QToolButton::clicked, this, [this] { find(false); });
    hide();
}

void TextFindBar::perform(TextFindAction action) {
    switch (action) {
    case TextFindAction::showFindInterface:
        m_anchor = m_cursor().selectionStart();
        show();
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return;
    case TextFindAction::nextMatch:
    case TextFindAction::previousMatch:
        if (m_field->text().isEmpty()) return perform(TextFindAction::showFindInterface);
        find(action == TextFindAction::previousMatch);
        return;
    case TextFindAction::setSearchString: {
        const QString selected = m_cursor().selectedText();
        if (selected.isEmpty()) return;
        // A selection over several lines holds paragraph separators; the field takes the first line.
        m_field->setText(selected.section(QChar::ParagraphSeparator, 0, 0));
        m_anchor = m_cursor().selectionStart();
        return;
    }
    case TextFindAction::hideFindInterface:
        close();
        return;
    }
}

bool TextFindBar::find(bool backwards) {
    const QString needle = m_field->text();
    if (needle.isEmpty()) return false;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor from = m_cursor();
    QTextCursor found = m_document->find(needle, from, flags);
    if (found.isNull()) {
        QTextCursor wrapped(m_document);
        if (backwards) wrapped.movePosition(QTextCursor::End);
        found = m_document->find(needle, wrapped, flags);
    }
    if (found.isNull()) {
        beep::play();
        return false;
    }
    m_select(found);
    return true;
}

void TextFindBar::searchAsTyped() {
    QTextCursor start(m_document);
    start.setPosition(std::min(m_anchor, m_document->characterCount() - 1));
    m_select(start);
    if (!find(false)) m_select(start);
}

void TextFindBar::close() {
    hide();
    if (m_text) m_text->setFocus(Qt::OtherFocusReason);
}

bool TextFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::InputMethod)
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                find(key->modifiers() & Qt::ShiftModifier);
                return true;
            }
            if (key->key() == Qt::Key_Escape && !m_composing) {
                close();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
