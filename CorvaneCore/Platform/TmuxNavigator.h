#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// Access to a tmux server that belongs to the person (their default server, or their tmux on another
// computer when the runner reaches it). It reads and checks pane addresses, finds the pane that holds a
// process, and makes and closes view sessions; it creates nothing else and passes no configuration.
class TmuxNavigator {
public:
    // A pane of a tmux server, as "session:@window.%pane".
    struct Target {
        QString session;
        QString window;
        QString pane;

        // None unless the text is a session, ":", a window beginning with "@", ".", a pane beginning
        // with "%".
        static std::optional<Target> fromAddress(const QString& address);
        QString address() const;

        bool operator==(const Target&) const = default;
    };

    // "corvane-view-": the start of every view session's name.
    static const QString viewPrefix;

    // `socket` absent: tmux's default server for the user.
    TmuxNavigator(std::shared_ptr<CommandRunning> runner, QString executable, std::optional<QString> socket,
                  QMap<QString, QString> environment);

    const std::shared_ptr<CommandRunning>& runner() const { return m_runner; }
    const QString& tmuxExecutable() const { return m_executable; }
    const std::optional<QString>& socket() const { return m_socket; }
    const QMap<QString, QString>& environment() const { return m_environment; }

    // The first program of that name on the environment's PATH that this computer may run (a folder or
    // a plain file of that name earlier on the path is passed over).
    static std::optional<QString> locate(const QMap<QString, QString>& environment,
                                         const FileSystemReading& fileSystem, const QString& name);

    // "-u", then "-S" and the socket when one is set.
    QStringList serverArguments() const;

    // The target when the server confirms that the address still names that pane.
    QCoro::Task<std::optional<Target>> resolve(QString address) const;
    // The address of the pane whose process is `pid` or its nearest ancestor.
    QCoro::Task<std::optional<QString>>
    paneAddress(qint32 pid, std::function<std::optional<qint32>(qint32)> parents) const;
    QCoro::Task<std::optional<bool>> programTracksMouse(QString address) const;

    // The tmux words that create a view session grouped with the target's session.
    static QStringList viewCommands(const Target& target, const QString& name);
    // The whole argument vector of a viewer terminal on this computer; the first word is "tmux".
    QStringList viewerArguments(const Target& target, const QString& name) const;
    // The words of a command line that shows the target on another computer.
    QStringList terminalWords(const Target& target, const QString& name, const QString& env) const;

    // Kills a view session; a name without the view prefix is left alone. Reports nothing.
    QCoro::Task<void> closeView(QString name) const;

private:
    std::shared_ptr<CommandRunning> m_runner;
    QString m_executable;
    std::optional<QString> m_socket;
    QMap<QString, QString> m_environment;
};

size_t qHash(const TmuxNavigator::Target& target, size_t seed = 0) noexcept;

} // namespace corvane
