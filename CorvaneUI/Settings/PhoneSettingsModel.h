#pragma once

#include <QCoroTask>
#include <QString>

namespace corvane {

class AppSettings;

// What the Claude App tab derives from the settings: the folder for new folders as shown, and where its
// chooser opens.
class PhoneSettingsModel {
public:
    PhoneSettingsModel(AppSettings& settings, QString home)
        : settings(settings)
        , m_home(std::move(home)) {}

    // The folder with the home folder as "~" and no trailing "/".
    QString shown() const;
    static QString shown(const QString& folder, const QString& home);
    // The setting's folder or, when it is gone, its nearest existing parent ("/" at worst); read on a worker.
    QCoro::Task<QString> chooserFolder() const;
    // The same, read here. Reads the disk.
    static QString nearestExisting(const QString& folder);

    AppSettings& settings;

private:
    QString m_home;
};

} // namespace corvane
