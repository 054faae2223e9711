#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// A small file that the agent must find on disk, written into the launch's own folder.
struct SupportFile {
    // A plain file name inside the launch's folder, such as "settings.json".
    QString name;
    QByteArray contents;

    bool operator==(const SupportFile&) const = default;
};

// The complete description of the process to start for one launch.
struct LaunchSpec {
    QString executable;
    // An argument may name a support file by its placeholder before its path is known.
    QStringList arguments;
    QString workingDirectory;
    // Variables set in addition to the environment every agent gets.
    QMap<QString, QString> environment;
    QList<SupportFile> supportFiles;
    // The name under which the session is offered for remote control, when it is.
    std::optional<QString> remoteControlName;
    // The remote-control bridge entry this launch rejoins; set on a built spec, never by an adapter.
    std::optional<QString> rejoinedEntry;

    // "{{corvane:file:<name>}}", the name inserted unchanged.
    static QString supportFilePlaceholder(const QString& name);

    // The arguments with every support file's placeholder replaced by the file's path in `folder`;
    // placeholders of names that are not among the support files stay in place.
    QStringList resolvedArguments(const QString& folder) const;

    bool operator==(const LaunchSpec&) const = default;
};

size_t qHash(const SupportFile& file, size_t seed = 0) noexcept;
size_t qHash(const LaunchSpec& spec, size_t seed = 0) noexcept;

} // namespace corvane
