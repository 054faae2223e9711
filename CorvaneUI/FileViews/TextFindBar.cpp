/*
 * Searches and edits a document through functions that wrap the text view, so that one
 * implementation serves both QTextEdit and QPlainTextEdit. The buttons and Return lead to find,
 * replace or replaceAll, which read the needle from the field; find and replace work from the
 * view's own selection. Typing instead searches again from m_anchor, which is set when the bar
 * opens or takes its needle from the selection. Edits go only through the function given to
 * setReplacing, and followEditable runs before them to bring the replace row in step with the
 * text.
 */
#include "CorvaneUI/FileViews/TextFindBar.h"

#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

// The functions hold the view by reference and ask it anew at each call, so the view must be alive
// whenever the bar searches or replaces.
TextFindBar::TextFindBar(QTextEdit& text, QWidget* parent)
    : TextFindBar(
          &text, [&text] { return text.document(); }, [&text] { return text.textCursor(); },
          [&text](const QTextCursor& cursor) {
              text.setTextCursor(cursor);
              text.ensureCursorVisible();
          },
          [&text] { return !text.isReadOnly(); }, parent) {}

TextFindBar::TextFindBar(QPlainTextEdit& text, QWidget* parent)
    : TextFindBar(
          &text, [&text] { return text.document(); }, [&text] { return text.textCursor(); },
          [&text](const QTextCursor& cursor) {
              text.setTextCursor(cursor);
              text.ensureCursorVisible();
          },
          [&text] { return !text.isReadOnly(); }, parent) {}

TextFindBar::TextFindBar(QWidget* text, std::function<QTextDocument*()> document,
                         std::function<QTextCursor()> cursor, std::function<void(const QTextCursor&)> select,
                         std::function<bool()> isEditable, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_document(std::move(document))
    , m_cursor(std::move(cursor))
    , m_select(std::move(select))
    , m_isEditable(std::move(isEditable))
    , m_field(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_replaceRow(new QWidget(this))
    , m_replacement(new QLineEdit(m_replaceRow))
    , m_replaceOne(new QToolButton(m_replaceRow))
    , m_replaceEvery(new QToolButton(m_replaceRow)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 3, 6, 3);
    column->setSpacing(3);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_field->setPlaceholderText(QStringLiteral("Find"));
    m_field->setAccessibleName(QStringLiteral("Find"));
    m_field->setClearButtonEnabled(true);
    // The filter sees Return and Escape before the line edit does.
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
    column->addLayout(row);

    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    m_replacement->setPlaceholderText(QStringLiteral("Replace"));
    m_replacement->setAccessibleName(QStringLiteral("Replace"));
    m_replacement->setClearButtonEnabled(true);
    m_replacement->installEventFilter(this);
    m_replaceOne->setText(QStringLiteral("Replace"));
    m_replaceOne->setAccessibleName(QStringLiteral("Replace"));
    m_replaceEvery->setText(QStringLiteral("Replace All"));
    m_replaceEvery->setAccessibleName(QStringLiteral("Replace All"));
    replaceRow->addWidget(m_replacement, 1);
    replaceRow->addWidget(m_replaceOne);
    replaceRow->addWidget(m_replaceEvery);
    column->addWidget(m_replaceRow);
    m_replaceRow->hide();

    // textEdited is not sent for setText, so setSearchString can fill the field without moving the
    // selection.
    connect(m_field, &QLineEdit::textEdited, this, &TextFindBar::searchAsTyped);
    connect(m_previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(m_next, &QToolButton::clicked, this, [this] { find(false); });
    connect(m_replaceOne, &QToolButton::clicked, this, [this] { replace(); });
    connect(m_replaceEvery, &QToolButton::clicked, this, [this] { replaceAll(); });
    hide();
}

void TextFindBar::perform(TextFindAction action) {
    switch (action) {
    case TextFindAction::showFindInterface:
    case TextFindAction::showReplaceInterface:
        // Remembered even if the text is read-only now, so that followEditable can show the row
        // once it turns editable.
        m_wantsReplace = action == TextFindAction::showReplaceInterface;
        followEditable();
        // The start of the selection, not its end: typing the selected word finds that same
        // occurrence first.
        m_anchor = m_cursor().selectionStart();
        show();
        m_field->setFocus(Qt::ShortcutFocusReason);
        m_field->selectAll();
        return;
    case TextFindAction::nextMatch:
    case TextFindAction::previousMatch:
        // With nothing to search for, stepping opens the bar instead.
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
    return findFrom(backwards, true);
}

bool TextFindBar::findFrom(bool backwards, bool beeping) {
    const QString needle = m_field->text();
    if (needle.isEmpty()) return false;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts at the end of the selection going forwards and at its start going
    // backwards, so repeated calls step from match to match.
    QTextCursor from = m_cursor();
    QTextCursor found = m_document()->find(needle, from, flags);
    if (found.isNull()) {
        QTextCursor wrapped(m_document());
        // A new cursor stands at position 0, which suits a forward search; a backward one has to
        // start from the end. This second pass may come back to the match already selected, which
        // counts as found.
        if (backwards) wrapped.movePosition(QTextCursor::End);
        found = m_document()->find(needle, wrapped, flags);
    }
    if (found.isNull()) {
        if (beeping) beep::play();
        return false;
    }
    m_select(found);
    return true;
}

void TextFindBar::setReplacing(Replace replace) {
    m_replace = std::move(replace);
    followEditable();
}

bool TextFindBar::canReplace() const {
    return m_replace && m_isEditable();
}

bool TextFindBar::isReplacing() const {
    // Asks whether the row would show if the bar did. perform calls followEditable before show,
    // when plain visibility would be false whatever the row's state.
    return m_replaceRow->isVisibleTo(this);
}

void TextFindBar::followEditable() {
    const bool showing = m_wantsReplace && canReplace();
    if (showing == isReplacing()) return;
    // Leaving the row while its field holds the keyboard would leave the keyboard nowhere.
    if (!showing && m_replacement->hasFocus()) m_field->setFocus(Qt::OtherFocusReason);
    m_replaceRow->setVisible(showing);
}

// When the selection is not a match this only steps to the next one, so a first press may select
// and a second replace. True therefore means replaced or found.
bool TextFindBar::replace() {
    followEditable();
    const QString needle = m_field->text();
    if (!canReplace() || needle.isEmpty()) return false;
    const QTextCursor current = m_cursor();
    // The selection is replaced only when it is a match, as the search would find it.
    if (current.hasSelection() && current.selectedText().compare(needle, Qt::CaseInsensitive) == 0) {
        // Kept as a number because cursors on the document move with the edit.
        const int start = current.selectionStart();
        const QString replacement = m_replacement->text();
        if (!m_replace(start, current.selectionEnd() - start, replacement, QStringLiteral("Replace")))
            return false;
        QTextCursor after(m_document());
        // The next search starts behind the inserted text; otherwise replacing "a" by "aa" would
        // find its own result again. A match at 4 replaced by five characters puts the cursor at
        // 9. characterCount includes the final paragraph separator, so the last valid position is
        // one less.
        after.setPosition(std::min(start + int(replacement.size()), m_document()->characterCount() - 1));
        m_select(after);
        // Replacing the last match leaves nothing to find, which is no failure.
        findFrom(false, false);
        return true;
    }
    return find(false);
}

int TextFindBar::replaceAll() {
    followEditable();
    const QString needle = m_field->text();
    if (!canReplace() || needle.isEmpty()) return 0;
    QList<std::pair<int, int>> matches;
    QTextCursor at(m_document());
    // Each search starts at the end of the match before, so the pairs ascend and do not overlap:
    // "aa" in "aaaa" gives (0, 2) and (2, 4). The needle is not empty, so each match moves on and
    // the loop ends.
    for (;;) {
        at = m_document()->find(needle, at);
        if (at.isNull()) break;
        matches.append({at.selectionStart(), at.selectionEnd()});
    }
    if (matches.isEmpty()) {
        beep::play();
        return 0;
    }
    // One replacement from the first match to the end of the last: one undo step, one change.
    const QString raw = m_document()->toRawText();
    const int first = matches.front().first;
    const int last = matches.back().second;
    const QString replacement = m_replacement->text();
    QString middle;
    int from = first;
    // Copies the text between matches unchanged and puts the replacement in place of each. For "a
    // cat, a cat!" with "cat" to "dog" the matches are (2, 5) and (9, 12); middle becomes "dog, a
    // dog" and replaces the 10 units from 2.
    for (const auto& [start, end] : matches) {
        middle += QStringView(raw).mid(from, start - from);
        middle += replacement;
        from = end;
    }
    // Raw text parts paragraphs with U+2029; the replacing function is given line feeds.
    middle.replace(QChar::ParagraphSeparator, u'\n');
    if (!m_replace(first, last - first, middle, QStringLiteral("Replace All"))) return 0;
    return int(matches.size());
}

void TextFindBar::searchAsTyped() {
    QTextCursor start(m_document());
    // The text may have become shorter since the anchor was set.
    start.setPosition(std::min(m_anchor, m_document()->characterCount() - 1));
    // Going back to the anchor before each search lets "ca" grow to "cat" on the same match
    // instead of skipping to a later one. An emptied field makes find return false without a beep,
    // which leaves the cursor here.
    m_select(start);
    if (!find(false)) m_select(start);
}

void TextFindBar::close() {
    hide();
    if (m_text) m_text->setFocus(Qt::OtherFocusReason);
}

bool TextFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field || watched == m_replacement) {
        // Text still being composed means that Escape belongs to the input method; the event
        // itself goes on to the field.
        if (event->type() == QEvent::InputMethod)
            m_composing = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                if (watched == m_replacement)
                    replace();
                else
                    find(key->modifiers() & Qt::ShiftModifier);
                // Taking the key keeps Return from the line edit and from whatever its parents
                // would do with it.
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
