#include "CorvaneUI/Sidebar/UnsettledMachineList.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/NamedColor.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int iconSide = 32;

} // namespace

std::optional<MachineID> UnsettledMachineList::machine(const ListPresentation& list) {
    const MachinesModel* machines = list.machines();
    if (!machines) return std::nullopt;
    const std::optional<MachineScope>& scope = list.browser().filter().machine;
    if (!scope || !scope->machine()) return std::nullopt;
    const MachineID machine = *scope->machine();
    if (!machines->unsettled().contains(machine)) return std::nullopt;
    return machine;
}

UnsettledMachineList::Words UnsettledMachineList::words(const ListPresentation& list,
                                                        const MachineID& machine) {
    const MachinesModel* machines = list.machines();
    const MachineBadge badge = list.machineBadge(machine).value_or(MachineBadge::unknown(machine));
    // A computer the machines model keeps no badge for is in no known state.
    std::optional<MachineState> state;
    std::optional<MachineCopying> copying;
    bool firstSyncDone = false;
    if (machines) {
        if (machines->name(machine)) state = machines->state(machine);
        for (const MachineCopying& entry : machines->copying())
            if (entry.machine == machine) {
                copying = entry;
                break;
            }
        if (const std::optional<MachineStatus> status = machines->status(machine))
            firstSyncDone = status->mirror.isFirstSyncDone;
    }
    const MachineWording::EmptyList text =
        MachineWording::emptyList(badge.name, state, copying, firstSyncDone);
    return {.title = text.title, .symbol = badge.icon, .description = text.description};
}

UnsettledMachineList::UnsettledMachineList(ListPresentation& list, QWidget* parent)
    : QWidget(parent)
    , m_list(list) {
    setObjectName(QStringLiteral("unsettledMachineList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(6);
    column->addStretch(1);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignCenter);
    column->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    column->addWidget(m_title);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setAlignment(Qt::AlignCenter);
    m_description->setWordWrap(true);
    m_description->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_description);
    column->addStretch(1);
    // The title and description follow the computer's state, copy and first copy as they change.
    connect(&m_list, &ListPresentation::machinesChanged, this, [this] { follow(); });
    connect(&m_list, &ListPresentation::machineCopiesChanged, this, [this] { follow(); });
    hide();
}

void UnsettledMachineList::setMachine(const std::optional<MachineID>& machine) {
    m_machine = machine;
    follow();
    setVisible(m_machine.has_value());
}

void UnsettledMachineList::follow() {
    if (!m_machine) return;
    Words now = words(m_list, *m_machine);
    if (m_shown == now) return;
    if (!m_shown || m_shown->symbol != now.symbol)
        m_icon->setPixmap(SymbolIcons::icon(now.symbol, NamedColor::secondary().resolved(palette()), iconSide)
                              .pixmap(iconSide, iconSide));
    m_symbol = now.symbol;
    m_title->setText(now.title);
    m_description->setText(now.description);
    m_shown = std::move(now);
}

} // namespace corvane
