/*
 * Builds the preview's widgets, ties them to the buffer and takes them apart again. Construction
 * wires the text view's callbacks and scroll bar, then paints, renders at once and only then
 * starts observing the buffer. From there, text and font changes arrive through property notifiers
 * and theme changes through paint(), both ending in a redraw. Tearing down cuts these ties in turn
 * and can be repeated, as the destructor does it too.
 */
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/MarkdownPreviewTextView.h"

#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

MarkdownPreviewView::MarkdownPreviewView(EditorBuffer& buffer, Inputs inputs, WallClock& clock,
                                         QWidget* parent)
    : QWidget(parent)
    , m_buffer(&buffer)
    , m_clock(clock)
    , m_inputs(std::move(inputs))
    , m_textView(new MarkdownPreviewTextView(this))
    , m_findBar(new TextFindBar(*m_textView, this))
    , m_palette(TerminalTheme::corvaneLight()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_textView, 1);
    column->addWidget(m_findBar);
    MarkdownPreviewText::prepare(*m_textView->document());
    // The handlers read `m_inputs` when they run, so setActions() can swap the actions without
    // wiring anything again.
    m_textView->onLink = [this](const QString& link) { linkClicked(link); };
    m_textView->onEscape = [this] {
        if (m_inputs.onEscape) m_inputs.onEscape();
    };
    connect(m_textView->verticalScrollBar(), &QScrollBar::valueChanged, this, &MarkdownPreviewView::scrolled);
    m_findSerial = m_inputs.findRequest ? m_inputs.findRequest->serial : 0;
    m_palette = EditorPalette(m_inputs.theme);
    showBuffer(m_inputs.startLine);
}

MarkdownPreviewView::~MarkdownPreviewView() {
    tearDown();
}

// A snapshot of all that affects the look, taken anew for each draw. Only a buffer on this
// computer with a local file gets a folder; otherwise it stays empty.
MarkdownPreviewText MarkdownPreviewView::style() const {
    const double size = m_buffer ? m_buffer->textFont().pointSizeF() : EditorBuffer::font().pointSizeF();
    std::optional<QString> folder;
    if (m_buffer && !m_buffer->machine() && m_buffer->resolvedURL().isLocalFile())
        folder = FilePathText::parent(m_buffer->resolvedURL().toLocalFile());
    MarkdownPreviewText with(m_palette, size, folder, m_images);
    with.tableRowsShown = m_tableRowsShown;
    return with;
}

QString MarkdownPreviewView::machineFolder() const {
    return m_buffer ? FilePathText::parent(m_buffer->resolvedLocation().path) : QString();
}

void MarkdownPreviewView::setTheme(const TerminalTheme& theme) {
    m_inputs.theme = theme;
    paint(EditorPalette(theme));
}

void MarkdownPreviewView::setActions(std::function<void(int)> onScrolled,
                                     std::function<std::optional<QString>(const QString&)> onLink,
                                     std::function<void()> onEscape) {
    m_inputs.onScrolled = std::move(onScrolled);
    m_inputs.onLink = std::move(onLink);
    m_inputs.onEscape = std::move(onEscape);
}

void MarkdownPreviewView::takeKeyboard(std::function<void()> onFocused) {
    // Becomes null when the view is destroyed, which the callback checks before touching the text
    // view.
    QPointer<MarkdownPreviewView> view(this);
    // No context object: `onFocused` runs also when the preview has gone.
    QTimer::singleShot(0, [view, onFocused = std::move(onFocused)] {
        if (view && view->m_textView->window() && !view->m_textView->hasFocus())
            view->m_textView->setFocus(Qt::OtherFocusReason);
        if (onFocused) onFocused();
    });
}

void MarkdownPreviewView::setFindRequest(const std::optional<TextFindRequest>& request) {
    m_inputs.findRequest = request;
    // The serial makes a request count once, however often it is passed in. Serial 3, then none,
    // then 3 again performs a single action, because an empty request leaves `m_findSerial` alone.
    if (!request || request->serial == m_findSerial) return;
    m_findSerial = request->serial;
    perform(request->action);
}

void MarkdownPreviewView::perform(TextFindAction action) {
    if (!m_textView->hasFocus()) m_textView->setFocus(Qt::OtherFocusReason);
    m_findBar->perform(action);
}

// The start line is set before the render because drawn() consumes it, and the palette before it
// because style() reads it.
void MarkdownPreviewView::showBuffer(const std::optional<int>& startLine) {
    m_pendingLine = startLine;
    m_imageLooked.clear();
    paint(m_palette);
    render(true);
    observe();
}

void MarkdownPreviewView::paint(const EditorPalette& palette) {
    // `m_painted` is empty until the first call, so that one always paints; later calls with an
    // equal palette cost no redraw.
    if (m_painted == palette) return;
    m_painted = palette;
    m_palette = palette;
    QPalette colours = m_textView->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, toQColor(palette.background));
        colours.setColor(group, QPalette::Window, toQColor(palette.background));
        colours.setColor(group, QPalette::Text, toQColor(palette.foreground));
        colours.setColor(group, QPalette::Highlight, toQColor(palette.selection));
        colours.setColor(group, QPalette::HighlightedText, toQColor(palette.foreground));
    }
    m_textView->setPalette(colours);
    // The colours are part of the style the text is built with, so the widget's palette is not
    // enough. Passing nothing to replace forces a whole build.
    if (m_preview) draw(*m_preview, true, std::nullopt);
}

void MarkdownPreviewView::observe() {
    if (!m_buffer) return;
    // Each notifier member holds its subscription, which ends when the member is overwritten or
    // destroyed. Both call render(), which tells them apart: a new size redraws without a pause, a
    // new revision waits and parses.
    m_revisionNotifier = m_buffer->bindableTextRevision().addNotifier([this] { render(false); });
    m_fontNotifier = m_buffer->bindableTextFont().addNotifier([this] { render(false); });
}

// The flag goes up first, so that nothing below can start another render.
void MarkdownPreviewView::tearDown() {
    m_tornDown = true;
    m_revisionNotifier = QPropertyNotifier();
    m_fontNotifier = QPropertyNotifier();
    m_rendering.reset();
    m_building.reset();
    m_imageRefresh.reset();
    endImageWatch();
    m_watchedImages.clear();
    // The text view is a child and is deleted by the QWidget destructor, after this class's
    // members have gone. A scroll bar change then would still reach scrolled().
    disconnect(m_textView->verticalScrollBar(), nullptr, this, nullptr);
    m_textView->onLink = {};
    m_textView->onEscape = {};
}

} // namespace corvane
