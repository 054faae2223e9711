#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The paths of the support folder and the few optional settings that the tmux preparation, the core
// services and the process manager share. Paths are absolute texts; folders carry no trailing slash.
// Forming one never touches the disk: each folder is created by whoever first needs it.
class CoreConfiguration {
public:
    CoreConfiguration(QString supportDirectory, QString databaseURL, QString hookSocketURL,
                      QString launchSupportDirectory, std::optional<QString> hookHelperURL);

    // The layout inside `applicationSupport` (the per-user data folder).
    static CoreConfiguration standard(const QString& applicationSupport,
                                      std::optional<QString> hookHelperURL = std::nullopt);

    // The per-user folder the support folder lives in: $XDG_DATA_HOME, by default ~/.local/share.
    // Only names it; creates nothing.
    static QString applicationSupportDirectory();

    const QString& supportDirectory() const { return m_supportDirectory; }
    const QString& databaseURL() const { return m_databaseURL; }
    const QString& hookSocketURL() const { return m_hookSocketURL; }
    const QString& launchSupportDirectory() const { return m_launchSupportDirectory; }
    const std::optional<QString>& hookHelperURL() const { return m_hookHelperURL; }

    const std::optional<QStringList>& shellCommand() const { return m_shellCommand; }
    void setShellCommand(std::optional<QStringList> command) { m_shellCommand = std::move(command); }
    const std::optional<QString>& statusLineHelperURL() const { return m_statusLineHelperURL; }
    void setStatusLineHelperURL(std::optional<QString> url) { m_statusLineHelperURL = std::move(url); }
    const std::optional<QString>& bundledTmuxURL() const { return m_bundledTmuxURL; }
    void setBundledTmuxURL(std::optional<QString> url) { m_bundledTmuxURL = std::move(url); }

    // Always derived from the support folder, whatever the stored members say.
    QString consoleDirectory() const;
    QString tmuxSocketURL() const;
    QString tmuxConfigurationURL() const;
    // Where the keeper of the program's tmux server writes down how the server ended.
    QString tmuxEndsURL() const;
    QString planUsageCheckDirectory() const;
    QString consoleSocketURL() const;
    QStringList ownFolders() const;

    bool operator==(const CoreConfiguration&) const = default;

private:
    QString m_supportDirectory;
    QString m_databaseURL;
    QString m_hookSocketURL;
    QString m_launchSupportDirectory;
    std::optional<QString> m_hookHelperURL;
    std::optional<QStringList> m_shellCommand;
    std::optional<QString> m_statusLineHelperURL;
    std::optional<QString> m_bundledTmuxURL;
};

size_t qHash(const CoreConfiguration& configuration, size_t seed = 0) noexcept;

} // namespace corvane
