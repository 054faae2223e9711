/*
 * Shows the model's sections as one flat list of lines and turns mouse and keyboard input into
 * calls on ChangesModel. ChangesListModel flattens the sections into headers, rows and "more"
 * lines; the delegate paints them and works out which buttons a line shows and where; the view
 * tests clicks against those same boxes. Selection, folding and all git work stay in ChangesModel,
 * whose signals lead to a rebuild or a repaint. A line index holds only until the next rebuild, so
 * hover and a pressed button are dropped then.
 */
#include "CorvaneUI/Changes/ChangesList.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneUI/Changes/ChangesLook.h"
#include "CorvaneUI/Changes/NameAndFolder.h"
#include "CorvaneUI/Look/Appearance.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>

namespace corvane {

using Row = ChangesModel::Row;
using Entry = ChangesListModel::Entry;

namespace {

// The insets line up across the kinds of line. A row's letter starts at 6 + 18 = 24, as does a
// header's title (10, then 10 and 4 past the chevron). Buttons end 12 from the right on both: 6 +
// 6 on a row, 12 on a header.
constexpr int rowInset = 6;
constexpr int rowLeading = 18;
constexpr int rowTrailing = 6;
constexpr int headerLeading = 10;
constexpr int headerTrailing = 12;
constexpr int buttonSpacing = 2;

// Added above a header's line; sizeHint(), buttonBoxes() and paintHeader() must all count it, or
// the buttons would sit off the text.
int topPadding(ChangesGroup group) {
    return group == ChangesGroup::conflicts ? 0 : 2;
}

// Mixes each channel linearly: 0 gives `under`, 1 gives `over`. With a white base, black text and
// a share of 0.14 each channel becomes 0.86, a light grey. The result is opaque.
QColor blended(const QColor& under, const QColor& over, double share) {
    return QColor::fromRgbF(float(under.redF() + (over.redF() - under.redF()) * share),
                            float(under.greenF() + (over.greenF() - under.greenF()) * share),
                            float(under.blueF() + (over.blueF() - under.blueF()) * share));
}

// A symbol in one colour: a theme's icon keeps its shape and takes the colour, so that its own ink (a blue
// plus, say) never stands on a selection of the same hue.
void paintInked(QPainter& painter, const QRectF& box, const QString& symbol, const QColor& colour) {
    const std::optional<QString> name = SymbolIcons::themeName(symbol);
    // With no theme name for the symbol, or a theme that lacks it, the drawn version is used,
    // which takes the colour directly.
    if (!name || !QIcon::hasThemeIcon(*name)) {
        SymbolIcons::paintDrawn(painter, box, symbol, colour);
        return;
    }
    const QRect aligned = box.toAlignedRect();
    // The pixmap is asked for at the device's pixel ratio to stay sharp on dense screens; a
    // painter without a device counts as 1.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage shape = QIcon::fromTheme(*name)
                       .pixmap(aligned.size(), ratio)
                       .toImage()
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // SourceIn keeps the icon's alpha and replaces its colour. The braces matter: this painter
        // has to end before the image is drawn below.
        QPainter ink(&shape);
        ink.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ink.fillRect(shape.rect(), colour);
    }
    painter.drawImage(QRectF(aligned), shape);
}

} // namespace

// Each letter has a darker tone for light backgrounds and a brighter one for dark. Added and
// untracked share the green.
QColor ChangeColours::colour(ChangesLetter letter, bool dark) {
    switch (letter) {
    case ChangesLetter::modified:
        return dark ? QColor(0xD2, 0x99, 0x22) : QColor(0x9A, 0x67, 0x00);
    case ChangesLetter::added:
    case ChangesLetter::untracked:
        return dark ? QColor(0x3F, 0xB9, 0x50) : QColor(0x1A, 0x7F, 0x37);
    case ChangesLetter::deleted:
        return dark ? QColor(0xF8, 0x51, 0x49) : QColor(0xCF, 0x22, 0x2E);
    case ChangesLetter::typeChanged:
        return dark ? QColor(0xA3, 0x71, 0xF7) : QColor(0x82, 0x50, 0xDF);
    case ChangesLetter::conflicted:
        return dark ? QColor(0xDB, 0x61, 0xA2) : QColor(0xBF, 0x39, 0x89);
    }
    return {};
}

// -- the lines --

ChangesListModel::ChangesListModel(ChangesModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model) {
    rebuild();
}

// Flattens the sections into lines: a header for each, then its rows up to rowLimit, then one
// "more" line if some are left over. With a limit of 2, a section of 3 rows gives header, row,
// row, more. Entries hold positions in m_sections, so both lists must change together, between
// beginResetModel() and endResetModel().
void ChangesListModel::rebuild() {
    beginResetModel();
    m_sections = m_model.sections();
    const QSet<ChangesGroup> folded = m_model.foldedGroups();
    m_entries.clear();
    for (qsizetype s = 0; s < m_sections.size(); ++s) {
        const ChangesModel::Section& section = m_sections[s];
        m_entries.append({Entry::Kind::header, s, 0});
        // A folded section keeps its header alone, without even a "more" line.
        if (folded.contains(section.group)) continue;
        const qsizetype drawn = std::min(section.rows.size(), ChangesModel::rowLimit);
        for (qsizetype r = 0; r < drawn; ++r)
            m_entries.append({Entry::Kind::row, s, r});
        if (section.notDrawn() > 0) m_entries.append({Entry::Kind::more, s, 0});
    }
    endResetModel();
}

int ChangesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

// The text serves display and accessibility alike; the delegate paints from the entries and
// doesn't use it. An index past the end gives an empty value.
QVariant ChangesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size()) return {};
    const Entry& line = m_entries[index.row()];
    const ChangesModel::Section& held = m_sections[line.section];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (line.kind) {
        case Entry::Kind::header:
            return title(held.group) + QStringLiteral(", ") + countText(held);
        case Entry::Kind::row:
            return ChangesPresentation::spoken(row(line));
        case Entry::Kind::more:
            return moreText(held.notDrawn());
        }
        break;
    case EntryRole:
        return static_cast<int>(line.kind);
    default:
        break;
    }
    return {};
}

// Searches the drawn rows only, so a row in a folded section or beyond rowLimit gives nothing even
// though the model may have it selected.
std::optional<int> ChangesListModel::indexOf(const ChangesModel::RowID& id) const {
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].kind == Entry::Kind::row && row(m_entries[i]).id() == id) return i;
    return std::nullopt;
}

// All rows of the section, also those folded away or beyond rowLimit, so a header's button acts on
// more than what is drawn.
QList<Row> ChangesListModel::headerRows(const Entry& entry) const {
    return m_sections[entry.section].rows;
}

QString ChangesListModel::title(ChangesGroup group) {
    switch (group) {
    case ChangesGroup::conflicts:
        return QStringLiteral("Conflicts");
    case ChangesGroup::staged:
        return QStringLiteral("Staged");
    case ChangesGroup::unstaged:
        return QStringLiteral("Unstaged");
    }
    return QString();
}

// An incomplete section has been counted only in part, so 1200 rows read as "at least 1,200" in an
// English locale.
QString ChangesListModel::countText(const ChangesModel::Section& section) {
    const QString count = QLocale().toString(qlonglong(section.rows.size()));
    return section.isComplete ? count : QStringLiteral("at least ") + count;
}

QString ChangesListModel::moreText(qsizetype count) {
    return QStringLiteral("and %1 more").arg(QLocale().toString(qlonglong(count)));
}

// -- buttons --

QList<ChangeButton> ChangesList::buttons(const ChangesModel& model, const QList<Row>& rows,
                                         ChangesGroup group, bool isGroup) {
    // The abilities are asked for all rows together, and a button that can't act now is mostly
    // kept but disabled, so its place doesn't jump as the state changes.
    const ChangesModel::Abilities can = model.abilities(rows);
    using Action = ChangeButton::Action;
    // A name that is not UTF-8 can't be given to git: Stage All says beforehand that it leaves such rows out.
    QList<Row> exact;
    QStringList unnamed;
    for (const Row& row : rows) {
        if (row.change.isExactName)
            exact.append(row);
        else
            unnamed.append(FilePathText::trimmed(row.change.path));
    }
    std::optional<QString> unnamedHelp;
    // Only a group's buttons explain the names left out; a single row's button gets no such text.
    if (isGroup && !unnamed.isEmpty()) unnamedHelp = ChangesPresentation::unnamedLeftOut(unnamed);
    QList<ChangeButton> made;
    switch (group) {
    case ChangesGroup::unstaged:
        if (isGroup) {
            made.append({QStringLiteral("arrow.uturn.backward"), QStringLiteral("Discard All\u2026"),
                         model.discardAllOff(exact), can.discard, Action::discard});
            const QString label = QStringLiteral("Stage All");
            made.append({QStringLiteral("plus"), label,
                         unnamedHelp ? std::optional<QString>(label + u'\n' + *unnamedHelp) : std::nullopt,
                         can.stage, Action::stage});
        } else {
            // A row loses the discard button altogether when discarding isn't offered for it, and
            // a repository changed only inside gets no stage button, so a single row can end up
            // with no buttons at all.
            if (can.offersDiscard)
                made.append({QStringLiteral("arrow.uturn.backward"), QStringLiteral("Discard Changes\u2026"),
                             std::nullopt, can.discard, Action::discard});
            // Its changes are git's to make inside it: nothing here stages them.
            if (rows.size() != 1 || !rows.first().isChangedOnlyInside())
                made.append({QStringLiteral("plus"), QStringLiteral("Stage"), std::nullopt, can.stage,
                             Action::stage});
        }
        break;
    case ChangesGroup::staged:
        made.append({QStringLiteral("minus"),
                     isGroup ? QStringLiteral("Unstage All") : QStringLiteral("Unstage"), std::nullopt,
                     can.unstage, Action::unstage});
        break;
    case ChangesGroup::conflicts: {
        const QString label = isGroup ? QStringLiteral("Stage All") : QStringLiteral("Stage");
        // Staging a conflicted file has a further effect, so the help always says so. A group with
        // unnamed files adds a second line about them.
        QString help = label + QStringLiteral(", which marks it resolved");
        if (unnamedHelp) help += u'\n' + *unnamedHelp;
        made.append({QStringLiteral("plus"), label, help, can.stage, Action::stage});
        break;
    }
    }
    return made;
}

void ChangesList::act(ChangesModel& model, ChangeButton::Action action, const QList<Row>& rows) {
    switch (action) {
    case ChangeButton::Action::stage:
        return model.stage(rows);
    case ChangeButton::Action::unstage:
        return model.unstage(rows);
    case ChangeButton::Action::discard:
        return model.askToDiscard(rows);
    }
}

// -- painting --

ChangesListDelegate::ChangesListDelegate(ChangesModel& model, ChangesListModel& lines, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
    , m_lines(lines) {}

// The width falls back to 100 when the option has none yet. Heights differ by 2 between a header
// with padding and the other lines.
QSize ChangesListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Entry& line = m_lines.entry(index.row());
    const int height =
        lineHeight + (line.kind == Entry::Kind::header ? topPadding(m_lines.section(line).group) : 0);
    return QSize(option.rect.width() > 0 ? option.rect.width() : 100, height);
}

// The one place that decides which buttons a line shows. Painting, hit testing, clicks and tool
// tips all ask here, so a button's position in the list means the same to each. A header shows its
// buttons under the pointer; a row also while it is selected.
QList<ChangeButton> ChangesListDelegate::buttonsShown(int index) const {
    if (index < 0 || index >= m_lines.rowCount()) return {};
    const Entry& line = m_lines.entry(index);
    switch (line.kind) {
    case Entry::Kind::header:
        if (hovered != index) return {};
        return ChangesList::buttons(m_model, m_lines.headerRows(line), m_lines.section(line).group, true);
    case Entry::Kind::row: {
        const Row& held = m_lines.row(line);
        if (hovered != index && m_model.selection() != held.id()) return {};
        return ChangesList::buttons(m_model, {held}, held.group, false);
    }
    case Entry::Kind::more:
        return {};
    }
    return {};
}

QList<QRect> ChangesListDelegate::buttonBoxes(int index, const QRect& line, qsizetype count) const {
    const Entry& entry = m_lines.entry(index);
    const int top =
        line.top() + (entry.kind == Entry::Kind::header ? topPadding(m_lines.section(entry).group) : 0);
    const int right =
        line.right() + 1 - (entry.kind == Entry::Kind::header ? headerTrailing : rowInset + rowTrailing);
    QList<QRect> boxes;
    int x = right - int(count) * buttonSide - int(std::max<qsizetype>(count - 1, 0)) * buttonSpacing;
    for (qsizetype i = 0; i < count; ++i) {
        boxes.append(QRect(x, top + (lineHeight - buttonSide) / 2, buttonSide, buttonSide));
        x += buttonSide + buttonSpacing;
    }
    return boxes;
}

void ChangesListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Multiplied into what the painter has, so a dimmed list dims the whole line; restore() keeps
    // it from reaching the next one.
    painter->setOpacity(painter->opacity() * opacity);
    const Entry& line = m_lines.entry(index.row());
    switch (line.kind) {
    case Entry::Kind::header:
        paintHeader(*painter, option, index.row());
        break;
    case Entry::Kind::row:
        paintRow(*painter, option, index.row());
        break;
    case Entry::Kind::more: {
        const QWidget* widget = option.widget;
        painter->setFont(ChangesLook::caption(option.font));
        painter->setPen(widget ? ChangesLook::secondary(*widget)
                               : option.palette.color(QPalette::WindowText));
        // The 24 is rowInset + rowLeading, which puts the text under the letters of the rows
        // above.
        painter->drawText(option.rect.adjusted(24, 0, 0, 0),
                          Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                          ChangesListModel::moreText(m_lines.section(line).notDrawn()));
        break;
    }
    }
    painter->restore();
}

void ChangesListDelegate::paintHeader(QPainter& painter, const QStyleOptionViewItem& option,
                                      int index) const {
    const Entry& line = m_lines.entry(index);
    const ChangesModel::Section& section = m_lines.section(line);
    const QWidget* widget = option.widget;
    const QColor secondary =
        widget ? ChangesLook::secondary(*widget) : option.palette.color(QPalette::WindowText);
    const QColor tertiary = widget ? ChangesLook::tertiary(*widget) : secondary;
    const QRect bar = option.rect.adjusted(headerLeading, topPadding(section.group), -headerTrailing, 0);
    const bool folded = m_model.foldedGroups().contains(section.group);
    // The chevron points right while folded, down while open.
    const QRectF chevron(bar.left(), bar.top() + (lineHeight - 9) / 2.0, 9, 9);
    painter.save();
    // The symbol is drawn around the origin after moving there, so the quarter turn leaves its
    // centre in place.
    painter.translate(chevron.center());
    if (!folded) painter.rotate(90);
    SymbolIcons::paintDrawn(painter, QRectF(-4.5, -4.5, 9, 9), QStringLiteral("chevron.right"), secondary);
    painter.restore();

    const QFont font = ChangesLook::caption(option.font, true);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QList<ChangeButton> buttons = buttonsShown(index);
    const QList<QRect> boxes = buttonBoxes(index, option.rect, buttons.size());
    // The text ends 4 before the first button, so it gets shorter when the pointer brings the
    // buttons in.
    const int limit = boxes.isEmpty() ? bar.right() : boxes.first().left() - 4;
    int x = bar.left() + 10 + 4;
    const QRect text(x, bar.top(), std::max(0, limit - x), lineHeight);
    const QString title = ChangesListModel::title(section.group);
    painter.setPen(secondary);
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title);
    x += metrics.horizontalAdvance(title) + 4;
    painter.setPen(tertiary);
    // The title is drawn in full and the count takes what is left, elided if need be. The max()
    // keeps a narrow list from asking for a negative width.
    painter.drawText(
        QRect(x, bar.top(), std::max(0, limit - x), lineHeight),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        metrics.elidedText(ChangesListModel::countText(section), Qt::ElideMiddle, std::max(0, limit - x)));
    paintButtons(painter, buttons, boxes, secondary);
}

// Paints from left to right: background if selected, the letter, the name and folder, then the
// buttons. The room for the text depends on the buttons, so their boxes are worked out before it
// is placed.
void ChangesListDelegate::paintRow(QPainter& painter, const QStyleOptionViewItem& option, int index) const {
    const Row& row = m_lines.row(m_lines.entry(index));
    const bool selected = m_model.selection() == row.id();
    if (m_model.isWriting(row)) painter.setOpacity(writingOpacity);
    const QPalette& palette = option.palette;
    const QRect background = option.rect.adjusted(rowInset, 0, -rowInset, 0);
    if (selected) {
        // With the keyboard in the list the selection has the full highlight colour; without it, a
        // grey mixed from the palette, and the text keeps its usual colours.
        const QColor fill = isEmphasized
                                ? palette.color(QPalette::Active, QPalette::Highlight)
                                : blended(palette.color(QPalette::Base), palette.color(QPalette::Text), 0.14);
        QPainterPath rounded;
        rounded.addRoundedRect(QRectF(background), 5, 5);
        painter.fillPath(rounded, fill);
    }
    // On the highlight the letter, folder and symbols take the highlighted text colour, since
    // their own might not stand out against it.
    const bool inverted = selected && isEmphasized;
    const QColor primary =
        inverted ? palette.color(QPalette::Active, QPalette::HighlightedText) : palette.color(QPalette::Text);
    QColor folderColour = inverted ? primary : ChangesLook::secondary(*option.widget);
    if (inverted) folderColour.setAlphaF(0.75f);
    const QColor letterColour =
        inverted ? primary : ChangeColours::colour(row.letter, Appearance::isDark(palette));

    // The letter has a fixed column of 11 and a gap of 6, so the names in a list starting at 0
    // begin at 24 + 11 + 6 = 41 whatever the letter is.
    int x = background.left() + rowLeading;
    QFont letterFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    letterFont.setPixelSize(11);
    letterFont.setBold(true);
    painter.setFont(letterFont);
    painter.setPen(letterColour);
    painter.drawText(QRect(x, option.rect.top(), 11, lineHeight), Qt::AlignCenter, toRaw(row.letter));
    x += 11 + 6;

    const QList<ChangeButton> buttons = buttonsShown(index);
    const QList<QRect> boxes = buttonBoxes(index, option.rect, buttons.size());
    // Without buttons the text may run to the place where the last button would have ended; with
    // them it stops 6 before the first.
    const int limit = boxes.isEmpty() ? background.right() + 1 - rowTrailing : boxes.first().left() - 6;
    const QFont folderFont = ChangesLook::caption(option.font);
    // The folder is measured in its own smaller font, and a row without one passes a single size;
    // that is why the count of placed boxes is checked before drawing.
    QList<QSizeF> children{NameAndFolder::idealSize(row.name, option.font)};
    if (row.folder) children.append(NameAndFolder::idealSize(*row.folder, folderFont));
    const QList<QRectF> placed = NameAndFolder::placeSubviews(
        QRectF(x, option.rect.top(), std::max(0, limit - x), lineHeight), children);
    const auto draw = [&](const QString& text, const QFont& font, const QColor& colour, const QRectF& box) {
        if (box.width() <= 0) return;
        painter.setFont(font);
        painter.setPen(colour);
        // Each text is centred in the full line height rather than in its own box, which keeps the
        // two font sizes and the letter on one middle line.
        painter.drawText(QRectF(box.left(), option.rect.top(), box.width(), lineHeight),
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         NameAndFolder::fitted(text, font, box.width()));
    };
    if (!placed.isEmpty()) draw(row.name, option.font, primary, placed[0]);
    if (row.folder && placed.size() > 1) draw(*row.folder, folderFont, folderColour, placed[1]);
    paintButtons(painter, buttons, boxes, inverted ? primary : ChangesLook::secondary(*option.widget), inverted);
}

void ChangesListDelegate::paintButtons(QPainter& painter, const QList<ChangeButton>& buttons,
                                       const QList<QRect>& boxes, const QColor& colour, bool inked) const {
    for (qsizetype i = 0; i < buttons.size() && i < boxes.size(); ++i) {
        const double opacity = painter.opacity();
        // A disabled button is faded relative to the line's opacity: on a line at 0.5 it is drawn
        // at 0.175. The old value is put back for the next button.
        if (!buttons[i].isEnabled) painter.setOpacity(opacity * 0.35);
        const QRectF symbol = QRectF(boxes[i]).adjusted(2.5, 2.5, -2.5, -2.5);
        if (inked)
            paintInked(painter, symbol, buttons[i].symbol, colour);
        else
            SymbolIcons::paint(painter, symbol, buttons[i].symbol, colour);
        painter.setOpacity(opacity);
    }
}

// -- the list --

ChangesList::ChangesList(ChangesModel& model, QWidget* parent)
    : QListView(parent)
    , m_model(&model) {
    // Done before anything can ask for this list's accessible interface, so that the factory is
    // already in place.
    offerAccessibility();
    setObjectName(QStringLiteral("changesList"));
    m_lines = new ChangesListModel(model, this);
    m_delegate = new ChangesListDelegate(model, *m_lines, this);
    setModel(m_lines);
    setItemDelegate(m_delegate);
    // Qt's selection stays off because ChangesModel holds the selected row; with both, the two
    // could disagree.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves arrive only while a mouse button is down, and hover() would not see
    // the pointer pass.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 4, 0, 4);
    setAccessibleName(ChangesPresentation::spokenList);
    // Neither the viewport nor the list fills its background, so whatever lies behind shows
    // between the lines.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // What changes the set of lines rebuilds them. The signals in the loop below change only how
    // lines look, so a repaint is enough and the hovered line is kept.
    connect(&model, &ChangesModel::sectionsChanged, m_lines, &ChangesListModel::rebuild);
    connect(&model, &ChangesModel::foldedGroupsChanged, m_lines, &ChangesListModel::rebuild);
    connect(&model, &ChangesModel::selectionChanged, this, &ChangesList::selectionMoved);
    for (auto signal : {&ChangesModel::dimCountsChanged, &ChangesModel::folderVerdictsChanged,
                        &ChangesModel::protectionChanged, &ChangesModel::hasWriterChanged,
                        &ChangesModel::gitRead, &ChangesModel::readingStateChanged})
        connect(&model, signal, viewport(), qOverload<>(&QWidget::update));
    // After a reset an old index may name another line. Kept, it would show buttons on the wrong
    // line, or let a release act on rows that moved under the pointer.
    connect(m_lines, &QAbstractItemModel::modelReset, this, [this] {
        m_delegate->hovered.reset();
        m_pressedButton.reset();
    });
}

ChangesList::~ChangesList() = default;

// A "more" line gives an empty list, as it has no buttons.
QList<Row> ChangesList::buttonRows(int index) const {
    const Entry& line = m_lines->entry(index);
    if (line.kind == Entry::Kind::header) return m_lines->headerRows(line);
    if (line.kind == Entry::Kind::row) return {m_lines->row(line)};
    return {};
}

// Gives the line and the button's position within it. The boxes come from the delegate's own
// calculation with the line's current rectangle, so what is hit is what is painted.
std::optional<std::pair<int, int>> ChangesList::buttonAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    const QList<ChangeButton> shown = m_delegate->buttonsShown(index.row());
    const QList<QRect> boxes = m_delegate->buttonBoxes(index.row(), visualRect(index), shown.size());
    for (int i = 0; i < boxes.size(); ++i)
        if (boxes[i].contains(point)) return std::pair(index.row(), i);
    return std::nullopt;
}

// Dimmed line by line rather than through an opacity effect on the list: an effect draws the list from a copy
// of its own, and a move of the list while its section laid out again left lines of that copy on the screen
// beside the new ones.
void ChangesList::setOpacity(double opacity) {
    if (opacity == m_delegate->opacity) return;
    m_delegate->opacity = opacity;
    viewport()->update();
}

// Mirrored into the delegate, which has to know it to choose the selection's colour.
void ChangesList::setHasKeyboard(bool has) {
    if (m_hasKeyboard == has) return;
    m_hasKeyboard = has;
    m_delegate->isEmphasized = has;
    viewport()->update();
}

void ChangesList::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    setHasKeyboard(true);
}

void ChangesList::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    setHasKeyboard(false);
}

// Handled keys aren't passed to QListView, which would move its own current index beside the
// model's selection. Return and Space both open the selected row and differ in the flag they pass.
void ChangesList::keyPressEvent(QKeyEvent* event) {
    if (!m_model) return QListView::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Up:
        m_model->moveSelection(-1);
        break;
    case Qt::Key_Down:
        m_model->moveSelection(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_model->openSelection(true);
        break;
    case Qt::Key_Space:
        m_model->openSelection(false);
        break;
    case Qt::Key_Escape:
        // Handled even when no terminal takes the keyboard.
        m_model->focusTerminal();
        break;
    // A scroll view's own keys; the selection stays the model's.
    case Qt::Key_PageDown:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        break;
    case Qt::Key_PageUp:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
        break;
    case Qt::Key_Home:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        break;
    case Qt::Key_End:
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        break;
    default:
        // Ignored keys go on to the parent widget, so shortcuts handled further up still work.
        event->ignore();
        return;
    }
    event->accept();
}

void ChangesList::selectionMoved() {
    viewport()->update();
    if (!m_model) return;
    const std::optional<ChangesModel::RowID> selected = m_model->selection();
    if (!selected) return;
    // A selected row that isn't drawn, because its group is folded or it lies beyond the limit,
    // has no line to scroll to.
    if (const std::optional<int> index = m_lines->indexOf(*selected))
        scrollTo(m_lines->index(*index), QAbstractItemView::EnsureVisible);
}

// A line acts on the press, a button only on the release. Pressing a button just remembers it and
// doesn't click the line beneath, so staging a file by its button doesn't select or open its row.
void ChangesList::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_model) return QListView::mousePressEvent(event);
    event->accept();
    if (const auto button = buttonAt(event->position().toPoint())) {
        m_pressedButton = button;
        return;
    }
    clickLine(event->position().toPoint(), false);
}

// Qt sends this event in place of the second press. Over a button nothing is remembered, so the
// release that follows does nothing and two quick clicks act once. A row gets click() twice, first
// with false and then with true.
void ChangesList::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_model) return QListView::mouseDoubleClickEvent(event);
    event->accept();
    if (buttonAt(event->position().toPoint())) return;
    clickLine(event->position().toPoint(), true);
}

// `twice` matters to rows only; a header toggles on each call, so a double click folds it and
// opens it again.
void ChangesList::clickLine(const QPoint& point, bool twice) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    const Entry& line = m_lines->entry(index.row());
    if (line.kind == Entry::Kind::header) {
        m_model->toggleGroup(m_lines->section(line).group);
    } else if (line.kind == Entry::Kind::row) {
        // A copy rather than a reference, as click() can lead to a rebuild while the row is still
        // in use.
        const Row row = m_lines->row(line);
        // The list takes the keyboard before the row acts.
        setFocus(Qt::MouseFocusReason);
        // Set directly as well, because setFocus() need not bring a focus event at once, for
        // example while the window is inactive.
        setHasKeyboard(true);
        m_model->click(row, twice);
    }
}

// The button acts only if the release falls on the same button of the same line as the press;
// dragging off it cancels. The remembered button is taken out first, so it is gone whichever way
// this ends.
void ChangesList::mouseReleaseEvent(QMouseEvent* event) {
    const std::optional<std::pair<int, int>> pressed = std::exchange(m_pressedButton, std::nullopt);
    event->accept();
    if (!pressed || !m_model || buttonAt(event->position().toPoint()) != pressed) return;
    // The buttons are asked for again, since they may have changed or been disabled between press
    // and release.
    const QList<ChangeButton> shown = m_delegate->buttonsShown(pressed->first);
    if (pressed->second >= shown.size() || !shown[pressed->second].isEnabled) return;
    act(*m_model, shown[pressed->second].action, buttonRows(pressed->first));
}

void ChangesList::mouseMoveEvent(QMouseEvent* event) {
    hover(event->position().toPoint());
    event->accept();
}

void ChangesList::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // The pointer left without a last move inside, so the buttons it brought in are taken away
    // here.
    if (m_delegate->hovered) {
        m_delegate->hovered.reset();
        viewport()->update();
    }
}

// A "more" line counts as nothing hovered. The repaint is skipped while the pointer stays on one
// line, which is the case for most moves.
void ChangesList::hover(const QPoint& point) {
    const QModelIndex index = indexAt(point);
    std::optional<int> over;
    if (index.isValid() && m_lines->entry(index.row()).kind != Entry::Kind::more) over = index.row();
    if (over == m_delegate->hovered) return;
    m_delegate->hovered = over;
    viewport()->update();
}

// A button's help goes before its row's. Over a header away from its buttons, over a "more" line
// and below the last line there is none.
QString ChangesList::toolTipAt(const QPoint& point) const {
    if (!m_model) return {};
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return {};
    if (const auto button = buttonAt(point)) {
        const QList<ChangeButton> shown = m_delegate->buttonsShown(button->first);
        if (button->second < shown.size()) return shown[button->second].shownHelp();
    }
    const Entry& line = m_lines->entry(index.row());
    if (line.kind != Entry::Kind::row) return {};
    const Row& row = m_lines->row(line);
    const std::optional<ChangesModel::Protection> protection = m_model->currentProtection();
    // Protection of the whole worktree covers any row; otherwise the row itself has to be covered.
    const bool isProtected = protection && (protection->wholeWorktree || protection->covers(row));
    return ChangesPresentation::help(row, m_model->folderVerdict(row), isProtected);
}

// Tool tips are answered here since they depend on the button under the pointer, not just on the
// line. An empty text hides a tip still showing from the last place.
bool ChangesList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), PlainText::toolTip(text), viewport());
        return true;
    }
    return QListView::viewportEvent(event);
}

// Fills the menu for one row; the states are those at the time it opens. The actions capture the
// row by value and the model weakly, because the menu can stay open while the list is rebuilt or
// the model goes away.
void ChangesList::fillMenu(QMenu& menu, const Row& row) {
    QPointer<ChangesModel> model = m_model;
    if (!model) return;
    QAction* open = menu.addAction(QStringLiteral("Open File"));
    open->setEnabled(model->canOpenFile(row));
    connect(open, &QAction::triggered, this, [model, row] {
        // Asked again on the click, as the file may have stopped being openable while the menu was
        // up.
        if (model && model->canOpenFile(row)) model->openFile(row);
    });
    // The staged test comes first, so a staged row always offers Unstage. The disabled entry for a
    // repository changed only inside stands where Stage would be and says why it is missing.
    if (row.group == ChangesGroup::staged) {
        QAction* unstage = menu.addAction(QStringLiteral("Unstage"));
        unstage->setEnabled(model->canUnstage(row));
        connect(unstage, &QAction::triggered, this, [model, row] {
            if (model) model->unstage({row});
        });
    } else if (row.isChangedOnlyInside()) {
        menu.addAction(QStringLiteral("Its changes are inside its own repository"))->setEnabled(false);
    } else {
        QAction* stage = menu.addAction(QStringLiteral("Stage"));
        stage->setEnabled(model->canStage(row));
        connect(stage, &QAction::triggered, this, [model, row] {
            if (model) model->stage({row});
        });
    }
    // Two questions: whether discarding applies to this row at all, which decides if the entry
    // appears, and whether it can be done now, which decides if it is enabled.
    if (model->offersDiscard(row, model->gate())) {
        QAction* discard = menu.addAction(QStringLiteral("Discard Changes\u2026"));
        discard->setEnabled(model->canDiscard(row, model->gate()));
        connect(discard, &QAction::triggered, this, [model, row] {
            if (model) model->askToDiscard({row});
        });
    }
    menu.addSeparator();
    QAction* reveal = menu.addAction(QStringLiteral("Reveal in File Panel"));
    reveal->setEnabled(model->canReveal(row));
    connect(reveal, &QAction::triggered, this, [model, row] {
        if (model) model->reveal(row);
    });
    QAction* copy = menu.addAction(QStringLiteral("Copy Path"));
    // A path whose name isn't exact would paste as something other than the file's real name, so
    // it can't be copied.
    copy->setEnabled(row.change.isExactName);
    connect(copy, &QAction::triggered, this, [model, row] {
        if (model) model->copyPath(row);
    });
}

void ChangesList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || m_lines->entry(index.row()).kind != Entry::Kind::row) return;
    // Copied before exec(), which runs its own event loop: the lines may be rebuilt while the menu
    // is open, and a reference into them would no longer hold.
    const Row row = m_lines->row(m_lines->entry(index.row()));
    QMenu menu(this);
    fillMenu(menu, row);
    menu.exec(event->globalPos());
}

} // namespace corvane
