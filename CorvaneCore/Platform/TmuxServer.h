#pragma once

#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// One tmux server of the program's own: its program, socket and configuration file, and the runner
// through which every tmux client runs (on this computer, or on another one when the runner reaches
// it). An immutable value; any task may use it at any time. Sessions, panes and input are in
// TmuxServer+Sessions.cpp.
class TmuxServer {
public:
    // Which system's numbers tmux's dead-pane signals are read with: the system tmux runs on.
    enum class SignalTable { linuxSignals, macOSSignals };

    // One line of a pane listing.
    struct Pane {
        QString session;
        qint32 pid = 0;
        bool isDead = false;
        std::optional<qint32> deadStatus;
        std::optional<qint32> deadSignal;
        std::optional<Date> createdAt;

        // None while the program runs.
        std::optional<ExitStatus> exit() const;

        bool operator==(const Pane&) const = default;
    };

    // Every pane of the server, or why they could not be had.
    class Listing {
    public:
        static Listing complete(QList<Pane> panes) { return Listing(std::move(panes), {}, true); }
        static Listing unknown(QString reason) { return Listing({}, std::move(reason), false); }
        bool isComplete() const { return m_complete; }
        const QList<Pane>& panes() const { return m_panes; }
        const QString& reason() const { return m_reason; }
        bool operator==(const Listing&) const = default;

    private:
        Listing(QList<Pane> panes, QString reason, bool complete)
            : m_panes(std::move(panes))
            , m_reason(std::move(reason))
            , m_complete(complete) {}
        QList<Pane> m_panes;
        QString m_reason;
        bool m_complete;
    };

    // Whether a session exists.
    class Presence {
    public:
        enum class Kind { present, absent, unknown };
        static Presence present() { return Presence(Kind::present, {}); }
        static Presence absent() { return Presence(Kind::absent, {}); }
        static Presence unknown(QString reason) { return Presence(Kind::unknown, std::move(reason)); }
        Kind kind() const { return m_kind; }
        const QString& reason() const { return m_reason; }
        bool operator==(const Presence&) const = default;

    private:
        Presence(Kind kind, QString reason)
            : m_kind(kind)
            , m_reason(std::move(reason)) {}
        Kind m_kind;
        QString m_reason;
    };

    // Why a session could not be created.
    class Failure : public std::exception {
    public:
        enum class Kind { refused, unknown };
        // tmux ran and reported an error: its trimmed error output.
        static Failure refused(QString text) { return Failure(Kind::refused, std::move(text)); }
        // tmux could not be run or reached, or the outcome is not known.
        static Failure unknown(QString text) { return Failure(Kind::unknown, std::move(text)); }
        Kind kind() const { return m_kind; }
        const QString& text() const { return m_text; }
        QString description() const;
        const char* what() const noexcept override { return m_what.constData(); }
        bool operator==(const Failure& other) const {
            return m_kind == other.m_kind && m_text == other.m_text;
        }

    private:
        Failure(Kind kind, QString text);
        Kind m_kind;
        QString m_text;
        QByteArray m_what;
    };

    // How a failed command reached the server.
    class Reach {
    public:
        enum class Kind { unknown, reached, noServer };
        static Reach unknown(QString reason) { return Reach(Kind::unknown, std::move(reason)); }
        static Reach reached() { return Reach(Kind::reached, {}); }
        static Reach noServer() { return Reach(Kind::noServer, {}); }
        Kind kind() const { return m_kind; }
        const QString& reason() const { return m_reason; }
        bool operator==(const Reach&) const = default;

    private:
        Reach(Kind kind, QString reason)
            : m_kind(kind)
            , m_reason(std::move(reason)) {}
        Kind m_kind;
        QString m_reason;
    };

    // What came of ending the server.
    class Ending {
    public:
        enum class Kind { unknown, nothingAnswered, ended, stillRunning };
        static Ending unknown(QString reason) { return Ending(Kind::unknown, std::move(reason)); }
        static Ending nothingAnswered() { return Ending(Kind::nothingAnswered, {}); }
        static Ending ended() { return Ending(Kind::ended, {}); }
        static Ending stillRunning() { return Ending(Kind::stillRunning, {}); }
        Kind kind() const { return m_kind; }
        const QString& reason() const { return m_reason; }
        bool operator==(const Ending&) const = default;

    private:
        Ending(Kind kind, QString reason)
            : m_kind(kind)
            , m_reason(std::move(reason)) {}
        Kind m_kind;
        QString m_reason;
    };

    class Availability;

    // "vq-": the start of every session that holds an execution.
    static const QString sessionPrefix;
    // A paste goes to tmux in pieces of at most this many UTF-8 bytes.
    static constexpr qsizetype pastePieceLimit = 8192;
    // Unix-domain socket paths on Linux hold at most this many bytes (sun_path less its NUL).
    static constexpr qsizetype socketPathLimit = 107;

    TmuxServer(QString executable, QString socket, QString configuration,
               std::shared_ptr<CommandRunning> runner, std::shared_ptr<ProcessInspecting> inspector,
               SignalTable signalTable = SignalTable::linuxSignals);

    const QString& executable() const { return m_executable; }
    const QString& socket() const { return m_socket; }
    const QString& configuration() const { return m_configuration; }
    const std::shared_ptr<CommandRunning>& runner() const { return m_runner; }
    const std::shared_ptr<ProcessInspecting>& inspector() const { return m_inspector; }
    SignalTable signalTable() const { return m_signalTable; }

    // --- Preparation and configuration ---

    // The command line of one tmux client: the server options, "-N" unless it may start the server,
    // then `arguments`. Throws what the runner throws; a non-zero exit status is in the result.
    QCoro::Task<CommandResult> run(QStringList arguments, bool mayStartServer) const;
    // The words `run` places before the caller's.
    QStringList serverArguments(bool mayStartServer) const;
    bool socketPathFits() const;
    // Writes the configuration file (its folder created 0700 when missing) and has a running server
    // read it again. Throws SystemError when the file cannot be written.
    QCoro::Task<void> writeConfiguration() const;
    // None when the server does what the program relies on, else why not.
    QCoro::Task<std::optional<QString>> verify() const;
    // Picks a tmux program (the one shipped beside the program, else the first on the PATH of
    // `environment` that this computer may run) and proves it fit. Never throws.
    static QCoro::Task<Availability> prepare(QMap<QString, QString> environment,
                                             CoreConfiguration configuration,
                                             std::shared_ptr<FileSystemReading> fileSystem,
                                             std::shared_ptr<CommandRunning> runner);

    static const QString& configurationText();
    // With a terminal name, two more lines set the panes' default terminal.
    static QString configurationText(const std::optional<QString>& defaultTerminal);
    // Doubles every "#" so that tmux's format expansion gives the text back.
    static QString formatLiteral(const QString& text);
    static std::optional<Pane> paneFromLine(const QString& line,
                                            SignalTable table = SignalTable::linuxSignals);
    // A signal number from a name ("TERM", "SIGTERM") or number as tmux prints it; 0 for a name not in
    // the table; none for nothing or 0.
    static std::optional<qint32> signalNamed(const QString& text,
                                             SignalTable table = SignalTable::linuxSignals);

    // --- Sessions, panes and input ---

    static QString sessionName(const ExecutionID& execution);
    static std::optional<ExecutionID> executionFromSessionName(const QString& name);
    static QStringList pieces(const QString& text);
    // The words of a terminal that attaches to `session`; the first word is the program's name.
    QStringList attachArguments(const QString& session) const;

    QCoro::Task<std::optional<QString>> capture(QString pane) const;
    // Each key by its tmux name ("Down", "Up", "Enter", "Space", "Escape").
    QCoro::Task<bool> sendKeys(QStringList keys, QString pane) const;
    QCoro::Task<bool> sendLiterally(QString text, QString pane) const;
    // Through a paste buffer of its own, in pieces; nothing reaches the pane unless all pieces loaded.
    QCoro::Task<bool> paste(QString text, QString pane) const;

    struct PaneID {
        QString id;
        bool isDead = false;
        bool operator==(const PaneID&) const = default;
    };
    QCoro::Task<std::optional<PaneID>> paneID(QString session, std::optional<qint32> pid) const;
    QCoro::Task<std::optional<Pane>> pane(QString session, std::optional<qint32> pid) const;
    QCoro::Task<Listing> panes() const;
    QCoro::Task<Presence> presence(QString session) const;

    // Throws Failure.
    QCoro::Task<void> createSession(QString name, QString folder, QStringList command,
                                    QMap<QString, QString> metadata, int columns, int rows) const;
    QCoro::Task<bool> killSession(QString session) const;
    QCoro::Task<bool> setMetadata(QString name, QString value, QString session) const;
    QCoro::Task<std::optional<QMap<QString, QString>>> metadata(QString session) const;
    // Many sessions in one tmux run; sessions whose metadata could not be read are missing.
    QCoro::Task<QMap<QString, QMap<QString, QString>>> metadataOfSessions(QStringList sessions) const;

    QCoro::Task<void> scrollHistory(QString session, int lines) const;
    QCoro::Task<void> leaveHistory(QString session) const;
    QCoro::Task<std::optional<bool>> programTracksMouse(QString session) const;

    QCoro::Task<std::optional<qint32>> serverProcess() const;
    // Asks the server to end and waits up to `within` for its process to go. `isRunning` defaults to
    // a signal-0 probe.
    QCoro::Task<Ending> endIfAnswering(std::chrono::milliseconds within,
                                       std::function<bool(qint32)> isRunning = {}) const;

    // Classifies a command that ran and failed.
    static Reach reachOfFailure(const CommandResult& result);
    QCoro::Task<Reach> reach(CommandResult result) const;
    // Whether a tmux server process for this socket runs (a failure to look counts as yes).
    QCoro::Task<bool> serverProcessExists() const;
    static std::optional<qint32> serverPID(const QString& output);
    static QMap<QString, QString> variables(const QString& output);

private:
    QString m_executable;
    QString m_socket;
    QString m_configuration;
    std::shared_ptr<CommandRunning> m_runner;
    std::shared_ptr<ProcessInspecting> m_inspector;
    SignalTable m_signalTable;
};

class TmuxServer::Availability {
public:
    static Availability available(TmuxServer server) { return Availability(std::move(server)); }
    static Availability unavailable(QString reason) { return Availability(std::move(reason)); }
    bool isAvailable() const { return m_server.has_value(); }
    const std::optional<TmuxServer>& server() const { return m_server; }
    const QString& reason() const { return m_reason; }

private:
    explicit Availability(TmuxServer server)
        : m_server(std::move(server)) {}
    explicit Availability(QString reason)
        : m_reason(std::move(reason)) {}
    std::optional<TmuxServer> m_server;
    QString m_reason;
};

size_t qHash(const TmuxServer::Pane& pane, size_t seed = 0) noexcept;

} // namespace corvane
