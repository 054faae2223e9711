/*
 * Stacks a symbol, a title, a description and a row of buttons between two stretches that keep
 * them centred vertically. The constructor builds every part once, and the setters then fill them
 * in, skipping values that are already shown. The symbol is kept by name because its pixmap has
 * the colour drawn in and must be made again when the palette changes.
 */
#include "CorvaneUI/Look/EmptyStatePanel.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

EmptyStatePanel::EmptyStatePanel(QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    m_icon->setAccessibleName(QString());
    column->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("emptyStateTitle"));
    // Plain text shows any markup in a title literally, where a label would otherwise detect and
    // render it.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    column->addWidget(m_title);
    m_description = new QLabel(this);
    m_description->setObjectName(QStringLiteral("emptyStateDescription"));
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_description);
    m_buttonRow = new QWidget(this);
    auto* buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 6, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addStretch(1);
    // Hidden while it has no buttons, so that its top margin and the column's spacing take no
    // room.
    m_buttonRow->hide();
    column->addWidget(m_buttonRow);
    column->addStretch(1);
}

void EmptyStatePanel::setSymbol(const QString& symbol) {
    if (symbol == m_symbol) return;
    m_symbol = symbol;
    drawSymbol();
}

void EmptyStatePanel::setTitle(const QString& title) {
    if (m_title->text() != title) m_title->setText(title);
}

void EmptyStatePanel::setDescription(const QString& description) {
    if (m_description->text() != description) m_description->setText(description);
}

QPushButton* EmptyStatePanel::addButton(const QString& text) {
    auto* button = new QPushButton(text, m_buttonRow);
    button->setAutoDefault(false);
    // The cast holds because the constructor gives the row this layout. With one button present
    // the count is 3, so the next goes in at index 2, before the last stretch.
    auto* row = static_cast<QHBoxLayout*>(m_buttonRow->layout());
    // Between the two stretches, after the buttons already there.
    row->insertWidget(row->count() - 1, button);
    m_buttonRow->show();
    return button;
}

void EmptyStatePanel::clearButtons() {
    // The loop runs over a separate list, so deleting a button, which also takes it out of the
    // row, does not disturb it. Pointers from addButton dangle afterwards.
    for (QPushButton* button : buttons())
        delete button;
    m_buttonRow->hide();
}

QList<QPushButton*> EmptyStatePanel::buttons() const {
    return m_buttonRow->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void EmptyStatePanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !m_symbol.isEmpty()) drawSymbol();
}

void EmptyStatePanel::drawSymbol() {
    // An empty name clears the old pixmap, which would otherwise stay on show.
    if (m_symbol.isEmpty()) {
        m_icon->clear();
        return;
    }
    m_icon->setPixmap(SymbolIcons::icon(m_symbol, NamedColor::secondary().resolved(palette()), iconSide)
                          .pixmap(iconSide, iconSide));
}

} // namespace corvane
