/*
 * Brings the pane's widgets in step with the files by reading their whole state again on each
 * pass, not by following single changes. Signals from the files end in scheduleUpdate(), which
 * queues one update(). That pass picks a Shown value, hands the front tab to showText() or
 * showOther(), then settles the Go to Line field and the compare sheet. The m_shown… fields
 * remember what the last pass displayed, and comparing against them decides whether a view is kept
 * or built anew. Replaced views are hidden at once but deleted later, so their pointers have to be
 * replaced or cleared by hand.
 */
#include "CorvaneUI/FileViews/EditorPane.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/FileViews/EditorBanners.h"
#include "CorvaneUI/FileViews/EditorView.h"
#include "CorvaneUI/FileViews/FileCardView.h"
#include "CorvaneUI/FileViews/GoToLineField.h"
#include "CorvaneUI/FileViews/MarkdownPreviewView.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/Spinner.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

using Kind = WorkspaceFiles::EditorContent::Kind;

// The serial is carried over unchanged, so a pass that finds the same request still standing hands
// it on under the same number instead of as a new one.
std::optional<TextFindRequest> previewFindRequest(const std::optional<WorkspaceFiles::FindRequest>& request) {
    if (!request) return std::nullopt;
    return TextFindRequest{EditorView::findBarAction(request->action), request->serial};
}

// A failure's message, and below it what lay under it, small and muted.
QWidget* failureText(const CorvaneError& error, QWidget* parent) {
    auto* place = new QWidget(parent);
    place->setObjectName(QStringLiteral("editorFailure"));
    auto* outer = new QVBoxLayout(place);
    // This stretch and its equal below the texts keep them in the vertical middle however tall the
    // pane is.
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(6);
    auto* message = new QLabel(place);
    message->setObjectName(QStringLiteral("editorFailureMessage"));
    message->setWordWrap(true);
    message->setAlignment(Qt::AlignHCenter);
    PlainText::setText(*message, error.userMessage());
    stack->addWidget(message);
    if (const std::optional<QString> under = error.underlyingDescription()) {
        auto* detail = new QLabel(place);
        detail->setObjectName(QStringLiteral("editorFailureDetail"));
        detail->setWordWrap(true);
        detail->setAlignment(Qt::AlignHCenter);
        QFont caption = detail->font();
        // Scales the label's own font, so a 13 point default gives a 10 point detail and a larger
        // default grows with it.
        caption.setPointSizeF(caption.pointSizeF() * 10.0 / 13.0);
        detail->setFont(caption);
        QPalette muted = detail->palette();
        muted.setColor(QPalette::WindowText, NamedColor::secondary().resolved(muted));
        detail->setPalette(muted);
        PlainText::setText(*detail, *under);
        stack->addWidget(detail);
    }
    outer->addLayout(stack);
    outer->addStretch(1);
    return place;
}

QWidget* loadingIndicator(QWidget* parent) {
    auto* place = new QWidget(parent);
    place->setObjectName(QStringLiteral("editorLoading"));
    auto* layout = new QVBoxLayout(place);
    auto* spinner = new Spinner(16, place);
    spinner->setObjectName(QStringLiteral("editorLoadingSpinner"));
    layout->addStretch(1);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addStretch(1);
    return place;
}

// Takes null, so callers need no check first. The widget leaves the screen and its parent's layout
// at once, which frees its room for a successor, while the object lives on until the event loop
// deletes it. The caller's pointer is not cleared here; each caller has to null or replace it.
void dispose(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    // It may be inside one of its own callbacks.
    widget->deleteLater();
}

} // namespace

// The buffer is asked for in the text case alone. A tab with its preview switched on whose buffer
// is not Markdown still shows as text, and goes over to the preview once the buffer turns
// Markdown.
EditorPane::Shown EditorPane::shown(const std::optional<WorkspaceFiles::Editor>& editor) {
    if (!editor) return Shown::nothing;
    switch (editor->content.kind()) {
    case Kind::text:
        return editor->showsPreview && editor->buffer()->isMarkdown() ? Shown::preview : Shown::text;
    case Kind::card:
        return Shown::card;
    case Kind::failed:
        return Shown::failed;
    case Kind::diff:
        return Shown::diff;
    case Kind::loading:
        return Shown::loading;
    }
    return Shown::nothing;
}

std::optional<WorkspaceFiles::LineRequest>
EditorPane::lineRequestFor(const std::optional<WorkspaceFiles::LineRequest>& request, const QUuid& tab) {
    if (!request || request->editor != tab) return std::nullopt;
    return request;
}

// The order in which m_contentLayout is filled matters: the project line takes index 0 and the
// editor follows it, so showText() can insert the banners at index 1. The preview, cards and other
// views are appended after the hidden editor.
EditorPane::EditorPane(WorkspaceFiles& files, Window window, WallClock& clock, QWidget* parent)
    : QWidget(parent)
    , m_files(files)
    , m_window(std::move(window))
    , m_clock(clock) {
    setObjectName(QStringLiteral("editorPane"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);

    m_header = new EditorHeader(m_files, m_window.header, this);
    m_stack->addWidget(m_header);
    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);
    m_divider->setBackgroundRole(QPalette::Mid);
    m_stack->addWidget(m_divider);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_stack->addWidget(m_content, 1);

    auto open = m_window.openSession;
    // The callback holds its own copy of the function, taken before the line is made, and an unset
    // one makes a click do nothing.
    m_projectLine = new AnotherProjectLine(
        [open](const SessionKey& key) {
            if (open) open(key);
        },
        m_content);
    m_contentLayout->addWidget(m_projectLine);
    m_editor = new EditorView(EditorView::Inputs{}, m_content);
    m_editor->hide();
    m_contentLayout->addWidget(m_editor, 1);

    // These signals share one slot because update() reads everything again, whichever of them
    // fired. A change announced by several of them in a row costs a single pass.
    for (auto signal : {&WorkspaceFiles::editorsChanged, &WorkspaceFiles::rootLocationChanged,
                        &WorkspaceFiles::wantsEditorFocusChanged, &WorkspaceFiles::findRequestChanged,
                        &WorkspaceFiles::lineRequestChanged, &WorkspaceFiles::isGoToLineVisibleChanged,
                        &WorkspaceFiles::goToLineFocusRequestChanged, &WorkspaceFiles::comparingChanged})
        connect(&m_files, signal, this, &EditorPane::scheduleUpdate);
    // The first pass runs directly, so the pane already shows the front tab when the constructor
    // returns.
    update();
}

EditorPane::~EditorPane() {
    for (const QMetaObject::Connection& connection : std::as_const(m_bufferFollowed))
        disconnect(connection);
    // The connection is cut first, so that taking the sheet down cannot reach the dismiss handler
    // and end the comparison in the files. Deleting it here also lets it go while the pane's
    // members still exist; as a mere child it would go after them, in the QWidget destructor.
    if (m_sheet) {
        m_sheet->disconnect(this);
        delete m_sheet;
    }
    if (m_preview) m_preview->tearDown();
}

void EditorPane::refresh() {
    m_header->refresh();
    scheduleUpdate();
}

// Collapses a burst of changes into one pass: the first call queues it and the rest return early.
// Queuing also keeps views from being replaced in the middle of the signal or callback that asked
// for it. With the pane as context, Qt drops the queued call if the pane is destroyed first.
void EditorPane::scheduleUpdate() {
    if (m_updatePending) return;
    m_updatePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct update() in the meantime has cleared the flag and done the work, so the
            // queued call then does nothing.
            if (m_updatePending) update();
        },
        Qt::QueuedConnection);
}

// Skips the queue for callers that need the result at once. A pass still queued finds its flag
// cleared and does nothing.
void EditorPane::updateNow() {
    m_header->rebuildNow();
    update();
}

// No machine gives no name, while a machine whose lookup is unset or finds nothing gives "its
// computer". Callers can thus tell the two cases apart.
std::optional<QString> EditorPane::machineName(const std::optional<MachineID>& machine) const {
    if (!machine) return std::nullopt;
    const auto& named = m_window.header.tabs.machineName;
    return (named ? named(*machine) : std::nullopt).value_or(QStringLiteral("its computer"));
}

// Reached from a view's focus callback. The request is reported as taken only while the files
// still have one open.
void EditorPane::focused() {
    if (m_files.wantsEditorFocus()) m_files.editorFocusTaken();
}

void EditorPane::escaped() {
    if (m_files.onFocusTerminal) m_files.onFocusTerminal();
}

void EditorPane::update() {
    // Cleared before any work, so a change signalled during this pass queues another one instead
    // of being lost.
    m_updatePending = false;
    const std::optional<WorkspaceFiles::Editor> front = m_files.editor();
    const Shown shown = EditorPane::shown(front);
    // Just the front tab's buffer is followed. Without dropping the old connection, each pass
    // would add one more and buffers no longer in front would go on causing updates.
    for (const QMetaObject::Connection& connection : std::as_const(m_bufferFollowed))
        disconnect(connection);
    m_bufferFollowed.clear();

    m_header->setVisible(front.has_value());
    m_divider->setVisible(front.has_value());
    m_content->setVisible(front.has_value());
    if (shown == Shown::text || shown == Shown::preview) {
        showText(*front, shown == Shown::preview);
        // The preview is for Markdown alone: a buffer turning Markdown or not shows the other.
        m_bufferFollowed.append(connect(front->buffer().get(), &EditorBuffer::isMarkdownChanged, this,
                                        &EditorPane::scheduleUpdate));
    } else {
        // Without a front tab an empty Editor stands in. Its content is not touched then, since
        // the card, error and diff are read under their own Shown values alone.
        showOther(front.value_or(WorkspaceFiles::Editor{}), shown);
    }
    // Written only after showText() or showOther() has run, because both compare the new state
    // with these fields as the last pass left them. Set earlier, every tab would look like the one
    // already shown.
    m_shown = shown;
    m_shownTab = front ? std::optional(front->id) : std::nullopt;
    followGoToLine(shown == Shown::text || shown == Shown::preview);
    followComparing();
}

// Serves both text and preview, which share the project line and the banners. Everything up to the
// preview branch applies to both.
void EditorPane::showText(const WorkspaceFiles::Editor& editor, bool preview) {
    const std::shared_ptr<EditorBuffer> buffer = editor.buffer();
    const TerminalTheme theme =
        m_window.header.theme ? m_window.header.theme() : TerminalTheme::corvaneLight();
    // Removes a card, failure, diff or loading view left from the last pass, which would otherwise
    // share the content area with the text.
    clearOther();

    m_projectLine->setProject(m_window.otherProject ? m_window.otherProject(*buffer) : std::nullopt);
    // Banners belong to a buffer, not to a tab: switching between two tabs on the same buffer
    // keeps them, and another buffer gets new ones. showOther() clears both fields, so coming back
    // from a card or a diff builds them again.
    if (!m_banners || m_shownBuffer != buffer.get()) {
        dispose(m_banners);
        WorkspaceFiles* files = &m_files;
        m_banners = new EditorBanners(*buffer,
                                      EditorBanners::Window{
                                          .machineName = m_window.header.tabs.machineName,
                                          .compare =
                                              [files](EditorBuffer& shown) {
                                                  // The banners hand back a plain reference, while
                                                  // compare() is given the shared pointer the files
                                                  // hold. It is found by address, and a buffer no
                                                  // longer among the shown ones starts no comparison.
                                                  for (const auto& held : files->shownBuffers())
                                                      if (held.get() == &shown) return files->compare(held);
                                              },
                                          .selectedTab = [files]() -> std::optional<QUuid> {
                                              // Looked up when asked, not captured, since the
                                              // banners can stay while the selection moves to
                                              // another tab of the same buffer.
                                              const auto front = files->editor();
                                              return front ? std::optional(front->id) : std::nullopt;
                                          },
                                          .closeTab = [files](const QUuid& tab) { files->closeTab(tab); },
                                      },
                                      m_content);
        m_contentLayout->insertWidget(1, m_banners);
    }
    m_shownBuffer = buffer.get();
    // The views store these callbacks, so they watch the pane through a guarded pointer and do
    // nothing once it is gone.
    const QPointer<EditorPane> self(this);
    const auto onFocused = [self] {
        if (self) self->focused();
    };
    const auto onEscape = [self] {
        if (self) self->escaped();
    };

    if (preview) {
        // Replaces the last text tab's buffer, requests and callbacks with the empty inputs the
        // editor was constructed with, so nothing of that tab stays in the hidden view.
        m_editor->setInputs(EditorView::Inputs{});
        m_editor->hide();
        WorkspaceFiles* files = &m_files;
        // The id is fixed here so that a scroll is recorded for the tab the preview was made for,
        // whichever tab is in front when it arrives.
        const QUuid tab = editor.id;
        const auto onScrolled = [files, tab](int line) { files->previewScrolled(tab, line); };
        // Held weakly so the link callback does not keep a closed buffer alive; once the buffer is
        // gone, a link resolves to nothing.
        const std::weak_ptr<EditorBuffer> weak = buffer;
        const auto onLink = [files, weak](const QString& link) -> std::optional<QString> {
            const auto from = weak.lock();
            if (!from) return std::nullopt;
            return files->openPreviewLink(link, *from);
        };
        // A preview serves one tab for one stretch of showing. Going from tab A's preview to tab
        // B's finds m_shownTab still at A and builds a new one, while a theme change on A goes
        // through the setters below.
        if (!m_preview || m_shown != Shown::preview || m_shownTab != editor.id) {
            if (m_preview) {
                m_preview->tearDown();
                dispose(m_preview);
            }
            m_preview = new MarkdownPreviewView(*buffer,
                                                MarkdownPreviewView::Inputs{
                                                    .theme = theme,
                                                    .startLine = m_files.previewStart(editor.id),
                                                    .onScrolled = onScrolled,
                                                    .onLink = onLink,
                                                    .onEscape = onEscape,
                                                    .findRequest = previewFindRequest(m_files.findRequest()),
                                                },
                                                m_clock, m_content);
            m_contentLayout->addWidget(m_preview, 1);
            m_preview->show();
        } else {
            // The start line is not passed again, so an update while the preview is up does not
            // send the reader back to where it opened.
            m_preview->setTheme(theme);
            m_preview->setActions(onScrolled, onLink, onEscape);
            m_preview->setFindRequest(previewFindRequest(m_files.findRequest()));
        }
        // The request stays open in the files until onFocused reports back through focused().
        if (m_files.wantsEditorFocus()) m_preview->takeKeyboard(onFocused);
        return;
    }

    // Left over from a pass that showed the preview. It is torn down before it is disposed of, as
    // everywhere else in this class.
    if (m_preview) {
        m_preview->tearDown();
        dispose(m_preview);
        m_preview = nullptr;
    }
    WorkspaceFiles* files = &m_files;
    // The editor widget is reused for every text tab, so it gets a complete set of inputs each
    // time. The line request is filtered by tab, so one meant for another tab stays with the files
    // until that tab is in front.
    m_editor->setInputs(EditorView::Inputs{
        .buffer = buffer,
        .theme = theme,
        .focuses = m_files.wantsEditorFocus(),
        .onFocused = onFocused,
        .findRequest = m_files.findRequest(),
        .lineRequest = lineRequestFor(m_files.lineRequest(), editor.id),
        .onLineShown = [files](int serial) { files->lineShown(serial); },
        .onEscape = onEscape,
        .tab = editor.id,
        .pages = &m_files.pages(),
        .place = m_files.place(editor.id),
    });
    m_editor->setVisible(true);
}

// The pointers are nulled because the widgets are deleted later and nothing else would mark them
// as gone. Forgetting m_shownValue as well keeps a later diff from passing for the one removed
// here.
void EditorPane::clearOther() {
    dispose(m_card);
    m_card = nullptr;
    dispose(m_other);
    m_other = nullptr;
    m_shownValue = nullptr;
}

// The editor must hold a diff, since its target is read without a check; showOther() calls this
// for Shown::diff alone.
EditorPane::DiffInputs EditorPane::diffInputs(const WorkspaceFiles::Editor& editor) const {
    const std::shared_ptr<DiffTab> diff = editor.diff();
    // The cast is needed because this method is const while the callbacks, run later, call methods
    // that are not.
    const QPointer<EditorPane> self(const_cast<EditorPane*>(this));
    return DiffInputs{
        .diff = diff,
        .theme = m_window.header.theme ? m_window.header.theme() : TerminalTheme::corvaneLight(),
        .machineName = machineName(diff->target().worktree.machine),
        .focuses = m_files.wantsEditorFocus(),
        .onFocused =
            [self] {
                if (self) self->focused();
            },
        .onEscape =
            [self] {
                if (self) self->escaped();
            },
    };
}

void EditorPane::showOther(const WorkspaceFiles::Editor& editor, Shown shown) {
    m_projectLine->setProject(std::nullopt);
    dispose(m_banners);
    m_banners = nullptr;
    m_shownBuffer = nullptr;
    m_editor->setInputs(EditorView::Inputs{});
    m_editor->hide();
    if (m_preview) {
        m_preview->tearDown();
        dispose(m_preview);
        m_preview = nullptr;
    }
    // The same tab showing the same value keeps its view.
    const void* value = shown == Shown::diff ? editor.diff().get() : nullptr;
    // Cards are compared by content, so changed file facts on the same tab build a new card. Diffs
    // are compared by the address of their DiffTab, so a new object on the same tab gets a new
    // view.
    bool same = shown == m_shown && m_shownTab == editor.id;
    if (same && shown == Shown::card) same = m_card && m_card->card() == *editor.content.fileCard();
    if (same && shown == Shown::diff) same = value == m_shownValue;
    if (same) {
        // A kept diff view still needs the new inputs: this is how a changed theme, computer name
        // or keyboard request reaches it.
        if (shown == Shown::diff && m_other && m_window.diffView.update)
            m_window.diffView.update(m_other, diffInputs(editor));
        return;
    }
    clearOther();
    m_shownValue = shown == Shown::diff ? value : nullptr;
    switch (shown) {
    case Shown::card: {
        // The handlers are looked up in the files when a button is used, so one set after the card
        // was made still works and an unset one does nothing.
        WorkspaceFiles* files = &m_files;
        m_card = new FileCardView(*editor.content.fileCard(),
                                  FileCardView::Window{
                                      .openWithDefaultApp =
                                          [files](const QUrl& url) {
                                              if (files->openExternally) files->openExternally(url);
                                          },
                                      .revealExternally =
                                          [files](const QUrl& url) {
                                              if (files->revealExternally) files->revealExternally(url);
                                          },
                                      .copyToPasteboard =
                                          [files](const QString& text) {
                                              if (files->copyToPasteboard) files->copyToPasteboard(text);
                                          },
                                      .onCopiedPath =
                                          [files](const std::optional<MachineID>& machine) {
                                              if (files->onCopiedPath) files->onCopiedPath(machine);
                                          },
                                  },
                                  m_content);
        m_contentLayout->addWidget(m_card, 1);
        m_card->show();
        return;
    }
    case Shown::failed:
        m_other = failureText(*editor.content.error(), m_content);
        break;
    case Shown::diff:
        m_other = m_window.diffView.make ? m_window.diffView.make(diffInputs(editor), m_content) : nullptr;
        // A blank widget stands in when no view was made, because the lines below need an m_other
        // to name, lay out and show.
        if (!m_other) m_other = new QWidget(m_content);
        // A name the maker gave its view is kept; the default fills in for an empty one.
        m_other->setObjectName(m_other->objectName().isEmpty() ? QStringLiteral("editorDiff")
                                                               : m_other->objectName());
        break;
    case Shown::loading:
        m_other = loadingIndicator(m_content);
        break;
    case Shown::nothing:
    case Shown::text:
    case Shown::preview:
        // These have no view to add here. Leaving now matters, as clearOther() has set m_other to
        // null and the lines below use it.
        return;
    }
    m_contentLayout->addWidget(m_other, 1);
    m_other->show();
}

// The field exists only while it is wanted, so every opening starts with a fresh one.
void EditorPane::followGoToLine(bool textShown) {
    const bool wanted = textShown && m_files.isGoToLineVisible();
    if (!wanted) {
        if (m_goToLine) {
            // The member is cleared before the field is hidden, so whatever hiding sets off, such
            // as a focus change, already finds no field.
            GoToLineField* field = std::exchange(m_goToLine, nullptr);
            field->hide();
            field->deleteLater();
        }
        return;
    }
    const int request = m_files.goToLineFocusRequest();
    if (!m_goToLine) {
        WorkspaceFiles* files = &m_files;
        // Made a child of the pane and put in no layout, which lets it float over the header;
        // raise() puts it above its siblings.
        m_goToLine = new GoToLineField(
            GoToLineField::Window{
                .goTo = [files](const TextLocation& location) { files->goToLine(location); },
                .cancel = [files] { files->cancelGoToLine(); },
                .hide = [files] { files->dismissGoToLine(); },
                .beep =
                    [files] {
                        if (files->beep) files->beep();
                    },
                .announcer = m_window.announcer,
            },
            this);
        placeGoToLine();
        m_goToLine->show();
        m_goToLine->raise();
        m_goToLineFocusServed = request;
        m_goToLine->takeKeyboard();
        return;
    }
    // The number tells a new request from an old one. A field opened at request 3 ignores further
    // passes that still read 3, so typing elsewhere is not interrupted, and takes the keyboard
    // again at 4.
    if (request != m_goToLineFocusServed) {
        m_goToLineFocusServed = request;
        m_goToLine->takeKeyboard();
    }
}

void EditorPane::placeGoToLine() {
    if (!m_goToLine) return;
    const QSize hint = m_goToLine->sizeHint();
    // Leaves 8 pixels on each side when space is short: a hint of 300 in a pane 200 wide gives a
    // width of 184 at x = 8. In a pane 800 wide it keeps its 300 at x = 250. The inner limit stops
    // a pane under 16 from giving a negative width.
    const int width = std::min(hint.width(), std::max(0, this->width() - 16));
    const QRect header = m_header->geometry();
    m_goToLine->setGeometry((this->width() - width) / 2, header.center().y() - hint.height() / 2, width,
                            hint.height());
}

// No layout manages the floating field, so it has to be centred again by hand.
void EditorPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeGoToLine();
}

void EditorPane::followComparing() {
    const std::shared_ptr<EditorBuffer>& buffer = m_files.comparing();
    // Runs on every pass, so an unchanged buffer must leave the open sheet alone.
    if (buffer == m_sheetBuffer) return;
    if (m_sheet) {
        // Cut off before it is hidden, so that replacing the sheet does not count as the user
        // finishing it.
        QDialog* old = std::exchange(m_sheet, nullptr);
        old->disconnect(this);
        old->hide();
        old->deleteLater();
    }
    // Recorded even when no sheet can be made, so later passes do not try again for the same
    // buffer. It also keeps the buffer alive while it is compared.
    m_sheetBuffer = buffer;
    if (!buffer || !m_window.compareView) return;
    m_sheet = new QDialog(this);
    m_sheet->setObjectName(QStringLiteral("compareSheet"));
    m_sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(m_sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    WorkspaceFiles* files = &m_files;
    const std::weak_ptr<EditorBuffer> shown = buffer;
    // Only the sheet's own buffer is dismissed: a newer comparison stays.
    const auto dismiss = [files, shown] {
        if (const auto comparing = files->comparing(); comparing && comparing == shown.lock())
            files->stopComparing();
    };
    if (QWidget* view = m_window.compareView(buffer, machineName(buffer->id().machine), dismiss, m_sheet))
        layout->addWidget(view);
    // Closing the dialog itself, with Escape for instance, ends the comparison the same way as the
    // view's own dismiss.
    connect(m_sheet, &QDialog::finished, this, dismiss);
    // open() returns at once, so the pass that called it can finish while the sheet is up.
    m_sheet->open();
}

} // namespace corvane
