#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Lists/ArtifactHit.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Switcher/SwitcherRow.h"

#include <QLocale>

#include <optional>

namespace corvane {

// A published page of a session in the switcher: its title, its computer and date, and the session it came
// from.
class ArtifactRowView : public SwitcherRow {
    Q_OBJECT

public:
    struct Inputs {
        ArtifactHit hit;
        bool isSelected = false;
        bool showsProject = false;
        // Absent for this computer.
        std::optional<MachineBadge> machine;
        bool operator==(const Inputs&) const = default;
    };

    // The session's name, after its project and " · " when the project shows.
    static QString sessionLine(const Inputs& inputs);
    static QString accessibilityLabel(const Inputs& inputs, Date now,
                                      const Calendar& calendar = Calendar::current(),
                                      const QLocale& locale = QLocale());

    ArtifactRowView(Inputs inputs, Date now, QWidget* parent = nullptr);

    const Inputs& inputs() const { return m_inputs; }
    // Shows another page in the same widgets.
    void setInputs(Inputs inputs, Date now);

private:
    Inputs m_inputs;
};

} // namespace corvane
