/*
 * Shows the copies listed in the machines model as a column of small rows. The static lines()
 * turns the model into plain comparable values, and follow() compares them with m_shown, the
 * values the present rows were made from. When only progress differs, the existing rows get new
 * texts; otherwise the column is emptied and built again through lineWidget(). The constructor and
 * both model signals go through follow(), so rows and m_shown change together and stay index for
 * index the same.
 */
#include "CorvaneUI/Sidebar/CopyingLines.h"

#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/Spinner.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {

// The text of a running copy is an ElidedText and that of a stopped one a QLabel. follow() finds
// it again by that type among the row's direct children, so a change of class or nesting here must
// be matched there.
QWidget* lineWidget(const CopyingLines::Line& line, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("copyingLine"));
    QFont caption = row->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.92);
    row->setFont(caption);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 3, 12, 3);
    layout->setSpacing(6);
    // A copy that stopped turns no spinner.
    if (!line.copying.stopped) {
        auto* spinner = new Spinner(10, row);
        spinner->setObjectName(QStringLiteral("copyingSpinner"));
        layout->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    if (line.badge) layout->addWidget(new MachineIcon(*line.badge, 10, false, row), 0, Qt::AlignVCenter);
    const QString text = line.copying.line();
    if (line.copying.stopped) {
        // What stopped a copy is what the person mends there: it is said whole.
        auto* shown = new QLabel(text, row);
        shown->setTextFormat(Qt::PlainText);
        shown->setWordWrap(true);
        QPalette palette = shown->palette();
        palette.setColor(QPalette::WindowText, NamedColor::secondary().resolved(palette));
        shown->setPalette(palette);
        layout->addWidget(shown, 1, Qt::AlignVCenter);
    } else {
        auto* shown = new ElidedText(text, Qt::ElideMiddle, row);
        shown->setColor(NamedColor::secondary());
        layout->addWidget(shown, 1, Qt::AlignVCenter);
    }
    // One element, spoken as its line.
    row->setAccessibleName(text);
    for (QWidget* child : row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAccessibleName({});
    return row;
}

} // namespace

QList<CopyingLines::Line> CopyingLines::lines(const ListPresentation& list) {
    const MachinesModel* machines = list.machines();
    if (!machines) return {};
    // Each computer's badge is that of its first status, as the ordered badges hold it.
    const QHash<MachineID, MachineBadge>& badges = machines->badges();
    QList<Line> lines;
    lines.reserve(machines->copying().size());
    for (const MachineCopying& copying : machines->copying()) {
        Line line{.copying = copying};
        // The lookup leaves the model's hash untouched, and a computer without an entry keeps an
        // empty badge, which lineWidget() reads as no icon.
        if (const auto badge = badges.constFind(copying.machine); badge != badges.cend()) line.badge = *badge;
        lines.append(std::move(line));
    }
    return lines;
}

CopyingLines::CopyingLines(ListPresentation& list, QWidget* parent)
    : QWidget(parent)
    , m_list(list) {
    setObjectName(QStringLiteral("copyingLines"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both signals may come for one change: the second call finds equal lines and returns at once.
    connect(&m_list, &ListPresentation::machinesChanged, this, [this] { follow(); });
    connect(&m_list, &ListPresentation::machineCopiesChanged, this, [this] { follow(); });
    follow();
    // With nothing to show, the first follow() returns before its setVisible(), because m_shown
    // starts out empty too. Hiding has to happen here.
    if (m_shown.isEmpty()) hide();
}

// Reads the rows from the layout, so their order is the order in which follow() added them, and
// row i belongs to m_shown[i].
QList<QWidget*> CopyingLines::lineWidgets() const {
    QList<QWidget*> widgets;
    for (int index = 0; index < layout()->count(); ++index)
        if (QWidget* widget = layout()->itemAt(index)->widget()) widgets.append(widget);
    return widgets;
}

void CopyingLines::follow() {
    QList<Line> now = lines(m_list);
    if (now == m_shown) return;
    // A list that only moves the copies' numbers changes those texts alone: nothing else is laid out or
    // painted again.
    const bool sameLines = now.size() == m_shown.size() && std::equal(now.cbegin(), now.cend(), m_shown.cbegin(),
                                                                      [](const Line& a, const Line& b) {
                                                                          return a.copying.machine == b.copying.machine
                                                                                 && a.badge == b.badge
                                                                                 && a.copying.stopped.has_value()
                                                                                        == b.copying.stopped.has_value();
                                                                      });
    // The rows can stay when computers, order, badges and the stopped state all match. With rows
    // for A and B, new progress on B changes one text; B stopping, or moving ahead of A, rebuilds
    // the column, since a stopped row has no spinner and another kind of text widget.
    if (sameLines) {
        const QList<QWidget*> rows = lineWidgets();
        for (qsizetype index = 0; index < now.size() && index < rows.size(); ++index) {
            // The comparison needs the old values, so m_shown is replaced only after the loop.
            if (now[index].copying == m_shown[index].copying) continue;
            const QString text = now[index].copying.line();
            if (auto* shown = rows[index]->findChild<ElidedText*>(QString(), Qt::FindDirectChildrenOnly)) {
                shown->setText(text);
                shown->setAccessibleName({});
            }
            if (auto* shown = rows[index]->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
                shown->setText(text);
                shown->setAccessibleName({});
            }
            rows[index]->setAccessibleName(text);
        }
        m_shown = std::move(now);
        return;
    }
    m_shown = std::move(now);
    // takeAt() hands the item over to the caller, and deleting an item does not delete its widget,
    // so both go here. The widget goes first because it is reached through the item.
    while (QLayoutItem* item = layout()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Line& line : m_shown)
        layout()->addWidget(lineWidget(line, this));
    setVisible(!m_shown.isEmpty());
}

} // namespace corvane
