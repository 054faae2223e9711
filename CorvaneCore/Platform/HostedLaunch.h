#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What a launch held in a tmux pane needs so that its program sees exactly the computed environment:
// the one-shot environment file (written by the launcher, read and deleted by the wrapper) and the
// /bin/sh wrapper that clears what the pane inherited, reads the file and replaces itself with the
// program. Pure functions; no input or output.
//
// The wrapper is started as: /bin/sh -c <wrapper> corvane-env <file> <folder> <program> <arguments>...
class HostedLaunch {
public:
    HostedLaunch() = delete;

    // The file's name inside the launch folder.
    static const QString environmentFileName;
    // What tmux gives every pane itself.
    static const QSet<QString>& tmuxOwned();
    // What a shell keeps for itself.
    static const QSet<QString>& shellOwned();
    // The variables that name the tmux server and pane a program runs in, in this order.
    static const QStringList& serverAddress();
    // The wrapper with this computer's tools.
    static const QString& wrapper();

    // Sorted "export NAME='value'" lines of `environment` (names not portable, in `leaving` or in
    // `shellOwned()` left out), then "unset NAME" for each portable name of `unsetting`, after a header.
    static QByteArray environmentFile(const QMap<QString, QString>& environment, const QStringList& unsetting,
                                      const QSet<QString>& leaving);
    // One line; each tool path is quoted as one shell word. `run` is what it ends with, the program and its
    // arguments being "$@": by default it replaces itself with the program. `prelude` comes first, while the
    // pane's own variables are all there.
    static QString wrapperScript(const QString& env, const QString& sed, const QString& rm,
                                 const QString& run = QStringLiteral("exec \"$@\""),
                                 const QString& prelude = QString());

    // The holder of a pane's program on another computer, where nothing of the program's is installed: the
    // `run` of the wrapper there, in POSIX sh (dash, bash, BusyBox). It runs the program as a foreground job of
    // its own (a job that first names its pid to `tmux` as the pane's option "@vq_program"), continues it when it
    // stops, and once it has ended turns the terminal modes it may have left on off in the pane, waits for tmux to
    // answer the status request that follows, and ends as the program did. A shell cannot tell an exit status
    // above 128 from the signal 128 less, which it ends by. `holderPrelude` is the wrapper's prelude it needs:
    // the pane's name, which a shell's environment leaves out.
    static QString remoteHolder(const QString& tmux, const QString& socket);
    static const QString holderPrelude;
    // The tmux format of a pane's program: the pid its holder's job named, else the pane's own process.
    static const QString programPidFormat;

    struct RejoinedEntry {
        std::optional<QString> entry;
        // False when the session was offered for remote control but no entry was recorded.
        bool isKnown = true;
        bool operator==(const RejoinedEntry&) const = default;
    };
    // Reads back what a held session's metadata says of the remote-control entry it rejoined.
    static RejoinedEntry rejoinedEntry(const QMap<QString, QString>& metadata);

    // A non-empty ASCII name of letters, digits and "_" that does not begin with a digit.
    static bool isPortableName(const QString& name);
    // `text` in single quotes, each single quote inside written as '\''.
    static QString shellQuoted(const QString& text);
};

} // namespace corvane
