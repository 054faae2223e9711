/*
 * Arranges its children by hand, without a layout object. One function, `place`, holds all the
 * geometry: the size hints and `heightForWidth` call it only to measure, the setters and
 * `resizeEvent` to move the children, so the height reported and the boxes set come from the same
 * sums. Each setter of text or controls first tells the parent that the hints changed and then
 * places the children itself, because no resize event comes when the row keeps its size.
 */
#include "CorvaneUI/FileViews/FittingRow.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvane {

namespace {

constexpr int rowSpacing = 8;
constexpr int rowSymbolSide = 16;

} // namespace

FittingRow::FittingRow(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look)
    , m_symbol(new QLabel(this))
    , m_statement(new QLabel(this))
    , m_note(new QLabel(this)) {
    setAutoFillBackground(false);
    m_symbol->setFixedSize(rowSymbolSide, rowSymbolSide);
    m_statement->setTextFormat(Qt::PlainText);
    m_statement->setWordWrap(true);
    m_note->setTextFormat(Qt::PlainText);
    QPalette muted = m_note->palette();
    muted.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    m_note->setPalette(muted);
    m_note->hide();
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    policy.setHorizontalPolicy(QSizePolicy::Expanding);
    setSizePolicy(policy);
}

void FittingRow::setSymbol(const QString& symbol, const QColor& tint) {
    m_symbol->setPixmap(SymbolIcons::icon(symbol, tint, rowSymbolSide).pixmap(rowSymbolSide, rowSymbolSide));
    m_symbol->setProperty("symbol", symbol);
}

void FittingRow::setStatement(const QString& text) {
    PlainText::setText(*m_statement, text);
    updateGeometry();
    place(width(), true);
}

void FittingRow::setNote(const QString& text) {
    // The full text is kept here, as the label holds only the elided one that `place` gives it.
    // Widths are therefore measured from `m_noteText`, never from the label.
    m_noteText = text;
    m_note->setVisible(!text.isEmpty());
    m_note->setToolTip(text.isEmpty() ? QString() : PlainText::toolTip(text));
    updateGeometry();
    place(width(), true);
}

void FittingRow::setControls(QList<QWidget*> controls) {
    // A control may be the one whose click led here: it goes once its signal is done.
    for (const QPointer<QWidget>& old : std::exchange(m_controls, {}))
        if (old) {
            // Hidden at once, because the deletion waits for the event loop and the old control
            // would stay on screen beside the new ones until then.
            old->hide();
            old->deleteLater();
        }
    // The new list must not hold a control of the old one, which is already due for deletion.
    // Changing a widget's parent hides it, hence the `show` after it.
    for (QWidget* control : controls) {
        control->setParent(this);
        control->show();
        m_controls.append(control);
    }
    updateGeometry();
    place(width(), true);
}

int FittingRow::noteShownWidth() const {
    if (m_noteText.isEmpty()) return 0;
    // One pixel more than the text needs, up to the limit: a note 100 wide takes 101, one 400 wide
    // takes 260 and is elided.
    return std::min(noteWidth, m_note->fontMetrics().horizontalAdvance(m_noteText) + 1);
}

int FittingRow::rowWidth() const {
    // The width at which everything fits on one line. With the default look, a statement 200 wide,
    // no note and one control 80 wide: 20 + 16 + 8 + 201 = 245, then 8 for the gap before the
    // controls and 8 + 80 for the control, 341 in all.
    int total = 2 * m_look.horizontalPadding + rowSymbolSide + rowSpacing +
                m_statement->fontMetrics().horizontalAdvance(m_statement->text()) + 1;
    if (!m_noteText.isEmpty()) total += rowSpacing + noteShownWidth();
    if (!m_controls.isEmpty()) total += rowSpacing;
    for (const QPointer<QWidget>& control : m_controls)
        if (control) total += rowSpacing + control->sizeHint().width();
    return total;
}

FittingRow::Arrangement FittingRow::arrangement(int width) const {
    if (rowWidth() <= width) return Arrangement::row;
    if (!m_look.mayStackControls) return Arrangement::wrapped;
    // The controls need a line of their own width. Two of 80 and 60 take 80 + 8 + 60 = 148, and
    // 168 with the default padding: from 168 on they share a line, below that they stack. The note
    // isn't counted, as it can be elided.
    int controls = 0;
    for (const QPointer<QWidget>& control : m_controls)
        if (control) controls += control->sizeHint().width() + (controls > 0 ? rowSpacing : 0);
    if (2 * m_look.horizontalPadding + controls <= width) return Arrangement::wrapped;
    return Arrangement::stacked;
}

int FittingRow::place(int width, bool moving) const {
    const int left = m_look.horizontalPadding;
    const int top = m_look.verticalPadding;
    const int inner = std::max(1, width - 2 * left);
    const Arrangement chosen = arrangement(width);
    const QFontMetrics metrics = m_statement->fontMetrics();
    // While measuring, nothing may change, so every move goes through this test, and the note's
    // text is set under the same condition.
    const auto move = [moving](QWidget* widget, const QRect& box) {
        if (moving && widget) widget->setGeometry(box);
    };
    QList<QWidget*> controls;
    for (const QPointer<QWidget>& control : m_controls)
        if (control) controls.append(control);

    if (chosen == Arrangement::row) {
        int lineHeight = std::max(rowSymbolSide, metrics.height());
        for (QWidget* control : controls)
            lineHeight = std::max(lineHeight, control->sizeHint().height());
        // Everything in the row is centred on this line, whatever its own height.
        const int middle = top + lineHeight / 2;
        int x = left;
        move(m_symbol, QRect(x, middle - rowSymbolSide / 2, rowSymbolSide, rowSymbolSide));
        x += rowSymbolSide + rowSpacing;
        const int textWidth = metrics.horizontalAdvance(m_statement->text()) + 1;
        move(m_statement, QRect(x, middle - metrics.height() / 2, textWidth, metrics.height()));
        x += textWidth;
        if (!m_noteText.isEmpty()) {
            x += rowSpacing;
            const int shown = noteShownWidth();
            if (moving) m_note->setText(m_note->fontMetrics().elidedText(m_noteText, Qt::ElideRight, shown));
            move(m_note, QRect(x, middle - metrics.height() / 2, shown, metrics.height()));
        }
        // Placed from the last control back, so that the last one ends at the trailing edge and
        // the free space falls between the texts and the controls.
        int right = left + inner;
        for (qsizetype i = controls.size() - 1; i >= 0; --i) {
            const QSize size = controls[i]->sizeHint();
            right -= size.width();
            move(controls[i], QRect(right, middle - size.height() / 2, size.width(), size.height()));
            right -= rowSpacing;
        }
        return top + lineHeight + m_look.verticalPadding + 1;
    }

    // The statement wraps beside its symbol.
    const int textLeft = left + rowSymbolSide + rowSpacing;
    // Kept at 1 or more, so a row narrower than its padding and symbol still gives the label a
    // valid width.
    const int textWidth = std::max(1, left + inner - textLeft);
    const int textHeight = m_statement->heightForWidth(textWidth);
    // Centred on the first line of the text, not on the whole block; a font lower than the symbol
    // leaves it at the top.
    move(m_symbol, QRect(left, top + std::max(0, (metrics.height() - rowSymbolSide) / 2), rowSymbolSide,
                         rowSymbolSide));
    move(m_statement, QRect(textLeft, top, textWidth, textHeight));
    int y = top + std::max(textHeight, rowSymbolSide) + m_look.lineSpacing;
    int right = left + inner;
    if (chosen == Arrangement::wrapped) {
        int lineHeight = m_noteText.isEmpty() ? 0 : metrics.height();
        for (QWidget* control : controls)
            lineHeight = std::max(lineHeight, control->sizeHint().height());
        for (qsizetype i = controls.size() - 1; i >= 0; --i) {
            const QSize size = controls[i]->sizeHint();
            right -= size.width();
            move(controls[i],
                 QRect(right, y + (lineHeight - size.height()) / 2, size.width(), size.height()));
            right -= rowSpacing;
        }
        if (!m_noteText.isEmpty()) {
            // `right` already stands one gap before the first control, so the note gets what is
            // left of the line, down to nothing.
            const int shown = std::min(noteShownWidth(), std::max(0, right - left));
            if (moving) m_note->setText(m_note->fontMetrics().elidedText(m_noteText, Qt::ElideRight, shown));
            move(m_note, QRect(left, y + (lineHeight - metrics.height()) / 2, shown, metrics.height()));
        }
        y += lineHeight;
    } else {
        // One below the other in list order, each ending at the trailing edge, with spacing
        // between them but not after the last.
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QSize size = controls[i]->sizeHint();
            move(controls[i], QRect(left + inner - size.width(), y, size.width(), size.height()));
            y += size.height() + (i + 1 < controls.size() ? m_look.lineSpacing : 0);
        }
    }
    return y + m_look.verticalPadding + 1;
}

QSize FittingRow::sizeHint() const {
    // At exactly this width `arrangement` picks the single row, so the height is that of one line.
    const int width = rowWidth();
    return QSize(width, place(width, false));
}

QSize FittingRow::minimumSizeHint() const {
    // The width of 0 lets a parent squeeze the row until it wraps or stacks; the least height is
    // the one measured at a width of 200.
    return QSize(0, place(200, false));
}

int FittingRow::heightForWidth(int width) const {
    return place(width, false);
}

void FittingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width(), true);
}

void FittingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The quaternary fill: the text colour faintly over the window.
    painter.fillRect(rect().adjusted(0, 0, 0, -1), withOpacity(palette().color(QPalette::WindowText), 0.05));
    // Drawn in the last pixel row, which the fill above leaves out.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace corvane
