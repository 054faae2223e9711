/*
 * Builds the Themes tab and keeps its widgets in step with the theme library. Controls hand what
 * the person did to ThemeSettingsModel; when the theme model then reports libraryChanged, the list
 * model merges its rows first, and after it refresh writes the pickers and showSelection the
 * editor, preview and list highlight. A change of selection runs showSelection alone. While the
 * pickers, radio buttons and list highlight are written, m_refreshing is raised so that their
 * signals aren't taken for choices. Drawing of swatches and names is cached, because a colour
 * dragged in a well's dialog sends a stream of edits through this whole path.
 */
#include "CorvaneUI/Settings/ThemeSettingsView.h"

#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneModel/Themes/ThemeLibrary.h"
#include "CorvaneUI/Look/Divider.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Settings/ContrastReport.h"
#include "CorvaneUI/Settings/SettingsLook.h"
#include "CorvaneUI/Settings/ShapeCoverage.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include "CorvaneUI/Settings/ThemePreview.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace corvane {

namespace {

// The headings double as row keys: rowsOf puts "#" before them, and data() cuts it off again for
// display.
const QString builtInHeading = QStringLiteral("Built In");
const QString customHeading = QStringLiteral("My Themes");

// The result is opaque, so taking rgb() of it for a swatch fill loses nothing.
QColor drawn(const ThemeColor& color) {
    return QColor(color.red, color.green, color.blue);
}

QColor separatorColor(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

// Line breaks and other control characters as spaces: a theme's name is drawn on one line.
QString oneLine(const QString& name) {
    // Works on a copy and swaps character for character, so the length stays the same:
    // "Night\nOwl" becomes "Night Owl". A tab is a control character too and becomes a space.
    QString line = name;
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return line;
}

// Room for a name in a theme picker at most 260 wide, its arrow aside.
constexpr int pickerNameWidth = 216;

QFrame* themesDivider(QWidget* parent) {
    return new Divider(parent);
}

} // namespace

ColorWell::ColorWell(QWidget* parent)
    : QAbstractButton(parent) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // Going through clicked means the keyboard opens the dialog as well as the mouse.
    connect(this, &QAbstractButton::clicked, this, &ColorWell::openDialog);
}

// Emits nothing: picked comes from the dialog alone. A refresh can therefore write the wells
// without its writes returning as edits, and an unchanged colour costs no repaint.
void ColorWell::setColor(const QColor& color) {
    if (m_color == color) return;
    m_color = color;
    update();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the one-pixel pen falls on whole pixels instead of
    // being smeared over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A copy, since the disabled look changes its alpha and m_color must keep the real colour. The
    // quick box is for an opaque fill only, as the separator's colour lies beneath the whole of it
    // and would shine through a translucent one.
    QColor fill = m_color;
    if (isEnabled() && fill.isValid() && fill.alpha() == 255) {
        // The outline as the separator's box under the colour's: a colour dragged in the dialog repaints it.
        paintBorderedBox(painter, rect(), 3.5, separatorColor(palette()), fill);
    } else {
        // Half strength over the pane, the outline over it.
        if (!isEnabled()) fill.setAlphaF(0.5);
        painter.setPen(QPen(separatorColor(palette()), 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
    }
    if (hasFocus()) {
        // The two-pixel ring is centred 1.5 from the widget's edge and so covers 0.5 to 2.5, which
        // keeps it from being clipped.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 3, 3);
    }
}

// The well doesn't take over a picked colour here. It emits picked, and the new colour returns
// through the library and setColor, so the well shows what the theme holds.
void ColorWell::openDialog() {
    auto* dialog = new QColorDialog(m_color, window());
    // The dialog is made anew for each click and has no other owner that would end it sooner than
    // the window, so closing must delete it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The window beneath takes no input meanwhile, so the person can't click another theme in the
    // list while picks are still arriving. Edits go to the theme selected at that moment, not to
    // one remembered by the dialog.
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QColorDialog::ShowAlphaChannel, false);
    // A desktop's own dialog reports only the colour finally chosen; this one reports each change.
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    // Each change while the person picks is one edit; the theme model coalesces the writes.
    connect(dialog, &QColorDialog::currentColorChanged, this, &ColorWell::picked);
    // On acceptance the final colour is reported once more, so a receiver of picked must cope with
    // the same value twice in a row.
    connect(dialog, &QColorDialog::colorSelected, this, &ColorWell::picked);
    // open() returns at once; the picks arrive later as signals, so nothing may be read from the
    // dialog here.
    dialog->open();
}

ThemeListModel::ThemeListModel(ThemeModel& themes, QObject* parent)
    : QAbstractListModel(parent)
    , m_themes(themes)
    , m_rows(rowsOf()) {
    // rowsOf reads m_themes while m_rows is being initialised, so m_themes has to be declared
    // before m_rows in the class. The theme model is held by reference and must outlive this one.
    connect(&m_themes, &ThemeModel::libraryChanged, this, &ThemeListModel::follow);
}

// Makes the complete list of rows afresh from the library: a heading is a row without a theme, a
// theme row has the theme's id as its key. follow compares this with the rows on show.
QList<ThemeListModel::Row> ThemeListModel::rowsOf() const {
    const ThemeLibrary library = m_themes.library();
    QList<Row> rows;
    // The two extra places are for the headings.
    rows.reserve(TerminalTheme::presets().size() + library.custom.size() + 2);
    rows.append({QStringLiteral("#") + builtInHeading, std::nullopt});
    for (const TerminalTheme& theme : TerminalTheme::presets())
        if (theme.isBuiltIn()) rows.append({theme.id().rawValue, theme});
    // With no own themes the second heading is left out too, so it comes and goes with the first
    // and last of them.
    if (!library.custom.isEmpty()) {
        rows.append({QStringLiteral("#") + customHeading, std::nullopt});
        for (const TerminalTheme& theme : library.custom) rows.append({theme.id().rawValue, theme});
    }
    return rows;
}

// Turns m_rows into the new rows by single removals and insertions instead of a model reset, which
// would cost the view its current row and highlight. With rows a, x, y becoming a, y, z: x is
// removed, y is then found at index 1, and z is inserted at index 2.
void ThemeListModel::follow() {
    const QList<Row> next = rowsOf();
    QSet<QString> nextKeys;
    nextKeys.reserve(next.size());
    for (const Row& row : next)
        nextKeys.insert(row.key);
    // Rows that went, from the end; then rows that came, at their places. The rows kept stay in order.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (nextKeys.contains(m_rows[i].key)) continue;
        // The change to m_rows must stay between the begin and end calls, as the view and its
        // selection adjust their row numbers there.
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Gathered first and signalled after the loop, so that whoever reads the model on these
    // signals meets the finished rows.
    QList<int> changed;
    QList<int> recoloured;
    for (int i = 0; i < int(next.size()); ++i) {
        // What is left of m_rows after the removals appears in the new list in the same order. So
        // a key that isn't at its index belongs to a new row, to be inserted here, and the old row
        // moves on to be matched at a later index.
        if (i < m_rows.size() && m_rows[i].key == next[i].key) {
            if (m_rows[i].theme != next[i].theme) {
                // Two headings with the same key compare equal, neither having a theme, so only
                // theme rows come this far.
                const bool renamed = !m_rows[i].theme || m_rows[i].theme->name() != next[i].theme->name();
                m_rows[i] = next[i];
                (renamed ? changed : recoloured).append(i);
            }
            continue;
        }
        beginInsertRows({}, i, i);
        m_rows.insert(i, next[i]);
        endInsertRows();
        changed.append(i);
    }
    // A renamed theme is a changed row; a recoloured one is only drawn again.
    for (const int row : changed) Q_EMIT dataChanged(index(row), index(row));
    for (const int row : recoloured) Q_EMIT rowRecoloured(row);
}

// A flat list: rows have no children, so a valid parent gives zero.
int ThemeListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ThemeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // A heading's key without its leading mark: "#My Themes" is shown as "My Themes".
        return row.theme ? row.theme->name() : row.key.mid(1);
    case IdRole:
        // Invalid for a heading. The view's currentChanged handler tests for this to tell headings
        // from themes.
        return row.theme ? QVariant(row.key) : QVariant();
    case HeadingRole:
        return !row.theme;
    default:
        return {};
    }
}

Qt::ItemFlags ThemeListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return Qt::NoItemFlags;
    // A heading is enabled so that it isn't drawn greyed, but it can't be selected.
    return m_rows[index.row()].theme ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
}

// Gives -1 for an id that isn't listed. Headings are passed over, so an id can't match one by its
// key.
int ThemeListModel::rowOf(const QString& id) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].theme && m_rows[i].key == id) return i;
    return -1;
}

// None for a heading as well as for a row out of range, so the -1 from rowOf may be passed in.
std::optional<TerminalTheme> ThemeListModel::theme(int row) const {
    if (row < 0 || row >= m_rows.size()) return std::nullopt;
    return m_rows[row].theme;
}

namespace {

constexpr double swatchDot = 4;
constexpr double swatchGap = 1.5;

// The swatch's shapes in its own coordinates: the border box, the background inside it, and the dots.
QRectF swatchDotBox(const QSizeF& size, int i) {
    // Four dots and three gaps come to 20.5, centred in the box. In a box 30 wide the dots start
    // at 4.75, 10.25, 15.75 and 21.25.
    const double width = 4 * swatchDot + 3 * swatchGap;
    return QRectF(size.width() / 2 - width / 2 + i * (swatchDot + swatchGap),
                  size.height() / 2 - swatchDot / 2, swatchDot, swatchDot);
}

void drawSwatchBorder(QPainter& painter, const QSizeF& size) {
    painter.drawRoundedRect(QRectF(QPointF(), size), 3.5, 3.5);
}

void drawSwatchInside(QPainter& painter, const QSizeF& size) {
    // One pixel in with a radius one smaller than the border's 3.5, which keeps the visible ring
    // equally wide round the corners.
    painter.drawRoundedRect(QRectF(QPointF(), size).adjusted(1, 1, -1, -1), 2.5, 2.5);
}

// The swatch's shapes rasterised for one placement on the device; a row's swatch sits on the same grid
// whichever row it is, so one or two of these serve the whole list.
struct SwatchShapes {
    QSizeF size;
    DevicePlace place;
    ShapeCoverage border;
    ShapeCoverage inside;
    std::array<ShapeCoverage, 4> dots;
};

// Finds or makes the shapes for this size and device grid. The reference points into the static
// list and holds only until the next call, as a miss may clear the list or make it grow. The list
// has no lock, so calls belong on the GUI thread.
const SwatchShapes& swatchShapes(const DevicePlace& place, const QSizeF& size) {
    static QList<SwatchShapes> made;
    for (const SwatchShapes& shapes : made)
        if (shapes.size == size && shapes.place.sameGrid(place)) return shapes;
    // Bounds the list when placements keep changing. Throwing everything away is enough, since
    // shapes are simply made again when next asked for.
    if (made.size() >= 8) made.clear();
    SwatchShapes shapes{size,
                        place,
                        ShapeCoverage(place, [&](QPainter& p) { drawSwatchBorder(p, size); }),
                        ShapeCoverage(place, [&](QPainter& p) { drawSwatchInside(p, size); }),
                        {}};
    for (int i = 0; i < 4; ++i)
        shapes.dots[size_t(i)] =
            ShapeCoverage(place, [&](QPainter& p) { p.drawEllipse(swatchDotBox(size, i)); });
    made.append(std::move(shapes));
    return made.back();
}

} // namespace

void ThemeRowDelegate::paintSwatch(QPainter& painter, const QRectF& box, const TerminalTheme& theme,
                                   const QColor& separator) {
    // The border as the separator's fill under the background's, one pixel in: cheaper than stroking it.
    // Its shapes are kept: dragging a colour only fills them again.
    const auto place = DevicePlace::of(painter, box);
    // The fills below take rgb(), which drops alpha, so a translucent separator must go through
    // the painter instead. So does a painter for which no device place is found.
    if (place && separator.alpha() == 255) {
        const SwatchShapes& shapes = swatchShapes(*place, box.size());
        QImage canvas = coverageCanvas(*place);
        // The order matters: the inside covers all of the border's fill but its rim, and the dots
        // go on top of the inside.
        shapes.border.fill(canvas, separator.rgb());
        shapes.inside.fill(canvas, drawn(theme.background()).rgb());
        for (int i = 0; i < 4; ++i)
            shapes.dots[size_t(i)].fill(canvas,
                                        drawn(theme.ansi()[ThemeSettingsModel::swatchEntries[i]]).rgb());
        drawCoverageCanvas(painter, canvas, *place);
        return;
    }
    // The same shapes drawn straight by the painter, moved so that the shape functions can work
    // from the box's own corner. save and restore keep the pen, brush and shift from leaking into
    // the rest of the row.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.translate(box.topLeft());
    painter.setBrush(separator);
    drawSwatchBorder(painter, box.size());
    painter.setBrush(drawn(theme.background()));
    drawSwatchInside(painter, box.size());
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(drawn(theme.ansi()[ThemeSettingsModel::swatchEntries[i]]));
        painter.drawEllipse(swatchDotBox(box.size(), i));
    }
    painter.restore();
}

void ThemeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem plain = option;
    // The style gets the option with its text taken out, so it draws just the row's background and
    // highlight. The name is drawn further down, after the swatch, at a place the style knows
    // nothing of.
    initStyleOption(&plain, index);
    const QString text = plain.text;
    plain.text.clear();
    const bool heading = index.data(ThemeListModel::HeadingRole).toBool();
    // A heading can still become the current row or lie under the mouse, and must not light up
    // like a theme.
    if (heading) plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, widget);

    const QRectF row = QRectF(option.rect).adjusted(8, 0, -8, 0);
    painter->save();
    if (heading) {
        QFont font = option.font;
        font.setBold(true);
        // A font set in pixels reports a point size of -1 and is left at its size. One of 10
        // points becomes 8.5.
        if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(NamedColor::secondary().resolved(option.palette));
        painter->drawText(row, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(text, Qt::ElideRight, int(row.width())));
        painter->restore();
        return;
    }
    const QModelIndex themeIndex = index;
    // The theme itself isn't offered through a role, so it is fetched from the list model
    // directly. With some other model behind the index the row still gets its name, but no swatch.
    const auto* list = qobject_cast<const ThemeListModel*>(themeIndex.model());
    const auto theme = list ? list->theme(themeIndex.row()) : std::nullopt;
    // Must be the same box that the list repaints when a row is recoloured, hence the shared
    // function.
    const QRectF swatch = swatchBox(option.rect);
    if (theme) paintSwatch(*painter, swatch, *theme, separatorColor(option.palette));
    const QRectF label(swatch.right() + 8, row.top(), row.right() - swatch.right() - 8, row.height());
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    // Where a single line sits when drawn centred in the label.
    const QPointF at(label.left(), label.top() + (label.height() - QFontMetricsF(option.font).height()) / 2);
    painter->drawStaticText(at, nameText(text, option.font, int(label.width())));
    painter->restore();
}

// Keeps laid-out names by width and text. The reference points into the cache and is good only
// until the next call, which may clear it.
const QStaticText& ThemeRowDelegate::nameText(const QString& name, const QFont& font, int width) const {
    // The font isn't part of the key, so a new one makes the whole cache stale.
    if (font != m_namesFont) {
        m_names.clear();
        m_namesFont = font;
    }
    const std::pair<int, QString> key{width, name};
    auto found = m_names.constFind(key);
    if (found != m_names.cend()) return *found;
    // Renaming adds an entry for each text on the way, so the cache is bounded; names in view are
    // laid out again at their next paint.
    if (m_names.size() >= 256) m_names.clear();
    // Names are plain text: one line, elided, never read as markup. Laid out once: a row repainted while a
    // colour is dragged draws the same name again.
    QStaticText laid(QFontMetrics(font).elidedText(oneLine(name), Qt::ElideRight, width));
    laid.setTextFormat(Qt::PlainText);
    // No width to wrap at: the text has already been cut to fit on one line.
    laid.setTextWidth(-1);
    laid.prepare(QTransform(), font);
    return *m_names.insert(key, laid);
}

// Eight in from the row's left edge and centred in its height. Used for painting and for the
// partial update, so the two can't drift apart.
QRectF ThemeRowDelegate::swatchBox(const QRect& rowRect) {
    const QRectF row = QRectF(rowRect).adjusted(8, 0, -8, 0);
    return {row.left(), row.center().y() - swatchSize.height() / 2, swatchSize.width(), swatchSize.height()};
}

// Only the height carries meaning here: text 16 high gives a heading 24, while a theme row grows
// to the swatch if that is taller than the text.
QSize ThemeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int text = option.fontMetrics.height();
    if (index.data(ThemeListModel::HeadingRole).toBool()) return {100, text + 8};
    return {100, std::max(int(swatchSize.height()), text) + 8};
}

ThemeSettingsView::ThemeSettingsView(ThemeModel& themes, QWidget* parent)
    : QWidget(parent) {
    setFixedSize(tabSize);
    // Both models must exist before buildList and buildDetail, which connect to them and hand the
    // list model to the view.
    m_model = new ThemeSettingsModel(themes, this);
    m_listModel = new ThemeListModel(themes, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* listColumn = new QWidget(this);
    listColumn->setFixedWidth(listWidth + 20);
    auto* inset = new QVBoxLayout(listColumn);
    inset->setContentsMargins(20, 20, 0, 20);
    inset->addWidget(buildList());
    row->addWidget(listColumn);
    row->addWidget(buildDetail(), 1);

    // Connected after the list model made its own connection to the same signal. Qt calls slots in
    // the order of connection, so the rows are already up to date when showSelection looks up the
    // selected one.
    connect(&themes, &ThemeModel::libraryChanged, this, &ThemeSettingsView::refresh);
    connect(&themes, &ThemeModel::systemIsDarkChanged, this, &ThemeSettingsView::refresh);
    connect(m_model, &ThemeSettingsModel::selectionChanged, this, &ThemeSettingsView::showSelection);
    // The widgets were built empty; this first run fills them.
    refresh();
}

ThemeSettingsView::~ThemeSettingsView() = default;

QWidget* ThemeSettingsView::buildList() {
    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("themeList"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    m_list = new QListView(box);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new ThemeRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Headings and theme rows differ in height, so one row's size can't stand for the rest.
    m_list->setUniformItemSizes(false);
    // Only its swatch is drawn again, and without the list laying out every row again as it does for
    // dataChanged: the name and the highlight stay as they were.
    connect(m_listModel, &ThemeListModel::rowRecoloured, m_list, [this](int row) {
        // An empty rectangle means the row has no place in the view, so there is nothing to draw.
        // The extra pixel round the swatch takes in its antialiased edge.
        const QRect rowRect = m_list->visualRect(m_listModel->index(row));
        if (!rowRect.isEmpty())
            m_list->viewport()->update(
                ThemeRowDelegate::swatchBox(rowRect).toAlignedRect().adjusted(-1, -1, 1, 1));
    });
    column->addWidget(m_list, 1);
    column->addWidget(themesDivider(box));

    auto* bar = new QWidget(box);
    auto* buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(4, 4, 4, 4);
    buttons->setSpacing(0);
    const QColor ink = palette().color(QPalette::WindowText);
    const auto barButton = [&](const QString& symbol, const QString& help) {
        auto* button = new QToolButton(bar);
        button->setAutoRaise(true);
        button->setFixedSize(24, 20);
        button->setIcon(SymbolIcons::icon(symbol, ink, 14));
        button->setToolTip(help);
        button->setAccessibleName(help);
        buttons->addWidget(button);
        return button;
    };
    m_new = barButton(QStringLiteral("plus"), QStringLiteral("Make a new theme, starting from the default one"));
    m_duplicate = barButton(QStringLiteral("plus.square.on.square"),
                            QStringLiteral("Duplicate the selected theme, so it can be edited"));
    m_delete = barButton(QStringLiteral("minus"),
                         QStringLiteral("Delete this theme. Anything using it falls back to the default."));
    buttons->addStretch(1);
    column->addWidget(bar);

    connect(m_new, &QToolButton::clicked, m_model, &ThemeSettingsModel::makeNew);
    connect(m_duplicate, &QToolButton::clicked, m_model, &ThemeSettingsModel::duplicateSelected);
    connect(m_delete, &QToolButton::clicked, m_model, &ThemeSettingsModel::deleteSelected);
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // showSelection moves the current row itself; that move only mirrors the model and
                // must not be written back to it.
                if (m_refreshing) return;
                // Invalid when a heading or no row is current. The model then keeps the selection
                // it had.
                const QVariant id = current.data(ThemeListModel::IdRole);
                if (id.isValid()) m_model->setSelection(ThemeID{id.toString()});
            });
    return box;
}

QComboBox* ThemeSettingsView::themePicker(QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setMaximumWidth(260);
    // The width hint comes from a count of twelve characters and not from the longest name, so a
    // long theme name can't widen the pane.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(12);
    return picker;
}

QWidget* ThemeSettingsView::buildDetail() {
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present the pane keeps its width when rows or captions are shown and
    // hidden and the content's height changes.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* pane = new QWidget(scroll);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(18);

    auto* block = new QWidget(pane);
    auto* blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(8);
    auto* headline = new QLabel(QStringLiteral("Default Theme"), block);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    blockColumn->addWidget(headline);
    m_follows = new QRadioButton(QStringLiteral("Match the system appearance"), block);
    m_oneTheme = new QRadioButton(QStringLiteral("One theme, always"), block);
    // The group is exclusive, so checking one button unchecks the other. Listening to one of them
    // is therefore enough.
    auto* group = new QButtonGroup(block);
    group->addButton(m_follows);
    group->addButton(m_oneTheme);
    blockColumn->addWidget(m_follows);
    blockColumn->addWidget(m_oneTheme);

    // This row and m_fixedRow take turns: refresh shows the one that belongs to the chosen mode.
    m_pairRow = new QWidget(block);
    auto* pair = new QHBoxLayout(m_pairRow);
    pair->setContentsMargins(18, 0, 0, 0);
    pair->setSpacing(16);
    m_dark = themePicker(m_pairRow);
    m_light = themePicker(m_pairRow);
    pair->addWidget(new QLabel(QStringLiteral("Dark"), m_pairRow));
    pair->addWidget(m_dark);
    pair->addWidget(new QLabel(QStringLiteral("Light"), m_pairRow));
    pair->addWidget(m_light);
    pair->addStretch(1);
    blockColumn->addWidget(m_pairRow);
    m_fixedRow = new QWidget(block);
    auto* single = new QHBoxLayout(m_fixedRow);
    single->setContentsMargins(18, 0, 0, 0);
    m_fixed = themePicker(m_fixedRow);
    single->addWidget(new QLabel(QStringLiteral("Theme"), m_fixedRow));
    single->addWidget(m_fixed);
    single->addStretch(1);
    blockColumn->addWidget(m_fixedRow);
    blockColumn->addWidget(SettingsLook::help(
        QStringLiteral("A project or a single session can override this from its menu in the sidebar."), block));
    column->addWidget(block);
    column->addWidget(themesDivider(pane));

    m_preview = new ThemePreview(pane);
    column->addWidget(m_preview);
    m_report = new ContrastReport(pane);
    column->addWidget(m_report);
    column->addWidget(themesDivider(pane));
    column->addWidget(buildEditor(pane));
    column->addStretch(1);
    scroll->setWidget(pane);

    // Also fires with false when "One theme, always" is clicked. The comparison drops a toggle
    // that the model already agrees with.
    connect(m_follows, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_refreshing && on != m_model->followsSystem()) m_model->setFollowsSystem(on);
    });
    const auto picked = [this](QComboBox* picker, void (ThemeSettingsModel::*write)(const ThemeID&)) {
        // activated comes from the person's choice and not from setCurrentIndex, and it comes even
        // when the entry picked is the one already shown. Picking that one again thus still
        // reaches the model, which selects the theme.
        connect(picker, &QComboBox::activated, this, [this, picker, write](int index) {
            if (m_refreshing) return;
            (m_model->*write)(ThemeID{picker->itemData(index).toString()});
        });
    };
    picked(m_dark, &ThemeSettingsModel::setSystemDark);
    picked(m_light, &ThemeSettingsModel::setSystemLight);
    picked(m_fixed, &ThemeSettingsModel::setFixedChoice);
    return scroll;
}

// Makes a well that reports its picks as edits of one field, given as ThemeEdit::Field in an int.
// The index is used for palette wells only. The well isn't tied to a theme: an edit goes to
// whichever is selected when the colour is picked.
ColorWell* ThemeSettingsView::well(QWidget* parent, int field, int index) {
    auto* well = new ColorWell(parent);
    connect(well, &ColorWell::picked, this, [this, field, index](const QColor& color) {
        if (m_refreshing) return;
        const auto kind = static_cast<ThemeEdit::Field>(field);
        m_model->edit(kind == ThemeEdit::Field::palette ? ThemeEdit::paletteEntry(index, color)
                                                        : ThemeEdit::colored(kind, color));
    });
    return well;
}

QWidget* ThemeSettingsView::buildEditor(QWidget* parent) {
    auto* editor = new QWidget(parent);
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* heading = new QHBoxLayout;
    auto* colors = new QLabel(QStringLiteral("Colors"), editor);
    QFont bold = colors->font();
    bold.setBold(true);
    colors->setFont(bold);
    heading->addWidget(colors);
    heading->addStretch(1);
    m_duplicateToEdit = new QPushButton(QStringLiteral("Duplicate to Edit"), editor);
    heading->addWidget(m_duplicateToEdit);
    column->addLayout(heading);
    m_builtInCaption = SettingsLook::help(
        QStringLiteral("Built-in themes can't be changed. Duplicate this one to make it yours."), editor);
    column->addWidget(m_builtInCaption);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("Name"), editor));
    m_name = new QLineEdit(editor);
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setMaximumWidth(260);
    nameRow->addWidget(m_name);
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    auto* wells = new QGridLayout;
    wells->setHorizontalSpacing(8);
    wells->setVerticalSpacing(8);
    // Each label and well take three grid columns, the third being left as a gap: pair 0 uses
    // columns 0 and 1, pair 1 uses 3 and 4.
    const auto labelled = [&](int row, int col, const QString& label, ColorWell* well) {
        wells->addWidget(new QLabel(label, editor), row, col * 3);
        wells->addWidget(well, row, col * 3 + 1);
    };
    m_background = well(editor, int(ThemeEdit::Field::background));
    m_text = well(editor, int(ThemeEdit::Field::foreground));
    m_cursor = well(editor, int(ThemeEdit::Field::cursor));
    m_selection = well(editor, int(ThemeEdit::Field::selectionBackground));
    labelled(0, 0, QStringLiteral("Background"), m_background);
    labelled(1, 0, QStringLiteral("Text"), m_text);
    labelled(0, 1, QStringLiteral("Cursor"), m_cursor);
    labelled(1, 1, QStringLiteral("Selection"), m_selection);
    // Column 2 is the gap between the pairs. Column 5, past the last well, takes up the spare
    // width so that the wells stay together at the left.
    wells->setColumnMinimumWidth(2, 28);
    wells->setColumnStretch(5, 1);
    column->addLayout(wells);

    auto* paletteColumn = new QVBoxLayout;
    paletteColumn->setSpacing(6);
    auto* paletteHeading = new QLabel(QStringLiteral("Palette"), editor);
    paletteColumn->addWidget(paletteHeading);
    paletteColumn->addWidget(SettingsLook::help(
        QStringLiteral("The 16 colors programs ask for by number. Codex draws its secondary text with bright "
                       "black, and Claude Code's ANSI themes use these throughout."),
        editor));
    auto* grid = new QGridLayout;
    grid->setSpacing(6);
    grid->addWidget(SettingsLook::help(QStringLiteral("Normal"), editor), 0, 0);
    grid->addWidget(SettingsLook::help(QStringLiteral("Bright"), editor), 1, 0);
    for (int i = 0; i < TerminalTheme::ansiCount; ++i) {
        // The position in m_palette is the palette entry's number, which showSelection relies on.
        // In the grid, entry 11 goes to row 1, column 4, below entry 3.
        ColorWell* entry = well(editor, int(ThemeEdit::Field::palette), i);
        m_palette.append(entry);
        grid->addWidget(entry, i / 8, 1 + i % 8, Qt::AlignHCenter);
    }
    // One caption serves both rows, since an entry and its bright form, eight further on, share a
    // column.
    for (int i = 0; i < 8; ++i) {
        auto* caption = new QLabel(QString::fromLatin1(ThemeSettingsModel::ansiNames[i]), editor);
        QFont small = caption->font();
        small.setPointSizeF(9);
        caption->setFont(small);
        SettingsLook::tint(*caption, NamedColor::secondary());
        caption->setAlignment(Qt::AlignHCenter);
        grid->addWidget(caption, 2, 1 + i, Qt::AlignHCenter);
    }
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    centred->addLayout(grid);
    centred->addStretch(1);
    paletteColumn->addLayout(centred);
    column->addLayout(paletteColumn);

    connect(m_duplicateToEdit, &QPushButton::clicked, m_model, &ThemeSettingsModel::duplicateSelected);
    // textEdited is sent for typing and not for setText, so each keystroke is one edit of the name
    // and showing another theme's name is none.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_refreshing) m_model->edit(ThemeEdit::named(text));
    });
    return editor;
}

void ThemeSettingsView::refresh() {
    // The setters below send toggled and the like; the flag keeps those from being written to the
    // model as choices.
    m_refreshing = true;
    const QList<TerminalTheme> all = m_model->themes().library().all();
    // The pickers are filled again only when a theme came, went or was renamed, not for a colour.
    bool renamed = m_pickerThemes.size() != 2 * all.size();
    for (qsizetype i = 0; !renamed && i < all.size(); ++i)
        renamed = m_pickerThemes[2 * i] != all[i].id().rawValue || m_pickerThemes[2 * i + 1] != all[i].name();
    if (renamed) {
        m_pickerThemes.clear();
        m_pickerThemes.reserve(2 * all.size());
        for (const TerminalTheme& theme : all)
            m_pickerThemes << theme.id().rawValue << theme.name();
    }
    const auto fill = [&](QComboBox* picker, const ThemeID& current) {
        if (!renamed) {
            // The entries are still right, so just the choice may have to move. An id that isn't
            // in the list gives index -1, which leaves the picker blank.
            if (picker->currentData().toString() != current.rawValue)
                picker->setCurrentIndex(picker->findData(current.rawValue));
            return;
        }
        // Clearing loses the current entry, so the choice has to be set again after the entries
        // are added.
        picker->clear();
        // Names are cut to the picker's width, so that neither it nor its popup grows with a long one.
        const QFontMetrics metrics = picker->fontMetrics();
        for (const TerminalTheme& theme : all)
            picker->addItem(metrics.elidedText(oneLine(theme.name()), Qt::ElideRight, pickerNameWidth),
                            theme.id().rawValue);
        picker->setCurrentIndex(picker->findData(current.rawValue));
    };
    fill(m_dark, m_model->systemDark());
    fill(m_light, m_model->systemLight());
    fill(m_fixed, m_model->fixedChoice());
    const bool follows = m_model->followsSystem();
    // Both calls are needed. Qt ignores unchecking the checked button of an exclusive group, so
    // going to one fixed theme takes effect through the second call, which unchecks this button.
    m_follows->setChecked(follows);
    m_oneTheme->setChecked(!follows);
    m_pairRow->setVisible(follows);
    m_fixedRow->setVisible(!follows);
    // Lowered before the call, because showSelection raises and lowers the same flag itself and a
    // plain bool can't be nested.
    m_refreshing = false;
    showSelection();
}

// Brings the list's highlight and the whole detail pane to the selected theme. It runs for each
// edit as well as for a new selection, so each step leaves alone what already fits.
void ThemeSettingsView::showSelection() {
    m_refreshing = true;
    const auto& selection = m_model->selection();
    // Also -1 when the selected id is no longer in the list.
    const int row = selection ? m_listModel->rowOf(selection->rawValue) : -1;
    if (row >= 0) {
        const QModelIndex current = m_listModel->index(row);
        // Being current isn't enough: clearSelection below takes away the highlight but leaves the
        // current row, so choosing that same row later must still set it.
        if (m_list->currentIndex() != current || !m_list->selectionModel()->isSelected(current))
            m_list->setCurrentIndex(current);
    } else {
        m_list->clearSelection();
    }
    // The flag isn't needed further down: setColor emits nothing, and the name is set with its
    // signals blocked.
    m_refreshing = false;
    // With nothing selected this falls back to the library's first theme, so the editor can show a
    // theme while no row is highlighted.
    const auto selected = m_model->selected();
    m_duplicate->setEnabled(selected.has_value());
    m_delete->setEnabled(selected && !selected->isBuiltIn());
    // Without a theme the report, preview and editor stay as they were; the two buttons above are
    // already disabled.
    if (!selected) return;
    m_report->setTheme(*selected);
    m_preview->setTheme(*selected);
    const bool builtIn = selected->isBuiltIn();
    m_duplicateToEdit->setVisible(builtIn);
    m_builtInCaption->setVisible(builtIn);
    // While the person types, the library's name comes back equal to the text. Setting it again
    // would throw the cursor to the end of the field.
    if (m_name->text() != selected->name()) {
        QSignalBlocker quiet(m_name);
        m_name->setText(selected->name());
    }
    m_name->setEnabled(!builtIn);
    // Whether the well's colour changed: a palette well's tooltip names its colour, and is worded again
    // only then, not for each colour dragged in another well.
    const auto show = [&](ColorWell* well, const ThemeColor& color) {
        well->setEnabled(!builtIn);
        const QColor shown(color.red, color.green, color.blue);
        // Must be read before setColor, which overwrites the old colour.
        const bool changed = well->color() != shown;
        well->setColor(shown);
        return changed;
    };
    show(m_background, selected->background());
    show(m_text, selected->foreground());
    show(m_cursor, ThemeSettingsModel::cursorShown(*selected));
    show(m_selection, ThemeSettingsModel::selectionShown(*selected));
    // The tooltip carries the entry's own number, so entry 9 reads "Bright color 9:" followed by
    // its hex value.
    for (int i = 0; i < m_palette.size(); ++i)
        if (show(m_palette[i], selected->ansi()[i]))
            m_palette[i]->setToolTip(QStringLiteral("%1 %2: %3")
                                         .arg(i < 8 ? QStringLiteral("Color") : QStringLiteral("Bright color"))
                                         .arg(i)
                                         .arg(selected->ansi()[i].hex()));
}

void ThemeSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Sent at every showing of the tab, not just the first. A theme it selects reaches the widgets
    // through selectionChanged and showSelection.
    m_model->cameIntoView();
}

} // namespace corvane
