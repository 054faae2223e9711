/*
 * Lays out one running copy as a title with a stop button, a bar and a line with the amount. The
 * constructor builds the widgets empty and setCopy() fills them, both the first time and on each
 * later update. A total above zero switches the bar and the amount to measured progress; otherwise
 * the bar is busy and the amount is hidden.
 */
#include "CorvaneUI/FileViews/CopyingRow.h"

#include "CorvaneUI/FileViews/ByteCount.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

CopyingRow::CopyingRow(const Copy& copy, std::function<void()> stop, QWidget* parent)
    : QWidget(parent)
    , m_stop(std::move(stop)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    m_title = new ElidedText(QString(), Qt::ElideMiddle, this);
    QFont caption = m_title->font();
    // Kept at 1 or more because Qt refuses sizes of zero or below, and a font set in pixels
    // reports -1. A 13 point font gives 11 here and 10 for the amount.
    caption.setPointSizeF(std::max(1.0, caption.pointSizeF() - 2));
    m_title->setFont(caption);
    top->addWidget(m_title, 1);
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setIcon(
        SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), NamedColor::secondary().resolved(palette())));
    button->setToolTip(QStringLiteral("Stop copying. What has gone up so far is removed."));
    button->setAccessibleName(QStringLiteral("Stop copying"));
    connect(button, &QToolButton::clicked, this, &CopyingRow::pressStop);
    top->addWidget(button);
    column->addLayout(top);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    column->addWidget(m_bar);
    m_amount = new QLabel(this);
    m_amount->setTextFormat(Qt::PlainText);
    QFont small = caption;
    small.setPointSizeF(std::max(1.0, small.pointSizeF() - 1));
    small.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_amount->setFont(small);
    QPalette secondary = m_amount->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_amount->setPalette(secondary);
    column->addWidget(m_amount);
    // Last, since it writes to the title, the bar and the amount, which must exist.
    setCopy(copy);
}

void CopyingRow::setCopy(const Copy& copy) {
    m_copy = copy;
    m_title->setText(copy.title);
    m_title->setToolTip(copy.title);
    if (copy.total > 0) {
        // The bar counts in thousandths so that 64-bit totals fit its range.
        m_bar->setRange(0, 1000);
        // The division comes first, in doubles, so a large count cannot overflow. 1 of 3 gives
        // 333; 5 of 4 is capped to 1000.
        m_bar->setValue(int(1000 * (double(std::min(copy.done, copy.total)) / double(copy.total))));
        m_amount->setText(amount(copy.done, copy.total));
        m_amount->show();
    } else {
        // An empty range makes Qt show a busy bar without a measure.
        m_bar->setRange(0, 0);
        m_amount->hide();
    }
}

QString CopyingRow::amount(qint64 done, qint64 of) {
    const QLocale locale;
    return byteCount(std::min(done, of), locale) + QStringLiteral(" of ") + byteCount(of, locale);
}

std::optional<QString> CopyingRow::shownAmount() const {
    // isHidden() tells whether the label itself was hidden, so the answer holds even before the
    // row is on screen.
    if (m_amount->isHidden()) return std::nullopt;
    return m_amount->text();
}

void CopyingRow::pressStop() {
    // Only asks for the stop; the row stays as it is. An empty function makes the press do
    // nothing.
    if (m_stop) m_stop();
}

} // namespace corvane
