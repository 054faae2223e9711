#pragma once

// The script that serves a computer's removal: it checks that it runs on the computer and account the system
// knew, then looks at what the system still runs there, stops it, or deletes the system's runtime folder.

#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::RemoteHostingScripts {

// What one run of the removal script does.
struct RemovalStep {
    enum class Kind {
        // Reports the server, the live panes and bound launches, and what runs in front of every shell.
        look,
        // Hang-up, then TERM to agents and KILL to shells, then KILL to what is left, a grace between rounds;
        // ends the server when no live pane is left; then reports.
        stop,
        // Ends the server when no live pane is left, deletes the runtime folder when no server runs and no
        // bound launch lives; then reports and says whether the folder is gone.
        remove,
    };
    Kind kind = Kind::look;
    // look: shells held by their own connections.
    QList<qint32> boundShells;
    // stop: also the live agent panes, not only the given agents.
    bool agentsToo = false;
    QList<BoundProcess> agents;
    QList<BoundProcess> shells;
    int graceSeconds = 0;

    static RemovalStep look(QList<qint32> boundShells) { return {.kind = Kind::look, .boundShells = std::move(boundShells)}; }
    static RemovalStep stop(bool agentsToo, QList<BoundProcess> agents, QList<BoundProcess> shells, int graceSeconds) {
        return {.kind = Kind::stop, .agentsToo = agentsToo, .agents = std::move(agents), .shells = std::move(shells),
                .graceSeconds = graceSeconds};
    }
    static RemovalStep deleting() { return {.kind = Kind::remove}; }
};

// Where the runtime folder is: under the cache folder by the installation identifier, or a path as given.
struct RuntimeFolder {
    enum class Kind { installation, path };
    Kind kind = Kind::path;
    QString text;

    static RuntimeFolder installation(QString identifier) { return {Kind::installation, std::move(identifier)}; }
    static RuntimeFolder path(QString path) { return {Kind::path, std::move(path)}; }
};

struct RemovalAnswer {
    struct Server {
        enum class Kind { unreadable, none, listed };
        Kind kind = Kind::none;
        // Why no tmux could list it.
        QString why;

        static Server unreadable(QString why) { return {Kind::unreadable, std::move(why)}; }
        static Server none() { return {Kind::none, {}}; }
        static Server listed() { return {Kind::listed, {}}; }
        bool operator==(const Server&) const = default;
    };
    struct Pane {
        qint32 pid = 0;
        ExecutionRole role = ExecutionRole::agent;
        QString session;
        // The session's CORVANE_SESSION_KEY.
        std::optional<QString> key;
        bool operator==(const Pane&) const = default;
    };
    struct Bound {
        // The launch folder's name.
        QString execution;
        qint32 pid = 0;
        bool operator==(const Bound&) const = default;
    };
    struct Front {
        qint32 shell = 0;
        QString program;
        bool operator==(const Front&) const = default;
    };

    // Another computer or account than the one named: nothing else was done.
    bool isAnotherMachine = false;
    Server server;
    QList<Pane> panes;
    QList<Bound> bound;
    QList<Front> fronts;
    // The runtime folder no longer exists (delete step only).
    bool deleted = false;

    QList<Pane> agents() const;
    bool operator==(const RemovalAnswer&) const = default;
};

size_t qHash(const RemovalAnswer& answer, size_t seed = 0) noexcept;

// One removal run. `identity` absent: no check. `tmux`: executables there to try before the usual places.
// `procRoot`: where the process files are read from ("/proc").
RemoteScript removal(const RemovalStep& step, const RuntimeFolder& folder, const std::optional<QString>& identity,
                     const QStringList& tmux, const QString& procRoot);
std::optional<RemovalAnswer> removalAnswer(const QByteArray& output);

} // namespace corvane::RemoteHostingScripts
