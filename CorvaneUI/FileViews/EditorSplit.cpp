/*
 * Lays out two views along one axis and turns divider drags into fractions. A drag goes out
 * through m_onFraction and takes effect only when the owner passes new settings to apply(), which
 * moves the divider or, if the arrangement changed, calls rebuild().
 */
#include "CorvaneUI/FileViews/EditorSplit.h"

#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/FileViews/SplitLayout.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace corvane {

EditorSplit::EditorSplit(const Settings& settings, Builder primary, Builder editor,
                         std::function<void(double)> onFraction, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_makeEditor(std::move(editor))
    , m_onFraction(std::move(onFraction)) {
    m_primary = primary ? primary(this) : new QWidget(this);
    rebuild();
}

EditorSplit::~EditorSplit() = default;

int EditorSplit::editorLength(const Settings& settings, double length) {
    if (!settings.showsEditor) return 0;
    const bool beside = settings.placement == Placement::beside;
    const double primaryMinimum = beside ? primaryMinimumWidth : primaryMinimumHeight;
    const double editorMinimum = beside ? settings.secondaryMinimumWidth : editorMinimumHeight;
    const double room = length - primaryMinimum;
    // The primary's minimum comes first, then the editor's, then the fraction. Below, with a
    // fraction of 0.4, a length of 600 gives the editor 240; a length of 200 leaves it 80, under
    // its own minimum of 110.
    const double shared = std::max(std::min(room, editorMinimum), std::min(room, settings.fraction * length));
    // Less room than the primary's minimum leaves the editor nothing rather than a negative length.
    return std::max(0, int(std::lround(shared)));
}

double EditorSplit::fraction(double position, double length) {
    // The editor lies after the divider: position 360 of 600 asks for 0.4. The lower bound of 1
    // avoids dividing by zero before the split has a size.
    return (length - position) / std::max(1.0, length);
}

double EditorSplit::resetFraction(const Settings& settings) {
    return settings.placement == Placement::beside ? 0.5 : settings.resetFraction;
}

double EditorSplit::length() const {
    return m_settings.placement == Placement::beside ? width() : height();
}

void EditorSplit::apply(const Settings& settings) {
    if (settings == m_settings) return;
    const bool rearranged =
        settings.placement != m_settings.placement || settings.showsEditor != m_settings.showsEditor;
    m_settings = settings;
    // A new fraction alone must not rebuild, as that would delete the handle in the middle of its
    // drag.
    if (rearranged)
        rebuild();
    else
        m_layout->setTrailing(editorLength(m_settings, length()));
}

void EditorSplit::rebuild() {
    // Items go with the layout, their widgets stay.
    delete m_layout;
    // The guarded pointer turns null here, so handle() gives none while the editor is hidden.
    delete m_handle.data();
    const bool beside = m_settings.placement == Placement::beside;
    m_layout = new SplitLayout(beside, editorLength(m_settings, length()), this);
    m_layout->addWidget(m_primary);
    if (!m_settings.showsEditor) {
        // Hidden, not deleted, so the editor returns with its state.
        if (m_editor) m_editor->hide();
        m_layout->activate();
        return;
    }
    if (!m_editor) m_editor = m_makeEditor ? m_makeEditor(this) : new QWidget(this);
    m_handle = new SplitHandle(
        beside ? SplitHandle::Axis::horizontal : SplitHandle::Axis::vertical,
        [this] { return length() - editorLength(m_settings, length()); },
        [this](double position) {
            if (m_onFraction) m_onFraction(fraction(position, length()));
        },
        [this] {
            if (m_onFraction) m_onFraction(resetFraction(m_settings));
        },
        this);
    m_layout->addWidget(m_handle);
    m_layout->addWidget(m_editor);
    m_handle->show();
    m_editor->show();
    m_layout->activate();
}

void EditorSplit::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The fraction is applied afresh to each new length, so an editor squeezed by a small window
    // regains its share.
    m_layout->setTrailing(editorLength(m_settings, length()));
}

} // namespace corvane
