#include "CorvaneUI/FileViews/EditorTextView.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/EditorIndentation.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTimer>
#include <QUndoStack>
#include <QtMath>

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

// The document's property that holds the viewport width its layout was last made at (an int).
constexpr char laidOutWidthProperty[] = "corvaneLaidOutWidth";

// How long a shown line stays highlighted.
constexpr int findIndicatorMilliseconds = 500;

} // namespace

EditorTextView::EditorTextView(QWidget* parent)
    : QPlainTextEdit(parent) {
    markKeyboardRole(this, KeyboardRole::editor);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setProperty(EditorBuffer::layoutMarginProperty, 0);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &EditorTextView::restartCaret);
}

EditorTextView::~EditorTextView() {
    // The ruler reads the view: it goes while the view is still whole.
    delete m_ruler.data();
    if (m_buffer) m_buffer->detach(this);
}

void EditorTextView::setBuffer(EditorBuffer* buffer) {
    if (buffer == m_buffer) return;
    for (const auto& connection : std::exchange(m_followed, {}))
        disconnect(connection);
    disconnect(std::exchange(m_shifting, {}));
    if (m_buffer) m_buffer->detach(this);
    dropColouring();
    m_buffer = buffer;
    if (!buffer) {
        setDocument(nullptr);
        if (m_ruler) m_ruler->refreshLines();
        return;
    }
    setDocument(buffer->textStorage());
    if (m_ruler) m_ruler->refreshLines();
    // The buffer hears of an edit first, but its spans lag behind the text then, so nothing is coloured
    // before the colouring has followed the edit here.
    m_shifting =
        connect(buffer->textStorage(), &QTextDocument::contentsChange, this, &EditorTextView::shiftColouring);
    const auto follow = [this] { followBuffer(); };
    m_followed = {
        connect(buffer, &EditorBuffer::textFontChanged, this, follow),
        connect(buffer, &EditorBuffer::formatReasonChanged, this, follow),
        connect(buffer, &EditorBuffer::protectedReasonChanged, this, follow),
        connect(buffer, &EditorBuffer::isProtectedThereChanged, this, follow),
        connect(buffer, &EditorBuffer::readOnlyCauseChanged, this, follow),
        connect(buffer, &EditorBuffer::layoutWidthChanged, this, [this] { applyLayoutWidth(true); }),
        // The document is the buffer's child: let go of it before it goes.
        connect(buffer, &QObject::destroyed, this,
                [this] {
                    m_buffer = nullptr;
                    dropColouring();
                    setDocument(nullptr);
                }),
    };
    followBuffer();
    buffer->attach(this);
    applyLayoutWidth(true);
}

void EditorTextView::followBuffer() {
    if (!m_buffer) return;
    setFont(m_buffer->textFont());
    m_buffer->textStorage()->setDefaultFont(m_buffer->textFont());
    followEditable();
}

void EditorTextView::followEditable() {
    const bool readOnly = !m_buffer || !m_buffer->isEditable();
    if (readOnly == isReadOnly()) return;
    setReadOnly(readOnly);
    // Read-only text stays selectable, by the keyboard too.
    if (readOnly) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// Qt's plain-text layout takes the width of the view laid out last unless another is wider, and lays out
// again only when the view itself resizes: each view narrows its viewport to the buffer's layout width
// with a right margin and then lays the text out itself.
void EditorTextView::applyLayoutWidth(bool relayingOut) {
    if (!m_buffer || !isVisible()) return;
    const int natural = viewport()->width() + m_layoutMargin;
    const int margin = std::max(0, natural - m_buffer->layoutWidth().value_or(natural));
    if (margin != m_layoutMargin) {
        setLayoutMargin(margin);
        relayingOut = true;
    }
    if (relayingOut) relayOut();
}

void EditorTextView::setLayoutMargin(int margin) {
    m_layoutMargin = margin;
    setProperty(EditorBuffer::layoutMarginProperty, margin);
    setMargins();
}

void EditorTextView::setMargins() {
    setViewportMargins(m_rulerWidth, 0, m_layoutMargin, 0);
    placeRuler();
}

void EditorTextView::setRuler(LineNumberRuler* ruler) {
    m_ruler = ruler;
    if (!ruler) {
        setRulerWidth(0);
        return;
    }
    ruler->show();
    setRulerWidth(ruler->thickness());
}

void EditorTextView::setRulerWidth(int width) {
    if (width == m_rulerWidth) return;
    m_rulerWidth = width;
    setMargins();
}

void EditorTextView::placeRuler() {
    if (!m_ruler) return;
    const QRect area = contentsRect();
    m_ruler->setGeometry(area.left(), area.top(), m_rulerWidth, viewport()->height());
}

QTextBlock EditorTextView::firstShownBlock() const {
    return firstVisibleBlock();
}

QRectF EditorTextView::shownGeometry(const QTextBlock& block) const {
    return blockBoundingGeometry(block).translated(contentOffset());
}

void EditorTextView::relayOut() {
    QResizeEvent resized(viewport()->size(), QSize(-1, -1));
    QPlainTextEdit::resizeEvent(&resized);
    document()->setProperty(laidOutWidthProperty, viewport()->width());
}

void EditorTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // The plain-text layout takes a width only from a view whose width changed.
    if (event->oldSize().width() != event->size().width())
        document()->setProperty(laidOutWidthProperty, viewport()->width());
    placeRuler();
    if (!m_buffer) return;
    m_buffer->relayout();
    applyLayoutWidth(false);
}

void EditorTextView::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    if (!m_buffer) return;
    m_buffer->relayout();
    applyLayoutWidth(false);
    // Laying a large text out again costs a pass over every line: only when another width holds it now.
    const QVariant laidOut = document()->property(laidOutWidthProperty);
    if (!laidOut.isValid() || laidOut.toInt() != viewport()->width()) relayOut();
}

void EditorTextView::hideEvent(QHideEvent* event) {
    QPlainTextEdit::hideEvent(event);
    if (!m_buffer) return;
    // With no other view shown, no width is to be handed over: the layout stays for when this one is
    // shown again (a tab switched away from and back).
    const QList<QPlainTextEdit*> views = m_buffer->liveViews();
    const bool othersShown = std::any_of(views.begin(), views.end(), [this](const QPlainTextEdit* view) {
        return view != this && view->isVisible() && view->document() == document();
    });
    if (!othersShown) return;
    // A hidden view must not keep the layout at its width: it lays the text out at one pixel, and the
    // views still shown lay it out again at theirs.
    const int natural = viewport()->width() + m_layoutMargin;
    setLayoutMargin(std::max(0, natural - 1));
    relayOut();
    m_buffer->relayout(true);
}

void EditorTextView::keyPressEvent(QKeyEvent* event) {
    if (m_buffer && (event == QKeySequence::Undo || event == QKeySequence::Redo)) {
        event == QKeySequence::Undo ? undo() : redo();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && onEscape &&
        !isComposing()) {
        event->accept();
        onEscape();
        return;
    }
    if (indents(event)) {
        event->accept();
        restartCaret();
        return;
    }
    const int before = textCursor().position();
    QPlainTextEdit::keyPressEvent(event);
    // A key that moved the caret has restarted it already.
    if (textCursor().position() == before) restartCaret();
}

bool EditorTextView::indents(const QKeyEvent* event) {
    if (!m_buffer || isReadOnly() || isComposing()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier) return false;
    QTextCursor cursor = textCursor();
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Shift+Return breaks the line too, never with a line separator inside it.
        EditorIndentation::newLine(cursor);
    } else if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        EditorIndentation::shiftLines(cursor, -1);
    } else if (key == Qt::Key_Tab && cursor.hasSelection() &&
               document()->findBlock(cursor.selectionStart()) !=
                   document()->findBlock(cursor.selectionEnd())) {
        EditorIndentation::shiftLines(cursor, 1);
    } else {
        return false;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
    return true;
}

void EditorTextView::undo() {
    if (m_buffer && !isReadOnly()) m_buffer->undoManager()->undo();
}

void EditorTextView::redo() {
    if (m_buffer && !isReadOnly()) m_buffer->undoManager()->redo();
}

EditorTextView::UndoItem EditorTextView::undoItem(bool redo) const {
    const QString verb = redo ? QStringLiteral("Redo") : QStringLiteral("Undo");
    if (!m_buffer) return {verb, false};
    const QUndoStack* history = m_buffer->undoManager();
    const QString named = redo ? history->redoText() : history->undoText();
    return {named.isEmpty() ? verb : verb + u' ' + named,
            !isReadOnly() && (redo ? history->canRedo() : history->canUndo())};
}

// Colours.

void EditorTextView::setColours(const QColor& text, const QColor& background, const QColor& caret,
                                const QColor& selection) {
    QPalette colours = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        colours.setColor(group, QPalette::Text, text);
        colours.setColor(group, QPalette::Base, background);
        colours.setColor(group, QPalette::Highlight, selection);
        colours.setColor(group, QPalette::HighlightedText, text);
    }
    setPalette(colours);
    viewport()->setPalette(colours);
    // Qt draws the caret by inverting what lies under it; the view draws it in the caret's colour itself.
    m_caret = caret;
    setCursorWidth(0);
    viewport()->update();
}

std::optional<EditorRange> differingCover(std::span<const EditorTextColour> before,
                                          std::span<const EditorTextColour> after) {
    const size_t common = std::min(before.size(), after.size());
    size_t head = 0;
    while (head < common && before[head] == after[head])
        ++head;
    size_t tail = 0;
    while (tail < common - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    qint64 from = std::numeric_limits<qint64>::max();
    qint64 to = std::numeric_limits<qint64>::min();
    for (const std::span<const EditorTextColour> list : {before, after})
        for (const EditorTextColour& colour : list.subspan(head, list.size() - head - tail)) {
            from = std::min(from, colour.from);
            to = std::max(to, colour.to);
        }
    if (from >= to) return std::nullopt;
    return EditorRange{from, to - from};
}

void EditorTextView::setColouring(QList<Colour> colouring, std::optional<EditorRange> changed) {
    // Unless told, the stretches both lists hold alike at their ends are drawn as they were.
    if (!changed) changed = differingCover(m_colouring, colouring);
    m_colouring = std::move(colouring);
    if (changed && changed->length > 0) forgetRuns(changed->location, changed->end());
    m_longestColour = 0;
    for (const Colour& colour : std::as_const(m_colouring))
        m_longestColour = std::max(m_longestColour, colour.to - colour.from);
    if (changed && changed->length > 0) updateText(changed->location, changed->end());
}

// An edit moves the colouring as it would move cursors: an offset at or after the replaced text moves by
// the change in length, one inside it goes to the end of the new text, so a stretch grows by what is
// typed at its end and not by what is typed at its start.
void EditorTextView::shiftColouring(int position, int removed, int added) {
    shiftRuns(position, removed, added);
    if (m_colouring.isEmpty()) return;
    const qint64 replacedEnd = qint64(position) + removed;
    const qint64 delta = qint64(added) - removed;
    const auto moved = [&](qint64 offset) {
        if (offset < position) return offset;
        return offset >= replacedEnd ? offset + delta : qint64(position) + added;
    };
    // Ordered by start: what lies wholly before the edit stays as it is.
    for (Colour& colour : m_colouring) {
        if (colour.to < position) continue;
        colour.from = moved(colour.from);
        colour.to = moved(colour.to);
        m_longestColour = std::max(m_longestColour, colour.to - colour.from);
    }
}

void EditorTextView::forgetRuns(qint64 from, qint64 to) {
    for (auto it = m_runs.begin(); it != m_runs.end();) {
        if (it.key() < to && qint64(it.key()) + it->length > from)
            it = m_runs.erase(it);
        else
            ++it;
    }
}

// A block before the edit keeps its runs and one after it moves along. A block the edit stays within moves
// its run boundaries as the colouring moves its stretches' ends, which gives the runs a new sweep would:
// the characters typed take the run that held the character before them. An edit at a block's start, over
// its break or adding one, leaves it to be swept again.
void EditorTextView::shiftRuns(int position, int removed, int added) {
    if (m_runs.isEmpty()) return;
    const qint64 replacedEnd = qint64(position) + removed;
    const int delta = added - removed;
    const auto moved = [&](int offset) {
        if (offset < position) return offset;
        return offset >= replacedEnd ? offset + delta : position + added;
    };
    QTextDocument* storage = document();
    QHash<int, BlockRuns> kept;
    kept.reserve(m_runs.size());
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        const int start = it.key();
        BlockRuns& runs = *it;
        if (qint64(start) + runs.length <= position) {
            kept.insert(start, std::move(runs));
        } else if (start > replacedEnd) {
            kept.insert(start + delta, std::move(runs));
        } else if (start < position && replacedEnd < qint64(start) + runs.length && storage) {
            const QTextBlock block = storage->findBlock(start);
            if (block.position() != start || block.length() != runs.length + delta) continue;
            runs.length += delta;
            std::vector<ColourRun> shifted;
            shifted.reserve(runs.runs.size());
            for (ColourRun& run : runs.runs) {
                run.from = moved(start + run.from) - start;
                run.to = moved(start + run.to) - start;
                if (run.to > run.from) shifted.push_back(std::move(run));
            }
            runs.runs = std::move(shifted);
            kept.insert(start, std::move(runs));
        }
    }
    m_runs = std::move(kept);
}

// Repaints the lines in view that hold any of [from, to).
void EditorTextView::updateText(qint64 from, qint64 to) {
    if (!document()) return;
    const int height = viewport()->height();
    QRectF dirty;
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF box = shownGeometry(block);
        if (box.top() > height) break;
        const qint64 start = block.position();
        if (start >= to) break;
        if (start + block.length() <= from) continue;
        dirty |= box;
    }
    if (!dirty.isEmpty())
        viewport()->update(QRect(0, qFloor(dirty.top()), viewport()->width(), qCeil(dirty.height()) + 1));
}

// The line a shown location highlights for a moment is Qt's extra selection.
void EditorTextView::showIndicator() {
    QList<QTextEdit::ExtraSelection> shown;
    if (m_indicator) shown.append(*m_indicator);
    setExtraSelections(shown);
}

// Qt measures the extra selections it lets go of: they go while their document is still there.
void EditorTextView::dropColouring() {
    m_colouring.clear();
    forgetRuns();
    m_longestColour = 0;
    if (!m_indicator) return;
    m_indicator.reset();
    setExtraSelections({});
}

bool EditorTextView::isComposing() const {
    const QTextBlock block = textCursor().block();
    return block.isValid() && block.layout() && !block.layout()->preeditAreaText().isEmpty();
}

QRect EditorTextView::caretBox() const {
    QRect box = cursorRect();
    box.setWidth(overwriteMode() ? std::max(2, fontMetrics().averageCharWidth()) : 1);
    return box;
}

void EditorTextView::restartCaret() {
    if (!m_caret) return;
    const bool showing = hasFocus() && !isReadOnly();
    m_caretShown = showing;
    if (showing) {
        const int flash = QApplication::cursorFlashTime();
        if (flash > 0)
            m_blink.start(flash / 2, this);
        else
            m_blink.stop();
    } else {
        m_blink.stop();
    }
    viewport()->update(m_caretDrawn);
    viewport()->update(caretBox());
}

void EditorTextView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_blink.timerId()) return QPlainTextEdit::timerEvent(event);
    m_caretShown = !m_caretShown;
    viewport()->update(m_caretDrawn);
    viewport()->update(caretBox());
}

void EditorTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    restartCaret();
}

void EditorTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    restartCaret();
}

void EditorTextView::paintEvent(QPaintEvent* event) {
    paintText(event);
    if (!m_caret || !m_caretShown || isReadOnly()) return;
    const QRect box = caretBox();
    if (!event->rect().intersects(box)) return;
    QPainter painter(viewport());
    painter.fillRect(box, *m_caret);
    m_caretDrawn = box;
}

void EditorTextView::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    if (m_buffer) {
        // The menu's own Undo and Redo would step the document behind the buffer's history.
        QUndoStack* history = m_buffer->undoManager();
        for (QAction* action : menu->actions()) {
            const bool undo = action->objectName() == QLatin1String("edit-undo");
            const bool redo = action->objectName() == QLatin1String("edit-redo");
            if (!undo && !redo) continue;
            auto* routed = new QAction(action->icon(), action->text(), menu.get());
            routed->setEnabled(!isReadOnly() && (undo ? history->canUndo() : history->canRedo()));
            connect(routed, &QAction::triggered, history, undo ? &QUndoStack::undo : &QUndoStack::redo);
            menu->insertAction(action, routed);
            menu->removeAction(action);
        }
    }
    menu->exec(event->globalPos());
}

bool EditorTextView::isEditors(const QWidget* widget) {
    return corvane::isEditors(widget);
}

std::pair<EditorRange, EditorRange> EditorTextView::ranges(const TextLocation& location,
                                                           const QString& text) {
    const QList<qint64> starts = LineNumberRuler::lineStarts(text);
    const qint64 index = std::clamp<qint64>(location.line(), 1, starts.size()) - 1;
    const qint64 start = starts.at(index);
    qint64 end = index + 1 < starts.size() ? starts.at(index + 1) : text.size();
    if (end > start) {
        const char16_t last = text.at(end - 1).unicode();
        if (last == u'\n') {
            --end;
            if (end > start && text.at(end - 1) == u'\r') --end;
        } else if (last == 0x2028) {
            --end;
        }
    }
    const EditorRange line{start, end - start};
    const auto column = location.column();
    if (!column) return {line, line};
    qint64 at = start;
    if (*column > 1) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
        graphemes.setPosition(static_cast<qsizetype>(start));
        for (qint64 step = 1; step < *column && at < end; ++step) {
            const qsizetype next = graphemes.toNextBoundary();
            if (next < 0) break;
            at = std::min<qint64>(next, end);
        }
    }
    return {EditorRange{at, 0}, line};
}

void EditorTextView::show(const TextLocation& location) {
    QTextDocument* storage = document();
    const QString text = m_buffer ? m_buffer->text() : storage->toPlainText();
    const auto [selection, line] = ranges(location, text);
    // Whether the line is in view is asked before the selection moves, which scrolls to the caret.
    QTextCursor lineStart(storage);
    lineStart.setPosition(static_cast<int>(line.location));
    QTextCursor lineEnd(storage);
    lineEnd.setPosition(static_cast<int>(line.end()));
    const bool inView = viewport()->rect().contains(cursorRect(lineStart).united(cursorRect(lineEnd)));
    QTextCursor cursor(storage);
    cursor.setPosition(static_cast<int>(selection.location));
    cursor.setPosition(static_cast<int>(selection.end()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    if (!inView) {
        // The line's top goes to the middle of the visible area.
        scrollToLineOf(line.location);
        const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing());
        verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - lines / 2));
    }

    if (location.column() && line.length > 0 && window()->isVisible()) {
        QTextEdit::ExtraSelection indicator;
        indicator.cursor = QTextCursor(storage);
        indicator.cursor.setPosition(static_cast<int>(line.location));
        indicator.cursor.setPosition(static_cast<int>(line.end()), QTextCursor::KeepAnchor);
        indicator.format.setBackground(palette().color(QPalette::Highlight).lighter(160));
        m_indicator = indicator;
        showIndicator();
        QTimer::singleShot(findIndicatorMilliseconds, this, [this] {
            m_indicator.reset();
            showIndicator();
        });
    }
}

void EditorTextView::scrollToLineOf(qint64 position) {
    QTextDocument* storage = document();
    const QTextBlock block = storage->findBlock(static_cast<int>(position));
    if (!block.isValid()) return;
    if (auto* layout = qobject_cast<QPlainTextDocumentLayout*>(storage->documentLayout()))
        layout->ensureBlockLayout(block);
    int line = block.firstLineNumber();
    if (const QTextLayout* blockLayout = block.layout(); blockLayout && blockLayout->lineCount() > 0) {
        const QTextLine within =
            blockLayout->lineForTextPosition(static_cast<int>(position - block.position()));
        if (within.isValid()) line += within.lineNumber();
    }
    verticalScrollBar()->setValue(line);
}

EditorPlace EditorTextView::place() const {
    const QTextCursor cursor = textCursor();
    const qint64 from = std::min(cursor.anchor(), cursor.position());
    const qint64 to = std::max(cursor.anchor(), cursor.position());
    const qint64 length = document()->characterCount() - 1;
    qint64 top = 0;
    if (length > 0) top = std::min<qint64>(cursorForPosition(QPoint(0, 0)).position(), length);
    return EditorPlace{EditorRange{from, to - from}, top};
}

void EditorTextView::restore(const EditorPlace& place) {
    QTextDocument* storage = document();
    const qint64 length = storage->characterCount() - 1;
    const qint64 start = std::min(place.selection.location, length);
    const qint64 end = std::min(start + place.selection.length, length);
    QTextCursor cursor(storage);
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    if (place.top > 0 && length > 0) scrollToLineOf(std::min(place.top, length - 1));
}

EditorBuffer* EditorTextView::buffer() const { return m_buffer; }

} // namespace corvane
