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
    // One line; each tool path is quoted as one shell word.
    static QString wrapperScript(const QString& env, const QString& sed, const QString& rm);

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
