#include "CorvaneCore/Platform/TmuxServer.h"

#include "CorvaneCore/Platform/TmuxServer_p.h"
#include "CorvaneCore/Platform/TmuxWords.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Processes/ExecutableSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using tmux::words;

constexpr auto tmuxCommandTimeout = std::chrono::seconds(5);

// Whether `path` is a plain file (not a link) that holds exactly `bytes`.
bool holdsExactly(const QString& path, const QByteArray& bytes) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return false;
    struct stat status {};
    bool same = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == bytes.size();
    if (same) {
        // One byte more than expected is asked for: a file that grew meanwhile differs.
        QByteArray held(bytes.size() + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        while (filled < held.size()) {
            const ssize_t got = ::read(descriptor, held.data() + filled, std::size_t(held.size() - filled));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += got;
        }
        same = filled == bytes.size() && QByteArrayView(held.constData(), filled) == bytes;
    }
    ::close(descriptor);
    return same;
}

// Decimal, with an optional sign, digits only, within 32 bits.
std::optional<qint32> readInt32(QStringView text) {
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.mid(1);
    if (digits.isEmpty()) return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = text.startsWith(u'+') ? digits.toLongLong(&ok) : text.toLongLong(&ok);
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

std::optional<double> readSeconds(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]*)?$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    return ok ? std::optional(seconds) : std::nullopt;
}

const QHash<QString, qint32>& linuxSignals() {
    static const QHash<QString, qint32> table{
        {"hup", SIGHUP},   {"int", SIGINT},       {"quit", SIGQUIT}, {"ill", SIGILL},     {"trap", SIGTRAP},
        {"abrt", SIGABRT}, {"iot", SIGIOT},       {"bus", SIGBUS},   {"fpe", SIGFPE},     {"kill", SIGKILL},
        {"usr1", SIGUSR1}, {"segv", SIGSEGV},     {"usr2", SIGUSR2}, {"pipe", SIGPIPE},   {"alrm", SIGALRM},
        {"term", SIGTERM}, {"stkflt", SIGSTKFLT}, {"chld", SIGCHLD}, {"cont", SIGCONT},   {"stop", SIGSTOP},
        {"tstp", SIGTSTP}, {"ttin", SIGTTIN},     {"ttou", SIGTTOU}, {"urg", SIGURG},     {"xcpu", SIGXCPU},
        {"xfsz", SIGXFSZ}, {"vtalrm", SIGVTALRM}, {"prof", SIGPROF}, {"winch", SIGWINCH}, {"io", SIGIO},
        {"poll", SIGPOLL}, {"pwr", SIGPWR},       {"sys", SIGSYS},
    };
    return table;
}

// The numbers of a tmux that runs on a Mac.
const QHash<QString, qint32>& macOSSignals() {
    static const QHash<QString, qint32> table{
        {"hup", 1},   {"int", 2},   {"quit", 3},  {"ill", 4},   {"trap", 5},    {"abrt", 6},  {"emt", 7},
        {"fpe", 8},   {"kill", 9},  {"bus", 10},  {"segv", 11}, {"sys", 12},    {"pipe", 13}, {"alrm", 14},
        {"term", 15}, {"urg", 16},  {"stop", 17}, {"tstp", 18}, {"cont", 19},   {"chld", 20}, {"ttin", 21},
        {"ttou", 22}, {"io", 23},   {"xcpu", 24}, {"xfsz", 25}, {"vtalrm", 26}, {"prof", 27}, {"winch", 28},
        {"info", 29}, {"usr1", 30}, {"usr2", 31},
    };
    return table;
}

// The words `run` places before the caller's.
QStringList serverArguments(const TmuxServer& server, bool mayStartServer) {
    QStringList words{QStringLiteral("-u"), QStringLiteral("-S"), server.socket(), QStringLiteral("-f"),
                      server.configuration()};
    if (!mayStartServer) words.append(QStringLiteral("-N"));
    return words;
}

// Whether the file system knows the path; a failure to look leaves it out.
bool fileIsThere(FileSystemReading& fileSystem, const QString& path) {
    try {
        return fileSystem.metadata(path).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// A check session left behind would run its sleep to the end: worth a line in the log.
QCoro::Task<void> removeCheckSession(const TmuxServer& server, QString name) {
    auto killing = server.killSession(name);
    if (const auto killed = co_await std::move(killing); !killed)
        tmux::logIgnoredFailure("kill-session", killed.error());
}

} // namespace

const QString TmuxServer::sessionPrefix = QStringLiteral("vq-");

TmuxServer::Failure::Failure(Kind kind, QString text)
    : m_kind(kind)
    , m_text(std::move(text)) {
    m_what = description().toUtf8();
}

QString TmuxServer::Failure::description() const {
    return m_kind == Kind::refused ? m_text : QStringLiteral("tmux could not be reached: ") + m_text;
}

std::optional<ExitStatus> TmuxServer::Pane::exit() const {
    if (!isDead) return std::nullopt;
    if (!deadSignal) return deadStatus ? ExitStatus::exited(*deadStatus) : ExitStatus::unknown();
    return *deadSignal != 0 ? ExitStatus::signalled(*deadSignal) : ExitStatus::unknown();
}

size_t qHash(const TmuxServer::Pane& pane, size_t seed) noexcept {
    return qHashMulti(seed, pane.session, pane.pid, pane.isDead, pane.deadStatus.value_or(-1),
                      pane.deadStatus.has_value(), pane.deadSignal.value_or(-1), pane.deadSignal.has_value(),
                      pane.createdAt ? pane.createdAt->secondsSinceReference() : 0.0,
                      pane.createdAt.has_value());
}

TmuxServer::TmuxServer(QString executable, QString socket, QString configuration,
                       std::shared_ptr<CommandRunning> runner, std::shared_ptr<ProcessInspecting> inspector,
                       SignalTable signalTable)
    : m_executable(std::move(executable))
    , m_socket(std::move(socket))
    , m_configuration(std::move(configuration))
    , m_runner(std::move(runner))
    , m_inspector(std::move(inspector))
    , m_signalTable(signalTable) {}

QCoro::Task<CommandResult> TmuxServer::run(QStringList arguments, bool mayStartServer) const {
    // A runner may outlive this value's caller; keep it alive across the wait.
    const auto runner = m_runner;
    // TMUX is emptied so that a program started from inside another tmux still talks to this server.
    Command command{.executable = m_executable,
                    .arguments = serverArguments(*this, mayStartServer) + arguments,
                    .environment = {{QStringLiteral("TMUX"), QString()}},
                    .timeout = tmuxCommandTimeout};
    // new-session is the one command of the program's that starts a server.
    if (mayStartServer && m_helper && !arguments.isEmpty() && arguments.first() == u"new-session") {
        command.arguments.prepend(m_executable);
        command.arguments.prepend(m_endsRecord);
        command.arguments.prepend(QStringLiteral("tmux-server"));
        command.executable = *m_helper;
    }
    co_return co_await runner->run(std::move(command));
}

namespace tmux {

QCoro::Task<Result<CommandResult>> attempt(const TmuxServer& server, QStringList words, bool mayStartServer) {
    // The runner's failures are its exceptions; here they become the answer's words.
    try {
        co_return co_await server.run(std::move(words), mayStartServer);
    } catch (const std::exception& error) {
        co_return Unexpected(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<Result<QString>> answer(const TmuxServer& server, QStringList words) {
    auto ran = attempt(server, std::move(words), true);
    const Result<CommandResult> result = co_await std::move(ran);
    if (!result) co_return Unexpected(result.error());
    if (result->exitCode != 0) co_return Unexpected(failureText(*result));
    co_return result->outputText();
}

void logIgnoredFailure(const char* operation, const QString& words) {
    qCWarning(Log::process, "tmux %s failed: %s", operation, qUtf8Printable(words));
}

} // namespace tmux

TmuxServer TmuxServer::withHelper(QString helper, QString record) const {
    TmuxServer kept = *this;
    kept.m_helper = std::move(helper);
    kept.m_endsRecord = std::move(record);
    return kept;
}

std::optional<int> TmuxServer::recordedEnd(const QString& record, qint32 pid, quint64 startTicks) {
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A record holds the servers' ends since it was last cleared: a few lines.
    const QByteArray text = file.read(1 << 20);
    const QByteArray number = QByteArray::number(pid);
    const QByteArray ticks = QByteArray::number(startTicks);
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3 || fields[0] != number || fields[1] != ticks) continue;
        bool ok = false;
        const int status = fields[2].toInt(&ok);
        if (ok) return status;
    }
    return std::nullopt;
}

QStringList TmuxServer::paneCommand(const QStringList& command) const {
    if (!m_helper) return command;
    return QStringList{*m_helper, QStringLiteral("pane")} + command;
}

bool TmuxServer::isPaneHolder(const QStringList& arguments) const {
    return m_helper && arguments.size() >= 3 && arguments[0] == *m_helper && arguments[1] == u"pane";
}

bool TmuxServer::socketPathFits() const {
    return m_socket.toUtf8().size() <= socketPathLimit;
}

QCoro::Task<void> TmuxServer::writeConfiguration() const {
    writeConfigurationFile();
    auto sourcing = sourceConfiguration();
    co_await std::move(sourcing);
}

void TmuxServer::writeConfigurationFile() const {
    const QString folder = QFileInfo(m_configuration).absolutePath();
    if (const QString problem = createPrivateFolder(folder); !problem.isEmpty())
        throw SystemError(QStringLiteral("mkdir"), folder, 0, problem);
    const QByteArray bytes = configurationText().toUtf8();
    // The text changes only with the program: most starts find it written already, and writing it again
    // would cost a flush to the disk for nothing.
    if (holdsExactly(m_configuration, bytes)) return;
    // Made afresh whenever it differs: the folder need not be flushed.
    if (const auto failure = writeWholeFile(m_configuration, bytes, {.syncsFolder = false}))
        throw SystemError(failure->step, m_configuration, failure->code);
}

QCoro::Task<void> TmuxServer::sourceConfiguration() const {
    // A server left from an earlier run reads the new text; whether it did changes nothing here, but
    // a server that could not read it is worth a line in the log.
    auto sourcing = tmux::attempt(*this, words(QStringLiteral("source-file"), m_configuration), true);
    const auto sourced = co_await std::move(sourcing);
    if (!sourced)
        tmux::logIgnoredFailure("source-file", sourced.error());
    else if (sourced->exitCode != 0 && tmux::reachOfFailure(*sourced) != tmux::Reach::noServer)
        tmux::logIgnoredFailure("source-file", tmux::failureText(*sourced));
}

QCoro::Task<std::optional<QString>> TmuxServer::verify(std::optional<bool> serverRuns) const {
    // A copy in the frame: the value this was called on may be gone when it resumes.
    const TmuxServer self = *this;
    if (!self.socketPathFits())
        co_return QStringLiteral("The tmux socket path is too long for this computer: ") + self.m_socket;
    const QString name =
        QStringLiteral("vqcheck-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    try {
        const QStringList command = words(QStringLiteral("/bin/sleep"), QStringLiteral("30"));
        QMap<QString, QString> metadata;
        metadata.insert(QStringLiteral("CORVANE_CHECK"), token);
        co_await self.createSession(name, QDir::homePath(), command, metadata, 80, 24, serverRuns);
    } catch (const Failure& failure) {
        co_return QStringLiteral("tmux could not start a session: ") + failure.description();
    }

    // The check session's reads and its removal in one tmux client: each client's start was a step of
    // start-up's longest wait. Where tmux stopped short of the removal, it is asked again alone.
    auto reading = tmux::readAndRemoveCheckSession(self, name);
    const tmux::CheckReading read = co_await std::move(reading);
    if (!read.removed) co_await removeCheckSession(self, name);
    if (!read.found) co_return QStringLiteral("tmux did not take -N");

    if (!read.environment) co_return QStringLiteral("tmux did not report a session's environment");
    if (read.environment->value(QStringLiteral("CORVANE_CHECK")) != token)
        co_return QStringLiteral("tmux did not keep a session's environment");
    if (!read.pane) co_return QStringLiteral("tmux did not report a session's pane");
    co_return std::nullopt;
}

QCoro::Task<Result<TmuxServer>> TmuxServer::prepare(QMap<QString, QString> environment,
                                                    CoreConfiguration configuration,
                                                    std::shared_ptr<FileSystemReading> fileSystem,
                                                    std::shared_ptr<CommandRunning> runner) {
    QStringList candidates;
    if (const auto& bundled = configuration.bundledTmuxURL(); bundled && fileIsThere(*fileSystem, *bundled))
        candidates.append(*bundled);
    // The server runs on this computer: a folder or a plain file named tmux earlier on the path must
    // not hide the program.
    if (const auto onPath =
            ExecutableSearch::firstExecutable(QStringLiteral("tmux"), environment, *fileSystem);
        onPath && !candidates.contains(*onPath))
        candidates.append(*onPath);
    if (candidates.isEmpty())
        co_return Unexpected(QStringLiteral("tmux is not installed, so sessions end when Corvane quits"));

    for (qsizetype index = 0; index < candidates.size(); ++index) {
        TmuxServer server(candidates[index], configuration.tmuxSocketURL(),
                          configuration.tmuxConfigurationURL(), runner,
                          std::make_shared<SystemProcessInspector>());
        // The helper beside the program, which start-up names for the status line; hooks, which name it too,
        // are not always on.
        const std::optional<QString>& helper =
            configuration.hookHelperURL() ? configuration.hookHelperURL() : configuration.statusLineHelperURL();
        if (helper && fileIsThere(*fileSystem, *helper))
            server = server.withHelper(*helper, configuration.tmuxEndsURL());
        if (!server.socketPathFits())
            co_return Unexpected(QStringLiteral("The tmux socket path is too long for this computer: ") +
                                 server.socket());
        std::optional<QString> writeFailure;
        try {
            // Off the main thread: the write is synced to the disk, which a busy disk makes take hundreds of
            // milliseconds.
            auto writing = runOnWorker([server] { server.writeConfigurationFile(); });
            co_await std::move(writing);
        } catch (const SystemError& error) {
            writeFailure = error.description();
        } catch (const std::exception& error) {
            writeFailure = QString::fromUtf8(error.what());
        }
        if (writeFailure)
            co_return Unexpected(QStringLiteral("Could not write the tmux configuration: ") + *writeFailure);
        // A running server reads the new file while the check runs: the check's session needs none of it,
        // and a server the check starts reads the file itself. The check's session is first asked of a
        // running server, with no scan of the process table before: a refusal for want of one is looked
        // into as the creation does for a server on its way out, and a server is started only where none
        // holds the socket. Most starts find their server running; the scan took as long as the creation.
        auto sourcing = server.sourceConfiguration();
        auto verifying = server.verify(true);
        const auto reason = co_await std::move(verifying);
        co_await std::move(sourcing);
        if (!reason) co_return std::move(server);
        if (index == candidates.size() - 1) co_return Unexpected(*reason);
    }
    co_return Unexpected(QString());
}

const QString& TmuxServer::configurationText() {
    static const QString text = QStringLiteral(
        "# Written by Corvane at every launch (architecture.md §9.5.1). Not a user file: edits are lost.\n"
        "# `-q` on every line: a tmux too old for one option skips it instead of reporting a config\n"
        "# error inside the first session it opens.\n"
        "# No status line and no prefix key, so nothing tmux draws or swallows reaches a Corvane pane.\n"
        "set -gq status off\n"
        "# Before 3.5 the default was 500 ms: every Escape reached the CLI half a second late.\n"
        "set -sq escape-time 10\n"
        "set -gq prefix None\n"
        "set -gq prefix2 None\n"
        "# Modified keys reach the CLI as CSI u, the encoding both CLIs parse.\n"
        "set -gq extended-keys always\n"
        "set -gq extended-keys-format csi-u\n"
        "set -gq focus-events on\n"
        "set -gq history-limit 50000\n"
        "# A pane whose program exits stays, with its last screen and no status line, until Corvane\n"
        "# has read how it ended and the person has closed its tab.\n"
        "set -gq remain-on-exit on\n"
        "set -gq remain-on-exit-format \"\"\n"
        "# A program's clipboard reaches the terminal view, and nothing on this server can read one\n"
        "# back (§11.100). `on` would pass a bare OSC 52, but it also keeps every copy as a buffer of\n"
        "# this server, and answers any pane's request to read the clipboard with the newest copy\n"
        "# made in any session. So `external`: tmux's own copies and `load-buffer -w` (how Claude Code\n"
        "# copies inside tmux) reach the view. Passthrough carries an OSC 52 a program wraps for tmux\n"
        "# (Claude Code and Codex both do), with no buffer kept and no read answered by tmux.\n"
        "set -gq set-clipboard external\n"
        "set -gq allow-passthrough on\n"
        "# What Corvane's terminal view can do, so tmux uses it: truecolor, synchronized output, extended "
        "keys, the\n"
        "# clipboard, focus reporting, titles and OSC 8 links. tmux stops reading a feature list at the\n"
        "# first name it does not know, and `hyperlinks` is 3.4's: last, so that 3.2a and 3.3a still\n"
        "# read `extkeys` and the rest.\n"
        "set -gq terminal-features[100] 'xterm-256color:RGB:sync:extkeys:clipboard:focus:title:hyperlinks'\n"
        "# 3.4's own Sync string. 3.2a and 3.3a otherwise send iTerm2's DCS form, which Corvane's terminal "
        "view ignores.\n"
        "set -gq terminal-overrides[100] 'xterm-256color:Sync=\\E[?2026%?%p1%{1}%-%tl%eh%;'\n"
        "# The CLIs' own mouse tracking still reaches them; tmux does not take selection (§13).\n"
        "set -gq mouse off\n"
        "# Scrolling a CLI's history is copy mode driven by Corvane, without the position indicator.\n"
        "set -gq copy-mode-position-format \"\"\n");
    return text;
}

QString TmuxServer::configurationText(const std::optional<QString>& defaultTerminal) {
    if (!defaultTerminal) return configurationText();
    return configurationText() +
           QStringLiteral(
               "# The panes' terminal, where its terminfo entry is there: some older tmux default to "
               "`screen`.\nset -gq default-terminal ") +
           *defaultTerminal + u'\n';
}

QString TmuxServer::formatLiteral(const QString& text) {
    QString doubled = text;
    return doubled.replace(u'#', QStringLiteral("##"));
}

std::optional<TmuxServer::Pane> TmuxServer::paneFromLine(const QString& line, SignalTable table) {
    const QStringList fields = line.split(u'\t');
    if (fields.size() != 8) return std::nullopt;
    const auto pid = readInt32(fields[1]);
    if (!pid) return std::nullopt;
    Pane pane;
    pane.session = fields[0];
    pane.pid = *pid;
    pane.isDead = fields[2] == u"1";
    pane.deadStatus = readInt32(fields[3]);
    pane.deadSignal = signalNamed(fields[4], table);
    if (const auto seconds = readSeconds(fields[5])) pane.createdAt = Date::fromUnix(*seconds);
    const auto columns = readInt32(fields[6]);
    const auto rows = readInt32(fields[7]);
    if (columns && rows && *columns > 0 && *rows > 0) {
        pane.columns = columns;
        pane.rows = rows;
    }
    return pane;
}

std::optional<qint32> TmuxServer::signalNamed(const QString& text, SignalTable table) {
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    QString name = text.mid(start, end - start).toLower();
    if (name.isEmpty()) return std::nullopt;
    if (const auto number = readInt32(name)) return *number == 0 ? std::nullopt : number;
    if (name.startsWith(QStringLiteral("sig"))) name.remove(0, 3);
    const auto& names = table == SignalTable::macOSSignals ? macOSSignals() : linuxSignals();
    return names.value(name, 0);
}

} // namespace corvane
