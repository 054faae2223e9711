#pragma once

// The ssh command lines that reach a session on another computer: the viewer of a session held in the
// system's tmux there, the direct session that is its own connection, and the attach command offered to the
// person for a terminal of their own.

#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"

#include <QString>
#include <QStringList>

namespace corvane {

namespace RemoteSessionLines {
// Attaches to the session over the computer's master connection, never opening one of its own; throws
// `RemoteQuoting::RefusalError` for a word that cannot stand in the remote command.
QStringList viewerArguments(const SSHTransport& transport, const RemoteHeldTmux& tmux, const QString& session);
// A connection of its own whose remote command runs the run file with /bin/sh; throws like the viewer.
QStringList directSessionArguments(const SSHTransport& transport, const QString& runFile);
} // namespace RemoteSessionLines

namespace RemoteAttachCommand {
// Every code point a letter, mark or number, or one of "@%+=:,./-_".
bool isPlain(const QString& text);
// A word of the remote command, which the person's shell and then the remote shell each unquote once: bare
// when plain, not empty and not beginning with "=", otherwise quoted twice.
QString remoteWord(const QString& text);
// "ssh -t <destination> <tmux> -u -S <socket> attach -t <session>", the socket under home written as
// "\~/..." so the remote shell finds it in its own home.
QString make(const QString& destination, const QString& tmux, const QString& socket, const QString& home,
             const QString& session);
} // namespace RemoteAttachCommand

} // namespace corvane
