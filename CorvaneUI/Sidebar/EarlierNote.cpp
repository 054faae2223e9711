/*
 * Lays out a wrapped title, a smaller detail text and a button over a rounded card that the widget
 * paints behind them.
 */
#include "CorvaneUI/Sidebar/EarlierNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

EarlierNote::EarlierNote(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("earlierNote"));
    auto* column = new QVBoxLayout(this);
    // The card's own 10 points inside 10 at the sides, 4 on top and 6 below.
    column->setContentsMargins(20, 14, 20, 16);
    column->setSpacing(6);
    auto* title = new QLabel(EarlierNote::title(), this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    auto* detail = new QLabel(EarlierNote::detail(), this);
    detail->setTextFormat(Qt::PlainText);
    detail->setWordWrap(true);
    QFont caption = detail->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    detail->setFont(caption);
    // A palette role rather than a fixed colour, so the text follows a change of theme.
    detail->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(detail);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_gotIt = new QPushButton(QStringLiteral("Got it"), this);
    // onDismiss is read at the click, so it can be set after construction; the note does not hide
    // itself.
    connect(m_gotIt, &QPushButton::clicked, this, [this] {
        if (onDismiss) onDismiss();
    });
    row->addWidget(m_gotIt);
    column->addLayout(row);
}

void EarlierNote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::Mid);
    fill.setAlphaF(0.15f);
    painter.setBrush(fill);
    // Must agree with the layout margins. In a widget of 300 by 100 the card covers x 10 to 290
    // and y 4 to 94, and the content starts at 20, 14, ten points inside it.
    painter.drawRoundedRect(QRectF(rect()).adjusted(10, 4, -10, -6), 8, 8);
}

} // namespace corvane
