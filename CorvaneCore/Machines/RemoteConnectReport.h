#pragma once

#include "CorvaneCore/Machines/RemoteIdentity.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>
#include <variant>

namespace corvane {

// What the connect-time script reported of a computer, read leniently: a missing or malformed record leaves its
// field at its default; only a missing start mark or a missing closing "end" fails the whole report.
struct RemoteConnectReport {
    struct Unsupported {
        QString name;
        bool operator==(const Unsupported&) const = default;
    };
    struct Linux {
        bool operator==(const Linux&) const = default;
    };
    struct Darwin {
        bool operator==(const Darwin&) const = default;
    };
    using System = std::variant<Unsupported, Linux, Darwin>;

    enum class Userland { gnu, bsd, busybox, unknown };
    enum class StatDialect { gnu, bsd, unknown };
    enum class AwkKind { gawk, mawk, bsd, busybox, unknown };
    // How an awk there answered: a version of those known, or the right answer to a small program (ok); nothing
    // within 5 s; nothing; another answer; or there is none on the PATH.
    enum class ToolAnswer { ok, unanswered, silent, wrong, missing };
    enum class SystemdRun { works, fails, notAsked };
    enum class EnvironmentSource { interactiveLogin, login, none };

    struct RuntimeFailed {
        QString state;
        bool operator==(const RuntimeFailed&) const = default;
    };
    struct RuntimeReady {
        bool operator==(const RuntimeReady&) const = default;
    };
    struct RuntimeLookedOnly {
        bool operator==(const RuntimeLookedOnly&) const = default;
    };
    using RuntimeState = std::variant<RuntimeFailed, RuntimeReady, RuntimeLookedOnly>;

    struct HostedFailed {
        QString reason;
        bool operator==(const HostedFailed&) const = default;
        // The script did not ask a tmux that said no version for its sessions.
        static HostedFailed notAsked() { return {QStringLiteral("not asked")}; }
    };
    struct HostedListed {
        bool operator==(const HostedListed&) const = default;
    };
    struct HostedNoServer {
        bool operator==(const HostedNoServer&) const = default;
    };
    struct HostedNoTmux {
        bool operator==(const HostedNoTmux&) const = default;
    };
    using HostedState = std::variant<HostedFailed, HostedListed, HostedNoServer, HostedNoTmux>;

    struct WrapperTools {
        std::optional<QString> env;
        std::optional<QString> sed;
        std::optional<QString> rm;
        bool operator==(const WrapperTools&) const = default;
    };

    // What Codex's app-server answered when asked for its daemon version.
    struct CodexAppServerAnswer {
        std::optional<qint32> status;
        QByteArray output;
        // Exit status absent or 0 and the output a JSON object.
        bool isAppServerMode() const;
        bool operator==(const CodexAppServerAnswer&) const = default;
    };

    class ParseError final : public std::exception {
    public:
        enum class Kind { noStartMark, incomplete };
        explicit ParseError(Kind kind);
        Kind kind() const { return m_kind; }
        // "the connect script did not start" or "the connect script stopped before it finished".
        QString description() const { return QString::fromUtf8(what()); }
        const char* what() const noexcept override;
        bool operator==(const ParseError& other) const { return m_kind == other.m_kind; }

    private:
        Kind m_kind;
    };

    System system = Unsupported{};
    std::optional<QString> systemName;
    Userland userland = Userland::unknown;
    std::optional<RemoteIdentity> identity;
    std::optional<QString> pidNamespace;
    std::optional<qint64> bootTime;
    std::optional<qint64> clockTicks;
    std::optional<qint64> now;
    std::optional<QString> home;
    std::optional<QString> shell;
    std::optional<QString> user;
    AwkKind awk = AwkKind::unknown;
    std::optional<QString> awkPath;
    std::optional<QString> awkVersion;
    // Absent in the report of a script that did not ask.
    std::optional<ToolAnswer> awkAnswer;
    // mawk, where the PATH has one besides awk: the watch loop and the pairing of tmux's answers prefer it.
    std::optional<QString> mawkPath;
    std::optional<QString> mawkVersion;
    std::optional<ToolAnswer> mawkAnswer;
    StatDialect stat = StatDialect::unknown;
    WrapperTools wrapperTools;
    std::optional<bool> killUserProcesses;
    std::optional<bool> linger;
    std::optional<SystemdRun> systemdRun;
    std::optional<QString> runtimeFolder;
    RuntimeState runtimeState = RuntimeFailed{QStringLiteral("missing")};
    QMap<QString, QString> environment;
    EnvironmentSource environmentSource = EnvironmentSource::none;
    QMap<QString, QString> toolPaths;
    std::optional<bool> hasTmux256colorTerminfo;
    std::optional<QString> tmuxVersion;
    HostedState hostedState = HostedFailed{QStringLiteral("tmux did not say")};
    QList<RemoteHostedSession> hosted;
    std::optional<CodexAppServerAnswer> codexAppServer;
    std::optional<RemoteFileTools> fileTools;
    std::optional<qint64> stagingFilesRemoved;
    QStringList stagingFilesKept;
    std::optional<qint64> maxSessions;

    // Reads a run's output; throws `ParseError`.
    static RemoteConnectReport read(const QByteArray& output, const QString& startMark,
                                    const QString& environmentOpening, const QString& environmentClosing);
    // Lines at line feeds (an unterminated last piece dropped, empty lines skipped), fields at tabs.
    static QList<QList<QByteArray>> records(const QByteArray& bytes);
    // The variables between the two marks of one login-shell capture; nothing when the capture failed.
    static std::optional<QMap<QString, QString>> capturedEnvironment(const std::optional<QByteArray>& captured,
                                                                     const std::optional<QString>& status,
                                                                     const QString& opening, const QString& closing);

    std::optional<RemoteTmuxVersion> tmuxRelease() const;
    // The awk the watch loop is to run: mawk where it answers, else awk where it answers (by its path, or its name
    // in a report that did not ask); nothing when neither answers.
    std::optional<QString> workingAwk() const;
    // The space in which the computer's process ids are valid.
    std::optional<QString> pidDomain() const;
    bool isRuntimeFolderTerminalSafe() const;
    // The computer's clock minus the given point, in seconds; positive when it is ahead.
    std::optional<double> clockSkew(Date relativeTo) const;

    bool isLinux() const { return std::holds_alternative<Linux>(system); }
    bool isDarwin() const { return std::holds_alternative<Darwin>(system); }
    bool isReady() const { return std::holds_alternative<RuntimeReady>(runtimeState); }

    bool operator==(const RemoteConnectReport&) const = default;
};

QString toRaw(RemoteConnectReport::Userland userland);
QString toRaw(RemoteConnectReport::StatDialect dialect);
QString toRaw(RemoteConnectReport::AwkKind awk);
QString toRaw(RemoteConnectReport::SystemdRun run);
QString toRaw(RemoteConnectReport::EnvironmentSource source);

size_t qHash(const RemoteConnectReport& report, size_t seed = 0) noexcept;

} // namespace corvane
