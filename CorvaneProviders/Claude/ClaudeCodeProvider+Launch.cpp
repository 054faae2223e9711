// How Claude Code sessions are launched: the command line, and a settings file that relays the
// hook events and the status line through the helper while keeping the person's own status line.

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"

#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneProviders/ExecutableProbe.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace corvane {

namespace {

const QLatin1StringView statusLineKey{"statusLine"};
const QLatin1StringView sessionNamePrefixVariable{"CLAUDE_REMOTE_CONTROL_SESSION_NAME_PREFIX"};

// The members of the person's status line that stay in effect when it is relayed.
const QLatin1StringView copiedStatusLineKeys[] = {QLatin1StringView("padding"),
                                                  QLatin1StringView("refreshInterval"),
                                                  QLatin1StringView("hideVimModeIndicator")};

QString joinedPath(const QString& folder, const QString& relative) {
    return folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
}

// The "statusLine" object of a settings file; none when the file cannot be read, is not a JSON object,
// or has no such object.
std::optional<QJsonObject> statusLineIn(const FileSystemReading& fileSystem, const QString& file) {
    QByteArray bytes;
    try {
        bytes = fileSystem.read(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonValue statusLine = document.object().value(statusLineKey);
    if (!statusLine.isObject()) return std::nullopt;
    return statusLine.toObject();
}

} // namespace

const QStringList& ClaudeCodeProvider::hookEvents() {
    static const QStringList events{QStringLiteral("SessionStart"), QStringLiteral("SessionEnd"),
                                    QStringLiteral("UserPromptSubmit"), QStringLiteral("Stop"),
                                    QStringLiteral("Notification")};
    return events;
}

QString ClaudeCodeProvider::shellCommand(const QStringList& words) {
    QStringList quoted;
    quoted.reserve(words.size());
    for (QString word : words)
        quoted.append(u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'');
    return quoted.join(u' ');
}

QJsonObject ClaudeCodeProvider::hookSettings(const HookDelivery& delivery) {
    const QJsonObject hook{{QStringLiteral("type"), QStringLiteral("command")},
                           {QStringLiteral("command"),
                            shellCommand({delivery.helper, delivery.socket, QStringLiteral("claude")})}};
    const QJsonArray groups{QJsonObject{{QStringLiteral("hooks"), QJsonArray{hook}}}};
    QJsonObject events;
    for (const QString& event : hookEvents())
        events.insert(event, groups);
    return QJsonObject{{QStringLiteral("hooks"), events}};
}

QJsonObject ClaudeCodeProvider::relayedStatusLine(const StatusLineRelay& relay,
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

bool ClaudeCodeProvider::isTrustedFolder(const QString& folder) const {
    // Claude Code records the folders whose trust question the person answered in its profile, under
    // "projects", by absolute path; a trusted folder covers the folders below it. Only that flag is
    // read, and nothing of the profile is logged.
    QJsonObject projects;
    try {
        const QJsonDocument profile = QJsonDocument::fromJson(m_context.fileSystem->read(profileURL()));
        projects = profile.object().value(QLatin1StringView("projects")).toObject();
    } catch (const std::exception&) {
        return false;
    }
    if (projects.isEmpty() || !QDir::isAbsolutePath(folder)) return false;
    QString path = QDir::cleanPath(folder);
    for (;;) {
        const QJsonValue project = projects.value(path);
        if (project.toObject().value(QLatin1StringView("hasTrustDialogAccepted")).toBool(false)) return true;
        if (path == QStringLiteral("/")) return false;
        const qsizetype slash = path.lastIndexOf(u'/');
        path = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
}

std::optional<QJsonObject> ClaudeCodeProvider::personalStatusLine(const QString& folder) const {
    const FileSystemReading& fileSystem = *m_context.fileSystem;
    // A project's own settings come from whoever wrote the folder: their command is run by the relay
    // only once Claude Code itself has been told to trust the folder.
    std::optional<bool> trusted;
    for (const QString& relative :
         {QStringLiteral(".claude/settings.local.json"), QStringLiteral(".claude/settings.json")}) {
        std::optional<QJsonObject> found = statusLineIn(fileSystem, joinedPath(folder, relative));
        if (!found) continue;
        if (!trusted) trusted = isTrustedFolder(folder);
        if (*trusted) return found;
    }
    return statusLineIn(fileSystem, joinedPath(root(), QStringLiteral("settings.json")));
}

std::optional<QString> ClaudeCodeProvider::resolvedExecutable() const {
    return ExecutableProbe::resolve(QString(executableName), m_context);
}

QString ClaudeCodeProvider::requiredExecutable() const {
    const std::optional<QString> executable = resolvedExecutable();
    if (!executable) throw CorvaneError::providerNotInstalled(ProviderID::claudeCode);
    return *executable;
}

LaunchSpec ClaudeCodeProvider::launchSpecNewSession(const QString& folder,
                                                    const LaunchOptions& options) const {
    QStringList leading;
    if (options.requestedSessionID)
        leading << QStringLiteral("--session-id") << options.requestedSessionID->rawValue;
    return spec(leading, folder, options);
}

std::optional<LaunchSpec> ClaudeCodeProvider::launchSpecResuming(const ProviderSessionID& session,
                                                                 const QString& folder,
                                                                 const LaunchOptions& options) const {
    return spec({QStringLiteral("--resume"), session.rawValue}, folder, options);
}

LaunchSpec ClaudeCodeProvider::spec(const QStringList& leading, const QString& folder,
                                    const LaunchOptions& options) const {
    LaunchSpec spec;
    spec.executable = requiredExecutable();
    spec.arguments = leading;
    if (options.hooks || options.statusLine) {
        QJsonObject settings = options.hooks ? hookSettings(*options.hooks) : QJsonObject();
        if (options.statusLine)
            settings.insert(statusLineKey,
                            relayedStatusLine(*options.statusLine, personalStatusLine(folder)));
        // QJsonObject keeps its keys sorted, so the compact form is the sorted one.
        spec.supportFiles.append(
            SupportFile{QString(settingsFileName), QJsonDocument(settings).toJson(QJsonDocument::Compact)});
        spec.arguments << QStringLiteral("--settings")
                       << LaunchSpec::supportFilePlaceholder(QString(settingsFileName));
    }
    spec.arguments << options.extraArguments;
    spec.environment = m_context.storageRootEnvironment(QString(rootVariable));
    if (options.remoteControl) {
        spec.arguments << QStringLiteral("--remote-control");
        spec.environment.insert(QString(sessionNamePrefixVariable), lastPathComponent(folder));
    }
    spec.workingDirectory = folder;
    return spec;
}

} // namespace corvane
