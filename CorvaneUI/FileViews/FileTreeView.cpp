/*
 * Puts the outline and its coordinator together in one margin-free widget: the outline joins the
 * layout and becomes the focus proxy first, then the coordinator attaches to it with the first
 * inputs.
 */
#include "CorvaneUI/FileViews/FileTreeView.h"

#include "CorvaneUI/FileViews/FileOutlineView.h"

#include <QVBoxLayout>

namespace corvane {

FileTreeView::FileTreeView(Files files, const Inputs& inputs, QWidget* parent)
    : QWidget(parent)
    , m_outline(new FileOutlineView(this))
    , m_coordinator(new FileTreeCoordinator(std::move(files), this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_outline);
    setFocusProxy(m_outline);
    m_coordinator->attach(m_outline, inputs);
}

// The coordinator goes first: the outline's model lives in it.
FileTreeView::~FileTreeView() {
    m_outline->setModel(nullptr);
    delete m_coordinator;
}

} // namespace corvane
