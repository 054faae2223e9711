#pragma once

#include "CorvaneUI/Switcher/SessionSwitcherView.h"

namespace corvane {

struct WorkspaceModel;

// A window's switcher panel: the switcher view over the window's switcher model, its choices handed to the
// window, taking the keyboard again whenever the window asks.
class SessionSwitcherPanel : public SessionSwitcherView {
    Q_OBJECT

public:
    SessionSwitcherPanel(const WorkspaceModel& app, QWidget* parent = nullptr);

    // What the panel asks of the window.
    static Host host(const WorkspaceModel& app);
    // A folder as the switcher shows it: the home folder of this computer as "~".
    static QString shownPath(const QString& path, const std::optional<MachineID>& machine,
                             const QString& home);
};

} // namespace corvane
