/*
 * Builds the widgets and nested layouts straight into the dialog it is given and leaves the rest
 * to the caller: the confirming button has no text yet, and neither button is connected. Further
 * texts go through `addText`, which appends to the same column as the title.
 */
#include "CorvaneUI/Machines/WarningQuestionLayout.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

WarningQuestionLayout::WarningQuestionLayout(QDialog& dialog)
    : m_dialog(dialog) {
    dialog.setWindowModality(Qt::WindowModal);
    auto* column = new QVBoxLayout(&dialog);
    // These margins, the 14 between symbol and texts and the symbol's 28 are what `textWidth`
    // subtracts: 460 - 40 - 28 - 14 = 378. Changing them in one place alone gives a dialog that is
    // no longer 460 wide.
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    // The texts take a fixed width, so that the dialog is as tall as the wrapped message needs.
    column->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    symbol = new QLabel(&dialog);
    symbol->setPixmap(SymbolIcons::icon(QStringLiteral("exclamationmark.triangle.fill"),
                                        NamedColor::orange().resolved(dialog.palette()), 28)
                          .pixmap(28, 28));
    top->addWidget(symbol, 0, Qt::AlignTop);
    texts = new QVBoxLayout;
    texts->setSpacing(8);
    top->addLayout(texts, 1);
    column->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    confirm = new QPushButton(&dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    QPalette red = confirm->palette();
    red.setColor(QPalette::ButtonText, NamedColor::red().resolved(red));
    confirm->setPalette(red);
    column->addLayout(buttons);
    // Needs `texts` to exist, and runs before a caller can add anything, which keeps the title on
    // top.
    title = addText(QString());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
}

QLabel* WarningQuestionLayout::addText(const QString& text) {
    auto* label = new QLabel(text, &m_dialog);
    // A name with angle brackets in it shows as typed rather than as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFixedWidth(textWidth);
    texts->addWidget(label);
    return label;
}

} // namespace corvane
