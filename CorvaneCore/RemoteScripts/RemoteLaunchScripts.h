#pragma once

// The scripts that start a session on another computer, in the system's tmux there or on a connection of its
// own, and the reader every hosting answer goes through. Every value enters a script as one single-quoted
// word; every answer is tab-separated lines ending with "end".

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Providers/LaunchSpec.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::RemoteHostingScripts {

// The words that reach the system's tmux server there, quoted and joined: executable, "-u", "-S" socket,
// "-f" configuration. Only a command that may start the server asks for `startingServer`; it then runs in a
// systemd user scope when the server is meant to.
QString tmux(const RemoteHeldTmux& tmux, bool startingServer);

// What a launch script needs to know.
struct Launch {
    ExecutionID execution;
    // The working folder there; it must exist already.
    QString folder;
    // The runtime folder, "launches" and the execution's lower-case UUID.
    QString launchFolder;
    // Read once by the session and deleted.
    QByteArray environmentFile;
    QList<SupportFile> supportFiles;
    QString executable;
    QStringList arguments;
};

// What a launch script answered.
struct LaunchAnswer {
    enum class Kind {
        // The held session exists; `pid` is its first pane's process.
        started,
        // The direct launch's files are in place.
        written,
        folderMissing,
        // tmux did not make the session; `reason` is what it said.
        refused,
        // The launch folder or one of its files could not be made; `reason` says which.
        failed,
        // The session exists but tmux named no pane process.
        noPane,
    };
    Kind kind = Kind::failed;
    qint32 pid = 0;
    QString reason;

    static LaunchAnswer started(qint32 pid) { return {Kind::started, pid, {}}; }
    static LaunchAnswer written() { return {Kind::written, 0, {}}; }
    static LaunchAnswer folderMissing() { return {Kind::folderMissing, 0, {}}; }
    static LaunchAnswer refused(QString reason) { return {Kind::refused, 0, std::move(reason)}; }
    static LaunchAnswer failed(QString reason) { return {Kind::failed, 0, std::move(reason)}; }
    static LaunchAnswer noPane() { return {Kind::noPane, 0, {}}; }

    bool operator==(const LaunchAnswer&) const = default;
};

// The tmux session that holds the execution there: "vq-" and its lower-case UUID.
QString sessionName(const ExecutionID& execution);

// Writes the launch files and makes the session "vq-<id>" in the system's tmux. `metadata` holds the session
// variables as they are; each is written encoded, so that tmux's one-variable-a-line listing reads back the
// same names and values.
RemoteScript launchHeld(const Launch& launch, const RemoteHeldTmux& tmux, const QMap<QString, QString>& metadata,
                        const RemoteConnectReport::WrapperTools& tools);
// The file a direct session's connection runs with /bin/sh: it notes its pid, keeps only the terminal's and
// ssh's variables, reads the environment file and becomes the program.
QString runFile(const Launch& launch, const RemoteConnectReport::WrapperTools& tools);
// Writes a direct session's launch folder, its run file included.
RemoteScript launchDirect(const Launch& launch, const RemoteConnectReport::WrapperTools& tools);

// The records of an answer: lines split at line feeds (empty ones dropped), fields at tabs (empty ones kept).
// Bytes that are not UTF-8 become U+FFFD.
QList<QStringList> records(const QByteArray& output);
// The records when the last one begins with "end", which a cut answer lacks; nothing otherwise.
std::optional<QList<QStringList>> answer(const QByteArray& output);

// Nothing when the output is no answer: cut, empty, or a first line that is none of the words.
std::optional<LaunchAnswer> launchAnswer(const QByteArray& output);

} // namespace corvane::RemoteHostingScripts
