#include "CorvaneUI/FileViews/EditorView.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/KeyboardWatch.h"
#include "CorvaneUI/FileViews/EditorColouring.h"
#include "CorvaneUI/FileViews/EditorPage.h"
#include "CorvaneUI/FileViews/EditorTextView.h"
#include "CorvaneUI/FileViews/TextFindBar.h"
#include "CorvaneUI/Files/EditorPages.h"

#include <QApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QUndoStack>

namespace corvane {

namespace {} // namespace

EditorView::EditorView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_palette(inputs.theme) {
    m_pages = inputs.pages;
    if (inputs.buffer) show(inputs.buffer, inputs.tab, inputs.place);
    // A find command given before the view existed was meant for whatever showed then.
    m_findSerial = inputs.findRequest ? inputs.findRequest->serial : 0;
    setInputs(std::move(inputs));
}

EditorView::~EditorView() {
    putAway();
    // Kept pages outlive the view: their sheets leave before the view's children go.
    for (QObject* child : children())
        if (auto* sheet = qobject_cast<QWidget*>(child);
            sheet && sheet->property(EditorPage::sheetProperty).toBool())
            sheet->setParent(nullptr);
}

EditorTextView* EditorView::textView() const {
    return m_page ? m_page->textView() : nullptr;
}

void EditorView::setInputs(Inputs inputs) {
    // Put away with the pages it came from, so that the page is kept for its tab: empty inputs carry none.
    if (!inputs.buffer) putAway();
    m_pages = inputs.pages;
    const bool showing = m_page && !m_page->isTornDown() && m_page->shownBuffer() == inputs.buffer.get() &&
                         m_tab == inputs.tab;
    if (!inputs.buffer) {
        putAway();
    } else if (!showing) {
        show(inputs.buffer, inputs.tab, inputs.place);
    }
    if (EditorTextView* view = textView()) view->followEditable();
    if (m_page && m_page->findBar()) m_page->findBar()->followEditable();
    paint(EditorPalette(inputs.theme));
    if (m_page && m_page->colouring()) {
        m_page->colouring()->followFontSize();
        m_page->colouring()->colourIfCurrent();
    }
    if (inputs.focuses) takeKeyboard(std::move(inputs.onFocused));
    if (inputs.findRequest && inputs.findRequest->serial != m_findSerial) {
        m_findSerial = inputs.findRequest->serial;
        perform(inputs.findRequest->action);
    }
    m_onEscape = std::move(inputs.onEscape);
    const auto& line = inputs.lineRequest;
    // A request for another tab waits for that tab's editor.
    if (line && line->serial != m_lineSerial && m_tab && line->editor == *m_tab) {
        m_lineSerial = line->serial;
        const int serial = line->serial;
        showLine(line->location, [onLineShown = std::move(inputs.onLineShown), serial] {
            if (onLineShown) onLineShown(serial);
        });
    }
}

void EditorView::show(const std::shared_ptr<EditorBuffer>& buffer, const std::optional<QUuid>& tab,
                      const std::optional<EditorPlace>& place) {
    // Hiding the text that has the keyboard would hand it to whatever widget comes next.
    const QWidget* focused = QApplication::focusWidget();
    const bool hadKeyboard = m_page && m_page->sheet() && focused && m_page->sheet()->isAncestorOf(focused);
    putAway();
    m_tab = tab;
    std::shared_ptr<EditorPage> page;
    if (tab && m_pages) page = std::dynamic_pointer_cast<EditorPage>(m_pages->page(*tab, *buffer));
    if (page && page->isTornDown()) page.reset();
    const bool kept = page != nullptr;
    // Only one view hosts a page: another that shows it now puts it away first.
    if (page && page->holder && page->holder != this) page->holder->putAway();
    if (!page) page = std::make_shared<EditorPage>(*buffer, size());

    QPointer<EditorView> self(this);
    page->textView()->onEscape = [self] {
        if (self && self->m_onEscape) self->m_onEscape();
    };
    // A page put away stays a hidden child of the view that showed it last: taking it back costs nothing.
    if (page->sheet()->parentWidget() != this) page->sheet()->setParent(this);
    m_page = page;
    page->holder = this;
    placeSheet();
    page->sheet()->show();
    if (hadKeyboard) page->textView()->setFocus(Qt::OtherFocusReason);
    if (tab && m_pages) m_pages->keep(page, *tab);
    // Keeping may have let another page go, which can reach back into this view.
    if (m_page != page || page->isTornDown()) return;

    if (EditorColouring* colouring = page->colouring()) {
        colouring->paint(m_palette);
        colouring->resume();
    }
    if (kept)
        goBack(page);
    else if (place)
        restore(*place);
}

void EditorView::putAway() {
    const std::shared_ptr<EditorPage> page = std::exchange(m_page, nullptr);
    const std::optional<QUuid> tab = std::exchange(m_tab, std::nullopt);
    const std::optional<EditorPlace> waiting = std::exchange(m_placeToRestore, std::nullopt);
    if (!page) return;
    if (page->holder == this) {
        page->holder = nullptr;
        if (QWidget* sheet = page->sheet(); sheet && sheet->parentWidget() == this) {
            page->rememberPutAway(waiting);
            if (TextFindBar* bar = page->findBar(); bar && bar->isVisible())
                bar->perform(TextFindAction::hideFindInterface);
            sheet->hide();
        }
    }
    if (EditorColouring* colouring = page->colouring()) colouring->suspend();
    // A page without a tab or pages is never shown again.
    if (!tab || !m_pages) page->tearDown();
}

void EditorView::goBack(const std::shared_ptr<EditorPage>& page) {
    // Before the first paint, so that the page comes back where it was without a jump.
    if (page->isLaidOutAsPutAway()) {
        page->scrollToOrigin();
        // The shared layout counts lines not laid out again as one each, so the same origin can show
        // other text: the saved top is put back at once then.
        EditorTextView* view = page->textView();
        const auto& saved = page->savedPlace();
        if (view && view->buffer() && saved && view->buffer()->textRevision() == page->revision() &&
            view->place().top != saved->top)
            view->restore(*saved);
    }
    QPointer<EditorView> self(this);
    const std::weak_ptr<EditorPage> weak = page;
    QTimer::singleShot(0, this, [self, weak] {
        const std::shared_ptr<EditorPage> page = weak.lock();
        if (!self || !page || self->m_page != page) return;
        EditorTextView* view = page->textView();
        if (!view || !view->buffer()) return;
        const bool laidOut = page->isLaidOutAsPutAway();
        if (laidOut) page->scrollToOrigin();
        const auto saved = page->savedPlace();
        if (!saved) return;
        if (!laidOut) {
            view->restore(*saved);
        } else if (view->buffer()->textRevision() == page->revision()) {
            // The origin alone may land elsewhere when lines were laid out lazily.
            if (view->place().top != saved->top) view->restore(*saved);
        }
    });
}

void EditorView::restore(const EditorPlace& place) {
    m_placeToRestore = place;
    QPointer<EditorView> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->m_placeToRestore || !self->m_page) return;
        const EditorPlace place = *std::exchange(self->m_placeToRestore, std::nullopt);
        if (EditorTextView* view = self->textView(); view && view->buffer()) view->restore(place);
    });
}

void EditorView::paint(const EditorPalette& wanted) {
    if (wanted != m_palette) m_palette = wanted;
    const QColor background = toQColor(m_palette.background);
    if (!autoFillBackground() || QWidget::palette().color(QPalette::Window) != background) {
        QPalette colours = QWidget::palette();
        colours.setColor(QPalette::Window, background);
        setPalette(colours);
        setAutoFillBackground(true);
    }
    if (m_page && m_page->colouring()) m_page->colouring()->paint(m_palette);
}

void EditorView::takeKeyboard(std::function<void()> then) {
    QPointer<EditorView> self(this);
    // No context object: the follow-up runs also when the view has gone.
    QTimer::singleShot(0, [self, then = std::move(then)] {
        if (self) {
            EditorTextView* view = self->textView();
            if (view && view->window() && !view->hasFocus()) view->setFocus(Qt::OtherFocusReason);
        }
        if (then) then();
    });
}

void EditorView::perform(WorkspaceFiles::FindAction action) {
    if (!m_page) return;
    EditorTextView* view = m_page->textView();
    TextFindBar* bar = m_page->findBar();
    if (!view || !bar) return;
    if (!view->hasFocus()) view->setFocus(Qt::OtherFocusReason);
    bar->perform(findBarAction(action));
}

void EditorView::showLine(const TextLocation& location, std::function<void()> then) {
    QPointer<EditorView> self(this);
    QTimer::singleShot(0, [self, location, then = std::move(then)] {
        if (self) {
            if (EditorTextView* view = self->textView(); view && view->buffer()) view->show(location);
        }
        if (then) then();
    });
}

void EditorView::placeSheet() {
    if (m_page && m_page->sheet()) m_page->sheet()->setGeometry(rect());
}

void EditorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeSheet();
}

std::optional<EditorView::UndoTarget> EditorView::undoTarget(const QWidget* focused) {
    for (const QWidget* at = focused; at; at = at->parentWidget()) {
        if (const auto* view = qobject_cast<const EditorTextView*>(at)) {
            EditorBuffer* buffer = view->buffer();
            if (!buffer) return UndoTarget{};
            return UndoTarget{buffer->undoManager(), !view->isReadOnly()};
        }
    }
    // The preview's and a diff page's views are the editor's too, without a text history.
    if (isEditors(focused)) return UndoTarget{};
    return std::nullopt;
}

TextFindAction EditorView::findBarAction(WorkspaceFiles::FindAction action) {
    switch (action) {
    case WorkspaceFiles::FindAction::nextMatch:
        return TextFindAction::nextMatch;
    case WorkspaceFiles::FindAction::previousMatch:
        return TextFindAction::previousMatch;
    case WorkspaceFiles::FindAction::setSearchString:
        return TextFindAction::setSearchString;
    case WorkspaceFiles::FindAction::showReplaceInterface:
        return TextFindAction::showReplaceInterface;
    case WorkspaceFiles::FindAction::showFindInterface:
        break;
    }
    return TextFindAction::showFindInterface;
}

} // namespace corvane
