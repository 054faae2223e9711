/*
 * Builds a flat, full-width button with a chevron that shows whether the archived projects are
 * unfolded. A click only calls the toggle callback; the row itself changes when its owner calls
 * setOpen, so the owner holds the deciding state.
 */
#include "CorvaneUI/Sidebar/ArchivedProjectsRow.h"

#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

namespace corvane {

ArchivedProjectsRow::ArchivedProjectsRow(bool isOpen, std::function<void()> toggle, QWidget* parent)
    : QToolButton(parent)
    , m_isOpen(isOpen)
    , m_toggle(std::move(toggle)) {
    setObjectName(QStringLiteral("archivedProjectsRow"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { text-align: left; }"));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    setFont(caption);
    setForegroundRole(QPalette::PlaceholderText);
    setText(title());
    setToolTip(PlainText::toolTip(help()));
    setAccessibleName(title());
    // m_isOpen is left alone here: if the callback does not lead to setOpen, the chevron stays as
    // it was.
    connect(this, &QToolButton::clicked, this, [this] {
        if (m_toggle) m_toggle();
    });
    // Needed once here, because setOpen returns early when the state is unchanged and would never
    // draw the first chevron.
    follow();
}

void ArchivedProjectsRow::setOpen(bool open) {
    if (open == m_isOpen) return;
    m_isOpen = open;
    follow();
}

void ArchivedProjectsRow::follow() {
    setIcon(SymbolIcons::icon(m_isOpen ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                              palette().color(QPalette::PlaceholderText), 10));
    setAccessibleDescription(m_isOpen ? QStringLiteral("Expanded") : QStringLiteral("Collapsed"));
}

} // namespace corvane
