#include "CorvaneCore/RemoteScripts/RemoteHostingScripts.h"

#include <QCryptographicHash>

namespace corvane {

QString RemoteHostingScripts::marker(const QString& configuration) {
    const QByteArray digest = QCryptographicHash::hash(configuration.toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("# corvane-config ") + QString::fromLatin1(digest.first(8).toHex());
}

} // namespace corvane
