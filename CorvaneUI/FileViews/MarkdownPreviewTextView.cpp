/*
 * Shows read-only text in a centred column and hands plain Escape and clicked links to callbacks.
 * The column is made with the margins of the document's root frame, worked out again from the
 * viewport's width on every resize. A link click spans two events: the press remembers the link
 * under the mouse, and the release reports it only if the same link is still there.
 */
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"

#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/MarkdownPreviewText.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>

namespace corvane {

MarkdownPreviewTextView::MarkdownPreviewTextView(QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    // Without `LinksAccessibleByMouse` QTextEdit does not act on links itself; the mouse handlers
    // below find them with `anchorAt`.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    // Always shown, so that the viewport's width, and with it the side insets, does not depend on
    // the text's height.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A table wider than the column at its narrowest scrolls sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Move events must arrive with no button held, or the pointer would not change over links.
    viewport()->setMouseTracking(true);
    // The editor's keyboard routing counts the preview as one of the editor's views.
    markKeyboardRole(this, KeyboardRole::preview);
}

// At body 14 the column is 644 and the least side inset 17: a viewport 1000 wide gets sides of
// 178, one 660 wide would get 8 and so takes 17.
QMarginsF MarkdownPreviewTextView::insetsFor(double body) const {
    const double column = nearest(46 * body);
    const double least = nearest(1.2 * body);
    const double side = std::max(least, std::floor((viewport()->width() - column) * 0.5));
    const double vertical = nearest(0.9 * body);
    return {side, vertical, side, vertical};
}

bool MarkdownPreviewTextView::setInsets(QTextDocument& document, const QMarginsF& insets) {
    QTextFrame* root = document.rootFrame();
    QTextFrameFormat format = root->frameFormat();
    // Writing the format makes Qt lay the text out again, so equal margins are left alone.
    if (format.leftMargin() == insets.left() && format.rightMargin() == insets.right() &&
        format.topMargin() == insets.top() && format.bottomMargin() == insets.bottom())
        return false;
    format.setLeftMargin(insets.left());
    format.setRightMargin(insets.right());
    format.setTopMargin(insets.top());
    format.setBottomMargin(insets.bottom());
    root->setFrameFormat(format);
    return true;
}

void MarkdownPreviewTextView::fitInset() {
    if (setInsets(*document(), insetsFor(bodySize) + QMarginsF(0, 0, 0, extraBottom))) ++m_insetChanges;
}

void MarkdownPreviewTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitInset();
}

void MarkdownPreviewTextView::keyPressEvent(QKeyEvent* event) {
    // Consumed even when no callback is set; with a modifier held, Escape goes on to QTextEdit.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onEscape) onEscape();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MarkdownPreviewTextView::mousePressEvent(QMouseEvent* event) {
    // Another button stores an empty link, which no release can match.
    m_pressedLink = event->button() == Qt::LeftButton ? anchorAt(event->position().toPoint()) : QString();
    QTextEdit::mousePressEvent(event);
}

void MarkdownPreviewTextView::mouseReleaseEvent(QMouseEvent* event) {
    QTextEdit::mouseReleaseEvent(event);
    const QString link = anchorAt(event->position().toPoint());
    // A click, not a drag that selected text across a link.
    if (event->button() == Qt::LeftButton && !link.isEmpty() && link == m_pressedLink &&
        !textCursor().hasSelection() && onLink)
        onLink(link);
    m_pressedLink.clear();
}

void MarkdownPreviewTextView::mouseMoveEvent(QMouseEvent* event) {
    QTextEdit::mouseMoveEvent(event);
    viewport()->setCursor(anchorAt(event->position().toPoint()).isEmpty() ? Qt::IBeamCursor
                                                                          : Qt::PointingHandCursor);
}

} // namespace corvane
