/*
 * Asks the session bus's file manager to show the folder, and opens the folder itself through the
 * desktop's URL handler when the bus is not connected or the call ends in an error.
 */
#include "CorvaneUI/Files/FolderReveal.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QUrl>

namespace corvane::FolderReveal {

namespace {

void openFolder(const QString& folder) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        qCWarning(Log::ui(), "could not show the folder %s", qUtf8Printable(Log::privateText(folder)));
}

} // namespace

QString itemURL(const QString& folder) {
    return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
}

void show(const QString& folder) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{itemURL(folder)} << QString();
    // The call returns at once. A reply missing after 5000 ms ends it as an error, which leads to
    // the fallback below.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder] {
        // The watcher has no parent and must free itself, but it is also the sender of this
        // signal, so deletion waits for the event loop.
        watcher->deleteLater();
        if (watcher->isError()) openFolder(folder);
    });
}

} // namespace corvane::FolderReveal
