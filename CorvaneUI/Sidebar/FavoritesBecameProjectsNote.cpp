/*
 * Draws a card with a heading that depends on a count, a fixed detail text and a button that runs
 * the callback given at construction. The heading text comes from heading() through setCount(),
 * both at the start and on later changes.
 */
#include "CorvaneUI/Sidebar/FavoritesBecameProjectsNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

// Exactly 1 gives the singular; every other count, 0 included, gives the plural.
QString FavoritesBecameProjectsNote::heading(qint64 count) {
    return count == 1 ? QStringLiteral("Your favorite project is now a project")
                      : QStringLiteral("Your favorite projects are now projects");
}

QString FavoritesBecameProjectsNote::detail() {
    return QStringLiteral(
        "Each still shows the sessions started in its folder. A project can also hold sessions "
        "from other folders, added from a session's menu.");
}

FavoritesBecameProjectsNote::FavoritesBecameProjectsNote(qint64 count, std::function<void()> dismiss,
                                                         QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("favoritesNote"));
    auto* column = new QVBoxLayout(this);
    // The card's own 10 points inside 10 at the sides and 6 below.
    column->setContentsMargins(20, 10, 20, 16);
    column->setSpacing(6);
    m_heading = new QLabel(this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    QFont bold = m_heading->font();
    bold.setWeight(QFont::DemiBold);
    m_heading->setFont(bold);
    column->addWidget(m_heading);
    auto* text = new QLabel(detail(), this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont caption = text->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    text->setFont(caption);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    m_gotIt = new QPushButton(QStringLiteral("Got it"), this);
    // The callback is moved into the connection and cannot be replaced later. An empty one makes
    // the click do nothing, and the note itself stays visible either way.
    connect(m_gotIt, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
        if (dismiss) dismiss();
    });
    row->addWidget(m_gotIt);
    column->addLayout(row);
    // Fills the heading label, so it can only run once m_heading exists.
    setCount(count);
}

void FavoritesBecameProjectsNote::setCount(qint64 count) {
    m_heading->setText(heading(count));
}

void FavoritesBecameProjectsNote::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill = palette().color(QPalette::Mid);
    fill.setAlphaF(0.12f);
    painter.setBrush(fill);
    // The card starts at the widget's top edge and ends 6 above its bottom. At a height of 100 it
    // covers y 0 to 94, which is why the layout has 10 on top and 16 below.
    painter.drawRoundedRect(QRectF(rect()).adjusted(10, 0, -10, -6), 8, 8);
}

} // namespace corvane
