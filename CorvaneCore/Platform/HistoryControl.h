#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class TmuxNavigator;
class TmuxServer;

// Scrolls the history of a session held in tmux, tells whether its program tracks the mouse, and pastes into
// its pane.
struct HistoryControl {
    std::function<QCoro::Task<void>(int lines)> scroll;
    std::function<QCoro::Task<void>()> leave;
    std::function<QCoro::Task<std::optional<bool>>()> tracksMouse;
    // Through tmux, which brackets the paste exactly when the pane's program asked for it; false when it did
    // not paste. None where the pane is not ours to paste into.
    std::function<QCoro::Task<bool>(QString text)> paste;

    // A session of our own tmux server: scrolling goes through its copy mode.
    static HistoryControl own(TmuxServer server, QString session);
    // A pane of the person's own tmux: it is not ours to scroll, but mouse tracking can be asked.
    static HistoryControl foreign(TmuxNavigator navigator, QString address);
};

} // namespace corvane
