// How Claude Code sessions are launched: the command line, and a settings file that relays the
// hook events and the status line through the helper while keeping the person's own status line.

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/ExecutableProbe.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <mutex>

namespace corvane {

namespace {

const QLatin1StringView statusLineKey{"statusLine"};
const QLatin1StringView sessionNamePrefixVariable{"CLAUDE_REMOTE_CONTROL_SESSION_NAME_PREFIX"};

// The members of the person's status line that stay in effect when it is relayed.
const QLatin1StringView copiedStatusLineKeys[] = {QLatin1StringView("padding"),
                                                  QLatin1StringView("refreshInterval"),
                                                  QLatin1StringView("hideVimModeIndicator")};

// A project's settings file is read only up to this size; a larger one counts as absent.
constexpr qint64 projectSettingsLimit = 1024 * 1024;

const QStringList& hookEvents() {
    static const QStringList events{QStringLiteral("SessionStart"), QStringLiteral("SessionEnd"),
                                    QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop"),
                                    QStringLiteral("Notification")};
    return events;
}

// The "statusLine" object of a settings file's bytes; none when they are not a JSON object or hold no
// such object.
std::optional<QJsonObject> statusLineOf(const QByteArray& bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue statusLine = document.object().value(statusLineKey);
    if (!statusLine.isObject()) return std::nullopt;
    return statusLine.toObject();
}

// Each refused file is logged once while the program runs, not at every launch.
void noteRefusedSettings(const QString& path, const QString& reason) {
    static std::mutex lock;
    static QSet<QString> noted;
    {
        std::lock_guard guard(lock);
        if (noted.contains(path)) return;
        noted.insert(path);
    }
    qCWarning(Log::providers(), "claude: a project's settings file is not read (%s): %s",
              qUtf8Printable(reason), qUtf8Printable(Log::privateText(path)));
}

// The status line of one of the folder's own settings files; none when it is absent, refused or
// unreadable.
std::optional<QJsonObject> projectStatusLine(const FileSystemReading& fileSystem, const QString& folder,
                                             const QString& relative) {
    FileSystemReading::ContainedFile file;
    try {
        file = fileSystem.readContained(folder, relative, projectSettingsLimit);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (file.kind == FileSystemReading::ContainedFile::Kind::refused)
        noteRefusedSettings(folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative,
                            file.reason);
    if (file.kind != FileSystemReading::ContainedFile::Kind::read) return std::nullopt;
    return statusLineOf(file.bytes);
}

// The person's own "statusLine" settings object for a launch in `folder`: the folder's
// ".claude/settings.local.json", then its ".claude/settings.json" (each only when Claude Code has
// recorded that very folder as trusted), then "settings.json" of the storage root. Never fails.
std::optional<QJsonObject> personalStatusLine(const ClaudeCodeProvider& provider, const QString& folder) {
    const FileSystemReading& fileSystem = *provider.context().fileSystem;
    // A project's own settings come from whoever wrote the folder: they are not even opened before
    // Claude Code itself has been told to trust it.
    if (ClaudeCodePrivate::isTrustedFolder(provider, folder)) {
        for (const QString& relative :
             {QStringLiteral(".claude/settings.local.json"), QStringLiteral(".claude/settings.json")}) {
            if (std::optional<QJsonObject> found = projectStatusLine(fileSystem, folder, relative))
                return found;
        }
    }
    QByteArray own;
    try {
        own = fileSystem.read(provider.root() + QStringLiteral("/settings.json"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return statusLineOf(own);
}

LaunchSpec launchSpec(const ClaudeCodeProvider& provider, const QStringList& leading, const QString& folder,
                      const LaunchOptions& options) {
    using namespace ClaudeCodePrivate;
    LaunchSpec spec;
    spec.executable = requiredExecutable(provider);
    spec.arguments = leading;
    if (options.hooks || options.statusLine) {
        QJsonObject settings = options.hooks ? hookSettings(*options.hooks) : QJsonObject();
        if (options.statusLine)
            settings.insert(statusLineKey,
                            relayedStatusLine(*options.statusLine, personalStatusLine(provider, folder)));
        // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
        spec.supportFiles.append(
            SupportFile{QString(settingsFileName), QJsonDocument(settings).toJson(QJsonDocument::Compact)});
        spec.arguments << QStringLiteral("--settings")
                       << LaunchSpec::supportFilePlaceholder(QString(settingsFileName));
    }
    spec.arguments << options.extraArguments;
    spec.environment = provider.context().storageRootEnvironment(QString(ClaudeCodeProvider::rootVariable));
    if (options.remoteControl) {
        spec.arguments << QStringLiteral("--remote-control");
        spec.environment.insert(QString(sessionNamePrefixVariable), lastPathComponent(folder));
    }
    spec.workingDirectory = folder;
    return spec;
}

} // namespace

QString ClaudeCodePrivate::shellCommand(const QStringList& words) {
    QStringList quoted;
    quoted.reserve(words.size());
    for (QString word : words)
        quoted.append(u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    return quoted.join(u' ');
}

QJsonObject ClaudeCodePrivate::hookSettings(const HookDelivery& delivery) {
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"),
                            shellCommand({delivery.helper, delivery.socket, QStringLiteral("claude")})}};
    const QJsonArray groups{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hook}}}};
    QJsonObject events;
    for (const QString& event : hookEvents())
        events.insert(event, groups);
    return QJsonObject{{QStringLiteral("hooks"), events}};
}

QJsonObject ClaudeCodePrivate::relayedStatusLine(const StatusLineRelay& relay,
                                                 const std::optional<QJsonObject>& personal) {
    QStringList words{relay.helper, QStringLiteral("statusline"), relay.report};
    if (personal) {
        const QJsonValue command = personal->value(QLatin1StringView("command"));
        if (command.isString() && !command.toString().isEmpty()) words.append(command.toString());
    }
    QJsonObject statusLine{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"), shellCommand(words)}};
    if (personal) {
        for (QLatin1StringView key : copiedStatusLineKeys) {
            const auto found = personal->constFind(key);
            if (found != personal->constEnd()) statusLine.insert(key, *found);
        }
    }
    return statusLine;
}

bool ClaudeCodePrivate::isTrustedFolder(const ClaudeCodeProvider& provider, const QString& folder) {
    // Claude Code records the folders whose trust question the person answered in its profile, under
    // "projects", by absolute path. Only that very folder's flag counts: a trusted folder above a cloned
    // repository must not make the repository's own settings run. Nothing of the profile is logged.
    if (!QDir::isAbsolutePath(folder)) return false;
    QJsonObject projects;
    try {
        const QJsonDocument profile =
            QJsonDocument::fromJson(provider.context().fileSystem->read(profileURL(provider)));
        projects = profile.object().value(QLatin1StringView("projects")).toObject();
    } catch (const std::exception&) {
        return false;
    }
    const QJsonValue project = projects.value(QDir::cleanPath(folder));
    return project.toObject().value(QLatin1StringView("hasTrustDialogAccepted")).toBool(false);
}

std::optional<QString> ClaudeCodePrivate::resolvedExecutable(const ClaudeCodeProvider& provider) {
    return ExecutableProbe::resolve(QString(ClaudeCodeProvider::executableName), provider.context());
}

QString ClaudeCodePrivate::requiredExecutable(const ClaudeCodeProvider& provider) {
    const std::optional<QString> executable = resolvedExecutable(provider);
    if (!executable) throw CorvaneError::providerNotInstalled(ProviderID::claudeCode);
    return *executable;
}

LaunchSpec ClaudeCodeProvider::launchSpecNewSession(const QString& folder,
                                                    const LaunchOptions& options) const {
    QStringList leading;
    if (options.requestedSessionID)
        leading << QStringLiteral("--session-id") << options.requestedSessionID->rawValue;
    return launchSpec(*this, leading, folder, options);
}

std::optional<LaunchSpec> ClaudeCodeProvider::launchSpecResuming(const ProviderSessionID& session,
                                                                 const QString& folder,
                                                                 const LaunchOptions& options) const {
    return launchSpec(*this, {QStringLiteral("--resume"), session.rawValue}, folder, options);
}

} // namespace corvane
