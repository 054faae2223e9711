#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

class TmuxNavigator;
class TmuxServer;

// Scrolls the history of a session held in tmux, and tells whether its program tracks the mouse.
struct HistoryControl {
    std::function<QCoro::Task<void>(int lines)> scroll;
    std::function<QCoro::Task<void>()> leave;
    std::function<QCoro::Task<std::optional<bool>>()> tracksMouse;

    // A session of our own tmux server: scrolling goes through its copy mode.
    static HistoryControl own(TmuxServer server, QString session);
    // A pane of the person's own tmux: it is not ours to scroll, but mouse tracking can be asked.
    static HistoryControl foreign(TmuxNavigator navigator, QString address);
};

} // namespace corvane
