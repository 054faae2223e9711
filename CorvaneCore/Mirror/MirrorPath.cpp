/*
 * Reads paths purely as text, without touching the disk. `components` is the one place where empty
 * pieces, "." and ".." are resolved, and the other functions build on it. `isNormalized` is the
 * shortcut that lets `normalized` hand back a path unchanged without splitting it.
 */
#include "CorvaneCore/Mirror/MirrorPath.h"

#include <QCryptographicHash>

namespace corvane::MirrorPath {

bool isNormalized(const QString& path) {
    if (path.isEmpty() || path.front() != u'/') return false;
    if (path.size() == 1) return true;
    qsizetype length = 0;
    qsizetype dots = 0;
    // Only one or two dots are special: "..." (length 3) and "..b" (length 3, dots 2) are ordinary
    // names.
    const auto isDotsOnly = [&] { return length == dots && (length == 1 || length == 2); };
    for (qsizetype i = 1; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // A path refused here is still valid: `normalized` merely rebuilds it from its components.
        if (c >= 128) return false;
        if (c == u'/') {
            if (length == 0 || isDotsOnly()) return false;
            length = 0;
            dots = 0;
            continue;
        }
        ++length;
        if (c == u'.') ++dots;
    }
    return length != 0 && !isDotsOnly();
}

QStringList components(const QString& path) {
    QStringList result;
    for (const QStringView piece : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u".") continue;
        if (piece == u"..") {
            if (!result.isEmpty()) result.removeLast();
            continue;
        }
        result.append(piece.toString());
    }
    return result;
}

QString normalized(const QString& path) {
    if (isNormalized(path)) return path;
    return u'/' + components(path).join(u'/');
}

// Compares whole components, so "/a/bc" is not below "/a/b", while "/a/b/c" below "/a" gives "b"
// and "c".
std::optional<QStringList> relative(const QString& path, const QString& folder) {
    QStringList pathComponents = components(path);
    const QStringList folderComponents = components(folder);
    if (pathComponents.size() < folderComponents.size()) return std::nullopt;
    for (qsizetype i = 0; i < folderComponents.size(); ++i)
        if (pathComponents[i] != folderComponents[i]) return std::nullopt;
    return pathComponents.mid(folderComponents.size());
}

QString copyName(const QString& path) {
    QStringList parts = components(path);
    // The name is taken off before the folder is joined, so all files of one remote folder share
    // one digest and lie together.
    const QString name = parts.isEmpty() ? QString() : parts.takeLast();
    const QString folder = u'/' + parts.join(u'/');
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(8).toHex()) + u'/' + name;
}

} // namespace corvane::MirrorPath
