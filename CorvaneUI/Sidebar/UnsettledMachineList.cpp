/*
 * Decides whether an empty session list should speak for one unsettled computer, and keeps that
 * text current in an EmptyStatePanel. The two static functions only read the ListPresentation:
 * machine() picks the computer, words() builds its texts from the badge and the machines model.
 * setMachine() stores the computer, and from then on both change signals of the presentation lead
 * to follow(), which rebuilds the words and touches the panel only when they differ.
 */
#include "CorvaneUI/Sidebar/UnsettledMachineList.h"

#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QVBoxLayout>

namespace corvane {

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
    // The badge supplies name and symbol even without a machines model; state, copying and first
    // sync then keep their defaults.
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
    column->setContentsMargins(0, 0, 0, 0);
    m_panel = new EmptyStatePanel(this);
    column->addWidget(m_panel);
    // The title and description follow the computer's state, copy and first copy as they change.
    connect(&m_list, &ListPresentation::machinesChanged, this, [this] { follow(); });
    // follow() reads m_list through a reference, so the presentation has to outlive this widget.
    connect(&m_list, &ListPresentation::machineCopiesChanged, this, [this] { follow(); });
    hide();
}

void UnsettledMachineList::setMachine(const std::optional<MachineID>& machine) {
    m_machine = machine;
    // The panel gets its texts before the widget is made visible, so it does not appear with the
    // words of the computer shown before.
    follow();
    setVisible(m_machine.has_value());
}

void UnsettledMachineList::follow() {
    // The signals arrive while no computer is set, too. m_shown stays as it is then, because the
    // hidden panel still holds those words.
    if (!m_machine) return;
    Words now = words(m_list, *m_machine);
    if (m_shown == now) return;
    m_panel->setSymbol(now.symbol);
    m_panel->setTitle(now.title);
    m_panel->setDescription(now.description);
    m_shown = std::move(now);
}

} // namespace corvane
