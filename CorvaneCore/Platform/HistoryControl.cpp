/*
 * Builds the callbacks that scroll, leave, query and paste into a tmux session, in one form for
 * the program's own server and another for a pane of someone else's tmux. The lambdas are not
 * coroutines themselves: they pass their captures by value to the free functions above them, whose
 * frames then hold what the awaited tmux call needs.
 */
#include "CorvaneCore/Platform/HistoryControl.h"

#include "CorvaneCore/Platform/TmuxNavigator.h"
#include "CorvaneCore/Platform/TmuxServer.h"

namespace corvane {

namespace {

// Each call owns copies of the server and the name, so a task outlives the control that started it.
QCoro::Task<void> scrolling(TmuxServer server, QString session, int lines) {
    co_await server.scrollHistory(session, lines);
}

QCoro::Task<void> leaving(TmuxServer server, QString session) {
    co_await server.leaveHistory(session);
}

QCoro::Task<std::optional<bool>> tracking(TmuxServer server, QString session) {
    co_return co_await server.programTracksMouse(session);
}

QCoro::Task<std::optional<bool>> tracking(TmuxNavigator navigator, QString address) {
    co_return co_await navigator.programTracksMouse(address);
}

// For a session named work the target is "=work:"; the leading = stops tmux from falling back to a
// prefix match such as workshop.
QCoro::Task<bool> pasting(TmuxServer server, QString session, QString text) {
    // The session's pane, its name taken exactly.
    const QString pane = u'=' + session + u':';
    const Result<void> pasted = co_await server.paste(std::move(text), pane);
    co_return bool(pasted);
}

// Finishes without doing anything, so a foreign pane's scroll and leave can still be called and
// awaited.
QCoro::Task<void> nothing() {
    co_return;
}

} // namespace

HistoryControl HistoryControl::own(TmuxServer server, QString session) {
    return HistoryControl{
        [server, session](int lines) { return scrolling(server, session, lines); },
        [server, session] { return leaving(server, session); },
        [server, session] { return tracking(server, session); },
        [server, session](QString text) { return pasting(server, session, std::move(text)); },
    };
}

// The fourth member, paste, is left empty, and calling an empty std::function throws, so a caller
// has to test it first.
HistoryControl HistoryControl::foreign(TmuxNavigator navigator, QString address) {
    return HistoryControl{
        [](int) { return nothing(); },
        [] { return nothing(); },
        [navigator, address] { return tracking(navigator, address); },
    };
}

} // namespace corvane
