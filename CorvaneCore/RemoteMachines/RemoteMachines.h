#pragma once

#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/MachineConnection.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneCore/Machines/MirrorRecords.h"
#include "CorvaneCore/Machines/RemoteFolderAnswer.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteTool.h"
#include "CorvaneCore/Machines/SignInCommand.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"
#include "CorvaneCore/RemoteMachines/MachineService.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace corvane {

namespace RemoteHostingScripts {
struct RemovalAnswer;
struct RemovalStep;
}

class CommandRunning;
class GitService;
class Indexer;
class MachineHosting;
class MachineMirroring;
class MachineProjectResolvers;
class MachineStore;
class ProviderRegistry;
class WallClock;

// Why a machines-service operation was turned down; the description is what the person is shown.
class MachineServiceError final : public std::exception {
public:
    enum class Kind { notChecked, alreadyAdded, unknownMachine, sessionsRunning, unusableDestination };

    static MachineServiceError notChecked(QString destination);
    static MachineServiceError alreadyAdded(MachineID machine);
    static MachineServiceError unknownMachine(MachineID machine);
    static MachineServiceError sessionsRunning(QList<SessionKey> keys);
    static MachineServiceError unusableDestination(QString destination);

    Kind kind() const { return m_kind; }
    QString description() const { return QString::fromUtf8(m_what); }
    const char* what() const noexcept override { return m_what.constData(); }
    bool operator==(const MachineServiceError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_keys == other.m_keys;
    }

private:
    MachineServiceError(Kind kind, QString text, QList<SessionKey> keys, QString description);

    Kind m_kind;
    QString m_text;
    QList<SessionKey> m_keys;
    QByteArray m_what;
};

// The computers the person added, each with its connection, mirror, project files and resolver, and what
// every connection brings up: facts, connect record, provider instances, hosting, git, the published
// statuses.
//
// A main-thread service. Every operation looks its entry up again after each wait; hooks, followers and
// the settle tasks hold the service through its lifetime guard and answer as for a removed computer once
// it has gone.
class RemoteMachines final : public QObject, public MachineService {
public:
    using MirrorFactory = std::function<std::shared_ptr<MachineMirroring>(const MachineID&, const QString&)>;
    using ProviderFactory =
        std::function<std::shared_ptr<const SessionProvider>(ProviderID, const ProviderContext&)>;
    using Environment = std::function<QCoro::Task<QMap<QString, QString>>()>;
    using ThisMacReader = std::function<QCoro::Task<std::optional<QString>>()>;
    using RunningSessions = std::function<QCoro::Task<QList<SessionKey>>(MachineID)>;
    using NetworkChangesSource = std::function<std::unique_ptr<NetworkChanges::Stream>()>;

    static constexpr auto connectTimeout = std::chrono::seconds(30);
    static constexpr qint64 connectOutputLimit = 8 * 1024 * 1024;
    static constexpr auto probeTimeout = std::chrono::seconds(45);
    static constexpr qint64 probeOutputLimit = 1024 * 1024;
    static constexpr int versionDeadlineSeconds = 15;
    static constexpr auto preparationTimeout = std::chrono::seconds(30);
    static constexpr qint64 preparationOutputLimit = 65536;
    static constexpr auto masterDeadline = std::chrono::seconds(30);

    static QString defaultSshdConfig() { return QStringLiteral("/etc/ssh/sshd_config"); }
    static QString removedText() { return QStringLiteral("the computer was removed"); }

    struct Configuration {
        std::shared_ptr<const MachineFiles> files;
        QString controlDirectory;
        QString ssh = QStringLiteral("/usr/bin/ssh");
        QString sshConfig;
        bool asksCodexAppServer = false;
        // None: read or made through `files`.
        std::optional<QString> installID;
    };

    struct Setup {
        Configuration configuration;
        std::shared_ptr<MachineStore> store;
        std::shared_ptr<ProviderRegistry> registry;
        std::shared_ptr<Indexer> indexer;
        std::shared_ptr<MachineProjectResolvers> resolvers;
        MirrorFactory mirrors;
        ProviderFactory providers;
        MachineProjectFilesMaker projectFiles;
        MachineProjectResolverMaker projectResolvers;
        Environment environment;
        std::shared_ptr<CommandRunning> local;
        std::shared_ptr<WallClock> clock;
        // None: this computer's hardware id, or where its system keeps none, the one kept in `files`.
        ThisMacReader thisMac;
        // None: the hosting's, or none without hosting.
        RunningSessions runningSessions;
        // None: network changes are not followed.
        NetworkChangesSource networkChanges;
        std::chrono::nanoseconds probeDeadline = std::chrono::seconds(5);
        std::shared_ptr<MachineHosting> hosting;
    };

    // An entry's two mirror followers.
    struct Followers;

    // The per-computer state.
    struct Entry {
        Machine machine;
        std::shared_ptr<MachineConnection> connection;
        std::shared_ptr<MachineMirroring> mirror;
        std::shared_ptr<MachineProjectResolver> resolver;
        std::shared_ptr<MachineProjectFiles> files;
        MachineState state;
        std::optional<MachineFacts> facts;
        QList<MachineCheck> checklist;
        MirrorProgress progress;
        bool hasIndexSettled = false;
        bool isSettling = false;
        std::optional<MirrorSession> session;
        // The mirror's two followers; they end when this goes or is cancelled.
        std::shared_ptr<Followers> tasks;
        int commits = 0;
    };

    // A destination's check, kept until it is added.
    struct Checked {
        QString identity;
        bool canAdd = false;
        bool operator==(const Checked&) const = default;
    };

    // What a remote step read, or why the computer could not be read.
    template <class T>
    struct Answer {
        std::variant<T, QString> value;
        static Answer read(T read) { return {std::move(read)}; }
        static Answer unreachable(QString reason) { return {std::move(reason)}; }
        bool isRead() const { return value.index() == 0; }
        const T& readValue() const { return std::get<0>(value); }
        const QString& reason() const { return std::get<1>(value); }
    };
    struct ConnectReading {
        RemoteConnectReport report;
        std::chrono::nanoseconds elapsed{0};
    };
    struct ToolAnswers {
        QMap<ProviderID, RemoteTool> tools;
        QMap<QString, FileMetadata> executables;
    };
    struct PreparedHosting {
        std::optional<RemoteHeldTmux> server;
        std::optional<QString> failure;
    };

    // `sshdConfig` is the ssh server's configuration the connect-time script reads there for its session
    // limit.
    explicit RemoteMachines(Setup setup, QString sshdConfig = defaultSshdConfig(), QObject* parent = nullptr);
    ~RemoteMachines() override;

    // Once: loads the saved computers, publishes them, follows the network and the launch settle, and
    // connects those that connect by themselves. A later call returns at once.
    QCoro::Task<void> start();
    // At quit: ends the service's tasks and keeps every connection from connecting again.
    QCoro::Task<void> stop();
    QCoro::Task<void> systemDidWake() override;
    QCoro::Task<void> networkChanged();
    void settledAtLaunch();
    QCoro::Task<void> makeEntry(Machine machine);

    std::optional<MachineState> admission(const MachineID& machine) const;
    QCoro::Task<QMap<QString, QString>> loginEnvironment();
    // Worked out once: the configured id, else the one kept in the support folder.
    QCoro::Task<QString> installID();

    QCoro::Task<void> makeInstances(MachineID machine, ConnectRecord record,
                                    QMap<QString, QString> environment, std::optional<QString> pidDomain);
    QCoro::Task<MachineConnection::Outcome> establish(MachineID machine,
                                                      std::shared_ptr<SSHCommandRunner> runner);
    QCoro::Task<Answer<PreparedHosting>> prepareHosting(std::shared_ptr<RemoteRunning> runner,
                                                        RemoteConnectReport report,
                                                        RemoteTmuxSupport support);
    int beginCommit(const MachineID& machine);
    bool isLatestCommit(int number, const MachineID& machine) const;
    QCoro::Task<Answer<ConnectReading>> readMachine(std::shared_ptr<RemoteRunning> runner,
                                                    std::optional<QString> codexExecutable,
                                                    ConnectScript::Reach reach,
                                                    QList<RemoteStagingFile> stagingFiles);
    QCoro::Task<Answer<ToolAnswers>> probeTools(std::shared_ptr<RemoteRunning> runner,
                                                RemoteConnectReport report,
                                                QMap<ProviderID, QString> overrides);

    QCoro::Task<void> lost(MachineID machine);
    void mirrorProgressed(const MachineID& machine, MirrorProgress progress);
    void settle(const MachineID& machine);
    void settled(const MachineID& machine);
    // A stream of the statuses, the present list first; dropping it unsubscribes.
    Channel<QList<MachineStatus>> statuses() override;
    QList<MachineStatus> currentStatuses() const;
    void publish();
    SignInCommand signIn(const QString& destination) override;
    QCoro::Task<void> signedIn(QString destination);

    // Checks a destination before it is added: the checklist line by line, a sign-in request when ssh needs
    // the person, and one last finish. Dropping the channel cancels the check.
    Channel<MachineCheckEvent> check(const QString& destination) override;
    // Saves a destination whose check found it addable as a new computer and starts connecting it. Throws
    // `MachineServiceError` (not checked, already added) or the store's error, which keeps the check.
    QCoro::Task<MachineID> add(QString destination, QString name, QString icon) override;
    // The sessions the agent panes of a removal's answer hold there, each once, in order of appearance.
    static QList<SessionKey> heldSessions(const RemoteHostingScripts::RemovalAnswer& answer, const MachineID& machine);
    // What removing the computer would affect; never throws.
    QCoro::Task<MachineRemoval> removal(MachineID machine) override;
    QCoro::Task<std::optional<qint64>> removalBytes(MachineID machine) override;
    // Removes the computer with its mirror and data, and its runtime folder there when nothing of ours runs
    // there. Throws `MachineServiceError` (unknown, sessions running) or the store's error; a second call
    // while one is under way returns at once.
    QCoro::Task<void> remove(MachineID machine, bool stoppingSessions) override;
    // How removal work reaches the computer; none when it cannot be reached or the install id is malformed.
    QCoro::Task<std::optional<RemoteRemovalReach>> removalReach(Entry entry);
    // One removal step run there; none when the run failed or its answer cannot be read.
    static QCoro::Task<std::optional<RemoteHostingScripts::RemovalAnswer>>
    removalScript(RemoteHostingScripts::RemovalStep step, RemoteRemovalReach reach, std::chrono::milliseconds timeout);
    // Deletes the runtime folder there when nothing of ours runs there; says in the log why it stays.
    static QCoro::Task<void> deleteRuntimeFolder(Machine machine, RemoteRemovalReach reach);
    // Each destination text's last check that read the computer's identity.
    const QHash<QString, Checked>& checked() const { return m_checked; }
    // The host names the person's ssh client configuration declares; none when it cannot be read.
    QCoro::Task<QStringList> sshConfigHosts() override;
    QCoro::Task<void> connect(MachineID machine) override;
    QCoro::Task<void> disconnect(MachineID machine) override;
    // Saves one edit of the record and hands it to the connection. Throws `MachineServiceError` or the
    // store's error, leaving the entry as it was.
    QCoro::Task<void> update(MachineID machine, MachineChange change) override;
    // Never throws: a problem is `unknown` with its reason.
    QCoro::Task<RemoteExecutableCheck> checkExecutable(QString path, ProviderID provider,
                                                       MachineID machine) override;
    QCoro::Task<RemoteFolderAnswer> folder(QString path, MachineID machine) override;
    // None while the computer is off, being removed or never connected.
    QCoro::Task<std::shared_ptr<ProjectFileSystem>> files(MachineID machine) override;
    std::optional<QString> displayName(const MachineID& machine) const;
    // The runtime folder there, when its last connection made it ready.
    std::optional<QString> runtimeFolder(const MachineID& machine) const;
    bool isUnreachable(const MachineID& machine) const;
    // The computer's git service, made again when its git path changed; none while it is off, being
    // removed or without git.
    QCoro::Task<std::shared_ptr<GitService>> git(MachineID machine) override;
    // Callbacks that hold the service hold this and answer as for a removed computer once it has gone.
    LifetimeGuard::Watch lifetime() const { return m_lifetime.watch(); }
    static RemoteScript folderScript(const QString& path);
    static RemoteFolderAnswer folderAnswer(const QByteArray& output, const QString& name);

    QCoro::Task<void> gitConnected(MachineID machine);
    // The connection's `changed` hook: the entry takes the state and the statuses go out.
    QCoro::Task<void> changed(MachineID machine, MachineState state);
    static QString describe(const MachineCheck& check);

    // Read-only views for the machines' owners and tests.
    const Entry* entry(const MachineID& machine) const;
    const QList<MachineID>& order() const { return m_order; }
    const Configuration& configuration() const { return m_configuration; }
    bool hasStarted() const { return m_hasStarted; }
    bool isRemoving(const MachineID& machine) const { return m_removing.contains(machine); }
    // Marks a removal under way or ended without running one: for tests of what a removal holds back.
    void setRemoving(const MachineID& machine, bool removing);
    // The environment last read, none before the first read.
    std::optional<QMap<QString, QString>> knownEnvironment() const;
    qsizetype subscriberCount() const;
    qsizetype backgroundCount() const { return m_background.size(); }
    // The failure text of a remote step's error.
    static QString failureText(const std::exception_ptr& error);

    using CommitStep = MachineConnection::Outcome::BringUp;

private:
    struct Background;
    struct CommitParts;

    Entry* find(const MachineID& machine);
    static QCoro::Task<void> runCheck(LifetimeGuard::Watch alive, RemoteMachines* self, QString destination,
                                      ChannelSender<MachineCheckEvent> events);
    QCoro::Task<void> checkSteps(LifetimeGuard::Watch alive, QString destination, QString suggested,
                                 ChannelSender<MachineCheckEvent> events);
    static QCoro::Task<void> commit(LifetimeGuard::Watch alive, RemoteMachines* self, CommitParts parts,
                                    MachineConnection::Outcome::IsCurrent isCurrent);
    // Follows the mirror of the machine's entry, which is in place: its first progress comes at once.
    void startFollowers(const MachineID& machine);
    MachineConnection::Hooks hooksFor(const MachineID& machine);
    QCoro::Task<void> channelEnded(MachineID machine);
    void startNetworkFollower();
    void startLaunchSettle();
    void unsubscribeGone();

    Configuration m_configuration;
    QString m_sshdConfig;
    std::shared_ptr<MachineStore> m_store;
    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<Indexer> m_indexer;
    std::shared_ptr<MachineProjectResolvers> m_resolvers;
    MirrorFactory m_mirrors;
    ProviderFactory m_providers;
    MachineProjectFilesMaker m_projectFiles;
    MachineProjectResolverMaker m_projectResolvers;
    Environment m_environment;
    std::shared_ptr<CommandRunning> m_local;
    std::shared_ptr<WallClock> m_clock;
    ThisMacReader m_thisMac;
    RunningSessions m_runningSessions;
    NetworkChangesSource m_networkChanges;
    std::chrono::nanoseconds m_probeDeadline;
    std::shared_ptr<MachineHosting> m_hosting;

    QHash<MachineID, Entry> m_entries;
    QList<MachineID> m_order;
    QSet<MachineID> m_removing;
    QHash<MachineID, std::pair<QString, std::shared_ptr<GitService>>> m_gitServices;
    QHash<QString, Checked> m_checked;
    QList<ChannelSender<QList<MachineStatus>>> m_subscribers;
    std::optional<QList<MachineStatus>> m_lastPublished;
    bool m_hasStarted = false;
    std::vector<std::shared_ptr<Background>> m_background;
    std::optional<QString> m_cachedThisMac;
    std::optional<QString> m_installID;
    std::shared_ptr<LockedValue<std::optional<QMap<QString, QString>>>> m_knownEnvironment;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
