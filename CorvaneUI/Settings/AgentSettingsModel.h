#pragma once

#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/ProviderID.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace corvane {

class AppSettings;
class InstallationUpdateModel;
class SessionRunner;

// What the Agents tab shows per agent, read from the settings, the runner's probes and the update model;
// `changed` tells of any change to them. Whether an override can run is read on a worker each time the
// overrides change; until the answer lands nothing is said against it. Main thread.
class AgentSettingsModel final : public QObject {
    Q_OBJECT

public:
    struct InUse {
        enum class Kind { checking, installed, unusable, notFound };
        Kind kind = Kind::checking;
        QString text;
        bool operator==(const InUse&) const = default;
    };

    // `settings` must outlive the model; the runner and update model may come later, and go.
    AgentSettingsModel(AppSettings& settings, const QString& home, QObject* parent = nullptr);
    ~AgentSettingsModel() override;

    void setRunner(SessionRunner* runner, InstallationUpdateModel* updates);
    SessionRunner* runner() const;
    InstallationUpdateModel* updates() const;
    AppSettings& settings() const { return m_settings; }

    InUse inUse(ProviderID provider) const;
    bool hasOverride(ProviderID provider) const;
    // The override written with the home folder as "~", or "The login shell’s PATH" without one.
    QString startFrom(ProviderID provider) const;
    // True only once the override has been looked at and is not a regular file we may execute.
    bool overrideFails(ProviderID provider) const;
    bool argumentsRead(ProviderID provider) const;
    QString argumentsNote(ProviderID provider) const { return argumentsNote(argumentsRead(provider)); }
    static QString argumentsNote(bool read);
    QString argumentsText(ProviderID provider) const;
    static QString placeholder(ProviderID provider);
    // The folder the program chooser opens at: the override's, else the installed program's; none at all
    // without either.
    std::optional<QString> chooserFolder(ProviderID provider) const;
    bool showsPendingNote() const;

    bool hasUpdateRow(ProviderID provider) const;
    bool updateEnabled(ProviderID provider) const;
    bool updateRunning(ProviderID provider) const;
    std::optional<QString> updateMessage(ProviderID provider) const;
    QString updateDetails(ProviderID provider) const;

    // Whether the path names a regular file this process may execute. Reads the disk.
    static bool runs(const QString& path);

    static QString loginPath() { return QStringLiteral("The login shell\u2019s PATH"); }

Q_SIGNALS:
    void changed();

private:
    void overridesChanged();

    AppSettings& m_settings;
    QString m_home;
    QPointer<SessionRunner> m_runner;
    QPointer<InstallationUpdateModel> m_updates;
    QList<QMetaObject::Connection> m_sources;
    // Per agent, the override last looked at and whether it runs.
    QHash<ProviderID, std::pair<QString, bool>> m_runs;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
