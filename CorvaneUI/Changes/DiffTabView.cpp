/*
 * Hosts a diff's content in a keyboard page and connects it to the window's shared wish for editor
 * focus. A click in the content raises wantsEditorFocus on the files; the change signal, a show
 * event or construction leads to serveFocus, which hands the keyboard to the page and reports back
 * through editorFocusTaken. The text size follows the file services' signal, and the colours
 * change through setTheme.
 */
#include "CorvaneUI/Changes/DiffTabView.h"

#include "CorvaneUI/Changes/DiffPageView.h"
#include "CorvaneUI/Changes/DiffTabContent.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/FileViews/EditorPalette.h"
#include "CorvaneUI/Files/DiffTab.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

DiffTabView::DiffTabView(std::shared_ptr<DiffTab> diff, WorkspaceFiles& files, const TerminalTheme& theme,
                         Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_diff(std::move(diff))
    , m_files(files) {
    // The content stores these callbacks, so they hold the files by QPointer and the tab by
    // weak_ptr: neither is kept alive, and a callback does nothing once what it needs is gone.
    const QPointer<WorkspaceFiles> watched(&files);
    const std::weak_ptr<DiffTab> tab = m_diff;
    m_content = new DiffTabContent(m_diff, EditorPalette(theme),
                                   DiffTabContent::Parts{
                                       .machineName = parts.machineName,
                                       .fontSize = files.services().textSize(),
                                       .openFile =
                                           [watched, tab] {
                                               if (const auto shown = tab.lock(); shown && watched)
                                                   watched->openFile(*shown);
                                           },
                                       .takeKeyboard =
                                           [watched] {
                                               if (watched && !watched->wantsEditorFocus())
                                                   watched->bindableWantsEditorFocus().setValue(true);
                                           },
                                   });
    m_page = new DiffPageView(m_content, this);
    m_page->setOnEscape(std::move(parts.onEscape));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    // Focus given to this view lands on the page.
    setFocusProxy(m_page);

    connect(&files.services(), &FileServices::textSizeChanged, this,
            [this] { m_content->setFontSize(m_files.services().textSize()); });
    connect(&files, &WorkspaceFiles::wantsEditorFocusChanged, this, &DiffTabView::serveFocus);
    // A request raised before the connection above sent its signal too early for this view, so the
    // current value is checked once by hand.
    serveFocus();
}

DiffTabView::~DiffTabView() = default;

void DiffTabView::setTheme(const TerminalTheme& theme) {
    m_content->setEditorPalette(EditorPalette(theme));
}

void DiffTabView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    serveFocus();
}

void DiffTabView::serveFocus() {
    // A hidden page leaves the request to the editor that is shown.
    if (!m_files.wantsEditorFocus() || !isVisible()) return;
    // The page gets a QPointer instead of m_files, so its callback stays harmless if it runs after
    // the files are gone.
    const QPointer<WorkspaceFiles> files(&m_files);
    m_page->takeKeyboard([files] {
        if (files) files->editorFocusTaken();
    });
}

} // namespace corvane
