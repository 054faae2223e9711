#pragma once

#include "CorvaneCore/Platform/TerminalKey.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/Result.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/ExitStatus.h"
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
        // The size of the pane's window in cells: what a viewer attached at that size leaves as it is.
        std::optional<qint32> columns;
        std::optional<qint32> rows;

        // None while the program runs.
        std::optional<ExitStatus> exit() const;

        bool operator==(const Pane&) const = default;
    };

    struct PaneID {
        QString id;
        bool isDead = false;
        bool operator==(const PaneID&) const = default;
    };

    // Whether a session exists, when tmux could tell.
    enum class Presence { present, absent };

    // What came of ending the server, when it could be known.
    enum class Ending { nothingAnswered, ended, stillRunning };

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

    // The same server with the helper program beside the program, for a server on this computer: its starts go
    // through the helper's keeper, a process that stays as the server's parent and writes down in `record` how
    // the server ended, and each pane's program runs under the helper's holder (`paneCommand`).
    TmuxServer withHelper(QString helper, QString record) const;
    const std::optional<QString>& helper() const { return m_helper; }
    const QString& endsRecord() const { return m_endsRecord; }
    // How the server `pid` that started at `startTicks` ended, as the keeper wrote it down (a wait status), when
    // it did. The keeper writes a server's end before it collects the process.
    static std::optional<int> recordedEnd(const QString& record, qint32 pid, quint64 startTicks);
    // The words a pane runs `command` with: under the helper's holder where there is a helper, which turns the
    // terminal modes the program left on off before the pane dies; else the command itself.
    QStringList paneCommand(const QStringList& command) const;
    // Whether a pane's process, given its argument vector, is the helper's holder rather than the program.
    bool isPaneHolder(const QStringList& arguments) const;

    // --- Preparation and configuration ---

    // One tmux client: the server options, "-N" unless it may start the server, then `arguments`.
    // Throws what the runner throws; a non-zero exit status is in the result.
    QCoro::Task<CommandResult> run(QStringList arguments, bool mayStartServer) const;
    bool socketPathFits() const;
    // Writes the configuration file (its folder created 0700 when missing; a file that holds the text
    // already is left as it is) and has a running server read it again. Throws SystemError when the file
    // cannot be written.
    QCoro::Task<void> writeConfiguration() const;
    // The two halves of that: the file, written before it returns (throws as above), and the reading.
    void writeConfigurationFile() const;
    QCoro::Task<void> sourceConfiguration() const;
    // None when the server does what the program relies on, else why not. `serverRuns`, when given, is
    // whether a server process was found for the socket, or is taken to be: true asks the server first
    // without starting one, and a refusal for want of a server starts one only where no process holds the
    // socket. Without it, the process table is looked in first.
    QCoro::Task<std::optional<QString>> verify(std::optional<bool> serverRuns = std::nullopt) const;
    // Picks a tmux program (the one shipped beside the program, else the first on the PATH of
    // `environment` that this computer may run) and proves it fit; else why there is none, written for
    // the person. Never throws.
    static QCoro::Task<Result<TmuxServer>> prepare(QMap<QString, QString> environment,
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
    // An operation that tmux refused, or that could not run, answers with tmux's (or the runner's)
    // words.

    static QString sessionName(const ExecutionID& execution);
    static std::optional<ExecutionID> executionFromSessionName(const QString& name);
    // The words of a terminal that attaches to `session`; the first word is the program's name.
    QStringList attachArguments(const QString& session) const;
    // The same for the program's own viewer. For a pane whose program runs without the holder, the viewer
    // attaches only while the pane runs (the server looks and attaches in one step): tmux before 3.5 crashes when
    // a client's focus reaches a dead pane whose program had turned focus reporting on.
    QStringList viewerArguments(const QString& session, bool held = false) const;

    QCoro::Task<Result<QString>> capture(QString pane) const;
    // The keys in order, in one send-keys; nothing is run for none.
    QCoro::Task<Result<void>> sendKeys(QList<TerminalKey> keys, QString pane) const;
    QCoro::Task<Result<void>> sendLiterally(QString text, QString pane) const;
    // Through a paste buffer of its own, in pieces; nothing reaches the pane unless all pieces loaded. The pane
    // leaves copy mode first, and the paste is bracketed exactly when the pane's program asked for it.
    QCoro::Task<Result<void>> paste(QString text, QString pane) const;

    // None when there is no such pane, or tmux could not say.
    QCoro::Task<std::optional<PaneID>> paneID(QString session, std::optional<qint32> pid) const;
    QCoro::Task<std::optional<Pane>> pane(QString session, std::optional<qint32> pid) const;
    // Every pane of the server (none when no server runs).
    QCoro::Task<Result<QList<Pane>>> panes() const;
    // Every pane, and the metadata of the program's sessions among them, in one tmux run where the server
    // can loop over its sessions itself; a session that run did not answer for is missing from `metadata`.
    struct PanesAndMetadata {
        QList<Pane> panes;
        QMap<QString, QMap<QString, QString>> metadata;
    };
    QCoro::Task<Result<PanesAndMetadata>> panesAndMetadata() const;
    QCoro::Task<Result<Presence>> presence(QString session) const;

    // Throws Failure. `serverRuns` as for `verify`.
    QCoro::Task<void> createSession(QString name, QString folder, QStringList command,
                                    QMap<QString, QString> metadata, int columns, int rows,
                                    std::optional<bool> serverRuns = std::nullopt) const;
    // A dead pane's terminal modes are reset first, so that no client's focus leaving it can crash tmux.
    QCoro::Task<Result<void>> killSession(QString session) const;
    QCoro::Task<Result<void>> setMetadata(QString name, QString value, QString session) const;
    QCoro::Task<Result<QMap<QString, QString>>> metadata(QString session) const;
    // Many sessions in one tmux run; sessions whose metadata could not be read are missing.
    QCoro::Task<QMap<QString, QMap<QString, QString>>> metadataOfSessions(QStringList sessions) const;

    // Nobody can act on a failure to scroll: it is logged.
    QCoro::Task<void> scrollHistory(QString session, int lines) const;
    QCoro::Task<void> leaveHistory(QString session) const;
    // None when tmux could not say.
    QCoro::Task<std::optional<bool>> programTracksMouse(QString session) const;

    QCoro::Task<Result<qint32>> serverProcess() const;
    // tmux 3.3a now and then misses the signal of a pane's program ending and shows the pane dead without its
    // status until another child ends; a SIGCHLD of ours makes it collect every ended child. For the program's
    // own server only.
    QCoro::Task<void> collectEndedPanes() const;
    // Asks the server to end and waits up to `within` for its process to go. `isRunning` defaults to
    // a signal-0 probe that counts a zombie as gone.
    QCoro::Task<Result<Ending>> endIfAnswering(std::chrono::milliseconds within,
                                               std::function<bool(qint32)> isRunning = {}) const;

private:
    QString m_executable;
    QString m_socket;
    QString m_configuration;
    std::shared_ptr<CommandRunning> m_runner;
    std::shared_ptr<ProcessInspecting> m_inspector;
    SignalTable m_signalTable;
    std::optional<QString> m_helper;
    QString m_endsRecord;
};

size_t qHash(const TmuxServer::Pane& pane, size_t seed = 0) noexcept;

} // namespace corvane
