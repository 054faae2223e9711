/*
 * A plain-text editor that grows with its text up to a line limit, draws its own placeholder and
 * reports text, height, Escape and focus through callbacks. Typing passes through typed() to the
 * text callback and then to measure(), while setMessage() replaces the text without reporting it
 * back. Height and focus reports are queued on the event loop, so they arrive after the event that
 * caused them. The static helpers at the end shorten the placeholder by whole characters until it
 * fits the width.
 */
#include "CorvaneUI/Changes/CommitMessageField.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Half the vertical padding above and below the text, and as much across, less the half pixel the plain
// text view keeps free under its last line: six lines then show whole, without a scroll bar.
constexpr double documentMargin = CommitMessageField::verticalPadding / 2.0 - 0.5;

// Return is the main key and Enter the keypad's. Only the Control bit is tested, so
// Ctrl+Shift+Return counts too.
bool isCommitKey(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & Qt::ControlModifier);
}

bool isUndoKey(const QKeyEvent* key) {
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

} // namespace

CommitMessageField::CommitMessageField(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_height(heightFor(0, lineHeight(font()))) {
    setObjectName(QStringLiteral("commitMessage"));
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    document()->setDocumentMargin(documentMargin);
    setAccessibleName(QStringLiteral("Commit message"));
    setAccessibleDescription(m_placeholder.lead + m_placeholder.name + m_placeholder.tail);
    setFixedHeight(m_height);
    connect(this, &QPlainTextEdit::textChanged, this, &CommitMessageField::typed);
}

CommitMessageField::~CommitMessageField() {
    // Taken out of the window while holding the keyboard: the report cannot wait for this field.
    if (m_told && onKeyboard)
        QTimer::singleShot(0, QCoreApplication::instance(), [tell = onKeyboard] { tell(false); });
}

int CommitMessageField::lineHeight(const QFont& font) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing()));
}

int CommitMessageField::heightFor(double used, double line) {
    // Clamps the text's height between one line and maximumLines lines, then adds the padding.
    // With 17-pixel lines, an empty text still gets 17 plus padding.
    return static_cast<int>(std::ceil(std::min(maximumLines * line, std::max(line, used)) + verticalPadding));
}

void CommitMessageField::setMessage(const QString& text) {
    // Text that equals what is already shown is left alone, which keeps the cursor and the undo
    // history when a typed message is handed back.
    if (text == toPlainText()) return;
    // setPlainText() emits textChanged synchronously; the flag stops typed() from reporting this
    // text as the user's and from measuring it a first time.
    m_replacing = true;
    // Replacing the text empties the history: an undo never brings back a committed message.
    setPlainText(text);
    document()->clearUndoRedoStacks();
    m_replacing = false;
    viewport()->update();
    measure();
}

void CommitMessageField::setEditable(bool editable) {
    if (editable == isEditable()) return;
    // Must come before the flags below, because setReadOnly() resets the interaction flags itself.
    setReadOnly(!editable);
    // Read-only still lets the text be selected and copied.
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction
                                     : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void CommitMessageField::setPlaceholder(const ChangesPresentation::Placeholder& placeholder) {
    if (placeholder == m_placeholder) return;
    m_placeholder = placeholder;
    // Assistive tools get the whole sentence, even where the painted one is cut.
    setAccessibleDescription(placeholder.lead + placeholder.name + placeholder.tail);
    viewport()->update();
}

QString CommitMessageField::shownPlaceholder() const {
    return fitted(m_placeholder, viewport()->width() - 2.0 * documentMargin, QFontMetricsF(font()));
}

bool CommitMessageField::canUndo() const {
    return isEditable() && document()->isUndoAvailable();
}

bool CommitMessageField::canRedo() const {
    return isEditable() && document()->isRedoAvailable();
}

void CommitMessageField::typed() {
    viewport()->update();
    if (m_replacing) return;
    if (onText) onText(toPlainText());
    measure();
}

void CommitMessageField::measure() {
    ++m_measurements;
    auto* layout = document()->documentLayout();
    if (!layout) return;
    const double line = lineHeight(font());
    // The plain-text layout counts its height in lines.
    const double used = layout->documentSize().height() * QFontMetricsF(font()).lineSpacing();
    const int wanted = heightFor(used, line);
    // Both are whole numbers, so this means no change. Otherwise the resize is queued, so it
    // doesn't happen inside the text change that led here.
    if (std::abs(wanted - m_height) <= 0.5) return;
    QTimer::singleShot(0, this, [this, wanted] {
        // Several measurements can be queued before the first one runs; repeats of a height
        // already applied end here.
        if (wanted == m_height) return;
        m_height = wanted;
        setFixedHeight(wanted);
        if (onHeight) onHeight(wanted);
    });
}

void CommitMessageField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Only the width affects wrapping. The resize caused by setFixedHeight() stops here, so
    // measuring doesn't trigger itself again.
    if (std::abs(width() - m_measuredWidth) <= 0.5) return;
    m_measuredWidth = width();
    // Measured again at the new wrapping, once however many resizes came meanwhile.
    if (m_measureQueued) return;
    m_measureQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_measureQueued = false;
        measure();
    });
}

bool CommitMessageField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The window's Commit command.
        if (isCommitKey(key)) {
            // Left unaccepted, the key goes on to shortcut handling; returning true keeps the base
            // editor from claiming it first.
            event->ignore();
            return true;
        }
        // Undo and Redo are the field's own, also while it cannot act on them.
        if (isUndoKey(key)) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CommitMessageField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onEscape) onEscape();
        event->accept();
        return;
    }
    if (isCommitKey(event)) {
        // Ignoring it lets the key travel to the parent and keeps a line break out of the message.
        event->ignore();
        return;
    }
    if (isUndoKey(event) && !isEditable()) {
        // Swallowed, so a read-only field doesn't pass the key on to its parent.
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void CommitMessageField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    tell(true);
}

void CommitMessageField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    tell(false);
}

void CommitMessageField::tell(bool holds) {
    // Recorded at once, although the report is queued, since the destructor relies on it.
    m_told = holds;
    // Told also when the field has gone by then (its window closing takes the keyboard first), in order.
    QTimer::singleShot(0, QCoreApplication::instance(), [tell = onKeyboard, holds] {
        if (tell) tell(holds);
    });
}

void CommitMessageField::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    if (!document()->isEmpty()) return;
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QFontMetricsF metrics(font());
    const QRectF box(documentMargin, documentMargin, viewport()->width() - 2.0 * documentMargin,
                     metrics.lineSpacing());
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shownPlaceholder());
}

// Splits at grapheme boundaries, so a letter with a combining accent or a surrogate pair stays one
// entry and is never cut in half.
QStringList CommitMessageField::characters(const QString& text) {
    QStringList found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        found.append(text.mid(start, end - start));
        start = end;
    }
    return found;
}

QString CommitMessageField::cut(const QStringList& characters, qsizetype keeping) {
    // The head gets the odd character: keeping 5 of "changes" gives "cha…es". Keeping 0 leaves the
    // ellipsis alone.
    const qsizetype tail = keeping / 2;
    const qsizetype head = keeping - tail;
    return characters.mid(0, head).join(QString()) + QStringLiteral("\u2026") +
           characters.mid(characters.size() - tail, tail).join(QString());
}

QString CommitMessageField::fitted(const ChangesPresentation::Placeholder& placeholder, double width,
                                   const QFontMetricsF& metrics) {
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= width; };
    const QString whole = placeholder.lead + placeholder.name + placeholder.tail;
    if (placeholder.name.isEmpty() || fits(whole)) return whole;
    // The largest k from 0 to n − 1 whose cut fits.
    const auto largest = [&](qsizetype n, const auto& candidate) {
        qsizetype low = 0;
        qsizetype high = n - 1;
        while (low < high) {
            // Rounding up guarantees progress: with low 4 and high 5 it tries 5, whereas rounding
            // down would try 4 forever once that fits. The search relies on longer cuts being
            // wider.
            const qsizetype mid = (low + high + 1) / 2;
            if (fits(candidate(mid)))
                low = mid;
            else
                high = mid - 1;
        }
        return std::max<qsizetype>(low, 0);
    };
    const QStringList name = characters(placeholder.name);
    const qsizetype n = name.size();
    const qsizetype kept =
        largest(n, [&](qsizetype k) { return placeholder.lead + cut(name, k) + placeholder.tail; });
    // A cut name is used only if it stays recognisable: at least six characters, or all but one of
    // a name of up to six. A 12-character name with room for 5 fails, and the whole sentence is
    // cut in the middle instead; a 5-character name keeping 4 passes.
    if (kept >= 6 || (n <= 6 && kept >= n - 1)) return placeholder.lead + cut(name, kept) + placeholder.tail;
    const QStringList all = characters(whole);
    return cut(all, largest(all.size(), [&](qsizetype k) { return cut(all, k); }));
}

} // namespace corvane
