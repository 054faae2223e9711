/*
 * Builds the panel, its divider and the editor column in a row, and places them again whenever the
 * files controller signals a change or the width changes. Dragging a divider sets no size here: it
 * only writes to the controller, whose signals come back through `follow` to `placePanel` and the
 * split. The controller is held weakly, so the callbacks test it before each use.
 */
#include "CorvaneUI/FileViews/FilesWorkspace.h"

#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

FilesWorkspace::FilesWorkspace(WorkspaceFiles& files, Parts parts, QWidget* parent)
    : QWidget(parent)
    , m_files(&files) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_panel = FilePanel::forWorkspace(files, std::move(parts.panel), this);
    row->addWidget(m_panel);
    m_panelHandle = new SplitHandle(
        SplitHandle::Axis::horizontal, [this] { return double(shownPanelWidth()); },
        [this](double dragged) {
            if (m_files) m_files->setPanelWidth(dragged, m_width);
        },
        [this] {
            // The reset passes an unbounded workspace width, where a drag passes the measured one.
            if (m_files)
                m_files->setPanelWidth(WorkspaceFiles::defaultPanelWidth,
                                       std::numeric_limits<double>::infinity());
        },
        this);
    row->addWidget(m_panelHandle);

    auto* column = new QWidget(this);
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_split = new EditorSplit(
        splitSettings(files), std::move(parts.terminal), std::move(parts.editor),
        [this](double fraction) {
            if (m_files) m_files->setEditorFraction(fraction);
        },
        column);
    stack->addWidget(m_split, 1);
    // The footer is optional twice over: the builder may be empty or may return null, and
    // `footer()` is null in both cases.
    if (parts.footer) {
        m_footer = parts.footer(column);
        if (m_footer) stack->addWidget(m_footer);
    }
    row->addWidget(column, 1);

    // No resize has come yet, so this first placement works with the infinite `m_width`;
    // `resizeEvent` places the panel again with the real one.
    follow();
    placePanel();
}

FilesWorkspace::~FilesWorkspace() = default;

EditorSplit::Settings FilesWorkspace::splitSettings(const WorkspaceFiles& files) {
    return {.placement = files.placement(),
            .fraction = files.editorFraction(),
            .showsEditor = files.editor().has_value(),
            .secondaryMinimumWidth = WorkspaceFiles::editorMinimumWidth,
            .resetFraction = WorkspaceFiles::defaultFraction};
}

int FilesWorkspace::shownPanelWidth() const {
    if (!m_files) return 0;
    // Rounds to the nearest whole pixel, as 249.6 to 250, since widget widths are integers.
    return int(std::lround(m_files->panelWidthInWorkspaceOf(m_width)));
}

void FilesWorkspace::follow() {
    // Taken without a test because only the constructor calls this, right after setting the
    // pointer from a reference.
    WorkspaceFiles& files = *m_files;
    const auto rearrange = [this] {
        if (!m_files) return;
        placePanel();
        m_split->apply(splitSettings(*m_files));
    };
    // The room kept for the rest of the workspace depends on the placement and the front tab.
    for (auto signal : {&WorkspaceFiles::isPanelVisibleChanged, &WorkspaceFiles::panelWidthChanged,
                        &WorkspaceFiles::placementChanged, &WorkspaceFiles::editorFractionChanged,
                        &WorkspaceFiles::editorsChanged, &WorkspaceFiles::rootLocationChanged})
        connect(&files, signal, this, rearrange);
}

void FilesWorkspace::placePanel() {
    const bool visible = m_files && m_files->isPanelVisible();
    m_panel->setVisible(visible);
    m_panelHandle->setVisible(visible);
    // A hidden panel keeps its last fixed width; showing it again sets a fresh one.
    if (visible) m_panel->setFixedWidth(shownPanelWidth());
}

void FilesWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of height alone ends here. The first resize always gets past, since the initial
    // width is infinite.
    if (double(width()) == m_width) return;
    m_width = width();
    placePanel();
}

} // namespace corvane
