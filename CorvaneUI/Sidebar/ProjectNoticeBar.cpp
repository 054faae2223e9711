/*
 * Lays out a caption and two buttons over a tinted strip; setInputs changes the text and the Show
 * button, while clicks go to the callbacks the owner has stored in onShow and onUndo.
 */
#include "CorvaneUI/Sidebar/ProjectNoticeBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace corvane {

ProjectNoticeBar::ProjectNoticeBar(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("projectNoticeBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    QFont caption = m_text->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    m_text->setFont(caption);
    // Ignoring the text's own width lets a long message wrap in the space left instead of widening
    // the bar.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Measured after setFont, so the limit fits the smaller caption: a line spacing of 14 gives 42
    // pixels.
    m_text->setMaximumHeight(m_text->fontMetrics().lineSpacing() * maxLines);
    row->addWidget(m_text, 1);
    row->addSpacing(4);
    // Taking a pointer to the member, not its value, lets a callback be set or replaced after
    // construction.
    const auto button = [this](const QString& title, std::function<void()> ProjectNoticeBar::*action) {
        auto* made = new QToolButton(this);
        made->setText(title);
        connect(made, &QToolButton::clicked, this, [this, action] {
            if (this->*action) (this->*action)();
        });
        return made;
    };
    m_show = button(QStringLiteral("Show"), &ProjectNoticeBar::onShow);
    row->addWidget(m_show);
    m_undo = button(QStringLiteral("Undo"), &ProjectNoticeBar::onUndo);
    row->addWidget(m_undo);
}

void ProjectNoticeBar::setInputs(const QString& text, bool showsSomething) {
    m_text->setText(text);
    setAccessibleName(text);
    m_show->setVisible(showsSomething);
}

void ProjectNoticeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor fill = palette().color(QPalette::Mid);
    fill.setAlphaF(0.5f * 0.3f);
    painter.fillRect(rect(), fill);
}

} // namespace corvane
