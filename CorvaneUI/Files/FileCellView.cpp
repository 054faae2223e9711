/*
 * Paints and measures the rows of the file panel. paint() and sizeHint() both ask m_lookup what a
 * row is and branch on the answer: a file entry, a notice, or neither, which is left to the base
 * delegate. Names and notices are drawn through shownName(), while accessibleName() and helpText()
 * work from the unaltered name.
 */
#include "CorvaneUI/Files/FileCellView.h"

#include "CorvaneUI/Files/FileCells.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

namespace corvane {

namespace {

// A selected row in an inactive window is not emphasized and keeps its ordinary text colours.
bool emphasized(const QStyleOptionViewItem& option) {
    return option.state.testFlag(QStyle::State_Selected) && option.state.testFlag(QStyle::State_Active);
}

} // namespace

// The marks that change the direction of the text after them.
bool isDirectionControl(QChar c) {
    const char16_t u = c.unicode();
    // U+061C, U+200E and U+200F are single direction marks, U+202A to U+202E the embeddings and
    // overrides, and U+2066 to U+2069 the isolates.
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

QString FileCellView::shownName(const QString& name) {
    QString line = name;
    // Line breaks and other control characters, and the marks that would reorder the rest of the name
    // ("rtl\u202Eexe.txt" drawn as "rtltxt.exe"), show as a visible mark each.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || isDirectionControl(c))
            c = QChar(0xFFFD);
    return line;
}

FileCellView::FileCellView(Lookup lookup, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_lookup(std::move(lookup)) {}

void FileCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    // Without a lookup the row is the empty alternative and falls through to the base delegate.
    const Row row = m_lookup ? m_lookup(index) : Row();
    if (const auto* cell = std::get_if<Cell>(&row)) {
        QStyleOptionViewItem background(option);
        initStyleOption(&background, index);
        // The style draws only the background and selection here. The text and icon must be
        // cleared after initStyleOption(), which fills them from the index, or they would show
        // beneath paintCell()'s own.
        background.text.clear();
        background.icon = QIcon();
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())
            ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
        paintCell(*painter, option, *cell);
    } else if (const auto* notice = std::get_if<NoticeCell>(&row)) {
        paintNotice(*painter, option, *notice);
    } else {
        QStyledItemDelegate::paint(painter, option, index);
    }
}

void FileCellView::paintCell(QPainter& painter, const QStyleOptionViewItem& option, const Cell& cell) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect;
    const QColor secondary = option.palette.color(QPalette::PlaceholderText);
    // Emphasis is tested before hidden, so a selected hidden entry stays readable on the
    // highlight.
    const QColor text = emphasized(option)          ? option.palette.color(QPalette::HighlightedText)
                        : cell.node->entry.isHidden ? secondary
                                                    : option.palette.color(QPalette::Text);
    const QColor dot = emphasized(option) ? option.palette.color(QPalette::HighlightedText) : secondary;

    // In a row 20 pixels high starting at 0, center().y() is 9, so the icon covers 2 to 17 with
    // two pixels free on each side.
    const QRect icon(box.left() + 2, box.center().y() - 7, 16, 16);
    if (cell.isReading) {
        painter.setPen(QPen(secondary, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, so this is three quarters of a circle;
        // the inset keeps the thick pen inside the icon's square.
        painter.drawArc(QRectF(icon).adjusted(2, 2, -2, -2), m_arcAngle, 270 * 16);
    } else {
        FileIcons::icon(*cell.node).paint(&painter, icon);
    }

    const bool showsDot = cell.isUnsaved && !cell.node->isDirectory();
    const int dotSide = 6;
    // With box.left() at 0 and box.right() at 199, the name starts at 23 and ends at 193, or at
    // 183 when a dot is shown; the dot then starts at 188. A very narrow row gives the name a
    // width of zero, never a negative one.
    const int right = box.right() - 6 - (showsDot ? dotSide + 4 : 0);
    const QRect name(icon.right() + 1 + 5, box.top(), std::max(0, right - icon.right() - 5), box.height());
    painter.setFont(option.font);
    painter.setPen(text);
    // Replaced before eliding, so the width measured is that of the text drawn.
    const QString elided =
        option.fontMetrics.elidedText(shownName(cell.node->name()), Qt::ElideMiddle, name.width());
    painter.drawText(name, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, elided);
    if (showsDot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(
            QRectF(box.right() - 6 - dotSide + 1, box.center().y() - dotSide / 2.0 + 0.5, dotSide, dotSide));
    }
    painter.restore();
}

void FileCellView::paintNotice(QPainter& painter, const QStyleOptionViewItem& option,
                               const NoticeCell& notice) const {
    painter.save();
    QFont small = option.font;
    small.setPointSizeF(std::max(1.0, small.pointSizeF() - 2));
    painter.setFont(small);
    painter.setPen(option.palette.color(QPalette::PlaceholderText));
    const QRect box = option.rect.adjusted(2, 0, -6, 0);
    const QFontMetrics metrics(small);
    // As many lines as the row holds, two at most, the last cut short at its end.
    const int room = std::clamp(box.height() / std::max(1, metrics.lineSpacing()), 1, 2);
    QTextLayout layout(notice.text, small);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < room) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The line gets its length only once its width is set, so textLength() must be read after
        // this.
        line.setLineWidth(box.width());
        lines.append(notice.text.mid(line.textStart(), line.textLength()));
        // The last permitted line takes all the remaining text and elides it. With room for two
        // lines and 90 characters breaking at 40, the second line starts at 40, ends at 80, and so
        // is rebuilt from character 40 onwards with an ellipsis.
        if (lines.size() == room && line.textStart() + line.textLength() < notice.text.size())
            lines.last() = metrics.elidedText(notice.text.mid(line.textStart()), Qt::ElideRight, box.width());
    }
    layout.endLayout();
    const int height = static_cast<int>(lines.size()) * metrics.lineSpacing();
    // Centres the lines as one block, so a single-line notice sits in the middle of its two-line
    // row.
    int y = box.center().y() - height / 2;
    for (const QString& line : std::as_const(lines)) {
        painter.drawText(QRect(box.left(), y, box.width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::TextSingleLine, shownName(line));
        y += metrics.lineSpacing();
    }
    painter.restore();
}

QSize FileCellView::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Row row = m_lookup ? m_lookup(index) : Row();
    // Measured with the row's full font, though paintNotice() draws smaller: a line spacing of 16
    // gives 36 pixels.
    if (std::holds_alternative<NoticeCell>(row))
        return {option.rect.width(), 2 * option.fontMetrics.lineSpacing() + 4};
    // The minimum of 20 leaves room for the 16-pixel icon when the font is small.
    if (std::holds_alternative<Cell>(row))
        return {option.rect.width(), std::max(20, option.fontMetrics.height() + 4)};
    return QStyledItemDelegate::sizeHint(option, index);
}

QString FileCellView::accessibleName(const Cell& cell) {
    QString name = cell.node->name();
    if (cell.linkTarget) name += QStringLiteral(", a link to ") + *cell.linkTarget;
    // Directories are left out here just as paintCell() gives them no dot, so the spoken and drawn
    // states agree.
    if (cell.isUnsaved && !cell.node->isDirectory()) name += QStringLiteral(", unsaved changes");
    return name;
}

std::optional<QString> FileCellView::helpText(const Cell& cell) {
    QStringList lines;
    if (cell.linkTarget) lines.append(SymbolicLink::help(cell.node->name(), *cell.linkTarget));
    if (cell.help) lines.append(*cell.help);
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(u'\n');
}

} // namespace corvane
