#include "CorvaneUI/Settings/PhoneSettingsModel.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Console/ConsoleReplies.h"
#include "CorvaneUI/AppServices/AppSettings.h"

#include <QFileInfo>

namespace corvane {

QString PhoneSettingsModel::shown(const QString& folder, const QString& home) {
    QString text = ConsoleReplies::displayPath(folder, home);
    if (text.size() >= 2 && text.endsWith(u'/')) text.chop(1);
    return text;
}

QString PhoneSettingsModel::shown() const {
    return shown(settings.newFoldersParent(), m_home);
}

QString PhoneSettingsModel::nearestExisting(const QString& folder) {
    QString path = folder.isEmpty() ? QStringLiteral("/") : folder;
    while (!QFileInfo::exists(path)) {
        const qsizetype cut = path.lastIndexOf(u'/', path.endsWith(u'/') ? path.size() - 2 : -1);
        if (cut <= 0) return QStringLiteral("/");
        path.truncate(cut);
    }
    return path;
}

QCoro::Task<QString> PhoneSettingsModel::chooserFolder() const {
    auto reading = runOnWorker([folder = settings.newFoldersParent()] { return nearestExisting(folder); });
    co_return co_await std::move(reading);
}

} // namespace corvane
