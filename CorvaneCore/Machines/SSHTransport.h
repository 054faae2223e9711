#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Everything an ssh process for one other computer is started with: the program, the destination as the
// person entered it, the control folder that holds the master's socket, and the environment. Every
// argument set ends with "--" and the destination, so a destination is never read as an option.
struct SSHTransport {
    // The system's OpenSSH client.
    static QString systemSSH();
    // The seconds after every "ConnectTimeout=".
    static constexpr int connectTimeout = 15;

    QString executable;
    QString destination;
    QString controlDirectory;
    QMap<QString, QString> environment;

    // The longest name ssh gives a control socket while it binds it: the 8 digits of the destination,
    // "-", the 40 of %C and a suffix of 17.
    static constexpr int socketNameLength = 8 + 1 + 40 + 17;

    // The control folder without trailing "/", then "/", 8 hexadecimal digits of the destination as
    // written, "-" and "%C" (ssh's hash of the host, port and user it reaches). Two names for one host,
    // port and user thus get a master each, with each name's own key and options, and a name whose
    // configuration now leads elsewhere gets a new one.
    QString controlPath() const;

    // The master: batch mode, no remote command, ends by itself ten minutes after its last channel.
    QStringList masterOptions() const;
    QStringList masterArguments() const;
    // The same master without batch mode, so that ssh may ask the person in a terminal.
    QStringList signInArguments() const;
    // One channel over the master; without a master it fails at once rather than connect on its own.
    QStringList channelArguments(const QString& remoteCommand, bool terminal) const;
    // One command over a connection of its own, without the master.
    QStringList ownConnectionArguments(const QString& remoteCommand) const;
    QStringList checkArguments() const;
    QStringList exitArguments() const;
    // Makes ssh print its resolved configuration for the destination.
    QStringList configArguments() const;

    // Not empty, no leading "-", no white space, line break or other control character.
    static bool isUsableDestination(const QString& destination);
    // Whether ssh's error text says the server refused one more session on the shared connection.
    static bool isRefusedSession(const QString& errorText);
    // The display name offered for a new computer: no scheme, user, port or trailing "/".
    static QString suggestedName(const QString& destination);
    // The "controlpath" value of `configArguments`' output.
    static std::optional<QString> controlPath(const QString& configuration);

    bool operator==(const SSHTransport&) const = default;
};

size_t qHash(const SSHTransport& transport, size_t seed = 0) noexcept;

} // namespace corvane
