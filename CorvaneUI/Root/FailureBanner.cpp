/*
 * Builds a tinted strip from one error, once, in the constructor: a symbol at the left, then the
 * message in bold with the optional suggestion under it. The texts do not change afterwards, so a
 * different error needs a new banner.
 */
#include "CorvaneUI/Root/FailureBanner.h"

#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

FailureBanner::FailureBanner(const CorvaneError& error, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"), QColor(0xd9, 0x8c, 0x1f), 18)
            .pixmap(18, 18));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    m_message = new QLabel(error.userMessage(), this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    words->addWidget(m_message);
    // Without a suggestion no label is made and m_suggestion stays null, so no empty line takes up
    // room.
    if (const std::optional<QString> suggestion = error.recoverySuggestion()) {
        m_suggestion = new QLabel(*suggestion, this);
        m_suggestion->setTextFormat(Qt::PlainText);
        m_suggestion->setWordWrap(true);
        words->addWidget(m_suggestion);
    }
    row->addLayout(words, 1);
    setAccessibleName(error.userMessage());
}

// The symbol's amber at alpha 40 of 255, about 16 percent, so that the text stays legible over it.
void FailureBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xd9, 0x8c, 0x1f, 40));
}

} // namespace corvane
