/*
 * Gives one terminal view a margin, a matching background and a place in the layout. A view may
 * move between boxes: install takes it from its old holder before adopting it, while the old box
 * keeps its pointer. Painting, clicks and destruction therefore ask holdsTerminal before they
 * touch the view.
 */
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"

#include "CorvaneUI/Terminal/CorvaneTerminalView.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>

namespace corvane {

TerminalPaddingBox::TerminalPaddingBox(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(sideMargin, endMargin, sideMargin, endMargin);
    layout->setSpacing(0);
}

TerminalPaddingBox::~TerminalPaddingBox() {
    // The terminal lives on in the registry.
    if (holdsTerminal()) letGo(m_terminal);
}

bool TerminalPaddingBox::holdsTerminal() const {
    // The pointer alone proves nothing, since it stays set after another box has taken the
    // terminal; without the parent check this box's destructor would pull it out of its new one.
    return m_terminal && m_terminal->parentWidget() == this;
}

void TerminalPaddingBox::letGo(QWidget* child) {
    layout()->removeWidget(child);
    // Without a parent the child would be a window of its own, so it is hidden first.
    child->hide();
    child->setParent(nullptr);
}

void TerminalPaddingBox::install(CorvaneTerminalView* terminal) {
    if (QWidget* holder = terminal->parentWidget()) {
        if (auto* box = qobject_cast<TerminalPaddingBox*>(holder))
            box->letGo(terminal);
        else
            terminal->setParent(nullptr);
    }
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        // Another terminal is only detached, as it is owned elsewhere; any other child is deleted.
        if (qobject_cast<CorvaneTerminalView*>(child))
            letGo(child);
        else
            delete child;
    }
    m_terminal = terminal;
    terminal->setParent(this);
    static_cast<QGridLayout*>(layout())->addWidget(terminal, 0, 0);
    // Its place first: shown before the layout runs, it would be laid out at the size it came with.
    if (isVisible()) layout()->activate();
    terminal->show();
    update();
}

void TerminalPaddingBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = m_terminal && holdsTerminal() ? m_terminal->backgroundColor() : palette().color(QPalette::Base);
    painter.fillRect(rect(), color);
}

void TerminalPaddingBox::mousePressEvent(QMouseEvent* event) {
    // Accepted even without a terminal, so a press in the margin does not travel on to the parent
    // widget.
    event->accept();
    if (m_terminal && holdsTerminal() && !m_terminal->hasFocus()) m_terminal->setFocus(Qt::MouseFocusReason);
}

CorvaneTerminalView* TerminalPaddingBox::terminal() const { return m_terminal; }

} // namespace corvane
