#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace corvane {

// Scrolls the history of a session held in tmux.
struct HistoryControl {
    std::function<QCoro::Task<void>(int lines)> scroll;
    std::function<QCoro::Task<void>()> leave;
    std::function<QCoro::Task<std::optional<bool>>()> tracksMouse;

    // A session of our own tmux server: scrolling goes through its copy mode.
    template <class Server>
    static HistoryControl own(Server server, QString session) {
        return HistoryControl{
            [server, session](int lines) { return server.scrollHistory(session, lines); },
            [server, session] { return server.leaveHistory(session); },
            [server, session] { return server.programTracksMouse(session); },
        };
    }

    // A pane of the person's own tmux: it is not ours to scroll, but mouse tracking can be asked.
    template <class Navigator>
    static HistoryControl foreign(Navigator navigator, QString address) {
        return HistoryControl{
            [](int) -> QCoro::Task<void> { co_return; },
            []() -> QCoro::Task<void> { co_return; },
            [navigator, address] { return navigator.programTracksMouse(address); },
        };
    }
};

} // namespace corvane
