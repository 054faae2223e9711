/*
 * Shows diff hunks as one flat list of rows: an optional notes block, then a header and its lines
 * for each hunk. Everything shown comes from m_content; setContent replaces it and resets Rows,
 * whose entries are only indexes into it. Delegate measures rows in sizeHint and draws them in
 * paint, and the two must use the same fonts, column width and shownText, or rows get clipped or
 * leave gaps. Copied and spoken text comes from the model's roles, so it does not depend on what
 * was painted.
 */
#include "CorvaneUI/Changes/DiffHunkList.h"

#include "CorvaneUI/Changes/DiffLook.h"
#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Terminal/MonospacedFont.h"

#include <QAbstractListModel>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Has to differ from idRole, since data() answers both.
constexpr int kindRole = Qt::UserRole + 2;
enum class RowKind { notes, header, line };

// Across a line row stand the old number, a gap, the new number, a gap, the marker, the text and
// the trailing pad. textColumn subtracts these widths and paintLine places its parts by them, so a
// change has to reach both.
constexpr qreal numberGap = 6;
constexpr qreal markerWidth = 18;
constexpr qreal trailingPad = 8;
constexpr qreal linePad = 1;
constexpr qreal headerPadX = 8;
constexpr qreal headerPadY = 3;
constexpr qreal notesPadX = 8;
constexpr qreal notesPadY = 6;
constexpr qreal notesSpacing = 2;

// The monospaced font of a size, kept: rows ask for it at every measurement.
struct TextFont {
    QFont font;
    // The advance of every printable ASCII character when they all measure the same; else 0.
    qreal asciiAdvance = 0;
};

// Remembers the last size only, and the starting -1 matches no real size. The returned reference
// always points at the same object, so a call with another size changes the font under anyone
// still holding it; paintLine takes a copy.
const TextFont& keptTextFont(qreal size) {
    thread_local qreal keptSize = -1;
    thread_local TextFont kept;
    if (size != keptSize) {
        kept.font = EditorBuffer::font(size);
        kept.asciiAdvance = MonospacedFont::asciiAdvance(kept.font).value_or(0);
        keptSize = size;
    }
    return kept;
}

const QFont& textFont(qreal size) {
    return keptTextFont(size).font;
}

// The width of a line of printable ASCII in the text font without shaping it; none for other text.
std::optional<qreal> asciiWidth(const QString& text, qreal size) {
    const qreal advance = keptTextFont(size).asciiAdvance;
    if (advance <= 0) return std::nullopt;
    for (const QChar unit : text)
        if (unit.unicode() < 0x20 || unit.unicode() > 0x7e) return std::nullopt;
    return advance * text.size();
}

QFont noteFont(const QFont& base, qreal size) {
    QFont font = base;
    // One point smaller than the line text, but never below 1, because QFont takes only sizes
    // above 0.
    font.setPointSizeF(std::max<qreal>(1, size - 1));
    font.setItalic(true);
    return font;
}

QFont notesFont(qreal size) {
    return EditorBuffer::font(std::max<qreal>(1, size - 1));
}

// Lays `text` out wrapped to `width`; the layout's lines stand one under the other from 0.
void wrap(QTextLayout& layout, qreal width) {
    QTextOption option;
    // Breaks between words where possible and inside a word that is wider than the column, as long
    // paths and unspaced code can be.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Keeps the shaped text after endLayout, so the drawing in paintLine need not shape it again.
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // In a very narrow view the column can come out as zero or negative; the layout still gets
        // a width of 1.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

} // namespace

QString DiffHunkList::Row::id() const {
    // Numbers count from 0: the header of the third hunk is "h2" and its first line "l2.0". Ids
    // are unique within one content, but the next content uses the same ones again.
    if (kind == Kind::header) return u'h' + QString::number(hunk);
    return u'l' + QString::number(hunk) + u'.' + QString::number(line);
}

// The flat rows: the notes block when there are notes, then each hunk's header and lines.
class DiffHunkList::Rows final : public QAbstractListModel {
public:
    explicit Rows(DiffHunkList& list)
        : QAbstractListModel(&list)
        , m_list(list) {}

    // m_content must already hold the new content, because the rows store only indexes and hunk()
    // and line() look them up there.
    void reset() {
        beginResetModel();
        m_rows = DiffHunkList::rows(m_list.m_content.hunks);
        m_hasNotes = !m_list.m_content.notes.isEmpty();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size()) + (m_hasNotes ? 1 : 0);
    }

    // None for the notes block.
    std::optional<Row> row(int at) const {
        // With notes, model row 0 is the notes block and model row 1 is m_rows[0]; without notes
        // the two numberings agree.
        const int index = at - (m_hasNotes ? 1 : 0);
        if (index < 0 || index >= m_rows.size()) return std::nullopt;
        return m_rows[index];
    }

    const LineDiff::Hunk& hunk(const Row& row) const { return m_list.m_content.hunks[row.hunk]; }
    const LineDiff::Line& line(const Row& row) const { return hunk(row).lines[row.line]; }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        const Content& content = m_list.m_content;
        const std::optional<Row> found = row(index.row());
        if (role == kindRole) {
            if (!found) return int(RowKind::notes);
            return int(found->kind == Row::Kind::header ? RowKind::header : RowKind::line);
        }
        if (role == idRole) return found ? found->id() : QStringLiteral("notes");
        if (role == Qt::DisplayRole) {
            if (!found) return content.notes.join(u'\n');
            if (found->kind == Row::Kind::header)
                return content.title ? content.title(hunk(*found)) : QString();
            // The whole text, even where the painted row is shortened, because selectedText copies
            // from this role.
            return line(*found).text;
        }
        if (role == Qt::AccessibleTextRole) {
            if (!found) return content.notes.join(QStringLiteral(", "));
            if (found->kind == Row::Kind::header)
                return content.title ? content.title(hunk(*found)) : QString();
            return content.spoken ? content.spoken(line(*found)) : line(*found).text;
        }
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    DiffHunkList& m_list;
    QList<Row> m_rows;
    bool m_hasNotes = false;
};

// Measures and paints the three kinds of row. Only rows that come into view are measured and drawn.
class DiffHunkList::Delegate final : public QStyledItemDelegate {
public:
    explicit Delegate(DiffHunkList& list)
        : QStyledItemDelegate(&list)
        , m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const qreal width = rowWidth();
        switch (RowKind(index.data(kindRole).toInt())) {
        case RowKind::notes: {
            const QFontMetricsF metrics(notesFont(fontSize()));
            const qsizetype count = m_list.m_content.notes.size();
            // There is one gap fewer than there are notes. Three notes 14 pixels high take 2 × 6 +
            // 3 × 14 + 2 × 2 = 58 pixels.
            const qreal height = 2 * notesPadY + count * metrics.height() + (count - 1) * notesSpacing;
            return QSize(int(width), int(std::ceil(height)));
        }
        case RowKind::header: {
            const QFontMetricsF metrics(DiffLook::caption(option.font));
            return QSize(int(width), int(std::ceil(metrics.height() + 2 * headerPadY)));
        }
        case RowKind::line:
            break;
        }
        // Only the notes block lacks a row, and it has returned above, so the optional is read
        // without a check.
        const auto row = m_list.m_rows->row(index.row());
        const LineDiff::Line& line = m_list.m_rows->line(*row);
        const QFont& font = textFont(fontSize());
        const QFontMetricsF metrics(font);
        const QString shown = DiffHunkList::shownText(line.text);
        const qreal column = textColumn(width);
        qreal height;
        // A monospaced line that fits needs no layout, and one of plain ASCII not even shaping.
        const std::optional<qreal> ascii = asciiWidth(shown, fontSize());
        // With an advance of 7.2 and a column of 630, 87 ASCII characters (626.4) fit and 88
        // (633.6) need the layout. Tabs also go to the layout, since the width of a tab depends on
        // where it starts.
        if (ascii ? *ascii <= column : !shown.contains(u'\t') && metrics.horizontalAdvance(shown) <= column) {
            height = metrics.height();
        } else {
            QTextLayout layout(shown, font);
            wrap(layout, column);
            height = layout.boundingRect().height();
        }
        // Room for the note that paintLine draws under the text; both take its height from
        // noteFont.
        if (line.missingNewline) height += QFontMetricsF(noteFont(option.font, fontSize())).height();
        // Rounded up, because rounding down would cut off the lower edge of the last line.
        return QSize(int(width), int(std::ceil(height + 2 * linePad)));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QRectF box = option.rect;
        const QPalette& palette = m_list.palette();
        // The same fallback as in applyBackground, so that the tints start from the colour the
        // viewport is filled with.
        const QColor background = m_list.m_content.background.isValid() ? m_list.m_content.background
                                                                        : palette.color(QPalette::Base);
        const QColor secondary = NamedColor::secondary().resolved(palette);
        switch (RowKind(index.data(kindRole).toInt())) {
        case RowKind::notes: {
            const QFont font = notesFont(fontSize());
            const QFontMetricsF metrics(font);
            painter->setFont(font);
            painter->setPen(secondary);
            qreal y = box.top() + notesPadY;
            // A note that is too long is elided rather than wrapped, which is why sizeHint can
            // count one line for each.
            for (const QString& note : m_list.m_content.notes) {
                painter->drawText(
                    QRectF(box.left() + notesPadX, y, box.width() - 2 * notesPadX, metrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    metrics.elidedText(note, Qt::ElideRight, box.width() - 2 * notesPadX));
                y += metrics.height() + notesSpacing;
            }
            break;
        }
        case RowKind::header: {
            painter->fillRect(box, DiffLook::tinted(background, palette.color(QPalette::Text), 0.06));
            const QFont font = DiffLook::caption(option.font);
            painter->setFont(font);
            painter->setPen(secondary);
            const QRectF text = box.adjusted(headerPadX, headerPadY, -headerPadX, -headerPadY);
            painter->drawText(
                text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetricsF(font).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
            break;
        }
        case RowKind::line:
            paintLine(*painter, box, index, background, secondary, option);
            break;
        }
        // Laid over the finished row at 30 % opacity, so that the red or green tint and the text
        // still show through. The colour tells whether the list has the focus.
        if (option.state & QStyle::State_Selected) {
            QColor highlight =
                palette.color(m_list.hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
            highlight.setAlphaF(0.3f);
            painter->fillRect(box, highlight);
        }
        painter->restore();
    }

private:
    qreal fontSize() const { return m_list.m_content.fontSize; }
    // Rows are as wide as the viewport, not as their longest text. sizeHint wraps to this width
    // and paintLine to its box, and the heights fit only while the two are equal.
    qreal rowWidth() const { return std::max(1, m_list.viewport()->width()); }
    qreal textColumn(qreal width) const {
        // At font size 12 with the default number width of 46, a row 760 wide leaves 760 − 2 × (46
        // + 6) − 18 − 8 = 630 pixels for text.
        return width - 2 * (m_list.usedNumberWidth() + numberGap) - markerWidth - trailingPad;
    }

    void paintLine(QPainter& painter, const QRectF& box, const QModelIndex& index, const QColor& background,
                   const QColor& secondary, const QStyleOptionViewItem& option) const {
        const auto row = m_list.m_rows->row(index.row());
        const LineDiff::Line& line = m_list.m_rows->line(*row);
        const QPalette& palette = m_list.palette();
        if (line.kind == LineDiff::Kind::removed)
            painter.fillRect(box,
                             DiffLook::tinted(background, DiffLook::removed(palette), DiffLook::removedTint));
        else if (line.kind == LineDiff::Kind::added)
            painter.fillRect(box,
                             DiffLook::tinted(background, DiffLook::added(palette), DiffLook::addedTint));

        const QFont font = textFont(fontSize());
        const QFontMetricsF metrics(font);
        const qreal numbers = m_list.usedNumberWidth();
        const qreal top = box.top() + linePad;
        painter.setFont(font);
        painter.setPen(secondary);
        const auto number = [](const std::optional<int>& value) {
            return value ? QString::number(*value) : QStringLiteral(" ");
        };
        // Aligned to the top because numbers and marker belong to the first line of a wrapped row;
        // beside its further lines these columns stay empty.
        const auto flags = Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine;
        painter.drawText(QRectF(box.left(), top, numbers, metrics.height()), flags, number(line.oldNumber));
        painter.drawText(QRectF(box.left() + numbers + numberGap, top, numbers, metrics.height()), flags,
                         number(line.newNumber));
        const QRectF marker(box.left() + 2 * (numbers + numberGap), top, markerWidth, metrics.height());
        switch (line.kind) {
        case LineDiff::Kind::context:
            break;
        case LineDiff::Kind::removed:
            painter.setPen(DiffLook::removed(palette));
            painter.drawText(marker, Qt::AlignHCenter | Qt::AlignTop, QString(QChar(0x2212)));
            break;
        case LineDiff::Kind::added:
            painter.setPen(DiffLook::added(palette));
            painter.drawText(marker, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("+"));
            break;
        }

        const qreal left = marker.right();
        const qreal column = textColumn(box.width());
        const QString shown = DiffHunkList::shownText(line.text);
        painter.setPen(palette.color(QPalette::Text));
        QTextLayout layout(shown, font);
        // The same text, font and column width as in sizeHint, so the breaks fall where the height
        // was reckoned.
        wrap(layout, column);
        layout.draw(&painter, QPointF(left, top));
        if (line.missingNewline) {
            const QFont note = noteFont(option.font, fontSize());
            painter.setFont(note);
            painter.setPen(secondary);
            // The note's place depends on how many lines the text took, so it can be known only
            // after wrapping.
            const qreal below = top + layout.boundingRect().height();
            painter.drawText(QRectF(left, below, column, QFontMetricsF(note).height()),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QStringLiteral("No line break at the end of the file"));
        }
    }

    DiffHunkList& m_list;
};

DiffHunkList::DiffHunkList(Content content, QWidget* parent)
    : QListView(parent)
    , m_content(std::move(content))
    , m_rows(new Rows(*this))
    , m_delegate(new Delegate(*this)) {
    setItemDelegate(m_delegate);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Wrapped rows can be taller than the view; scrolling by whole rows would jump past parts of
    // them.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    // A new width changes where lines wrap, so the rows are laid out again on each resize.
    setResizeMode(QListView::Adjust);
    // Lays out 200 rows at a time and lets events through in between, so a long diff does not
    // freeze the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    // Tab passes the list by. A click gives it the focus, which it needs before the copy key
    // reaches it.
    setFocusPolicy(Qt::ClickFocus);
    setModel(m_rows);
    // Building Rows only stored a reference to the list; its rows come into being with this reset.
    m_rows->reset();
    applyBackground();
}

DiffHunkList::~DiffHunkList() = default;

void DiffHunkList::setContent(Content content) {
    m_content = std::move(content);
    m_rows->reset();
    applyBackground();
}

qreal DiffHunkList::usedNumberWidth() const {
    // The default grows with the text: 46 at size 12, and at size 15 it is 57.5, rounded up to 58.
    return m_content.numberWidth ? *m_content.numberWidth : std::ceil(46 * m_content.fontSize / 12);
}

// The area below the last row has no delegate to paint it, so the viewport has to fill itself with
// the content's colour.
void DiffHunkList::applyBackground() {
    QPalette colours = palette();
    const QColor background =
        m_content.background.isValid() ? m_content.background : colours.color(QPalette::Base);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Window, background);
    setPalette(colours);
    viewport()->setAutoFillBackground(true);
}

QList<DiffHunkList::Row> DiffHunkList::rows(const QList<LineDiff::Hunk>& hunks) {
    QList<Row> rows;
    qsizetype count = 0;
    // Each hunk adds its header and its lines: hunks of 7 and 10 lines make 8 + 11 = 19 rows.
    for (const LineDiff::Hunk& hunk : hunks)
        count += 1 + hunk.lines.size();
    rows.reserve(count);
    for (int h = 0; h < hunks.size(); ++h) {
        rows.append(Row{Row::Kind::header, h, 0});
        for (int l = 0; l < hunks[h].lines.size(); ++l)
            rows.append(Row{Row::Kind::line, h, l});
    }
    return rows;
}

qreal DiffHunkList::numberWidth(const QList<LineDiff::Hunk>& hunks, qreal fontSize) {
    qint64 largest = 0;
    for (const LineDiff::Hunk& hunk : hunks)
        largest =
            std::max({largest, qint64(hunk.oldStart) + hunk.oldCount, qint64(hunk.newStart) + hunk.newCount});
    const int digits = std::max<int>(2, int(QString::number(largest).size()));
    const qreal zero = QFontMetricsF(textFont(fontSize)).horizontalAdvance(u'0');
    return std::ceil(digits * zero + 10);
}

QString DiffHunkList::firstCharacters(const QString& text, int limit, bool* cut) {
    if (cut) *cut = false;
    // No text of this many code units holds more characters.
    if (text.size() <= limit) return text;
    // Cuts between whole characters as a reader sees them, and expects a limit of at least 1. With
    // limit 2, an "a", a "b" with a combining accent and a "c" make 4 code units; the second
    // boundary is at 3, so the accent stays with its letter.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count == limit) {
            const qsizetype end = finder.position();
            if (end < text.size()) {
                if (cut) *cut = true;
                return text.left(end);
            }
            // The limit fell exactly on the end of the text: it has more code units than `limit`
            // but no more characters, so nothing is cut.
            return text;
        }
    }
    return text;
}

QString DiffHunkList::shownText(const QString& text) {
    // A space gives an empty line something to measure and draw, so its row keeps the height of a
    // line of text.
    if (text.isEmpty()) return QStringLiteral(" ");
    bool cut = false;
    QString shown = firstCharacters(text, shownLimit, &cut);
    if (cut) shown += QStringLiteral(" …");
    return shown;
}

QString DiffHunkList::selectedText() const {
    QList<int> chosen;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        chosen.append(index.row());
    // The selection model returns indexes in no promised order; sorting makes the copied text run
    // from top to bottom.
    std::sort(chosen.begin(), chosen.end());
    QStringList lines;
    // A selected header adds its title, and the notes block its notes, one to a line.
    for (int at : chosen)
        lines.append(m_rows->index(at).data().toString());
    return lines.join(u'\n');
}

bool DiffHunkList::event(QEvent* event) {
    // The copy key copies the selected rows even where a menu holds it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::SelectAll) {
            // Accepting the override makes Qt send the key to this list as an ordinary press,
            // which keyPressEvent then handles, instead of triggering the menu's shortcut.
            event->accept();
            return true;
        }
    }
    return QListView::event(event);
}

// QListView's handler is never called, so arrow keys do not move the current row and typing does
// not search. An ignored event goes on to the parent widget.
void DiffHunkList::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) {
        // With nothing selected the clipboard keeps what it had, yet the key still counts as
        // handled.
        if (selectionModel()->hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
        event->accept();
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selectAll();
        event->accept();
        return;
    }
    // Scrolling and Escape belong to the page around the list.
    event->ignore();
}

void DiffHunkList::changeEvent(QEvent* event) {
    QListView::changeEvent(event);
    // Headers and the missing line break note are sized from the widget's font, so their heights
    // change with it. The line text follows the content's fontSize, which only setContent changes.
    if (event->type() == QEvent::FontChange) scheduleDelayedItemsLayout();
}

} // namespace corvane
