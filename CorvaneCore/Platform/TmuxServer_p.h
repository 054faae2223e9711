#pragma once

// What TmuxServer.cpp and TmuxServer+Sessions.cpp share (running one tmux client as a value, reading
// what went wrong), and the inner steps their tests reach.
#include "CorvaneCore/Platform/TmuxServer.h"

#include "CorvaneModel/Foundation/Result.h"

namespace corvane::tmux {

// How a command that ran and failed reached the server. A server that could not be reached is an
// error with the reason.
enum class Reach { reached, noServer };

// One tmux client run: its result whatever the exit status, or the runner's words when it did not run.
QCoro::Task<Result<CommandResult>> attempt(const TmuxServer& server, QStringList words, bool mayStartServer);
// The standard output of a run that ended with status 0; else tmux's error text, or the runner's words.
QCoro::Task<Result<QString>> answer(const TmuxServer& server, QStringList words);

// Why a run failed, for a log or a caller: tmux's words, or the exit status when it said nothing.
QString failureText(const CommandResult& result);
Result<Reach> reachOfFailure(const CommandResult& result);
// Whether a tmux server process for this socket runs (a failure to look counts as yes).
QCoro::Task<bool> serverProcessExists(const TmuxServer& server);

// What one tmux client read of the check session `name` (with "-N") before it removed it: a part is missing
// from the one tmux failed on, and none are there when the client did not run.
struct CheckReading {
    bool found = false;
    std::optional<QMap<QString, QString>> environment;
    std::optional<TmuxServer::Pane> pane;
    bool removed = false;
};
QCoro::Task<CheckReading> readAndRemoveCheckSession(const TmuxServer& server, QString name);

// A paste's text in pieces of at most TmuxServer::pastePieceLimit bytes, never splitting a character.
QStringList pieces(const QString& text);

// Logs a tmux failure that no caller can act on, once, in tmux's own words.
void logIgnoredFailure(const char* operation, const QString& words);

} // namespace corvane::tmux
