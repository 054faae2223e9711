#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneUI/Look/EmptyStatePanel.h"

#include <QWidget>

#include <optional>

class QLabel;

namespace corvane {

class ListPresentation;

// What an empty session list narrowed to another computer whose state has not settled says instead of its
// own texts: the computer's icon, and what keeps its sessions from showing yet.
class UnsettledMachineList : public QWidget {
    Q_OBJECT

public:
    struct Words {
        QString title;
        QString symbol;
        QString description;
        bool operator==(const Words&) const = default;
    };
    // The computer the list's filter names when it is among the unsettled ones; none without a machines
    // model.
    static std::optional<MachineID> machine(const ListPresentation& list);
    // The computer's name, copy, first-copy flag and state in words, with its badge's symbol.
    static Words words(const ListPresentation& list, const MachineID& machine);

    explicit UnsettledMachineList(ListPresentation& list, QWidget* parent = nullptr);
    // The computer shown; none hides the view.
    void setMachine(const std::optional<MachineID>& machine);
    const std::optional<MachineID>& shownMachine() const { return m_machine; }
    QLabel* title() const { return m_panel->title(); }
    QLabel* description() const { return m_panel->description(); }
    QLabel* icon() const { return m_panel->icon(); }
    const QString& symbol() const { return m_panel->symbol(); }

private:
    void follow();

    ListPresentation& m_list;
    std::optional<MachineID> m_machine;
    std::optional<Words> m_shown;
    EmptyStatePanel* m_panel = nullptr;
};

} // namespace corvane
