#include "CorvaneUI/Switcher/FolderRowView.h"

#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/PlainText.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineIcon.h"
#include "CorvaneUI/SessionRows/SessionDate.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

QString FolderRowView::title(const Inputs& inputs) {
    const FolderChoice& folder = inputs.folder;
    if (folder.kind() == FolderChoice::Kind::sessions && folder.hit())
        return folder.hit()->project.displayName();
    return QFileInfo(folder.path().value_or(inputs.path)).fileName();
}

QString FolderRowView::symbol(const FolderChoice& folder) {
    return folder.kind() == FolderChoice::Kind::create ? QStringLiteral("folder.badge.plus")
                                                       : QStringLiteral("folder");
}

QString FolderRowView::trailing(const FolderChoice& folder, Date now, const Calendar& calendar,
                                const QLocale& locale) {
    switch (folder.kind()) {
    case FolderChoice::Kind::sessions:
        return folder.hit() ? SessionDate::string(folder.hit()->lastActivityAt, now, calendar, locale)
                            : QString();
    case FolderChoice::Kind::noSessions:
        return QStringLiteral("No sessions");
    case FolderChoice::Kind::create:
        return QStringLiteral("New folder");
    }
    return QString();
}

QString FolderRowView::accessibilityLabel(const Inputs& inputs, Date now, const Calendar& calendar,
                                          const QLocale& locale) {
    const FolderChoice::Kind kind = inputs.folder.kind();
    QStringList parts{
        (kind == FolderChoice::Kind::create ? QStringLiteral("New folder ") : QStringLiteral("Folder ")) +
            title(inputs),
        inputs.path};
    if (inputs.machine) parts.append(QStringLiteral("on ") + inputs.machine->name);
    if (kind == FolderChoice::Kind::sessions && inputs.folder.hit())
        parts.append(QStringLiteral("last used ") + trailing(inputs.folder, now, calendar, locale));
    if (kind == FolderChoice::Kind::noSessions) parts.append(QStringLiteral("no sessions"));
    return parts.join(QStringLiteral(", "));
}

FolderRowView::FolderRowView(Inputs inputs, Date now, QWidget* parent)
    : SwitcherRow(parent)
    , m_inputs(std::move(inputs)) {
    setSelected(m_inputs.isSelected);
    const QColor secondary = NamedColor::secondary().resolved(palette());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::icon(symbol(m_inputs.folder), secondary, 10).pixmap(10));
    icon->setFixedWidth(10);
    icon->setContentsMargins(0, 3, 0, 0);
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(new ElidedText(title(m_inputs), Qt::ElideMiddle, this), 1);
    top->addSpacing(8);
    if (m_inputs.machine) top->addWidget(new MachineIcon(*m_inputs.machine, 11, false, this));
    auto* last = new ElidedText(trailing(m_inputs.folder, now), Qt::ElideNone, this);
    last->setFont(captionFont(font()));
    last->setColor(secondary);
    top->addWidget(last);
    column->addLayout(top);
    auto* path = new ElidedText(m_inputs.path, Qt::ElideLeft, this);
    path->setFont(captionFont(font()));
    path->setColor(secondary);
    column->addWidget(path);
    row->addLayout(column, 1);

    setToolTip(PlainText::toolTip(m_inputs.help.value_or(m_inputs.path)));
    setAccessibleName(accessibilityLabel(m_inputs, now));
}

} // namespace corvane
