/*
 * Builds a text view, its ruler, colouring and find bar on one sheet, and keeps what is needed to
 * bring the reader back to the same spot. rememberPutAway() records the scroll origin together
 * with the widths and font it depends on; isLaidOutAsPutAway() later compares them, which tells
 * whether scrollToOrigin() still lands on the same text. The widgets and the buffer are held by
 * guarded pointers that turn null when their object dies, so methods check them before use.
 * tearDown() ends the page for good.
 */
#include "CorvaneUI/FileViews/EditorPage.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/LineNumberRuler.h"
#include "CorvaneUI/FileViews/TextFindBar.h"

#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

EditorPage::EditorPage(EditorBuffer& buffer, QSize size)
    : m_buffer(&buffer)
    , m_sheet(new QWidget) {
    // Without a parent the sheet would open as a window of its own if shown, so it starts hidden.
    m_sheet->hide();
    m_sheet->setProperty(sheetProperty, true);
    auto* column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_textView = new EditorTextView(m_sheet);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_findBar = new TextFindBar(*m_textView, m_sheet);
    // Through the buffer, so that every view, the undo history and the dirty state follow.
    m_findBar->setReplacing([buffer = QPointer<EditorBuffer>(&buffer)](
                                int position, int length, const QString& text, const QString& actionName) {
        // The view may not have followed a buffer turned read-only yet.
        if (!buffer || !buffer->isEditable()) return false;
        buffer->replace(EditorRange{position, length}, text, actionName, true);
        return true;
    });
    column->addWidget(m_textView, 1);
    column->addWidget(m_findBar);
    m_sheet->resize(size);
    m_textView->setBuffer(&buffer);
    new LineNumberRuler(*m_textView, buffer.textFont());
    m_colouring = new EditorColouring(*m_textView);
    m_textView->moveCursor(QTextCursor::Start);
}

EditorPage::~EditorPage() {
    tearDown();
}

const EditorBuffer* EditorPage::buffer() const {
    return m_buffer.data();
}

EditorBuffer* EditorPage::shownBuffer() const {
    return m_buffer.data();
}

LineNumberRuler* EditorPage::ruler() const {
    return m_textView ? m_textView->ruler() : nullptr;
}

qint64 EditorPage::topOffset() const {
    return place().top;
}

EditorPlace EditorPage::place() const {
    if (m_savedPlace) return *m_savedPlace;
    if (!m_textView || !m_textView->buffer()) return {};
    return m_textView->place();
}

// A visible sheet scrolls at once. Otherwise the place is kept for later and the origin is
// dropped, so that isLaidOutAsPutAway() answers false and old scroll values cannot win over the
// new place.
void EditorPage::putAt(const EditorPlace& place) {
    if (m_isTornDown) return;
    if (m_textView && m_sheet && m_sheet->isVisible()) {
        m_textView->restore(place);
        return;
    }
    m_savedPlace = place;
    m_hasOrigin = false;
}

void EditorPage::rememberPutAway(const std::optional<EditorPlace>& waiting) {
    if (!m_textView || !m_buffer) return;
    m_origin = QPoint(m_textView->horizontalScrollBar()->value(), m_textView->verticalScrollBar()->value());
    // With a place still waiting, the scroll bars do not yet stand where the reader should be, so
    // their values are stored but marked unusable.
    m_hasOrigin = !waiting.has_value();
    m_width = m_textView->width();
    m_layoutWidth = m_buffer->layoutWidth();
    m_font = m_buffer->textFont();
    m_savedPlace = waiting ? *waiting : m_textView->place();
    m_revision = m_buffer->textRevision();
}

bool EditorPage::isLaidOutAsPutAway() const {
    if (!m_hasOrigin || !m_textView || !m_buffer || !m_font) return false;
    // Both widths are whole numbers, so the tolerance of 0.5 amounts to equality.
    return std::abs(m_textView->width() - m_width) <= 0.5 && m_layoutWidth == m_buffer->layoutWidth() &&
           *m_font == m_buffer->textFont();
}

void EditorPage::scrollToOrigin() {
    if (!m_textView) return;
    m_textView->horizontalScrollBar()->setValue(m_origin.x());
    m_textView->verticalScrollBar()->setValue(m_origin.y());
}

void EditorPage::tearDown() {
    if (m_isTornDown) return;
    // Set before the work starts, so that a nested call, or the destructor after an explicit call,
    // returns at once.
    m_isTornDown = true;
    holder = nullptr;
    if (m_colouring) delete m_colouring.data();
    if (m_textView) {
        m_textView->onEscape = nullptr;
        // Stops following the buffer and leaves its views at once.
        m_textView->setBuffer(nullptr);
    }
    if (m_sheet) {
        m_sheet->hide();
        // Taken out of its host first, so that the host's own destruction cannot delete the sheet
        // before the deferred deletion runs.
        m_sheet->setParent(nullptr);
        // The sheet may be inside one of its own events (a key that closed the tab).
        m_sheet->deleteLater();
    }
}

} // namespace corvane
