/*
 * Lays out one row from its Content: a symbol on the left, and on the right a column with the
 * title, the Markdown text and, if given, the detail. Everything is read once in the constructor
 * and there is no setter, so changed content needs a new row.
 */
#include "CorvaneUI/NewSession/WelcomeRow.h"

#include "CorvaneUI/Look/SymbolIcons.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane {

namespace {

QColor secondaryText(const QWidget* widget) {
    return NamedColor::secondary().resolved(widget->palette());
}

} // namespace

QLabel* WelcomeRow::markdownLabel(const QString& markdown, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::MarkdownText);
    label->setText(markdown);
    label->setWordWrap(true);
    // QLabel emits linkActivated only while it does not open links itself; with true here the
    // handler below would not run.
    label->setOpenExternalLinks(false);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    return label;
}

WelcomeRow::WelcomeRow(const Content& content, QWidget* parent)
    : QWidget(parent)
    , m_content(content) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    auto* symbol = new QLabel(this);
    const QColor tint = content.tint ? content.tint->resolved(palette()) : palette().color(QPalette::Highlight);
    symbol->setPixmap(SymbolIcons::icon(content.symbol, tint, 22).pixmap(22, 22));
    // Wider than the 22-pixel symbol and the same for each row, so the titles of stacked rows line
    // up.
    symbol->setFixedWidth(32);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setAccessibleName(QString());
    row->addWidget(symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* title = new QLabel(content.title, this);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    column->addWidget(title);

    m_text = markdownLabel(content.text, this);
    // This palette, with the secondary text colour, is used again for the detail label.
    QPalette secondary = m_text->palette();
    secondary.setColor(QPalette::WindowText, secondaryText(this));
    m_text->setPalette(secondary);
    column->addWidget(m_text);

    // Without a detail no label is made and m_detail stays null, so callers of detailLabel() must
    // allow for null.
    if (content.detail) {
        m_detail = new QLabel(*content.detail, this);
        // Plain text keeps characters such as * or < in an outside message from being read as
        // formatting.
        m_detail->setTextFormat(Qt::PlainText);
        m_detail->setWordWrap(true);
        m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_detail->setPalette(secondary);
        column->addWidget(m_detail);
    }
    row->addLayout(column, 1);
    setAccessibleName(content.title);
}

} // namespace corvane
