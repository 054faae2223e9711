/*
 * Lays out a fixed-width dialog from one ChangesFailure and reports its closing through a
 * callback. Which parts appear depends on whether the failure has an explanation and whether it
 * has words from git. The constructor sets everything up, and after that the only things that
 * happen are copying the words and done(), which ends the sheet.
 */
#include "CorvaneUI/Changes/ChangesFailureSheet.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

constexpr int margin = 20;
// Shared by the box's document and the one measured in boxHeight(); with different margins the
// height would not fit the text.
constexpr int padding = 8;

// Plain text format keeps a title or explanation that contains markup characters from being
// rendered as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    return label;
}

} // namespace

ChangesFailureSheet::ChangesFailureSheet(const ChangesFailure& failure,
                                         std::function<void(const QString&)> copy,
                                         std::function<void()> dismiss, QWidget* parent)
    : QDialog(parent)
    , m_failure(failure)
    , m_copyText(std::move(copy))
    , m_dismiss(std::move(dismiss)) {
    setObjectName(QStringLiteral("changesFailureSheet"));
    setWindowTitle(failure.title);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(12);
    // The dialog takes the layout's size, so it grows with wrapped labels and the box and can't be
    // resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);

    m_title = plainLabel(failure.title, this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setFixedWidth(sheetWidth - 2 * margin);
    column->addWidget(m_title);

    const bool hasWords = !failure.words.isEmpty();
    if (failure.explanation) {
        m_explanation = plainLabel(*failure.explanation, this);
        m_explanation->setFixedWidth(sheetWidth - 2 * margin);
        if (hasWords) {
            QPalette secondary = m_explanation->palette();
            secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
            m_explanation->setPalette(secondary);
        }
        column->addWidget(m_explanation);
    }

    // With an explanation and words both are shown, the explanation in the secondary colour. With
    // an explanation alone there is no box. With neither, the box stays and holds a fixed
    // sentence, and Copy is visible but disabled.
    if (!failure.explanation || hasWords) {
        m_box = new QPlainTextEdit(this);
        m_box->setObjectName(QStringLiteral("gitWords"));
        m_box->setReadOnly(true);
        m_box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_box->setFont(MonospacedFont::preferred());
        m_box->document()->setDocumentMargin(padding);
        m_box->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_box->setPlainText(hasWords ? failure.words : QStringLiteral("Git said nothing about why."));
        m_box->setFixedSize(sheetWidth - 2 * margin, boxHeight(m_box->toPlainText(), m_box->font()));
        m_box->setAccessibleName(QStringLiteral("Git\u2019s output"));
        column->addWidget(m_box);
    }

    auto* buttons = new QHBoxLayout;
    m_copy = new QPushButton(QStringLiteral("Copy"), this);
    m_copy->setAutoDefault(false);
    m_copy->setEnabled(hasWords);
    if (!hasWords && failure.explanation) {
        // Invisible, its place kept.
        QSizePolicy kept = m_copy->sizePolicy();
        kept.setRetainSizeWhenHidden(true);
        m_copy->setSizePolicy(kept);
        m_copy->hide();
    }
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Copies the failure's own words rather than the box's text, so the fixed sentence never
        // reaches the clipboard.
        if (m_copyText && !m_failure.words.isEmpty()) m_copyText(m_failure.words);
    });
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_copy);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    column->addLayout(buttons);
    m_ok->setFocus();
}

ChangesFailureSheet::~ChangesFailureSheet() = default;

// Lays the words out in a throwaway document 436 wide (480 less two margins of 20 and 4 for the
// frame), then adds the 4 back. A text 90.2 high gives 91 + 4 = 95 and is raised to 120; one 400
// high is cut to 320 and scrolls.
int ChangesFailureSheet::boxHeight(const QString& words, const QFont& font) {
    QTextDocument measured;
    measured.setDefaultFont(font);
    measured.setDocumentMargin(padding);
    measured.setPlainText(words);
    // The box's width less its frame.
    measured.setTextWidth(sheetWidth - 2 * margin - 4);
    const int height = static_cast<int>(std::ceil(measured.size().height())) + 4;
    return std::clamp(height, boxMinimumHeight, boxMaximumHeight);
}

// Accept, reject and closing the window all end here. The callback is taken out of the member
// before it runs, so a second done() calls nothing, and it runs last because it may dispose of the
// sheet.
void ChangesFailureSheet::done(int result) {
    QDialog::done(result);
    if (auto dismiss = std::exchange(m_dismiss, nullptr)) dismiss();
}

} // namespace corvane
