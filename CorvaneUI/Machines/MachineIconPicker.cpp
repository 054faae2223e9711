/*
 * Builds a grid of buttons, one for each entry of MachinesModel::icons, and emits chosen() with
 * the symbol of the one clicked. The selection and the owners are read once in the constructor; a
 * click does not move the marking, so showing another selection takes a new picker. Each cell
 * paints itself, and an accessibility factory gives it an interface of its own, recognised by a
 * property set on the cell. Mouse, keyboard and accessibility presses all end in the button's
 * clicked signal.
 */
#include "CorvaneUI/Machines/MachineIconPicker.h"

#include "CorvaneUI/Look/ListText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

// One icon's cell: the symbol over the first owner's name, the whole rectangle a button.
class IconCell final : public QAbstractButton {
public:
    IconCell(QString icon, QString caption, bool selected, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(std::move(icon))
        , m_caption(std::move(caption))
        , m_selected(selected) {
        setFixedSize(MachineIconPicker::cellWidth, MachineIconPicker::cellHeight);
        // Selection is fixed at construction, so a click must not toggle the button.
        setCheckable(false);
        setFocusPolicy(Qt::TabFocus);
        // Marks the cell for the accessibility factory below.
        setProperty(cellMark, true);
    }
    static constexpr const char* cellMark = "corvaneIconCell";
    bool isSelectedCell() const { return m_selected; }
    const QString& caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 1.5-pixel outline falls outside its path, so the inset of 0.75 keeps the
        // whole stroke within the cell.
        const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        const QColor accent = palette().color(QPalette::Highlight);
        if (m_selected) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(withOpacity(accent, 0.18));
            painter.drawRoundedRect(box, 6, 6);
        }
        const QColor secondary = NamedColor::secondary().resolved(palette());
        const int symbolTop = 6;
        SymbolIcons::paint(painter, QRectF((width() - 20) / 2.0, symbolTop + 2, 20, 20), m_icon,
                           palette().color(QPalette::WindowText));
        QFont small = font();
        small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
        painter.setFont(small);
        painter.setPen(secondary);
        // In the 60 by 50 cell the symbol covers y 8 to 28 and the caption starts at 6 + 24 + 3 =
        // 33, with 3 pixels free at each side; longer names are elided to 54 pixels.
        const QRect line(3, symbolTop + 24 + 3, width() - 6, QFontMetrics(small).height());
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop,
                         QFontMetrics(small).elidedText(m_caption, Qt::ElideRight, line.width()));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(m_selected ? QPen(accent, 1.5) : QPen(withOpacity(secondary, 0.25), 1));
        painter.drawRoundedRect(box, 6, 6);
    }

private:
    QString m_icon;
    QString m_caption;
    bool m_selected;
};

// A cell as the accessibility tools see it: a button that says whether it is the selected icon.
class IconCellAccessible final : public QAccessibleWidget {
public:
    explicit IconCellAccessible(IconCell* cell)
        : QAccessibleWidget(cell, QAccessible::Button) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = static_cast<IconCell*>(widget())->isSelectedCell();
        return state;
    }
    // The description, which names the computers using the icon, is also offered as the value.
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return widget()->accessibleDescription();
        return QAccessibleWidget::text(kind);
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    // click() emits clicked, so a press from an accessibility tool reaches chosen() as a mouse
    // click does.
    void doAction(const QString& name) override {
        if (name == pressAction())
            static_cast<IconCell*>(widget())->click();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt asks a factory about objects of other kinds too, and a null answer leaves those to their
// usual interface. IconCell has no Q_OBJECT, so qobject_cast cannot tell it apart; the property
// does, and the static_cast holds only while no other widget sets it.
QAccessibleInterface* iconCellAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget || !widget->property(IconCell::cellMark).toBool()) return nullptr;
    return new IconCellAccessible(static_cast<IconCell*>(widget));
}

} // namespace

MachineIconPicker::MachineIconPicker(QString selection, QHash<QString, QStringList> owners, QWidget* parent)
    : QWidget(parent) {
    // A function-local static installs the factory once per process, however many pickers are
    // made, and before the first cell exists.
    static const bool installed = [] {
        QAccessible::installFactory(&iconCellAccessible);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("machineIconPicker"));
    setFixedWidth(370);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Icon"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(spacing);
    for (int at = 0; at < columns; ++at)
        grid->setColumnMinimumWidth(at, columnWidth);
    int index = 0;
    for (const QString& icon : MachinesModel::icons) {
        const QStringList names = owners.value(icon);
        // An icon without owners gets a single space as caption, and so a blank line under the
        // symbol.
        auto* cell = new IconCell(icon, names.isEmpty() ? QStringLiteral(" ") : names.first(), icon == selection, this);
        cell->setObjectName(QStringLiteral("iconCell-") + icon);
        cell->setToolTip(cellHelp(icon, names));
        cell->setAccessibleName(MachineWording::iconName(icon));
        cell->setAccessibleDescription(names.isEmpty() ? QString() : QStringLiteral("Used by ") + joinedList(names));
        // icon is captured by value, so the handler keeps its own copy after the loop has ended.
        connect(cell, &QAbstractButton::clicked, this, [this, icon] { Q_EMIT chosen(icon); });
        // Filled row by row: index 7 lands in row 1, column 2.
        grid->addWidget(cell, index / columns, index % columns, Qt::AlignLeft | Qt::AlignTop);
        m_cells.insert(icon, cell);
        ++index;
    }
    column->addLayout(grid);
    auto* note = new QLabel(QString::fromUtf8(help), this);
    note->setWordWrap(true);
    QFont caption = note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note->setFont(caption);
    QPalette secondary = note->palette();
    secondary.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette()));
    note->setPalette(secondary);
    column->addWidget(note);
}

// Null for a symbol that is not in the grid; the cells belong to the picker as their parent.
QAbstractButton* MachineIconPicker::cell(const QString& icon) const {
    return m_cells.value(icon);
}

QString MachineIconPicker::cellHelp(const QString& icon, const QStringList& names) {
    const QString name = MachineWording::iconName(icon);
    if (names.isEmpty()) return name;
    return name + QStringLiteral(", used by ") + joinedList(names);
}

} // namespace corvane
