/*
 * Lays out the question and passes the person's choice to UsageQuestion without closing itself.
 * Share, Don't Share and Escape each end in answer(); UsageQuestionSheet::follow() then removes
 * the dialog once the question is no longer up. The details dialog can be opened over it without
 * giving an answer.
 */
#include "CorvaneUI/Settings/UsageQuestionView.h"

#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/UsageQuestion.h"
#include "CorvaneUI/Settings/WhatIsSentView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace corvane {

UsageQuestionView::UsageQuestionView(UsageQuestion& question, QWidget* parent)
    : QDialog(parent)
    , m_question(question) {
    setObjectName(QStringLiteral("usageQuestion"));
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(fixedWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    auto* icon = new QLabel(this);
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull()) appIcon = style()->standardIcon(QStyle::SP_MessageBoxQuestion);
    icon->setPixmap(appIcon.pixmap(56, 56));
    icon->setFixedSize(56, 56);
    icon->setAccessibleName(QString());
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* words = new QVBoxLayout;
    words->setSpacing(6);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("usageQuestionTitle"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    words->addWidget(heading);
    auto* text = new QLabel(body, this);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // A fixed width gives the wrapped text its full height; the dialog alone would not ask for it.
    text->setFixedWidth(fixedWidth - 2 * 20 - 56 - 16);
    // The text is 500 - 40 - 56 - 16 = 388 wide: the dialog less its side margins, the icon and
    // the gap beside it. The width must be set first, as the height is worked out from it.
    text->setMinimumHeight(text->heightForWidth(text->width()));
    words->addWidget(text);
    top->addLayout(words, 1);
    column->addLayout(top);

    auto* buttons = new QHBoxLayout;
    auto* show = new QPushButton(QStringLiteral("Show What Is Sent\u2026"), this);
    // Dialog buttons are auto-default unless told otherwise, and would take over Enter when
    // focused; turning that off here and on Don't Share leaves Share as the default.
    show->setAutoDefault(false);
    buttons->addWidget(show);
    buttons->addStretch(1);
    auto* decline = new QPushButton(QStringLiteral("Don\u2019t Share"), this);
    decline->setAutoDefault(false);
    buttons->addWidget(decline);
    auto* share = new QPushButton(QStringLiteral("Share"), this);
    share->setDefault(true);
    buttons->addWidget(share);
    column->addLayout(buttons);

    connect(show, &QPushButton::clicked, this, &UsageQuestionView::showWhatIsSent);
    connect(decline, &QPushButton::clicked, this, [this] { m_question.answer(false); });
    connect(share, &QPushButton::clicked, this, [this] { m_question.answer(true); });
}

// Closing the details dialog deletes it and clears the QPointer, so the next call builds a new
// one; while it is still there, the same one is opened again.
void UsageQuestionView::showWhatIsSent() {
    if (!m_whatIsSent) {
        m_whatIsSent = new WhatIsSentView(m_question.updates(), this);
        m_whatIsSent->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_whatIsSent->open();
}

// QDialog::reject() is deliberately not called, since it would hide the dialog before the question
// has changed.
void UsageQuestionView::reject() {
    // Escape is the answer "Don’t Share"; the sheet goes when the question says so.
    m_question.answer(false);
}

void UsageQuestionView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_question.hasGoneUp()) m_question.setHasGoneUp(true);
}

// The base handler is not called, because it would go through reject() and so record an answer.
void UsageQuestionView::closeEvent(QCloseEvent* event) {
    // Only an answer takes it down.
    event->ignore();
}

} // namespace corvane
